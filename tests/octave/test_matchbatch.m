## matchbatch: many scan matches in this session, on local worker processes
## and on cluster servers.  Needs the plug-ins, this folder and octave/ on
## the path; the parallel blocks need Octave's parallel package (Debian
## octave-parallel) and are skipped, and counted as skipped, without it.

%!shared walk, truth, odometry
%! [walk, truth, odometry] = simulatewalk (1);

%!function yes = have_parallel ()
%!  yes = ! isempty (pkg ("list", "parallel"));
%!endfunction

%!function output = fresh_session (commands)
%!  ## The output of an Octave session of its own (under a time limit of
%!  ## 120 s) that runs the lines COMMANDS with the plug-ins, the tools and
%!  ## this folder on its path.
%!  script = [tempname() ".m"];
%!  fid = fopen (script, "w");
%!  fprintf (fid, "addpath ('%s', '%s', '%s');\n", fileparts (which ("scanmatch")),
%!           fileparts (which ("matchbatch")), fileparts (which ("scripted_matcher")));
%!  fprintf (fid, "%s\n", commands{:});
%!  fclose (fid);
%!  [~, output] = system (sprintf ("timeout 120 %s --no-gui --norc --no-history '%s' 2>&1",
%!                                 fullfile (OCTAVE_HOME (), "bin", "octave-cli"), script));
%!  delete (script);
%!endfunction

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

%!test
%! ## A scan's non-finite points are dropped, and a scan of another numeric
%! ## class is matched as double (the scripted matcher's score is the
%! ## reference's point count).
%! scans = {walk{1}, [walk{1}(:, 1:5), [NaN; 1], [Inf; 0]], single(walk{1}(:, 1:7)), ...
%!          int16(walk{1}(:, 1:4)), [walk{1}(:, 1:3), [1; -Inf]]};
%! [~, info] = matchbatch (scans, [2 1; 3 1; 4 1; 5 1; 1 2], [], "Matcher", @scripted_matcher);
%! assert ([info.score], [5 7 4 3 numel(walk{1}) / 2]);
%! assert ({info.message}, repmat ({""}, 1, 5));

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
%! list = [tempname() ".list"];
%! output = fresh_session ({"packages = {};", sprintf("save ('-text', '%s', 'packages');", list), ...
%!                         sprintf("pkg ('global_list', '%s'); pkg ('local_list', '%s');", list, list), ...
%!                         "walk = simulatewalk (1);", "pairs = [(1:8)', (2:9)'];", ...
%!                         "[x1, i1] = matchbatch (walk, pairs, []);", ...
%!                         "[x3, i3, r3] = matchbatch (walk, pairs, [], 'Workers', 3);", ...
%!                         "same = isequal (x1, x3) && isequaln (rmfield (i1, 'time'), rmfield (i3, 'time'));", ...
%!                         "printf ('RESULT %s %d %d\\n', r3.mode, exist ('parcellfun'), same);"});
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
%!   ## The failed call closed the network: the next one says so.
%!   message = "";
%!   try
%!     matchbatch (walk(1:2), [1 2], [], "Connections", connections);
%!   catch failure
%!     message = failure.message;
%!   end_try_catch
%!   assert (message, "matchbatch: the cluster's network is closed (a failed or interrupted batch closes it): connect again with pconnect");
%! unwind_protect_cleanup
%!   stop_cluster (connections, folder);
%! end_unwind_protect

%!error <option 'Connections' must be a cluster made by pconnect> matchbatch ({[1; 1]}, [1 1], [], "Connections", 3)

%!test
%! ## A matcher whose outputs are not of scanmatch's form fails its pair
%! ## with a message naming what is wrong.
%! cases = {
%!   @(r, o, x0) deal ([1; 2], struct ()),                 "the matcher returned 2 values, not 3"
%!   @(r, o, x0) deal ("abc", struct ()),                  "the matcher's x is a 1-by-3 char, not 3 real values"
%!   @(r, o, x0) deal ([0; 0; 0], struct ("quality", [])), "the matcher's quality is an empty double, not a real scalar"
%!   @(r, o, x0) deal ([0; 0; 0], struct ("score", [1 2])), "the matcher's score is a 1-by-2 double, not a real scalar"
%!   @(r, o, x0) deal ([0; 0; 0], struct ("covariance", eye (2))), "the matcher's covariance is a 2-by-2 double, not a real 3-by-3 matrix"
%!   @(r, o, x0) deal ([0; 0; 0], struct ("converged", "yes")), "the matcher's converged is a 1-by-3 char, not a logical or real scalar"
%!   @(r, o, x0) deal ([0; 0; 0], struct ("reason", 5)),   "the matcher's reason is a 1-by-1 double, not a text"
%! };
%! for c = 1:rows (cases)
%!   [x, info, report] = matchbatch ({[1; 1], [2; 2]}, [1 2], [], "Matcher", cases{c, 1});
%!   assert (info.message, ["pair 1: the match failed: " cases{c, 2}]);
%!   assert (report.failed, 1);
%!   assert (all (isnan (x)));
%! endfor
%! ## The fields a matcher sets are kept as it gave them, the others are
%! ## those of no match.
%! [x, info] = matchbatch ({[1; 1], [2; 2]}, [1 2], [], "Matcher",
%!                         @(r, o, x0) deal ([1; 2; 3], struct ("quality", 0.5, "converged", 1)));
%! assert (x, [1; 2; 3]);
%! assert ([info.quality, info.score], [0.5, NaN]);
%! assert (info.converged, true);
%! assert (info.reason, "");

%!function counts = calls_per_scan (calls, scans)
%!  ## How often each of SCANS was the observed scan, from the call log.
%!  logged = strsplit (strtrim (fileread (calls)), "\n");
%!  counts = zeros (1, numel (scans));
%!  for i = 1:numel (scans)
%!    counts(i) = sum (strcmp (logged, sprintf ("%.17g", scans{i}(1, 1))));
%!  endfor
%!endfunction

%!testif ; have_parallel ()
%! ## A worker killed in the middle of its chunk (pairs 1 to 5, killed on
%! ## pair 3): only the pairs of that chunk are matched again, the other
%! ## worker's chunk once, and the results are those of this session.
%! scans = walk(1:11);
%! scans{4}(:, end + 1) = [1004; 0];
%! pairs = [(1:10)', (2:11)'];
%! starts = relativepose (odometry(:, 1:10), odometry(:, 2:11));
%! calls = tempname ();
%! unwind_protect
%!   ## With "ended" already logged the marked pair matches like the others.
%!   fid = fopen (calls, "w");
%!   fprintf (fid, "ended\n");
%!   fclose (fid);
%!   matcher = @(r, o, x0) scripted_matcher (r, o, x0, calls);
%!   [x1, info1] = matchbatch (scans, pairs, starts, "Matcher", matcher);
%!   delete (calls);
%!   [x, info, report] = matchbatch (scans, pairs, starts, "Workers", 2, "ChunkSize", 5,
%!                                   "Matcher", matcher);
%!   assert (report.mode, "local");
%!   assert (report.failed, zeros (0, 1));
%!   assert (isequal (x, x1));
%!   assert (isequaln (rmfield (info, "time"), rmfield (info1, "time")));
%!   ## Pairs 1 and 2 ran before the kill and again after it, pair 3 was
%!   ## killed and ran again, pairs 4 and 5 once after it, pairs 6 to 10 once.
%!   assert (calls_per_scan (calls, scans(2:11)), [2 2 2 1 1 1 1 1 1 1]);
%!   assert (report.notes, {"a worker ended while it held pairs 1 to 5; they were matched again one at a time"});
%! unwind_protect_cleanup
%!   if (exist (calls, "file"))
%!     delete (calls);
%!   endif
%! end_unwind_protect

%!testif ; have_parallel ()
%! ## Ctrl-C in a session that runs a batch on two workers (an interactive
%! ## octave-cli, its commands on a pipe; the interrupt sent to the session
%! ## alone, as the terminal does now that the workers have process groups
%! ## of their own): the batch stops (most pairs never ran, none was matched
%! ## again), the workers are ended and reaped, and the next batch works.
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   files = struct ("pid", fullfile (folder, "pid"), "calls", fullfile (folder, "calls"),
%!                   "go", fullfile (folder, "go"), "out", fullfile (folder, "out"));
%!   setup = sprintf (["addpath ('%s', '%s', '%s'); pkg load parallel; walk = simulatewalk (1);", ...
%!                     " scans = walk(1:41); for i = 2:41, scans{i}(:, end + 1) = [1006; 0]; end;", ...
%!                     " fid = fopen ('%s', 'w'); fprintf (fid, '%%d', getpid ()); fclose (fid);"],
%!                    fileparts (which ("scanmatch")), fileparts (which ("matchbatch")),
%!                    fileparts (which ("scripted_matcher")), files.pid);
%!   batch = sprintf (["matcher = @(r, o, x0) scripted_matcher (r, o, x0, '%s');", ...
%!                     " x = matchbatch (scans, [(1:40)', (2:41)'], [], 'Workers', 2, 'Matcher', matcher);", ...
%!                     " disp ('BATCH ENDED')"], files.calls);
%!   after = ["s = glob ('/proc/[0-9]*/stat'); n = 0; z = 0; for i = 1:numel (s), try, t = fileread (s{i});", ...
%!            " f = strsplit (t(find (t == ')', 1, 'last') + 2:end)); if (str2double (f{2}) == getpid ())", ...
%!            " n++; z += strcmp (f{1}, 'Z'); end, end, end; printf ('CHILDREN %d %d\\n', n, z);", ...
%!            " [x, i, r] = matchbatch (walk(1:5), [(1:4)', (2:5)'], [], 'Workers', 2, 'Matcher', @scripted_matcher);", ...
%!            " printf ('NEXT %s %d\\n', r.mode, isequal (x, zeros (3, 4))); exit"];
%!   script = fullfile (folder, "session.sh");
%!   fid = fopen (script, "w");
%!   fprintf (fid, "printf '%%s\\n' \"$1\" \"$2\"\nwhile [ ! -e '%s' ]; do sleep 0.1; done\nprintf '%%s\\n' \"$3\"\n",
%!            files.go);
%!   fclose (fid);
%!   quote = @(text) ["'" strrep(text, "'", "'\\''") "'"];
%!   system (sprintf ("bash %s %s %s %s | timeout 120 octave-cli -i --norc --no-history --no-gui > %s 2>&1 &",
%!                    quote (script), quote (setup), quote (batch), quote (after), quote (files.out)));
%!   ## Wait until both workers have taken a chunk (a guard of 60 s, not a
%!   ## measure), then interrupt.
%!   for wait = 1:600
%!     if (exist (files.calls, "file") && numel (strfind (fileread (files.calls), "\n")) >= 2)
%!       break;
%!     endif
%!     pause (0.1);
%!   endfor
%!   session = str2double (fileread (files.pid));
%!   kill (session, 2);
%!   fclose (fopen (files.go, "w"));
%!   for wait = 1:600
%!     if (! isempty (strfind (fileread (files.out), "NEXT")))
%!       break;
%!     endif
%!     pause (0.1);
%!   endfor
%!   out = fileread (files.out);
%!   assert (isempty (strfind (out, "BATCH ENDED")), out);
%!   assert (regexp (out, 'CHILDREN \d+ \d+', "match", "once"), "CHILDREN 0 0", out);
%!   assert (regexp (out, 'NEXT \w+ \d', "match", "once"), "NEXT local 1", out);
%!   ## Each pair takes 0.2 s: had the batch gone on, or been matched again
%!   ## after the interrupt, all 40 pairs would have been logged.
%!   logged = numel (strfind (fileread (files.calls), "\n"));
%!   assert (logged < 40, sprintf ("%d matcher calls logged", logged));
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!testif ; have_parallel ()
%! ## Workers kept from an earlier call follow the session's path: a matcher
%! ## put on the path after they started is found by them.
%! matchbatch (walk(1:4), [1 2; 2 3; 3 4], [], "Workers", 2, "Matcher", @scripted_matcher);
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   fid = fopen (fullfile (folder, "later_matcher.m"), "w");
%!   fprintf (fid, "function [x, info] = later_matcher (ref, obs, x0)\n");
%!   fprintf (fid, "  x = [1; 2; 3];\n  info = struct ('quality', 0.5);\nend\n");
%!   fclose (fid);
%!   addpath (folder);
%!   [x, info, report] = matchbatch (walk(1:4), [1 2; 2 3; 3 4], [], "Workers", 2,
%!                                   "Matcher", @later_matcher);
%!   assert (report.mode, "local");
%!   assert ({info.message}, {"", "", ""});
%!   assert (x, repmat ([1; 2; 3], 1, 3));
%! unwind_protect_cleanup
%!   rmpath (folder);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!testif ; have_parallel ()
%! ## Workers left over by a smaller call, whose path changed twice while
%! ## they were not used, answer every message before the next one: the
%! ## next call that uses them ends with every pair (run in a session of
%! ## its own, under a time limit, since the fault was a batch that never
%! ## ended).
%! output = fresh_session ({"walk = simulatewalk (1);", "pairs = [(1:30)', (2:31)'];", ...
%!                         "matchbatch (walk, pairs, [], 'Workers', 3, 'Matcher', @scripted_matcher);", ...
%!                         "addpath (tempdir ());", ...
%!                         "matchbatch (walk, pairs, [], 'Workers', 2, 'Matcher', @scripted_matcher);", ...
%!                         "rmpath (tempdir ());", ...
%!                         "[x, i, r] = matchbatch (walk, pairs, [], 'Workers', 3, 'Matcher', @scripted_matcher);", ...
%!                         "printf ('RESULT %s %d\\n', r.mode, isequal (x, zeros (3, 30)));"});
%! assert (regexp (output, 'RESULT [^\n]*', "match", "once"), "RESULT local 1", output);
