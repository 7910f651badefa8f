## Tests of the scanmatch plug-in: its refusals and their messages, the
## options, the outputs' sizes and classes for every outcome, and recovery of
## known poses between simulated scans of the built-in room.

%!shared ref, obs, truth, usage
%! walls = floorplan ();
%! ref = simulatescan (walls, [3; 3; 0.1], 180, 30, 0.01, 1);
%! obs = simulatescan (walls, [3.4; 3.2; 0.35], 180, 30, 0.01, 2);
%! truth = relativepose ([3; 3; 0.1], [3.4; 3.2; 0.35]);
%! usage = "scanmatch: Usage: [x, info] = scanmatch(ref, obs, x0, name, value, ...)";

%!function check_outputs (x, info)
%!  ## The documented sizes and classes, whatever the outcome.
%!  assert (isa (x, "double") && isequal (size (x), [3, 1]) && isreal (x));
%!  assert (isstruct (info) && isequal (size (info), [1, 1]));
%!  assert (fieldnames (info), {"score"; "quality"; "covariance"; "converged";
%!                              "reason"; "iterations"; "evaluations"; "time"});
%!  for name = {"score", "quality", "iterations", "evaluations", "time"}
%!    v = info.(name{1});
%!    assert (isa (v, "double") && isscalar (v) && isreal (v), name{1});
%!  endfor
%!  assert (isa (info.covariance, "double") && isequal (size (info.covariance), [3, 3]));
%!  assert (islogical (info.converged) && isscalar (info.converged));
%!  assert (ischar (info.reason) && rows (info.reason) == 1);
%!  reasons = {"converged", "iteration limit", "too few points", "no overlap"};
%!  assert (any (strcmp (info.reason, reasons)));
%!  assert (info.score >= 0 && info.score <= 1 && info.quality >= 0 && info.quality <= 1);
%!  assert (info.time >= 0);
%!endfunction

%!test
%! ## Refusals, in argument order, with the whole message. Option names
%! ## are read whole, however long; a long one is shown cut.
%! long = repmat ("abcdefghij", 1, 8);
%! longer = repmat ("x", 1, 150);
%! cases = {
%!   {},                                           usage;
%!   {ref},                                        usage;
%!   {ref', obs},                                  "scanmatch: Error: ref must be a 2-by-N real double matrix.";
%!   {single(ref), obs},                           "scanmatch: Error: ref must be a 2-by-N real double matrix.";
%!   {ref, complex(obs)},                          "scanmatch: Error: obs must be a 2-by-N real double matrix.";
%!   {ref, sparse(obs)},                           "scanmatch: Error: obs must be a 2-by-N real double matrix.";
%!   {ref, zeros(2, 2, 2)},                        "scanmatch: Error: obs must be a 2-by-N real double matrix.";
%!   {ref, {obs}},                                 "scanmatch: Error: obs must be a 2-by-N real double matrix.";
%!   {ref, obs, [1; 2]},                           "scanmatch: Error: x0 must be a real double array with at least 3 values.";
%!   {ref, obs, int8([1; 2; 3])},                  "scanmatch: Error: x0 must be a real double array with at least 3 values.";
%!   {ref, obs, [0; NaN; 0]},                      "scanmatch: Error: x0 must hold finite values.";
%!   {ref, obs, [0; 0; Inf]},                      "scanmatch: Error: x0 must hold finite values.";
%!   {ref, obs, "Foo", 1},                         "scanmatch: Error: unknown option 'Foo'.";
%!   {ref, obs, [0; 0; 0], "WindowXY"},            "scanmatch: Error: option 'WindowXY' has no value.";
%!   {ref, obs, [0; 0; 0], 5, 1},                  "scanmatch: Error: option names must be character strings.";
%!   {ref, obs, "WindowXY", 1, {1}, 2},            "scanmatch: Error: option names must be character strings.";
%!   {ref, obs, long, 1},                          ["scanmatch: Error: unknown option '" long "'."];
%!   {ref, obs, [0; 0; 0], long},                  ["scanmatch: Error: option '" long "' has no value."];
%!   {ref, obs, longer, 1},                        ["scanmatch: Error: unknown option '" longer(1:100) "...'."];
%!   {ref, obs, ["WindowXY" char(0) "junk"], 1},   "scanmatch: Error: option names must not hold a NUL character.";
%!   {ref, obs, ["WindowXY" char(0)], 1},          "scanmatch: Error: option names must not hold a NUL character.";
%!   {ref, obs, "WindowXY", -1},                   "scanmatch: Error: option 'WindowXY' must be a number between 0 and 1000.";
%!   {ref, obs, "windowxy", [1 2]},                "scanmatch: Error: option 'WindowXY' must be a number between 0 and 1000.";
%!   {ref, obs, "WindowXY", "1"},                  "scanmatch: Error: option 'WindowXY' must be a number between 0 and 1000.";
%!   {ref, obs, "WindowPhi", 4},                   "scanmatch: Error: option 'WindowPhi' must be a number between 0 and 3.14159.";
%!   {ref, obs, "Resolution", 0},                  "scanmatch: Error: option 'Resolution' must be a number between 0.005 and 10.";
%!   {ref, obs, "Resolution", NaN},                "scanmatch: Error: option 'Resolution' must be a number between 0.005 and 10.";
%!   {ref, obs, "MaxIterations", 0},               "scanmatch: Error: option 'MaxIterations' must be a positive integer.";
%!   {ref, obs, "MaxIterations", 2.5},             "scanmatch: Error: option 'MaxIterations' must be a positive integer.";
%!   {ref, obs, "MaxIterations", Inf},             "scanmatch: Error: option 'MaxIterations' must be a positive integer.";
%!   {ref, obs, "maxiterations", 1e7},             "scanmatch: Error: option 'MaxIterations' must be a positive integer, at most 1000000.";
%!   {ref, obs, "Tolerance", -1e-3},               "scanmatch: Error: option 'Tolerance' must be a number between 0 and 1.";
%!   {ref, obs, "Hypotheses", 101},                "scanmatch: Error: option 'Hypotheses' must be a positive integer, at most 100.";
%!   {ref, obs, "Hypotheses", complex(1, 1)},      "scanmatch: Error: option 'Hypotheses' must be a positive integer.";
%! };
%! for i = 1:rows (cases)
%!   args = cases{i, 1};
%!   assert_error_message (@() scanmatch (args{:}), cases{i, 2});
%! endfor
%! assert_error_message (@() scanmatch (ref, obs), usage, 3);

%!test
%! ## A pose between two scans of the room, from no start, from a start
%! ## off by 0.2 m and 6 degrees, and with [] as the start.
%! starts = {{}, {truth + [0.15; -0.12; 0.1]}, {[]}};
%! for i = 1:numel (starts)
%!   [x, info] = scanmatch (ref, obs, starts{i}{:});
%!   check_outputs (x, info);
%!   e = pose_error (x, truth);
%!   assert (e(1) < 0.03 && e(2) < 0.5, "start %d: error %g m, %g deg", i, e);
%!   assert (info.converged && strcmp (info.reason, "converged"));
%!   assert (info.score > 0.5 && info.quality > 0.5);
%!   assert (all (eig (info.covariance) > 0) && isequal (info.covariance, info.covariance'));
%!   assert (info.iterations >= 1 && info.evaluations >= 1);
%! endfor
%! ## One output only.
%! assert (scanmatch (ref, obs), x);

%!test
%! ## Options take effect: option names in any case; a zero window only
%! ## refines the start; one iteration stops at the limit; a smaller window
%! ## takes fewer grid scores.
%! start = truth + [0.03; -0.02; 0.01];
%! [x, info] = scanmatch (ref, obs, start, "windowxy", 0, "WINDOWPHI", 0);
%! assert (info.evaluations, 0);
%! assert (pose_error (x, truth)(1) < 0.03);
%! [x, info] = scanmatch (ref, obs, start, "WindowXY", 0, "WindowPhi", 0, "MaxIterations", 1);
%! assert (info.iterations, 1);
%! assert (! info.converged && strcmp (info.reason, "iteration limit"));
%! check_outputs (x, info);
%! [~, wide] = scanmatch (ref, obs, start);
%! [~, narrow] = scanmatch (ref, obs, start, "WindowXY", 0.1, "WindowPhi", 0.05);
%! assert (narrow.evaluations < wide.evaluations);
%! ## More hypotheses and a finer grid find the same pose.
%! x1 = scanmatch (ref, obs, "Hypotheses", 20, "Resolution", 0.05, "Tolerance", 1e-8);
%! assert (pose_error (x1, truth)(1) < 0.03);

%!test
%! ## The plug-in keeps the last reference's structures for the next call
%! ## with the same reference bits: every result is the one of a fresh
%! ## plug-in, for a repeated reference, for one of the same size changed,
%! ## for another sweep turn and for a start.
%! obs2 = simulatescan (floorplan (), [3.1; 2.8; -0.1], 180, 30, 0.01, 3);
%! nudged = ref;
%! nudged(:, 7:9) = nudged(:, 7:9) + 0.03;
%! calls = {{ref, obs}, {ref, obs2}, {ref, obs, truth}, {nudged, obs}, ...
%!          {ref, obs, "SweepTurnRef", 0.01}, {ref, obs2, "WindowXY", 0.3}};
%! fresh = cell (size (calls));
%! for i = 1:numel (calls)
%!   clear scanmatch;
%!   [x, info] = scanmatch (calls{i}{:});
%!   fresh{i} = {x, rmfield(info, "time")};
%! endfor
%! clear scanmatch;
%! for i = [1:numel(calls), numel(calls):-1:1, 2, 2]
%!   [x, info] = scanmatch (calls{i}{:});
%!   assert (isequal ({x, rmfield(info, "time")}, fresh{i}), "call %d", i);
%! endfor

%!test
%! ## One spurious reading far away, or points farther than any scanner
%! ## sees (dropped), leave the match as it is, with or without a start.
%! for far = {[1e4; 1e4], [1e6, -1e6, 1e300; 3, 1e6, 1e300]}
%!   for start = {{}, {truth + [0.05; -0.05; 0.02]}}
%!     [x, info] = scanmatch ([ref, far{1}], obs, start{1}{:});
%!     e = pose_error (x, truth);
%!     assert (e(1) < 0.03 && e(2) < 0.5, "error %g m, %g deg", e);
%!     assert (info.converged && all (isfinite (info.covariance(:))));
%!   endfor
%! endfor

%!test
%! ## Failures to match are outcomes, not errors; x is the start, or zeros.
%! cases = {
%!   # ref,           obs,                    start,       reason
%!   zeros(2, 0),     obs,                    {},          "too few points";
%!   ref,             zeros(2, 0),            {[1; 2; 3]}, "too few points";
%!   ref,             [1 2; 1 2],             {},          "too few points";
%!   ref,             [NaN 1 2 Inf; 0 1 2 3], {[1; 2; 3]}, "too few points";
%!   ref,             obs + [200; 0],         {[1; 2; 3]}, "no overlap";
%! };
%! for i = 1:rows (cases)
%!   [x, info] = scanmatch (cases{i, 1}, cases{i, 2}, cases{i, 3}{:});
%!   check_outputs (x, info);
%!   assert (info.reason, cases{i, 4});
%!   assert (! info.converged && info.score == 0 && info.quality == 0);
%!   assert (all (isnan (info.covariance(:))));
%!   if (isempty (cases{i, 3}))
%!     assert (x, [0; 0; 0]);
%!   else
%!     assert (x, cases{i, 3}{1});
%!   endif
%! endfor

%!test
%! ## Non-finite points are dropped: the pose is that of the clean scans.
%! spoilt = [obs(:, 1:50), [NaN; 1], [Inf; -Inf], obs(:, 51:end), [1; NaN]];
%! x = scanmatch (ref, obs);
%! assert (scanmatch ([ref, [NaN; NaN]], spoilt), x);

%!test
%! ## A scan of somewhere else matches with a low quality; the right one high.
%! hall = [0 20 0 20 20; 0 0 4 4 0; 20 20 20 0 20; 0 4 4 0 4];
%! hall = [hall(1:4, :), [5; 1.8; 5.3; 2.2], [11; 1.8; 11.3; 2.2]];
%! wrong = simulatescan (hall, [1; 1.2; 0.2], 180, 30, 0.01, 3);
%! [~, good] = scanmatch (ref, obs);
%! [~, bad] = scanmatch (ref, wrong);
%! assert (good.quality > 0.5);
%! assert (bad.quality < 0.5 * good.quality);
