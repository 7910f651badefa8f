## Tests of the proxlist plug-in: results, argument errors and bad input.

%!shared a, b, usage
%! a = [0 3 0; 0 0 1];   # the points (0, 0), (3, 0) and (0, 1)
%! b = [0; 0];
%! usage = "proxlist: Usage: nn = proxlist(a, b, k, gate)";

## Results for the three reference points and the query at the origin.
%!test
%! cases = {
%!   # k,   gate,  ai,      d
%!   2,     2,     [1 3],   [0 1];
%!   2,     0.5,   [1 0],   [0 0.5];   # second slot empty: 0 and the gate
%!   2.9,   2,     [1 3],   [0 1];     # k truncated toward zero
%!   10,    2,     [1 3 0], [0 1 2];   # k clipped to the three points
%!   2,     -2,    [1 0],   [0 2];     # upward scan sees nothing: (0, 1) is missed
%!   3,     1,     [1 0 0], [0 1 1];   # a point at exactly the gate is not listed
%!   true,  2,     1,       0;         # a logical k is read as 1
%!   int8(2), single(2), [1 3], [0 1];
%! };
%! for i = 1:rows (cases)
%!   [k, gate, ai, d] = cases{i, :};
%!   nn = proxlist (a, b, k, gate);
%!   assert (size (nn), [1 1]);
%!   assert (nn.ai, ai, 0);
%!   assert (nn.d, d, 0);
%! endfor

## One element per query column, Nb-by-1, fields "ai" then "d".
%!test
%! nn = proxlist (a, [0 3 0.1; 0 0 0.9], 1, 5);
%! assert (size (nn), [3 1]);
%! assert (fieldnames (nn), {"ai"; "d"});
%! assert ([nn.ai], [1 2 3]);
%! assert ([nn.d], [0 0 hypot(0.1, 0.1)], 1e-15);

## Empty shapes: no queries, no reference points, or a k that truncates to 0.
%!test
%! nn = proxlist (a, zeros (2, 0), 2, 2);
%! assert (size (nn), [0 1]);
%! assert (fieldnames (nn), {"ai"; "d"});
%!test
%! for args = {{a, b, 0.9, 2}, {a, b, -0.9, 2}, {zeros(2, 0), [b b], 3, 2}}
%!   nn = proxlist (args{1}{:});
%!   for i = 1:numel (nn)
%!     assert (size (nn(i).ai), [1 0]);
%!     assert (size (nn(i).d), [1 0]);
%!   endfor
%! endfor

## Nothing is carried from one call to the next.
%!test
%! first = proxlist (a, b, 2, 2);
%! proxlist (a, [5; 5], 3, 0.1);
%! assert (proxlist (a, b, 2, 2), first);

## The result is stored even when no output is asked for.
%!test
%! proxlist (a, b, 2, 2);
%! assert (ans.ai, [1 3]);

## NaN coordinates neither crash nor hang, and a NaN point is never listed.
%!test
%! nn = proxlist ([0 NaN 1 2; NaN 0 0 NaN], [0 NaN; 0 0], 4, 10);
%! assert (nn(1).ai, [3 0 0 0]);
%! assert (nn(1).d, [1 10 10 10]);
%! assert (nn(2).ai, [0 0 0 0]);

## The usage and shape errors, in the order they are checked.
%!test
%! assert_error_message (@() proxlist (a, b, 2), usage);
%! assert_error_message (@() proxlist (a, b, 2, 2, 1), usage);
%! assert_error_message (@() proxlist (a, b, 2, 2), usage, 2);
%! assert_error_message (@() proxlist ([a; a(1, :)], b, 2, 2), "proxlist: Incorrect input matrix sizes.");
%! assert_error_message (@() proxlist (a, [b; 0], 2, 2), "proxlist: Incorrect input matrix sizes.");
%! assert_error_message (@() proxlist (a', [b; 0], 2, 2), "proxlist: Incorrect input matrix sizes.");

## Bad input is refused with a message naming the argument.
%!test
%! matrix = "must be a real double array with at least";
%! cases = {
%!   {a * 1i, b, 2, 2},        ["proxlist: Error: a " matrix " 6 values."];
%!   {single(a), b, 2, 2},     ["proxlist: Error: a " matrix " 6 values."];
%!   {sparse(a), b, 2, 2},     ["proxlist: Error: a " matrix " 6 values."];
%!   {a, {0; 0}, 2, 2},        ["proxlist: Error: b " matrix " 2 values."];
%!   {a, b, [], 2},            "proxlist: Error: k must be a real numeric scalar.";
%!   {a, b, "2", 2},           "proxlist: Error: k must be a real numeric scalar.";
%!   {a, b, 2i, 2},            "proxlist: Error: k must be a real numeric scalar.";
%!   {a, b, 2, []},            "proxlist: Error: gate must be a real numeric scalar.";
%!   {a, b, 2, {2}},           "proxlist: Error: gate must be a real numeric scalar.";
%!   {a, b, NaN, 2},           "proxlist: Error: k must be a number whose integer part lies between -2147483648 and 2147483647.";
%!   {a, b, Inf, 2},           "proxlist: Error: k must be a number whose integer part lies between -2147483648 and 2147483647.";
%!   {a, b, 2^31, 2},          "proxlist: Error: k must be a number whose integer part lies between -2147483648 and 2147483647.";
%!   {a, b, -1, 2},            "proxlist: Error: k must not be negative.";
%!   {a, b, -3.5, 2},          "proxlist: Error: k must not be negative.";
%! };
%! for i = 1:rows (cases)
%!   args = cases{i, 1};
%!   assert_error_message (@() proxlist (args{:}), cases{i, 2});
%! endfor
