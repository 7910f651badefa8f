## Tests of the posefit plug-in: the first simplex and its ranking, argument
## conversions and refusals, and recovery of a known pose between two scans
## of one room. Scores are taken from mixscore, which evaluates the same
## correlator, so posefit's score must equal it exactly.

%!function S = point_mixture (means, covariance)
%!  ## One component of weight 1 per column of means, all with one covariance.
%!  S = build_mixture (means, {covariance}, 1);
%!endfunction

%!function [vertex, w, index] = best_initial_vertex (Sr, So, start, k)
%!  ## The vertex posefit returns without iterations: of the start and the
%!  ## start moved by 0.1 in x, 0.1 in y and 0.01 in phi, the highest score;
%!  ## on equal scores the earlier vertex, except that the x vertex wins a tie
%!  ## with the start. A NaN score never wins a comparison.
%!  vertices = start(1:3) + [zeros(3, 1), diag([0.1, 0.1, 0.01])];
%!  scores = zeros (1, 4);
%!  for i = 1:4
%!    scores(i) = mixscore (Sr, So, vertices(:, i), k);
%!  endfor
%!  index = 2;
%!  if (scores(1) > scores(2))
%!    index = 1;
%!  endif
%!  for i = 3:4
%!    if (scores(i) > scores(index))
%!      index = i;
%!    endif
%!  endfor
%!  vertex = vertices(:, index);
%!  w = scores(index);
%!endfunction

%!shared Sr, So, x0, usage
%! [Sr, So] = wall_mixture_fixture ([0.12; -0.08; 0.05], 1);
%! x0 = [0; 0; 0];
%! usage = "posefit: Usage: [x, w] = posefit(Sr, So, x, nits, k)";

## Without iterations (nits of 0, negative or below 1 in magnitude) the
## result is the best vertex of the first simplex, and w its score.
%!test
%! ## An observed component with zero covariance stays exactly zero when
%! ## moved, and one at the origin is not moved by phi, so the phi vertex
%! ## ties with the start there and the rows below tie exactly as stated.
%! Q = 0.04 * eye (2);
%! at_origin = point_mixture ([0; 0], zeros (2));
%! at_one = point_mixture ([1; 0], zeros (2));
%! cases = {
%!   # Sr,                                    So,        start,             k, vertex
%!   point_mixture([0.05; 0], Q),              at_origin, [0; 0; 7],         0, 2;  # start, x and phi tie: x
%!   point_mixture([0; 0.05], Q),              at_origin, [0; 0; -7],        0, 1;  # start, y and phi tie: start
%!   point_mixture([0.1; 0.1], Q),             at_origin, [0; 0; 0],         0, 2;  # x and y tie: x, the earlier
%!   point_mixture([0; 0.3], Q),               at_origin, [0; 0; 0],         3, 3;
%!   point_mixture([cos(0.02); sin(0.02)], Q), at_one,    [0; 0; 0],         0, 4;
%!   point_mixture([1; 0], Q),                 at_one,    [0; 0; 0],         0, 1;
%!   Sr,                                       So,        [0.1; -0.1; 0.03], 0, [];
%!   Sr,                                       So,        [0.1; -0.1; 0.03], 3, [];
%! };
%! for i = 1:rows (cases)
%!   [sr, so, start, k, expected_index] = cases{i, :};
%!   [vertex, score, index] = best_initial_vertex (sr, so, start, k);
%!   if (! isempty (expected_index))
%!     assert (index, expected_index);
%!   endif
%!   for nits = {0, -1, 0.7, -0.7, -2^31, int8(0)}
%!     [x, w] = posefit (sr, so, start, nits{1}, k);
%!     assert (x, vertex, 0);
%!     assert (w, score, 0);
%!   endfor
%! endfor

## Mixtures that score 0 everywhere: every vertex ties, so the x vertex wins
## and no trial step is ever accepted, whatever nits is.
%!test
%! no_fields = struct ([]);
%! no_components = struct ("mean", {}, "covariance", {}, "weight", {});
%! start = [0.3; -0.2; 1.5];
%! for pair = {{Sr, no_components}, {Sr, no_fields}, {no_components, So}, ...
%!             {no_fields, no_fields}, {Sr, no_components(ones (1, 0))}}
%!   for nits = [0, 1, 25]
%!     for k = [0, 3]
%!       [x, w] = posefit (pair{1}{:}, start, nits, k);
%!       assert (x, start + [0.1; 0; 0], 0);
%!       assert (w, 0);
%!     endfor
%!   endfor
%! endfor

## A NaN score is never accepted: the result is the x vertex and w is NaN.
%!test
%! bad = So;
%! bad(3).weight = NaN;
%! [x, w] = posefit (Sr, bad, x0, 25, 0);
%! assert (x, x0 + [0.1; 0; 0], 0);
%! assert (isnan (w));

## nits is truncated toward zero: 10.7 makes 10 iterations, not 11, from a
## start where the eleventh iteration moves the best vertex.
%!test
%! [x10, w10] = posefit (Sr, So, x0, 10, 0);
%! [x11, w11] = posefit (Sr, So, x0, 11, 0);
%! assert (! isequal ([x10; w10], [x11; w11]));
%! for nits = {10.7, single(10.7), int32(10), [10, 11]}
%!   [x, w] = posefit (Sr, So, x0, nits{1}, 0);
%!   assert ([x; w], [x10; w10], 0);
%! endfor

## k is truncated toward zero and anything below 1 means all pairs; the
## returned w is mixscore at the returned pose for the same k.
%!test
%! results = cell (1, 4);
%! for k = 0:3
%!   [x, w] = posefit (Sr, So, x0, 30, k);
%!   results{k + 1} = [x; w];
%! endfor
%! ## The four counts lead to four different searches, so a wrong conversion shows.
%! for i = 1:3
%!   for j = i + 1:4
%!     assert (! isequal (results{i}, results{j}));
%!   endfor
%! endfor
%! cases = {
%!   # k,         as
%!   2.9,         2;
%!   single(2.9), 2;
%!   int32(2),    2;
%!   [2, 3],      2;
%!   true,        1;
%!   1.5,         1;
%!   0.5,         0;
%!   0,           0;
%!   -0.9,        0;
%!   -3,          0;
%!   false,       0;
%! };
%! for i = 1:rows (cases)
%!   [k, as] = cases{i, :};
%!   [x, w] = posefit (Sr, So, x0, 30, k);
%!   assert ([x; w], results{as + 1}, 0);
%!   assert (w, mixscore (Sr, So, x, k), 0);
%! endfor

## x may have further columns; only the first is the start pose.
%!test
%! [x, w] = posefit (Sr, So, [0.1; 0.05; -0.02], 20, 2);
%! [x2, w2] = posefit (Sr, So, [[0.1; 0.05; -0.02], [5; 5; 5]], 20, 2);
%! assert ([x2; w2], [x; w], 0);
%! assert (size (x2), [3 1]);

## With no output or one, the pose alone is returned, as a 3-by-1 double.
%!test
%! [x, w] = posefit (Sr, So, x0, 15, 0);
%! assert (size (x), [3 1]);
%! assert (isa (x, "double") && isreal (x));
%! assert (size (w), [1 1]);
%! assert (posefit (Sr, So, x0, 15, 0), x, 0);
%! posefit (Sr, So, x0, 15, 0);
%! assert (ans, x, 0);

## Recovery of a known pose. So is Sr's room seen from the pose, binned on
## its own grid, and the search starts at the identity.
##
## Tolerance: with this fixture and 200 iterations, all of 1000 measured
## searches converged: 200 random poses (translation up to 0.3 m, |phi| up
## to 0.2 rad) for k = 0 and k = 5; 100 poses at 0.3 m and |phi| = 0.2 for
## k = 0 and k = 5; the same 100 from phi = -2 pi and 2 pi for k = 0 and
## k = 5. The errors were at most 5.7 mm in position and 3.2 mrad in phi
## (below 2 mm and 3 mrad for the poses here); they come from the two grids
## binning the points differently, which moves the best-scoring pose away
## from the true one. With 100 iterations 4 of the searches at the largest
## poses had not yet arrived. The bounds of 1.5 cm and 0.01 rad leave a
## margin of more than 2.5 times those maxima and lie far below the 0.3 m
## and 0.2 rad to be found. Started at phi = 2 pi or -2 pi, the search ends
## near phi + 2 pi or phi - 2 pi: phi is never wrapped.
%!test
%! cases = [
%!   # x,    y,     phi,  seed
%!   0.3,    0,     0.2,  1;
%!   0,     -0.3,  -0.2,  2;
%!   -0.21,  0.21,  0.1,  3;
%!   0.2,    0.2,  -0.15, 4;
%!   -0.15, -0.25,  0.2,  5;
%!   0.05,   0.1,  -0.2,  6;
%! ];
%! for i = 1:rows (cases)
%!   pose = cases(i, 1:3)';
%!   seed = cases(i, 4);
%!   [sr, so] = wall_mixture_fixture (pose, seed);
%!   for run = {{x0, 0, 0}, {x0, 5, 0}, {[0; 0; 2 * pi], 0, 2 * pi}, ...
%!              {[0; 0; -2 * pi], 5, -2 * pi}}
%!     [start, k, turn] = run{1}{:};
%!     [x, w] = posefit (sr, so, start, 200, k);
%!     assert (w, mixscore (sr, so, x, k), 0);
%!     position_error = norm (x(1:2) - pose(1:2));
%!     angle_error = abs (x(3) - turn - pose(3));
%!     assert (position_error < 0.015 && angle_error < 0.01,
%!             "seed %d, pose %s, start %s, k %d: errors %g m, %g rad",
%!             seed, mat2str (pose'), mat2str (start'), k,
%!             position_error, angle_error);
%!   endfor
%! endfor

## The usage, structure and shape errors, in the order they are checked.
%!test
%! cases = {
%!   {Sr, So, x0, 10},             0, usage;
%!   {Sr, So, x0, 10, 0, 1},       0, usage;
%!   {},                           0, usage;
%!   {Sr, So, x0, 10, 0},          3, usage;
%!   {1, 2, 3, 4},                 1, usage;
%!   {[], So, x0, 10, 0},          1, "posefit: Error: Sr and So must be structures.";
%!   {Sr, {}, x0, 10, 0},          1, "posefit: Error: Sr and So must be structures.";
%!   {Sr, 1, x0, 10, 0},           1, "posefit: Error: Sr and So must be structures.";
%!   {1, So, [0 0 0], 10, 0},      1, "posefit: Error: Sr and So must be structures.";
%!   {Sr, So, [0 0 0], 10, 0},     1, "posefit: Error: x must be 3 x 1 array.";
%!   {Sr, So, [], 10, 0},          1, "posefit: Error: x must be 3 x 1 array.";
%!   {Sr, So, zeros(4, 1), 10, 0}, 1, "posefit: Error: x must be 3 x 1 array.";
%!   {Sr, So(1), [0 0 0], NaN, 0}, 1, "posefit: Error: x must be 3 x 1 array.";
%! };
%! for i = 1:rows (cases)
%!   [args, nout, message] = cases{i, :};
%!   assert_error_message (@() posefit (args{:}), message, nout);
%! endfor

## Arguments the plug-in cannot read safely are refused, in argument order,
## with a message naming the argument.
%!test
%! no_weight = So;
%! no_weight(2).weight = [];
%! short_mean = Sr;
%! short_mean(1).mean = 0;
%! short_covariance = So;
%! short_covariance(3).covariance = [1 0 1];
%! single_covariance = Sr;
%! single_covariance(2).covariance = single (eye (2));
%! complex_mean = So;
%! complex_mean(1).mean = [1i; 0];
%! sparse_covariance = So;
%! sparse_covariance(1).covariance = speye (2);
%! char_weight = Sr;
%! char_weight(1).weight = "1";
%! two_fields = struct ("mean", {[0; 0]}, "covariance", {eye(2)});
%! mixture = @(where) ["posefit: Error: " where " must be a real double array with at least "];
%! range = " must be a number whose integer part lies between -2147483648 and 2147483647.";
%! cases = {
%!   {Sr, no_weight, x0, 10, 0},            [mixture("So(2): the weight (field 3)") "1 value."];
%!   {short_mean, So, x0, 10, 0},           [mixture("Sr(1): the mean (field 1)") "2 values."];
%!   {Sr, short_covariance, x0, 10, 0},     [mixture("So(3): the covariance (field 2)") "4 values."];
%!   {single_covariance, So, x0, 10, 0},    [mixture("Sr(2): the covariance (field 2)") "4 values."];
%!   {Sr, complex_mean, x0, 10, 0},         [mixture("So(1): the mean (field 1)") "2 values."];
%!   {Sr, sparse_covariance, x0, 10, 0},    [mixture("So(1): the covariance (field 2)") "4 values."];
%!   {char_weight, So, x0, 10, 0},          [mixture("Sr(1): the weight (field 3)") "1 value."];
%!   {two_fields, So, x0, 10, 0},           "posefit: Error: Sr must have at least three fields: mean, covariance and weight.";
%!   {short_mean, no_weight, x0, NaN, NaN}, [mixture("Sr(1): the mean (field 1)") "2 values."];
%!   {Sr, no_weight, x0 + 1i, NaN, NaN},    [mixture("So(2): the weight (field 3)") "1 value."];
%!   {Sr, So, zeros(3, 0), 10, 0},          [mixture("x") "3 values."];
%!   {Sr, So, x0 + 1i, 10, 0},              [mixture("x") "3 values."];
%!   {Sr, So, single(x0), 10, 0},           [mixture("x") "3 values."];
%!   {Sr, So, int32(x0), NaN, 0},           [mixture("x") "3 values."];
%!   {Sr, So, x0, NaN, 0},                  ["posefit: Error: nits" range];
%!   {Sr, So, x0, Inf, 0},                  ["posefit: Error: nits" range];
%!   {Sr, So, x0, -Inf, 0},                 ["posefit: Error: nits" range];
%!   {Sr, So, x0, 2^31, 0},                 ["posefit: Error: nits" range];
%!   {Sr, So, x0, -2^31 - 1, 0},            ["posefit: Error: nits" range];
%!   {Sr, So, x0, [], 0},                   "posefit: Error: nits must be a real numeric scalar.";
%!   {Sr, So, x0, "a", 0},                  "posefit: Error: nits must be a real numeric scalar.";
%!   {Sr, So, x0, {10}, 0},                 "posefit: Error: nits must be a real numeric scalar.";
%!   {Sr, So, x0, 10i, 0},                  "posefit: Error: nits must be a real numeric scalar.";
%!   {Sr, So, x0, NaN, []},                 ["posefit: Error: nits" range];
%!   {Sr, So, x0, 10, NaN},                 ["posefit: Error: k" range];
%!   {Sr, So, x0, 10, -Inf},                ["posefit: Error: k" range];
%!   {Sr, So, x0, 10, 2^31},                ["posefit: Error: k" range];
%!   {Sr, So, x0, 10, []},                  "posefit: Error: k must be a real numeric scalar.";
%!   {Sr, So, x0, 10, "2"},                 "posefit: Error: k must be a real numeric scalar.";
%!   {Sr, So, x0, 10, 2i},                  "posefit: Error: k must be a real numeric scalar.";
%! };
%! for i = 1:rows (cases)
%!   args = cases{i, 1};
%!   assert_error_message (@() posefit (args{:}), cases{i, 2}, 1);
%! endfor
