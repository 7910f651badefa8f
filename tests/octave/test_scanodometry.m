## Whole walks of scans: scanodometry, matchbatch, trajectoryerror, scanmap
## and mapimage.  Needs the plug-ins, this folder and octave/ on the path;
## the parallel blocks need Octave's parallel package (Debian
## octave-parallel) and are skipped, and counted as skipped, without it.

%!shared walk, truth, odometry
%! [walk, truth, odometry] = simulatewalk (1);

%!function e = step_errors (estimate, truth)
%!  ## Position and heading error of every step of ESTIMATE against TRUTH.
%!  d = relativepose (truth, estimate);
%!  e = [hypot(d(1, :), d(2, :)); abs(d(3, :))];
%!endfunction

%!function yes = have_parallel ()
%!  yes = ! isempty (pkg ("list", "parallel"));
%!endfunction

%!test
%! ## The simulated walk (86 poses, 16 m, odometry off by 2 cm and 1 deg per
%! ## step) is recovered by matching each scan against the one before from
%! ## the odometry increment.  Bound stated for this case: absolute error
%! ## RMSE below 0.1 m and at most 0.25 m, a median step error below 1 cm,
%! ## and the heading per step better than the odometry's (measured here
%! ## with scanmatch: 0.023 m, 0.076 m, under 3 mm; 0.08 deg against the
%! ## odometry's 0.89 deg).
%! [trajectory, info] = scanodometry (walk, "Odometry", odometry, "Start", truth(:, 1));
%! assert (size (trajectory), size (truth));
%! assert (trajectory(:, 1), truth(:, 1));
%! e = trajectoryerror (trajectory, truth);
%! assert (e.ate.rmse < 0.1);
%! assert (e.ate.max < 0.25);
%! steps = step_errors (info.matched, relativepose (truth(:, 1:end - 1), truth(:, 2:end)));
%! assert (median (steps(1, :)) < 0.01);
%! eo = trajectoryerror (odometry, truth);
%! assert (e.rpe(1).rotation.rmse < eo.rpe(1).rotation.rmse);
%! ## The chaining: every pose is the previous one moved by its step.
%! assert (trajectory(:, 2:end), posecompose (trajectory(:, 1:end - 1), info.steps), 1e-12);
%! assert (size (info.covariance), [3, 3, 85]);
%! assert (all (info.quality >= 0 & info.quality <= 1));
%! assert (info.fallbacks, sum (info.fallback));

%!test
%! ## A match flagged by its quality, and one that fails with an error, are
%! ## replaced by the odometry increment, exactly, and counted; the error
%! ## names its pair; every other step is the matcher's own.
%! scans = walk(1:8);
%! scans{4}(:, end + 1) = [1001; 0];
%! scans{7}(:, end + 1) = [1002; 0];
%! [trajectory, info] = scanodometry (scans, "Odometry", odometry(:, 1:8),
%!                                    "Matcher", @scripted_matcher);
%! increments = relativepose (odometry(:, 1:7), odometry(:, 2:8));
%! assert (info.flagged, logical ([0 0 1 0 0 1 0]));
%! assert (info.fallback, info.flagged);
%! assert (info.fallbacks, 2);
%! assert (info.steps, increments);
%! assert (info.matched(:, 3), [5; 5; 1]);
%! assert (all (isnan (info.matched(:, 6))));
%! assert (info.messages, {"pair 6: the match failed: scripted failure"});
%! assert (trajectory(:, 1), odometry(:, 1));
%! ## A threshold above every quality flags all matches.
%! [~, info] = scanodometry (scans, "Odometry", odometry(:, 1:8),
%!                           "Matcher", @scripted_matcher, "MinQuality", 2);
%! assert (info.fallbacks, 7);

%!test
%! ## Without odometry the matches start from nothing; a flagged match that
%! ## gave a pose is kept, a failed one becomes a step of no motion.
%! scans = walk(1:5);
%! scans{3}(:, end + 1) = [1001; 0];
%! scans{4}(:, end + 1) = [1002; 0];
%! [trajectory, info] = scanodometry (scans, "Matcher", @scripted_matcher);
%! assert (info.odometry, false);
%! assert (info.flagged, logical ([0 1 1 0]));
%! assert (info.fallback, logical ([0 0 1 0]));
%! assert (info.steps, [0 5 0 0; 0 5 0 0; 0 1 0 0]);
%! assert (trajectory(:, 1), [0; 0; 0]);

%!test
%! ## A log without ODOM lines: carmenread falls back to the FLASER odom
%! ## fields, which scanodometry does not take for odometry, and says so.
%! name = [tempname() ".log"];
%! fid = fopen (name, "w");
%! ranges = sprintf (" %g", 2 + 0.1 * cos ((1:180) / 10));
%! for i = 1:3
%!   fprintf (fid, "FLASER 180%s %g 0 0 %g 0 0 %d host %d\n", ranges, 0.1 * i, 0.1 * i, i, i);
%! endfor
%! fclose (fid);
%! scans = carmenread (name);
%! delete (name);
%! assert (scans(1).odometry_source, "FLASER");
%! lastwarn ("");
%! [trajectory, info] = scanodometry (scans, "Matcher", @scripted_matcher);
%! [text, id] = lastwarn ();
%! assert (id, "scanalign:scanodometry:noodometry");
%! assert (text, "scanodometry: the log has no ODOM lines, so no raw odometry: scans are matched from no start");
%! assert (info.odometry, false);
%! assert (trajectory, zeros (3, 3));

%!error <scanodometry: unknown option 'Foo'> scanodometry ({}, "Foo", 1)
%!error <'Odometry' must be a 3-by-2 matrix> scanodometry ({[1; 1], [1; 1]}, "Odometry", zeros (3, 1))

%!test
%! ## No scan gives no pose; one scan gives its start.
%! [trajectory, info] = scanodometry ({});
%! assert (size (trajectory), [3 0]);
%! assert (size (info.covariance), [3 3 0]);
%! assert (scanodometry ({[1 2 3; 1 2 4]}, "Odometry", [1; 2; 3]), [1; 2; 3]);

%!test
%! ## Known answers.  A trajectory moved rigidly has no error of either kind,
%! ## and the alignment found undoes the motion.
%! actual = [0 1 2 2 1; 0 0 0 1 1.5; 0 0 pi/2 pi 3];
%! motion = [2; -1; 0.7];
%! moved = posecompose (motion, actual);
%! e = trajectoryerror (moved, actual, [1, 2, 10]);
%! assert ([e.ate.rmse, e.ate.median, e.ate.max], [0 0 0], 1e-12);
%! assert (transformpoints (e.alignment, moved(1:2, :)), actual(1:2, :), 1e-12);
%! assert ([e.rpe.step], [1 2 10]);
%! assert ([e.rpe.pairs], [4 3 0]);
%! for s = 1:2
%!   assert ([e.rpe(s).translation.max, e.rpe(s).rotation.max], [0 0], 1e-12);
%! endfor
%! assert ([e.rpe(3).translation.rmse, e.rpe(3).rotation.median], [NaN NaN]);

%!test
%! ## Along a line, the last step 0.3 m too long: the best rigid alignment
%! ## shifts by the mean offset 0.075 m, leaving errors of 0.075, 0.075,
%! ## 0.075 and 0.225 m; the relative error is 0.3 m on the last step only.
%! actual = [0 1 2 3; 0 0 0 0; 0 0 0 0];
%! estimate = [0 1 2 3.3; 0 0 0 0; 0 0 0 0];
%! e = trajectoryerror (estimate, actual, [1, 2]);
%! assert (e.ate.errors, [0.075 0.075 0.075 0.225], 1e-12);
%! assert ([e.ate.rmse, e.ate.median, e.ate.max], [sqrt(0.016875), 0.075, 0.225], 1e-12);
%! t = e.rpe(1).translation;
%! assert ([t.rmse, t.median, t.max], [sqrt(0.03), 0, 0.3], 1e-12);
%! t = e.rpe(2).translation;
%! assert ([t.rmse, t.median, t.max], [sqrt(0.045), 0.15, 0.3], 1e-12);
%! ## A heading 0.1 rad off from pose 3 on: one step turns too far, and the
%! ## steps after it go the right distance in the wrong direction.
%! actual = [0 1 2 3 4; zeros(2, 5)];
%! estimate = actual;
%! estimate(3, 3:5) = 0.1;
%! estimate(1:2, 4:5) = [2 + cos(0.1), 2 + 2 * cos(0.1); sin(0.1), 2 * sin(0.1)];
%! e = trajectoryerror (estimate, actual, 1);
%! r = e.rpe(1).rotation;
%! assert ([r.rmse, r.median, r.max], [0.05, 0, 0.1], 1e-12);
%! assert (e.rpe(1).translation.max, 0, 1e-12);
%! e = trajectoryerror (estimate, actual, 2);
%! assert (e.rpe(1).translation.max, hypot (cos (0.1) - 1, sin (0.1)), 1e-12);

%!error <must be a 3-by-K real matrix of finite poses> trajectoryerror (ones (2, 3), ones (3, 3))
%!error <ESTIMATE has 2 poses and TRUTH 3> trajectoryerror (ones (3, 2), ones (3, 3))
%!error <STEPS must be a vector of positive integers> trajectoryerror (ones (3, 2), ones (3, 2), 0.5)

%!test
%! ## Bad pairs and scans without a valid reading cost only their own pair,
%! ## each named with its reason.
%! scans = [walk(1:3), {zeros(2, 0), [NaN; 1], "text"}];
%! pairs = [1 2; 1 4; 5 2; 1 9; 2.5 1; 2 3; 6 1; 0 1];
%! [x, info, report] = matchbatch (scans, pairs, [], "Matcher", @scripted_matcher);
%! assert ({info.message}', {"";
%!                          "pair 2: scan 4 has no valid reading";
%!                          "pair 3: scan 5 has no valid reading";
%!                          "pair 4: scan index 9 is not between 1 and 6";
%!                          "pair 5: scan index 2.5 is not between 1 and 6";
%!                          "";
%!                          "pair 7: scan 6 is not a real 2-by-N matrix of points";
%!                          "pair 8: scan index 0 is not between 1 and 6"});
%! assert (report.failed, [2; 3; 4; 5; 7; 8]);
%! assert (x(:, [1, 6]), zeros (3, 2));
%! assert (all (isnan (x(:, report.failed)(:))));
%! assert ([info([1, 6]).quality], [1 1]);

%!error <PAIRS must be a P-by-2 matrix> matchbatch ({[1; 1]}, [1 2 3])
%!error <SCANS must be a cell array> matchbatch ([1; 1], [1 1])
%!error <STARTS must be empty or a 3-by-1 matrix> matchbatch ({[1; 1]}, [1 1], zeros (3, 2))
%!error <unknown option 'Foo'> matchbatch ({[1; 1]}, [1 1], [], "Foo", 1)
%!error <option 'Workers' must be a positive integer or Inf> matchbatch ({[1; 1]}, [1 1], [], "workers", 0)

%!test
%! ## A start that is neither a pose nor all NaN is that pair's fault only.
%! [x, info] = matchbatch ({[1; 1]}, [1 1; 1 1], [1 0; NaN 0; 0 0], "Matcher", @scripted_matcher);
%! assert (info(1).message, "pair 1: its start must be finite, or NaN for none");
%! assert (x(:, 2), [0; 0; 0]);

%!testif ; have_parallel ()
%! ## The same bits from this session, two processes and three, whatever the
%! ## chunks, on real matches of the walk (all but the time taken).
%! pairs = [(1:30)', (2:31)'];
%! starts = relativepose (odometry(:, 1:30), odometry(:, 2:31));
%! starts(:, 5) = NaN;
%! [x1, info1, report1] = matchbatch (walk, pairs, starts);
%! assert (report1.mode, "serial");
%! for setting = {{"Workers", 2}, {"Workers", 3}, {"Workers", 3, "ChunkSize", 7}}
%!   [x, info, report] = matchbatch (walk, pairs, starts, setting{1}{:});
%!   assert (report.mode, "local");
%!   assert (isequal (x, x1));
%!   assert (isequaln (rmfield (info, "time"), rmfield (info1, "time")));
%! endfor

%!test
%! ## Without the parallel package (here: an Octave whose package lists are
%! ## empty) several workers mean the loop in the session: the same bits.
%! script = [tempname() ".m"];
%! list = [tempname() ".list"];
%! fid = fopen (script, "w");
%! fprintf (fid, "packages = {};\nsave ('-text', '%s', 'packages');\n", list);
%! fprintf (fid, "pkg ('global_list', '%s'); pkg ('local_list', '%s');\n", list, list);
%! fprintf (fid, "addpath ('%s', '%s');\n", fileparts (which ("scanmatch")),
%!          fileparts (which ("matchbatch")));
%! fprintf (fid, "walk = simulatewalk (1);\npairs = [(1:8)', (2:9)'];\n");
%! fprintf (fid, "[x1, i1] = matchbatch (walk, pairs, []);\n");
%! fprintf (fid, "[x3, i3, r3] = matchbatch (walk, pairs, [], 'Workers', 3);\n");
%! fprintf (fid, "same = isequal (x1, x3) && isequaln (rmfield (i1, 'time'), rmfield (i3, 'time'));\n");
%! fprintf (fid, "printf ('RESULT %%s %%d %%d\\n', r3.mode, exist ('parcellfun'), same);\n");
%! fclose (fid);
%! [status, output] = system (sprintf ("timeout 120 octave-cli --no-gui --norc --no-history '%s' 2>&1", script));
%! delete (script);
%! if (exist (list, "file"))
%!   delete (list);
%! endif
%! assert (regexp (output, 'RESULT \w+ \d \d', "match", "once"), "RESULT serial 0 1");

%!testif ; have_parallel ()
%! ## A worker that dies takes no result with it: the pairs are matched again
%! ## one process each, and the pair that killed its process is named.
%! scans = walk(1:6);
%! scans{4}(:, end + 1) = [1003; 0];
%! pairs = [(1:5)', (2:6)'];
%! [x, info, report] = matchbatch (scans, pairs, zeros (3, 5), "Workers", 2,
%!                                 "Matcher", @scripted_matcher);
%! assert (report.failed, 3);
%! assert (strncmp (info(3).message, "pair 3: the worker holding it vanished", 38));
%! assert (x(:, [1 2 4 5]), zeros (3, 4));
%! assert (numel (report.notes), 1);

%!test
%! ## The map: walls where the scans end, free space where beams pass, and
%! ## the trajectories drawn over it.
%! map = scanmap (walk(1:10), truth(:, 1:10), 0.1);
%! assert (map.cellsize, 0.1);
%! seen = ! isnan (map.occupancy);
%! assert (any (seen(:)) && any (! seen(:)));
%! ## The room's bottom wall (y = 0) is occupied, the robot's cell is free.
%! r = floor ((0.05 - map.origin(2)) / 0.1);
%! assert (max (map.occupancy(r:r + 1, :)(:)) > 0.5);
%! here = floor ((truth(1:2, 1) - map.origin) / 0.1) + 1;
%! assert (map.occupancy(here(2), here(1)), 0);
%! image = mapimage (map, {truth(:, 1:10)}, [1 0 0]);
%! assert (class (image), "uint8");
%! assert (size (image), [size(map.occupancy), 3]);
%! red = image(:, :, 1) == 255 & image(:, :, 2) == 0;
%! assert (nnz (red) > 10);
%! empty = scanmap ({}, zeros (3, 0));
%! assert (size (empty.occupancy), [0 0]);

%!error <POSES must be a 3-by-2 matrix> scanmap ({[1; 1], [1; 1]}, zeros (3, 1))
%!error <CELLSIZE must be a positive number> scanmap ({[1; 1]}, zeros (3, 1), 0)

%!function [connections, folder] = loopback_cluster (count)
%!  ## Starts COUNT cluster servers on loopback addresses (they end by
%!  ## themselves after two minutes at the latest) and connects to them.
%!  script = fullfile (fileparts (which ("scripted_matcher")), "..", "cluster",
%!                     "loopback_servers.sh");
%!  folder = tempname ();
%!  [status, output] = system (sprintf ("'%s' start '%s' %d 120 2>&1", script, folder, count));
%!  if (status != 0)
%!    error ("the loopback servers did not start:\n%s", output);
%!  endif
%!  addresses = strsplit (strtrim (fileread (fullfile (folder, "addresses"))), "\n");
%!  connections = pconnect (addresses, struct ("use_tls", false));
%!  ## Two processes a server are enough to test with, and spare the cores.
%!  network_set (connections, "nlocaljobs", 2);
%!  reval (sprintf ("addpath ('%s', '%s', '%s');", fileparts (which ("posefit")),
%!                  fileparts (which ("matchbatch")), fileparts (which ("scripted_matcher"))),
%!         connections);
%!endfunction

%!function stop_cluster (connections, folder)
%!  try
%!    sclose (connections);
%!  catch
%!    ## A failed cluster call has closed the network already.
%!  end_try_catch
%!  script = fullfile (fileparts (which ("scripted_matcher")), "..", "cluster",
%!                     "loopback_servers.sh");
%!  system (sprintf ("'%s' stop '%s'", script, folder));
%!  confirm_recursive_rmdir (false, "local");
%!  rmdir (folder, "s");
%!endfunction

%!testif ; have_parallel () && isfile ("/usr/libexec/octave-pserver")
%! ## Two cluster servers on loopback addresses, started and stopped here:
%! ## the same bits as in this session.  Then a server's process dies on
%! ## one pair: the network is lost, but no result is, and the pair is named.
%! pairs = [(1:20)', (2:21)'];
%! starts = relativepose (odometry(:, 1:20), odometry(:, 2:21));
%! [x1, info1] = matchbatch (walk, pairs, starts);
%! [connections, folder] = loopback_cluster (2);
%! unwind_protect
%!   [x, info, report] = matchbatch (walk, pairs, starts, "Connections", connections);
%!   assert (report.mode, "cluster");
%!   assert (report.workers, 2);
%!   assert (isequal (x, x1));
%!   assert (isequaln (rmfield (info, "time"), rmfield (info1, "time")));
%!   scans = walk(1:6);
%!   scans{4}(:, end + 1) = [1003; 0];
%!   [x, info, report] = matchbatch (scans, [(1:5)', (2:6)'], zeros (3, 5),
%!                                   "Connections", connections, "Matcher", @scripted_matcher);
%!   assert (report.failed, 3);
%!   assert (strncmp (info(3).message, "pair 3: the worker holding it vanished", 38));
%!   assert (x(:, [1 2 4 5]), zeros (3, 4));
%! unwind_protect_cleanup
%!   stop_cluster (connections, folder);
%! end_unwind_protect

%!test
%! ## A scan with no valid reading (every beam at the maximum range) costs
%! ## the two pairs it belongs to, which are named and fall back to the
%! ## odometry; the other pairs keep their matches.
%! name = [tempname() ".log"];
%! fid = fopen (name, "w");
%! for i = 1:4
%!   pose = truth(:, i);
%!   ranges = hypot (walk{i}(1, :), walk{i}(2, :));
%!   if (i == 3)
%!     ranges(:) = 50;
%!   endif
%!   fprintf (fid, "ODOM %.6f %.6f %.6f 0 0 0 %d.5 host %d.5\n", odometry(:, i), i, i);
%!   fprintf (fid, "FLASER %d%s %.6f %.6f %.6f %.6f %.6f %.6f %d host %d\n", numel (ranges),
%!            sprintf (" %.4f", ranges), pose, pose, i + 1, i + 1);
%! endfor
%! fclose (fid);
%! scans = carmenread (name);
%! delete (name);
%! [trajectory, info] = scanodometry (scans);
%! assert (info.odometry, true);
%! assert (info.messages, {"pair 2: scan 3 has no valid reading", "pair 3: scan 3 has no valid reading"});
%! assert (info.fallback, logical ([0 1 1]));
%! increments = relativepose ([scans(1:3).odometry], [scans(2:4).odometry]);
%! assert (info.steps(:, 2:3), increments(:, 2:3));
%! assert (all (isfinite (info.matched(:, 1))));
%! assert (trajectory(:, 1), scans(1).odometry);

%!testif ; isfile (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"))
%! ## The first 80 scans of aces from their raw odometry: the same bits in
%! ## this session and in three processes; the steps that fell back are the
%! ## odometry increments exactly; no pair is lost; the map's picture is
%! ## written and reads back at its size.
%! scans = carmenread (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"));
%! scans = scans(1:80);
%! [trajectory, info] = scanodometry (scans);
%! assert (info.odometry, true);
%! assert (info.messages, cell (1, 0));
%! assert (all (isfinite (info.matched(:))));
%! [again, info3] = scanodometry (scans, "Workers", 3);
%! if (have_parallel ())
%!   assert (info3.batch.mode, "local");
%! endif
%! assert (isequal (again, trajectory));
%! assert (isequal (info3.matched, info.matched));
%! increments = relativepose ([scans(1:end - 1).odometry], [scans(2:end).odometry]);
%! assert (info.steps(:, info.fallback), increments(:, info.fallback));
%! assert (info.steps(:, ! info.fallback), info.matched(:, ! info.fallback));
%! assert (info.fallback, info.quality < 0.05);
%! e = trajectoryerror (trajectory, [scans.pose]);
%! assert (isfinite (e.ate.rmse) && e.rpe(2).pairs == 70);
%! points = arrayfun (@carmenpoints, scans', "UniformOutput", false);
%! image = mapimage (scanmap (points, trajectory), {[scans.pose], trajectory});
%! file = [tempname() ".png"];
%! imwrite (image, file);
%! assert (imread (file), image);
%! delete (file);
