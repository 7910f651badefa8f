## [w, H] = reference_mixture_score (Sr, So, x)
## [w, H] = reference_mixture_score (Sr, So, x, k)
##
## A plain Octave computation of the alignment scores, written from the score
## formula alone so that the plug-ins can be checked against it. Sr and So are
## mixtures as the plug-ins take them (fields by position: mean, covariance,
## weight; elements in linear order); x holds the pose [x; y; phi].
##
## Every pair (observed i, reference r) contributes the density
##   g = exp (-0.5 * q / det) / (sqrt (det) * 6.28318530717958)
## with d = R*m_i + t - mu_r, S = R*P_i*R' + Q_r, det = S00*S11 - S01*S10 and
## q = dx*(S11*dx - S10*dy) + dy*(S00*dy - S01*dx), both off-diagonal
## elements of S taken as they are.
##
## K is 0 (the default) to pair every observed component with every
## reference component, or a whole number >= 1 to pair each observed
## component with the K reference components whose means lie nearest to its
## moved mean and closer than 9e9. Callers avoid ties at the K-th distance,
## where the choice is not fixed.
##
## W is the summed score, the sum over pairs of g * w_r * w_i. H is 1-by-n,
## n = numel (So): H(i) is the sum over the candidates of observed component
## i of g * w_r (the observed weight left out), unfloored.
##
## The pairs are formed all at once as n-by-n_ref arrays, and the covariance
## is moved as vec (R*P*R') = kron (R, R) * vec (P): a different grouping of
## the operations, so results agree with the plug-ins up to rounding only.
function [w, H] = reference_mixture_score (Sr, So, x, k = 0)
  [mr, cr, wr] = mixture_columns (Sr);
  [mo, co, wo] = mixture_columns (So);
  c = cos (x(3));
  s = sin (x(3));
  R = [c, -s; s, c];
  moved_mean = R * mo + [x(1); x(2)];
  moved_cov = kron (R, R) * co;

  ## Rows are observed components, columns reference components. The rows
  ## of a covariance column are the host's storage order: S00, S10, S01, S11.
  dx = moved_mean(1, :)' - mr(1, :);
  dy = moved_mean(2, :)' - mr(2, :);
  s00 = moved_cov(1, :)' + cr(1, :);
  s10 = moved_cov(2, :)' + cr(2, :);
  s01 = moved_cov(3, :)' + cr(3, :);
  s11 = moved_cov(4, :)' + cr(4, :);
  det = s00 .* s11 - s01 .* s10;
  q = dx .* (s11 .* dx - s10 .* dy) + dy .* (s00 .* dy - s01 .* dx);
  g = exp (-0.5 * q ./ det) ./ (sqrt (det) * 6.28318530717958);

  term = g .* wr;
  if (k >= 1)
    squared = dx .^ 2 + dy .^ 2;
    [~, order] = sort (squared, 2);
    [~, rank] = sort (order, 2);
    ## Assigned rather than multiplied, so a non-finite term of a pair that
    ## is not a candidate leaves no trace.
    term(rank > k | ! (squared < 9e9 ^ 2)) = 0;
  endif
  H = sum (term, 2)';
  w = sum (sum (term .* wo'));
endfunction

## The components of a mixture as columns: means 2-by-n, covariances 4-by-n
## (each in the host's column-major order), weights 1-by-n.
function [means, covariances, weights] = mixture_columns (S)
  n = numel (S);
  means = zeros (2, n);
  covariances = zeros (4, n);
  weights = zeros (1, n);
  if (n == 0)
    return;
  endif
  fields = struct2cell (S(:));
  for j = 1:n
    means(:, j) = fields{1, j}(1:2);
    covariances(:, j) = fields{2, j}(1:4);
    weights(j) = fields{3, j}(1);
  endfor
endfunction
