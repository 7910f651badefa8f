## The relative-error check that the scoring suites compare with: it must
## fail on every kind of mismatch, NaN included, and pass on exact agreement
## even where the relative error is 0 / 0.

%!test
%! check_relative ([1, 2, 3], [1, 2, 3] * (1 + 1e-15), 1e-14, "close");
%! check_relative ([0, 2, Inf, -Inf], [0, 2, Inf, -Inf], 0, "equal, zero and infinite");
%! check_relative (zeros (0, 3), zeros (0, 3), 0, "empty");

%!error <bad: 1 against 1.5, relative error 0.333> check_relative (1, 1.5, 1e-3, "bad")
%!error <vector: NaN against 2> check_relative ([1, NaN, 3], [1, 2, 3], 1e-3, "vector")
%!error <against NaN> check_relative ([1, 2, 3], [1, NaN, 3], 1e-3, "expected NaN")
%!error <against NaN> check_relative (NaN, NaN, 1e-3, "both NaN")
%!error <all NaN: NaN against 1> check_relative ([NaN, NaN], [1, 1], 1e-3, "all NaN")
%!error <against 0> check_relative ([1, 1e-300], [1, 0], 1e-3, "zero expected")
%!error <against Inf> check_relative (1, Inf, 1e-3, "infinite expected")
%!error check_relative ([1, 2], [1; 2], 1, "shape")
