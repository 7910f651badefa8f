## S = random_test_mixture (n)
##
## A 1-by-N mixture drawn from rand in its current state, so that a seed set
## with rand ("state", seed) fixes it. First, for each component in turn, an
## angle a uniform in [0, pi) and two eigenvalues uniform in [0.1, 1.1): the
## covariance U * diag (eigenvalues) * U' with U the rotation by a, averaged
## with its transpose so that it is exactly symmetric. Then the means, each
## coordinate uniform in [-2, 2), and last the weights, uniform in [0.1, 1).
## Every covariance is positive definite and every weight positive.
function S = random_test_mixture (n)
  covariances = cell (1, n);
  for j = 1:n
    a = rand () * pi;
    U = [cos(a), -sin(a); sin(a), cos(a)];
    covariances{j} = U * diag (0.1 + rand (2, 1)) * U';
    covariances{j} = (covariances{j} + covariances{j}') / 2;
  endfor
  S = build_mixture (4 * rand (2, n) - 2, covariances, 0.1 + 0.9 * rand (1, n));
endfunction
