## check_relative (got, expected, tol, what)
##
## Asserts that GOT has the size of EXPECTED and that the largest relative
## error abs (got - expected) ./ abs (expected) over the elements is at most
## TOL. The largest is taken by max, which passes over NaN errors unless all
## of them are NaN. WHAT opens the message, which gives the values of the
## element with the largest error.
function check_relative (got, expected, tol, what)
  assert (size (got), size (expected));
  [err, worst] = max (abs (got(:) - expected(:)) ./ abs (expected(:)));
  assert (err <= tol, "%s: %.17g against %.17g, relative error %g", what, got(worst),
          expected(worst), err);
endfunction
