## Tests of the proxmatrix plug-in: proxlist's answers as kk-by-Nb matrices.

%!shared a, b, usage
%! a = [0 3 0; 0 0 1];   # the points (0, 0), (3, 0) and (0, 1)
%! b = [0 3; 0 0];
%! usage = "proxmatrix: Usage: [ai, d] = proxmatrix(a, b, k, gate)";

## Column i is proxlist's element i, bit for bit, on sets small and large
## enough for the index's tree, with ties, duplicates and NaN among them.
%!test
%! rand ("state", 13);
%! grid = floor (8 * rand (2, 300)) / 4;
%! on_grid = floor (8 * rand (2, 60)) / 4;
%! ## Level walls 2 m apart with 1 cm of noise, more points than the
%! ## index needs to build its tree, and queries over the whole room.
%! walls = [10 * rand(1, 12000); round(4 * rand(1, 12000)) * 2 + 0.01 * randn(1, 12000)];
%! room = [10 * rand(1, 3000); 8 * rand(1, 3000)];
%! spoilt = [rand(2, 30), [NaN 1; 0 Inf]];
%! sets = {
%!   # a,                     b,                          gates
%!   rand(2, 50),             rand(2, 40),                [0.3, -0.3, 0, Inf];
%!   [grid, grid(:, 1:50)],   on_grid,                    [0.5, 1, 2];
%!   spoilt,                  [rand(2, 20), [NaN; 0]],    [0.5, 1e-17];
%!   walls,                   room,                       [0.5, 0.05];
%! };
%! for s = 1:rows (sets)
%!   [ref, query, gates] = sets{s, :};
%!   for gate = gates
%!     for k = [1, 2, 5, 20, 0]
%!       nn = proxlist (ref, query, k, gate);
%!       [ai, d] = proxmatrix (ref, query, k, gate);
%!       kk = min (k, columns (ref));
%!       assert (size (ai), [kk, columns(query)]);
%!       assert (size (d), [kk, columns(query)]);
%!       assert (isequal (ai, reshape ([nn.ai], kk, columns (query))), sprintf ("set %d, gate %g, k %d", s, gate, k));
%!       assert (isequal (typecast (d(:), "uint64"), typecast ([nn.d](:), "uint64")),
%!               sprintf ("set %d, gate %g, k %d", s, gate, k));
%!     endfor
%!   endfor
%! endfor

## The worked example, an empty slot, k clipped to the points, and a k that
## truncates toward zero.
%!test
%! cases = {
%!   # k,   gate,  ai,               d
%!   2,     2,     [1 2; 3 0],       [0 0; 1 2];
%!   2.9,   2,     [1 2; 3 0],       [0 0; 1 2];
%!   10,    4,     [1 2; 3 1; 2 3],  [0 0; 1 3; 3 sqrt(10)];
%!   1,     0.5,   [1 2],            [0 0];
%! };
%! for i = 1:rows (cases)
%!   [k, gate, ai, d] = cases{i, :};
%!   [gotai, gotd] = proxmatrix (a, b, k, gate);
%!   assert (gotai, ai, 0);
%!   assert (gotd, d, 0);
%! endfor

## A gate below the query's unit in the last place finds nothing, not even
## the point equal to the query: 1 - 1e-17 rounds to 1.
%!test
%! [ai, d] = proxmatrix ([0; 1], [0; 1], 1, 1e-17);
%! assert (ai, 0);
%! assert (d, 1e-17);

## Distances are compared squared: once gate * gate underflows to 0, a
## point at distance 0 is not found, with subnormal coordinates as with
## ordinary ones; while the square is a subnormal above 0 it is.
%!test
%! cases = {
%!   ## point, query, gate, found, empty slot's distance
%!   [4e-320; 0],  [4e-320; 0],  1e-309,  0,  0;
%!   [0; 0],       [0; 0],       1e-163,  0,  0;
%!   [4e-320; 0],  [4e-320; 0],  1e-160,  1,  0;
%! };
%! for c = 1:rows (cases)
%!   [ai, d] = proxmatrix (cases{c, 1}, cases{c, 2}, 1, cases{c, 3});
%!   nn = proxlist (cases{c, 1}, cases{c, 2}, 1, cases{c, 3});
%!   assert ([ai, nn.ai], [cases{c, 4}, cases{c, 4}]);
%!   assert ([d, nn.d], [cases{c, 5}, cases{c, 5}]);
%! endfor

## Empty shapes: no queries, no reference points, k = 0; one output only.
%!test
%! [ai, d] = proxmatrix (a, zeros (2, 0), 2, 2);
%! assert (size (ai), [2 0]);
%! assert (size (d), [2 0]);
%! [ai, d] = proxmatrix (zeros (2, 0), b, 2, 2);
%! assert (size (ai), [0 2]);
%! assert (size (d), [0 2]);
%! [ai, d] = proxmatrix (a, b, 0.5, 2);
%! assert (size (ai), [0 2]);
%! assert (proxmatrix (a, b, 1, 2), [1 2]);
%! proxmatrix (a, b, 1, 2);
%! assert (ans, [1 2]);

## Refusals, each with its whole message.
%!test
%! points = "must be a 2-by-N real double matrix.";
%! cases = {
%!   {a, b, 2},                  usage;
%!   {a', b, 2, 2},              ["proxmatrix: Error: a " points];
%!   {a, [b; b], 2, 2},          ["proxmatrix: Error: b " points];
%!   {single(a), b, 2, 2},       ["proxmatrix: Error: a " points];
%!   {a * 1i, b, 2, 2},          ["proxmatrix: Error: a " points];
%!   {a, b, [], 2},              "proxmatrix: Error: k must be a real numeric scalar.";
%!   {a, b, 2, "x"},             "proxmatrix: Error: gate must be a real numeric scalar.";
%!   {a, b, -1, 2},              "proxmatrix: Error: k must not be negative.";
%!   {a, b, NaN, 2},             "proxmatrix: Error: k must be a number whose integer part lies between -2147483648 and 2147483647.";
%!   {a, b, 2, 2, "K", 3},       "proxmatrix: Error: unknown option 'K'.";
%!   {a, b, 2, 2, "Gate"},       "proxmatrix: Error: option 'Gate' has no value.";
%!   {a, b, 2, 2, repmat("Gate", 1, 20), 1}, ["proxmatrix: Error: unknown option '" repmat("Gate", 1, 20) "'."];
%!   {a, b, 2, 2, ["Gate" char(0) "x"], 1}, "proxmatrix: Error: option names must not hold a NUL character.";
%!   {a, b, 2, 2, 5, 3},         "proxmatrix: Error: option names must be character strings.";
%! };
%! for i = 1:rows (cases)
%!   args = cases{i, 1};
%!   assert_error_message (@() proxmatrix (args{:}), cases{i, 2});
%! endfor
%! assert_error_message (@() proxmatrix (a, b, 2, 2), usage, 3);
