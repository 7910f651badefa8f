## check_relative (got, expected, tol, what)
##
## Asserts that GOT has the size of EXPECTED and that every element's
## relative error abs (got - expected) ./ abs (expected) is at most TOL. An
## element equal to its expected value has error 0 (so 0 against 0, or Inf
## against Inf, passes); a NaN on either side fails. WHAT opens the message,
## which gives the values of the first element with the largest error.
function check_relative (got, expected, tol, what)
  assert (size (got), size (expected));
  err = abs (got(:) - expected(:)) ./ abs (expected(:));
  err(got(:) == expected(:)) = 0;
  ## NaN counts as the largest error, so max cannot pass over it.
  err(isnan (err)) = Inf;
  [worst_err, worst] = max (err);
  assert (isempty (err) || worst_err <= tol, "%s: %.17g against %.17g, relative error %g",
          what, got(worst), expected(worst), worst_err);
endfunction
