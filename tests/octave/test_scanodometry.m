## Whole walks of scans: scanodometry, trajectoryerror, scanmap and
## mapimage (matchbatch has test_matchbatch.m).  Needs the plug-ins, this folder and octave/ on the path;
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
%! ## The chaining: every pose is the previous one moved by its step, to
%! ## the last bit.
%! assert (isequal (trajectory(:, 2:end), posecompose (trajectory(:, 1:end - 1), info.steps)));
%! assert (size (info.covariance), [3, 3, 85]);
%! assert (all (info.quality >= 0 & info.quality <= 1));
%! assert (info.fallbacks, sum (info.fallback));

%!test
%! ## The headings are wrapped after every step as posecompose wraps them, to
%! ## the last bit, whether the wrap changes few of the sums or most: turns
%! ## of 0.05 rad from near pi (long runs between the sums that wrap) and of
%! ## 2.5 rad.
%! scans = repmat ({[1 2 3; 1 2 4]}, 1, 150);
%! for turn = [0.05, 2.5]
%!   matcher = @(ref, obs, x0) deal ([0.1; 0; turn], struct ("quality", 1));
%!   [trajectory, info] = scanodometry (scans, "Start", [0; 0; 3.1], "Matcher", matcher);
%!   assert (isequal (trajectory(:, 2:end), posecompose (trajectory(:, 1:end - 1), info.steps)));
%! endfor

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
%! ## A log without ODOM lines whose FLASER odom fields copy the pose:
%! ## carmenread finds no raw odometry, and scanodometry says so.
%! name = [tempname() ".log"];
%! fid = fopen (name, "w");
%! ranges = sprintf (" %g", 2 + 0.1 * cos ((1:180) / 10));
%! for i = 1:3
%!   fprintf (fid, "FLASER 180%s %g 0 0 %g 0 0 %d host %d\n", ranges, 0.1 * i, 0.1 * i, i, i);
%! endfor
%! fclose (fid);
%! scans = carmenread (name);
%! delete (name);
%! assert (scans(1).odometry_source, "none");
%! lastwarn ("");
%! [trajectory, info] = scanodometry (scans, "Matcher", @scripted_matcher);
%! [text, id] = lastwarn ();
%! assert (id, "scanalign:scanodometry:noodometry");
%! assert (text, "scanodometry: the log has no ODOM lines, so no raw odometry: scans are matched from no start");
%! assert (info.odometry, false);
%! assert (trajectory, zeros (3, 3));

%!test
%! ## A matcher whose quality is empty fails its pair with a message naming
%! ## the field; the step falls back to the odometry like any failed match.
%! scans = walk(1:4);
%! scans{3}(:, end + 1) = [1005; 0];
%! [~, info] = scanodometry (scans, "Odometry", odometry(:, 1:4), "Matcher", @scripted_matcher);
%! assert (info.messages, {"pair 2: the match failed: the matcher's quality is an empty double, not a real scalar"});
%! assert (info.fallback, logical ([0 1 0]));
%! assert (info.steps(:, 2), relativepose (odometry(:, 2), odometry(:, 3)));

%!error <scanodometry: unknown option 'Foo'> scanodometry ({}, "Foo", 1)
%!error <scanodometry: options must come as name/value pairs> scanodometry ({}, "Workers")
%!error <matchbatch: option 'Connections' must be a cluster made by pconnect> scanodometry ({[1; 1], [1; 1]}, "Connections", {"host"})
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
