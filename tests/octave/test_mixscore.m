## Tests of the mixscore plug-in: scores, argument reading, errors and bad input.
## Needs this folder on the path for reference_mixture_score.m and the other
## shared fixtures and checks.

%!function g = pair_density (d, S)
%!  ## The overlap term of one pair, written out from the score formula:
%!  ## d is the moved observed mean minus the reference mean, S = P' + Q.
%!  det = S(1, 1) * S(2, 2) - S(1, 2) * S(2, 1);
%!  q = d(1) * (S(2, 2) * d(1) - S(2, 1) * d(2)) + d(2) * (S(1, 1) * d(2) - S(1, 2) * d(1));
%!  g = exp (-0.5 * q / det) / (sqrt (det) * 6.28318530717958);
%!endfunction

%!shared Sr, So, x, one, usage, C
%! C = 6.28318530717958;
%! [Sr, So, x] = small_mixture_fixture ();
%! one = build_mixture ([0; 0], {eye(2)}, 1);
%! usage = "mixscore: Usage: w = mixscore(Sr, So, x, k)";

## The worked examples: one pair, identity covariances (S = 2I, det = 4).
## A single term is fixed exactly, literal 6.28318530717958 included.
%!test
%! shifted = build_mixture ([1; 0], {eye(2)}, 1);
%! weighted = build_mixture ([0; 0], {eye(2)}, 0.5);
%! doubled = build_mixture ([0; 0], {eye(2)}, 2);
%! cases = {
%!   # Sr,      So,         x,          w
%!   one,       one,        [0; 0; 0],  1 / (2 * C);
%!   one,       shifted,    [0; 0; 0],  exp(-0.25) / (2 * C);
%!   shifted,   one,        [0; 0; 0],  exp(-0.25) / (2 * C);
%!   one,       one,        [1; 0; 0],  exp(-0.25) / (2 * C);  # moved by the pose
%!   weighted,  doubled,    [0; 0; 0],  1 / (2 * C);           # the weights multiply
%! };
%! for i = 1:rows (cases)
%!   [Sr1, So1, x1, w] = cases{i, :};
%!   for k = [0 1]
%!     assert (mixscore (Sr1, So1, x1, k), w, 0);
%!   endfor
%! endfor

## A quarter turn: (1, 0) with diag(4, 1) lands on (0, 1) as diag(1, 4), so
## S = diag(5, 5) up to the rounding of cos(pi/2).
%!test
%! Sr1 = build_mixture ([0; 1], {diag([4 1])}, 1);
%! So1 = build_mixture ([1; 0], {diag([4 1])}, 1);
%! check_relative (mixscore (Sr1, So1, [0; 0; pi / 2], 0), 1 / (5 * C), 1e-14, "quarter turn");

## An asymmetric covariance is read element for element ([1 2; 3 4] has
## c01 = 2, c10 = 3) and both off-diagonal elements enter the term. A reader
## that transposed every matrix would turn S into S', which changes the score
## only by rounding; so the check is exact, on a fixture where S' rounds to a
## different score.
%!test
%! Sr1 = build_mixture ([1; 0.75], {[5 0.7; -1 6]}, 1);
%! So1 = build_mixture ([0.3; -0.5], {[1 2; 3 4]}, 1);
%! d = [0.3 + 0.1; -0.5 + 0.2] - [1; 0.75];
%! S = [1 2; 3 4] + [5 0.7; -1 6];
%! expected = pair_density (d, S);
%! assert (pair_density (d, S') != expected);
%! assert (mixscore (Sr1, So1, [0.1; 0.2; 0], 0), expected, 0);
%! ## Turned, against the independent all-pairs computation.
%! check_relative (mixscore (Sr1, So1, [0.1; 0.2; 0.7], 0),
%!                 reference_mixture_score (Sr1, So1, [0.1; 0.2; 0.7]), 1e-13, "turned");

## The fixture's scores against the independent computation, all pairs and
## the k nearest.
%!test
%! for k = [0 1 2 3]
%!   check_relative (mixscore (Sr, So, x, k), reference_mixture_score (Sr, So, x, k), 1e-13,
%!                   sprintf ("k = %d", k));
%! endfor

## k is truncated toward zero and below 1 means all pairs; logical and
## integer-class k are read as numbers.
%!test
%! w = arrayfun (@(k) mixscore (Sr, So, x, k), 0:3);
%! assert (numel (unique (w)), 4);   # each k picks different pairs
%! cases = {
%!   # k,            same as k =
%!   -5,             0;
%!   0.9,            0;
%!   -0.9,           0;
%!   -2147483648.5,  0;
%!   2.9,            2;
%!   true,           1;
%!   int8(2),        2;
%!   uint16(3),      3;
%!   single(2.9),    2;
%! };
%! for i = 1:rows (cases)
%!   assert (mixscore (Sr, So, x, cases{i, 1}), w(cases{i, 2} + 1), 0);
%! endfor

## With k at least the number of reference components every pair is summed,
## nearest first instead of in reference order: 24 positive terms, so the
## totals agree to within a few times 24 rounding units.
%!test
%! w0 = mixscore (Sr, So, x, 0);
%! for k = [6 9 2147483647]
%!   check_relative (mixscore (Sr, So, x, k), w0, 1e-14, sprintf ("k = %d", k));
%! endfor

## An empty mixture on either side, of any shape or without fields, gives 0.
%!test
%! for empty = {So([]), So(zeros(0, 3)), struct([])}
%!   for k = [0 2]
%!     assert (mixscore (Sr, empty{1}, x, k), 0);
%!     assert (mixscore (empty{1}, So, x, k), 0);
%!   endfor
%! endfor

## The score lands in ans when no output is asked for.
%!test
%! mixscore (Sr, So, x, 2);
%! assert (ans, mixscore (Sr, So, x, 2));

## With more than one column, the first column of x is the pose.
%!test
%! assert (mixscore (Sr, So, [x, [1; 2; 3]], 0), mixscore (Sr, So, x, 0), 0);
%! assert (mixscore (Sr, So, [1; 2; 3], 0) != mixscore (Sr, So, x, 0));

## Reshaping a mixture changes nothing: its elements are taken in linear
## order whatever the shape, so each term is the same and comes in the same
## order.
%!test
%! w = mixscore (Sr, So, x, 0);
%! w2 = mixscore (Sr, So, x, 2);
%! for shapes = {[6 1; 4 1], [2 3; 2 2], [3 2; 4 1], [1 6; 1 4]}
%!   r = shapes{1};
%!   Sr1 = reshape (Sr, r(1, :));
%!   So1 = reshape (So, r(2, :));
%!   assert (mixscore (Sr1, So1, x, 0), w, 0);
%!   assert (mixscore (Sr1, So1, x, 2), w2, 0);
%! endfor

## Fields are taken by position, never by name; a fourth field is ignored.
%!test
%! w = mixscore (Sr, So, x, 0);
%! values = struct2cell (So(:))';
%! renamed = {
%!   cell2struct(values, {"c", "b", "a"}, 2);
%!   cell2struct(values, {"weight", "covariance", "mean"}, 2);
%!   cell2struct([values, {"x"; "y"; "z"; "w"}], {"mean", "covariance", "weight", "note"}, 2);
%! };
%! for i = 1:numel (renamed)
%!   assert (mixscore (Sr, renamed{i}, x, 0), w, 0);
%!   assert (mixscore (renamed{i}', Sr, x, 0), mixscore (So, Sr, x, 0), 0);
%! endfor

## Only the values read count: a covariance may be given as a column (or
## row) of four values in storage order; a longer mean, covariance or weight
## has its tail ignored.
%!test
%! w = mixscore (Sr, So, x, 0);
%! edits = {
%!   @(c) c(:);
%!   @(c) c(:)';
%!   @(c) [c(:); 9; 9];
%! };
%! for i = 1:numel (edits)
%!   So1 = So;
%!   for j = 1:numel (So1)
%!     So1(j).covariance = edits{i} (So1(j).covariance);
%!   endfor
%!   assert (mixscore (Sr, So1, x, 0), w, 0);
%! endfor
%! So1 = So;
%! for j = 1:numel (So1)
%!   So1(j).mean = [So1(j).mean; 99];
%!   So1(j).weight = [So1(j).weight, 7, 8];
%! endfor
%! assert (mixscore (Sr, So1, x, 0), w, 0);

## Nothing is carried from one call to the next.
%!test
%! first = mixscore (Sr, So, x, 2);
%! mixscore (So, Sr, [1; 1; 1], 1);
%! mixscore (Sr, So, x, 0);
%! assert (mixscore (Sr, So, x, 2), first, 0);

## Non-finite values are accepted and flow through. A NaN mean is never a
## nearest neighbour, so with k = 1 only the other component counts.
%!test
%! Sr1 = [build_mixture([NaN; 0], {eye(2)}, 1), one];
%! assert (isnan (mixscore (Sr1, one, [0; 0; 0], 0)));
%! assert (mixscore (Sr1, one, [0; 0; 0], 1), 1 / (2 * C), 0);
%! assert (isnan (mixscore (Sr, So, [NaN; 0; 0], 0)));
%! assert (mixscore (Sr, So, [NaN; 0; 0], 1), 0);
%! point = build_mixture ([0; 0], {zeros(2)}, 1);
%! assert (isnan (mixscore (point, point, [0; 0; 0], 0)));

## The usage and argument errors, in the order they are checked: counts,
## then structures (Sr first), then the rows of x, then the contents of Sr,
## So, x and k.
%!test
%! structures = "mixscore: Error: Sr and So must be structures.";
%! rows3 = "mixscore: Error: x must be 3 x 1 array.";
%! bad = So;
%! bad(2).weight = [];
%! cases = {
%!   # arguments,                     outputs, message
%!   {Sr, So, x},                     0,  usage;
%!   {Sr, So, x, 0, 0},               0,  usage;
%!   {Sr, So, x, 0},                  2,  usage;
%!   {},                              0,  usage;
%!   {ones(3), So, x},                0,  usage;
%!   {ones(3), So, x, 0},             0,  structures;
%!   {Sr, {So}, x, 0},                0,  structures;
%!   {ones(3), {So}, x', 0},          0,  structures;
%!   {Sr, So, x', 0},                 0,  rows3;
%!   {Sr, So, [x; 0], 0},             0,  rows3;
%!   {bad, bad, x', 0},               0,  rows3;
%!   {bad, bad, x * 1i, NaN},         0,  "mixscore: Error: Sr(2): the weight (field 3) must be a real double array with at least 1 value.";
%!   {Sr, bad, x * 1i, NaN},          0,  "mixscore: Error: So(2): the weight (field 3) must be a real double array with at least 1 value.";
%!   {Sr, So, x * 1i, NaN},           0,  "mixscore: Error: x must be a real double array with at least 3 values.";
%!   {Sr, So, x, NaN},                0,  "mixscore: Error: k must be a number whose integer part lies between -2147483648 and 2147483647.";
%! };
%! for i = 1:rows (cases)
%!   args = cases{i, 1};
%!   assert_error_message (@() mixscore (args{:}), cases{i, 3}, cases{i, 2});
%! endfor

## Malformed mixtures are refused with a message naming the argument, the
## element (in linear order) and the field.
%!test
%! field = @(name, i, what, n) sprintf ("mixscore: Error: %s(%d): the %s must be a real double array with at least %s.",
%!                                      name, i, what, n);
%! mean_field = "mean (field 1)";
%! covariance_field = "covariance (field 2)";
%! weight_field = "weight (field 3)";
%! grid = reshape ([So, So], 2, 4);
%! cases = {
%!   # argument, element, field, value,     message
%!   "So", 3, "covariance", [1 0 0],          field("So", 3, covariance_field, "4 values");
%!   "So", 1, "covariance", [],               field("So", 1, covariance_field, "4 values");
%!   "Sr", 2, "covariance", sparse(eye(2)),   field("Sr", 2, covariance_field, "4 values");
%!   "Sr", 2, "covariance", int32(eye(2)),    field("Sr", 2, covariance_field, "4 values");
%!   "Sr", 1, "mean",       single([0; 0]),   field("Sr", 1, mean_field, "2 values");
%!   "Sr", 6, "mean",       1,                field("Sr", 6, mean_field, "2 values");
%!   "So", 4, "mean",       {0; 0},           field("So", 4, mean_field, "2 values");
%!   "So", 2, "mean",       [1; 1i],          field("So", 2, mean_field, "2 values");
%!   "So", 4, "weight",     1 + 2i,           field("So", 4, weight_field, "1 value");
%!   "So", 2, "weight",     [],               field("So", 2, weight_field, "1 value");
%!   "Sr", 5, "weight",     true,             field("Sr", 5, weight_field, "1 value");
%! };
%! for i = 1:rows (cases)
%!   [name, element, fieldname, value, message] = cases{i, :};
%!   mixtures = struct ("Sr", Sr, "So", So);
%!   mixtures.(name)(element).(fieldname) = value;
%!   assert_error_message (@() mixscore (mixtures.Sr, mixtures.So, x, 0), message);
%! endfor
%! ## In an M-by-N array the element is numbered in linear order.
%! for element = [2 7]
%!   bad = grid;
%!   bad(element).weight = [];
%!   assert_error_message (@() mixscore (Sr, bad, x, 0), field ("So", element, weight_field, "1 value"));
%! endfor
%! ## Fewer than three fields.
%! two = rmfield (Sr, "weight");
%! assert_error_message (@() mixscore (two, So, x, 0),
%!                       "mixscore: Error: Sr must have at least three fields: mean, covariance and weight.");
%! assert_error_message (@() mixscore (Sr, struct ("mean", {[0; 0]}), x, 0),
%!                       "mixscore: Error: So must have at least three fields: mean, covariance and weight.");

## A pose that is not three real doubles is refused.
%!test
%! message = "mixscore: Error: x must be a real double array with at least 3 values.";
%! for bad = {x * 1i, single(x), zeros(3, 0), int32(x), sparse(x), {1; 2; 3}, x > 0}
%!   assert_error_message (@() mixscore (Sr, So, bad{1}, 0), message);
%! endfor

## A k that is not a real number, or not within the 32-bit range, is refused.
%!test
%! scalar = "mixscore: Error: k must be a real numeric scalar.";
%! range = "mixscore: Error: k must be a number whose integer part lies between -2147483648 and 2147483647.";
%! cases = {
%!   [],          scalar;
%!   "2",         scalar;
%!   2i,          scalar;
%!   {2},         scalar;
%!   sparse([0 2 3]), scalar;   # the host would read its first non-zero, 2
%!   NaN,         range;
%!   Inf,         range;
%!   -Inf,        range;
%!   2^31,        range;
%!   -2^31 - 1,   range;
%!   int64(2^40), range;
%! };
%! for i = 1:rows (cases)
%!   assert_error_message (@() mixscore (Sr, So, x, cases{i, 1}), cases{i, 2});
%! endfor

## Seeded random mixtures against the independent computation.
## Covariances are symmetric with eigenvalues in [0.1, 1.1] and weights in
## [0.1, 1], so every term is positive and the sum has no cancellation. A
## term's few operations (a differently grouped R*P*R' included) leave a
## relative error of a few rounding units times its exponent; weighted by the
## term's size, exp(-a)*a stays below 1/e, and summing n positive terms adds
## at most n units. With at most 30*30 pairs that bounds the error near
## 1e-13 and typically far below; 1e-12 leaves a margin.
%!test
%! for seed = 1:5
%!   S = cell (1, 2);
%!   [S{:}, pose] = random_test_case (seed);
%!   check_relative (mixscore (S{1}, S{2}, pose, 0), reference_mixture_score (S{1}, S{2}, pose),
%!                   1e-12, sprintf ("seed %d", seed));
%!   ## The k nearest: distinct random distances leave no tie to break.
%!   k = randi (4);
%!   check_relative (mixscore (S{1}, S{2}, pose, k), reference_mixture_score (S{1}, S{2}, pose, k),
%!                   1e-12, sprintf ("seed %d, k = %d", seed, k));
%! endfor
