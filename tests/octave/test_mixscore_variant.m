## Tests of the mixscore_variant plug-in: the floored product, the scores of
## the observed components, argument reading, errors and bad input.
## Needs this folder on the path for reference_mixture_score.m and the other
## shared fixtures and checks.

%!shared Sr, So, x, usage, wo0
%! [Sr, So, x] = small_mixture_fixture ();
%! usage = "mixscore_variant: [w,wo] = mixscore_variant(Sr, So, x, k, pf, ign)";
%! ## The unfloored scores at x over all pairs, checked against the
%! ## independent computation below and used to place floors.
%! [~, wo0] = mixscore_variant (Sr, So, x, 0, 0, 0);

## The scores of the observed components against the independent
## computation, for all pairs and for the k nearest. With pf = 0 and
## non-negative weights nothing is floored and w is their product, formed
## through logarithms, so equal up to rounding.
%!test
%! for k = [0 1 2 3]
%!   [w, wo] = mixscore_variant (Sr, So, x, k, 0, 0);
%!   [~, H] = reference_mixture_score (Sr, So, x, k);
%!   check_relative (wo, H, 1e-13, sprintf ("wo, k = %d", k));
%!   check_relative (w, prod (wo), 1e-14, sprintf ("w, k = %d", k));
%! endfor

## One, two or no outputs: w is the same and always lands in slot 0; one
## output gives w alone.
%!test
%! [w, wo] = mixscore_variant (Sr, So, x, 2, 0.01, 0);
%! assert (size (w), [1 1]);
%! assert (size (wo), [1 4]);
%! assert (mixscore_variant (Sr, So, x, 2, 0.01, 0), w, 0);
%! mixscore_variant (Sr, So, x, 2, 0.01, 0);
%! assert (ans, w, 0);

## A floor above every score: each factor is the floor (w = pf^4 through
## logarithms, so up to rounding), or 1 with ign set; wo stays unfloored.
%!test
%! pf = 2 * max (wo0);
%! [w, wo] = mixscore_variant (Sr, So, x, 0, pf, 0);
%! check_relative (w, pf ^ 4, 1e-14, "pf ^ 4");
%! assert (wo, wo0, 0);
%! [w, wo] = mixscore_variant (Sr, So, x, 0, pf, 1);
%! assert (w, 1);
%! assert (wo, wo0, 0);

## A floor between the scores lifts only those strictly below it; a score
## equal to the floor is kept, also when ign is set.
%!test
%! sorted = sort (wo0);
%! for pf = [(sorted(2) + sorted(3)) / 2, sorted(2)]
%!   [w, wo] = mixscore_variant (Sr, So, x, 0, pf, 0);
%!   assert (wo, wo0, 0);
%!   check_relative (w, prod (max (wo0, pf)), 1e-14, sprintf ("floored at %.17g", pf));
%!   [w, wo] = mixscore_variant (Sr, So, x, 0, pf, 1);
%!   assert (wo, wo0, 0);
%!   check_relative (w, prod (wo0(wo0 >= pf)), 1e-14, sprintf ("ignored below %.17g", pf));
%! endfor

## ign is truncated toward zero, then tested against 0.
%!test
%! pf = 2 * max (wo0);
%! floored = mixscore_variant (Sr, So, x, 0, pf, 0);
%! cases = {
%!   # ign,        w
%!   0,            floored;
%!   0.5,          floored;
%!   -0.9,         floored;
%!   false,        floored;
%!   1,            1;
%!   -1,           1;
%!   2,            1;
%!   true,         1;
%!   int8(-3),     1;
%!   single(1.5),  1;
%!   2147483647.5, 1;
%! };
%! for i = 1:rows (cases)
%!   [w, wo] = mixscore_variant (Sr, So, x, 0, pf, cases{i, 1});
%!   assert (w, cases{i, 2}, 0);
%!   assert (wo, wo0, 0);
%! endfor

## pf is used unchanged, also when it is not finite: NaN floors nothing,
## Inf floors everything.
%!test
%! check_relative (mixscore_variant (Sr, So, x, 0, NaN, 0), prod (wo0), 1e-14, "NaN floor");
%! assert (mixscore_variant (Sr, So, x, 0, Inf, 0), Inf);
%! assert (mixscore_variant (Sr, So, x, 0, Inf, 1), 1);
%! assert (mixscore_variant (Sr, So, x, 0, -Inf, 0), mixscore_variant (Sr, So, x, 0, 0, 0), 0);

## A negative score above a negative floor is kept, and its logarithm makes
## the product not a number.
%!test
%! negative = Sr;
%! [negative.weight] = deal (-1);
%! [w, wo] = mixscore_variant (negative, So, x, 0, -1e9, 0);
%! assert (all (wo < 0));
%! assert (isnan (w));

## k is truncated toward zero and below 1 means all pairs.
%!test
%! [w2, wo2] = mixscore_variant (Sr, So, x, 2, 0, 0);
%! [~, wo3] = mixscore_variant (Sr, So, x, 3, 0, 0);
%! assert (any (wo2 != wo0) && any (wo2 != wo3));   # each k picks different pairs
%! w0 = mixscore_variant (Sr, So, x, 0, 0, 0);
%! cases = {
%!   # k,          w,   wo
%!   -5,           w0,  wo0;
%!   0.9,          w0,  wo0;
%!   2.9,          w2,  wo2;
%!   int8(2),      w2,  wo2;
%! };
%! for i = 1:rows (cases)
%!   [k, w, wo] = cases{i, :};
%!   [w1, wo1] = mixscore_variant (Sr, So, x, k, 0, 0);
%!   assert (w1, w, 0);
%!   assert (wo1, wo, 0);
%! endfor

## The observed weights are not read; the reference weights scale wo (by 2
## exactly, a power of two).
%!test
%! [w, wo] = mixscore_variant (Sr, So, x, 2, 0.05, 0);
%! reweighted = So;
%! [reweighted.weight] = deal (5, 0, -1, 1e6);
%! [w1, wo1] = mixscore_variant (Sr, reweighted, x, 2, 0.05, 0);
%! assert (w1, w, 0);
%! assert (wo1, wo, 0);
%! doubled = Sr;
%! for j = 1:numel (doubled)
%!   doubled(j).weight *= 2;
%! endfor
%! [~, wo1] = mixscore_variant (doubled, So, x, 2, 0.05, 0);
%! assert (wo1, 2 * wo, 0);

## wo follows So's linear element order, whatever its shape.
%!test
%! [w, wo] = mixscore_variant (Sr, So, x, 2, 0.05, 0);
%! [~, reversed] = mixscore_variant (Sr, So(end:-1:1), x, 2, 0.05, 0);
%! assert (reversed, fliplr (wo), 0);
%! for shape = {[2 2], [4 1]}
%!   [w1, wo1] = mixscore_variant (reshape (Sr, 2, 3), reshape (So, shape{1}), x, 2, 0.05, 0);
%!   assert (w1, w, 0);
%!   assert (wo1, wo, 0);
%! endfor

## With more than one column, the first column of x is the pose.
%!test
%! [w, wo] = mixscore_variant (Sr, So, [x, [1; 2; 3]], 0, 0, 0);
%! assert (wo, wo0, 0);
%! assert (w, mixscore_variant (Sr, So, x, 0, 0, 0), 0);
%! [~, wo1] = mixscore_variant (Sr, So, [1; 2; 3], 0, 0, 0);
%! assert (any (wo1 != wo0));

## No observed components: the empty product 1 and a 1-by-0 wo. No
## reference components: every score is 0, so each factor is the floor
## (pf^4 up to rounding), 1 with ign set, and 0 for a floor of 0 or below.
%!test
%! for k = [0 2]
%!   [w, wo] = mixscore_variant (Sr, So([]), x, k, 0.3, 0);
%!   assert (w, 1);
%!   assert (size (wo), [1 0]);
%!   [w, wo] = mixscore_variant (Sr, struct ([]), x, k, 0, 1);
%!   assert (w, 1);
%!   assert (size (wo), [1 0]);
%!   [w, wo] = mixscore_variant (Sr([]), So, x, k, 0.3, 0);
%!   check_relative (w, 0.3 ^ 4, 1e-14, "empty Sr");
%!   assert (wo, zeros (1, 4));
%!   assert (mixscore_variant (Sr([]), So, x, k, 0.3, 1), 1);
%!   assert (mixscore_variant (Sr([]), So, x, k, 0, 0), 0);
%!   assert (mixscore_variant (Sr([]), So, x, k, -0.5, 0), 0);
%! endfor

## The product is formed as exp of a running sum of natural logarithms, not
## as a running product: seven factors 0.3 give 0.00021869999999999976.
%!test
%! L = 0;
%! for i = 1:7
%!   L = L + log (0.3);
%! endfor
%! assert (exp (L) != 0.3 * 0.3 * 0.3 * 0.3 * 0.3 * 0.3 * 0.3);
%! assert (mixscore_variant (Sr([]), [So, So(1:3)], x, 0, 0.3, 0), exp (L), 0);

## Nothing is carried from one call to the next.
%!test
%! [w, wo] = mixscore_variant (Sr, So, x, 2, 0.05, 1);
%! mixscore_variant (So, Sr, [1; 1; 1], 1, 1, 0);
%! [w1, wo1] = mixscore_variant (Sr, So, x, 2, 0.05, 1);
%! assert (w1, w, 0);
%! assert (wo1, wo, 0);

## The usage and argument errors, in the order they are checked: counts,
## then structures (Sr first), then the rows of x, then the contents of Sr,
## So, x, k, pf and ign.
%!test
%! structures = "mixscore_variant: Error: Sr and So must be structures.";
%! rows3 = "mixscore_variant: Error: x must be 3 x 1 array.";
%! scalar = @(name) sprintf ("mixscore_variant: Error: %s must be a real numeric scalar.", name);
%! range = @(name) sprintf ("mixscore_variant: Error: %s must be a number whose integer part lies between -2147483648 and 2147483647.", name);
%! bad = So;
%! bad(3).covariance = [1 0 0];
%! cases = {
%!   # arguments,                         outputs, message
%!   {Sr, So, x, 0, 0, 0},                3,  usage;
%!   {Sr, So, x, 0, 0},                   0,  usage;
%!   {Sr, So, x, 0, 0, 0, 0},             2,  usage;
%!   {},                                  0,  usage;
%!   {ones(3), So, x, 0, 0},              1,  usage;
%!   {ones(3), So, x, 0, 0, 0},           0,  structures;
%!   {Sr, {So}, x, 0, 0, 0},              0,  structures;
%!   {Sr, 1, x', 0, 0, 0},                2,  structures;
%!   {Sr, So, x', 0, 0, 0},               0,  rows3;
%!   {Sr, bad, [x; 0], 0, 0, 0},          0,  rows3;
%!   {rmfield(Sr, "weight"), bad, x, 0, 0, 0}, 0,  "mixscore_variant: Error: Sr must have at least three fields: mean, covariance and weight.";
%!   {Sr, bad, x * 1i, NaN, [], NaN},     0,  "mixscore_variant: Error: So(3): the covariance (field 2) must be a real double array with at least 4 values.";
%!   {Sr, So, single(x), NaN, [], NaN},   0,  "mixscore_variant: Error: x must be a real double array with at least 3 values.";
%!   {Sr, So, zeros(3, 0), 0, 0, 0},      0,  "mixscore_variant: Error: x must be a real double array with at least 3 values.";
%!   {Sr, So, x, [], [], NaN},            0,  scalar("k");
%!   {Sr, So, x, Inf, [], NaN},           0,  range("k");
%!   {Sr, So, x, 0, [], NaN},             0,  scalar("pf");
%!   {Sr, So, x, 0, "1", 0},              0,  scalar("pf");
%!   {Sr, So, x, 0, 1i, 0},               0,  scalar("pf");
%!   {Sr, So, x, 0, {1}, 0},              0,  scalar("pf");
%!   {Sr, So, x, 0, 0, NaN},              2,  range("ign");
%!   {Sr, So, x, 0, 0, Inf},              0,  range("ign");
%!   {Sr, So, x, 0, 0, -2^31 - 1},        0,  range("ign");
%!   {Sr, So, x, 0, 0, []},               0,  scalar("ign");
%!   {Sr, So, x, 0, 0, "1"},              0,  scalar("ign");
%!   {Sr, So, x, 0, 0, 1i},               0,  scalar("ign");
%! };
%! for i = 1:rows (cases)
%!   args = cases{i, 1};
%!   assert_error_message (@() mixscore_variant (args{:}), cases{i, 3}, cases{i, 2});
%! endfor

## Seeded random mixtures: wo against the independent computation, and w
## against the floored product of the reference scores. Covariances are
## symmetric with eigenvalues in [0.1, 1.1] and weights in [0.1, 1], so every
## score is a sum of positive terms without cancellation; each term carries a
## relative error of a few rounding units times its exponent, weighted down
## by its size (exp(-a)*a < 1/e), and a sum of up to 30 terms adds at most 30
## units. The product through logarithms adds about |sum of logs| units, a
## few hundred at most. So the errors stay below about 1e-13; 1e-12 leaves a
## margin.
%!test
%! for seed = 1:5
%!   S = cell (1, 2);
%!   [S{:}, pose] = random_test_case (seed);
%!   k = randi ([0 4]);
%!   [~, H] = reference_mixture_score (S{1}, S{2}, pose, k);
%!   pf = median (H);
%!   [w, wo] = mixscore_variant (S{1}, S{2}, pose, k, pf, 0);
%!   what = sprintf ("seed %d, k = %d", seed, k);
%!   check_relative (wo, H, 1e-12, ["wo, " what]);
%!   check_relative (w, prod (max (H, pf)), 1e-12, ["w, " what]);
%! endfor
