## Tests of the posegraph plug-in: the measurement convention, the two forms
## of edges, what info reports, wrong closures, and every refusal.

%!shared ring, ring_start
%! ## A square walk of four unit steps that closes its loop, the start bent.
%! ring = struct ("from", {1, 2, 3, 4}, "to", {2, 3, 4, 1}, ...
%!                "measurement", {[1; 0; pi / 2]}, "information", {eye(3)});
%! ring_start = [0 1 1.1 0.1; 0 0 1 1.1; 0 1.6 3.2 4.8];

## One edge from a held node: the other node lands where posecompose puts
## the measurement, and relativepose gives the measurement back.
%!test
%! held = [2; 3; 0.4];
%! z = [1; 0.5; 0.3];
%! edge = struct ("from", 1, "to", 2, "measurement", z, "information", diag ([4 9 25]));
%! poses = posegraph ([held, [0; 0; 0]], edge);
%! assert (poses(:, 1), held, 0);
%! assert (poses(:, 2), posecompose (held, z), 1e-12);
%! assert (relativepose (poses(:, 1), poses(:, 2)), z, 1e-12);
%! ## The same edge the other way round, node 2 held.
%! back = struct ("from", 2, "to", 1, "measurement", z, "information", eye(3));
%! poses = posegraph ([[0; 0; 0], held], back, "Fixed", 2);
%! assert (relativepose (poses(:, 2), poses(:, 1)), z, 1e-12);

## The ring closes onto the square; struct arrays either way round and the
## matrix form give the same bits; info has every field, of its class and
## size.
%!test
%! [poses, info] = posegraph (ring_start, ring);
%! assert (poses, [0 1 1 0; 0 0 1 1; 0 pi / 2 -pi -pi / 2], 1e-9);
%! by_row = [[ring.from]', [ring.to]', [ring.measurement]', repmat([1 0 0 1 0 1], 4, 1)];
%! [by_rows, info_rows] = posegraph (ring_start, by_row);
%! [by_row_struct, info_row] = posegraph (ring_start, ring');
%! assert (isequal (by_rows, poses) && isequal (by_row_struct, poses));
%! assert (isequal (rmfield (info_rows, "time"), rmfield (info, "time")));
%! assert (isequal (rmfield (info_row, "time"), rmfield (info, "time")));
%! fields = {"initial_cost", "final_cost", "iterations", "reason", "converged", ...
%!           "weights", "outliers", "time"};
%! assert (sort (fieldnames (info)), sort (fields'));
%! for f = {"initial_cost", "final_cost", "iterations", "time"}
%!   assert (isa (info.(f{1}), "double") && isequal (size (info.(f{1})), [1 1]), f{1});
%! endfor
%! assert (ischar (info.reason) && rows (info.reason) == 1);
%! assert (islogical (info.converged) && info.converged);
%! assert (isa (info.weights, "double") && isequal (size (info.weights), [4 1]));
%! assert (islogical (info.outliers) && isequal (size (info.outliers), [4 1]));
%! assert (info.initial_cost > info.final_cost);
%! assert (info.final_cost < 1e-18);

## Nodes no edge reaches keep their start, angles wrapped; every node held
## leaves nothing to optimise; no edge at all is allowed.
%!test
%! start = [ring_start, [5; 6; 7]];
%! poses = posegraph (start, ring);
%! assert (poses(1:2, 5), [5; 6], 0);
%! assert (poses(3, 5), 7 - 2 * pi, 1e-15);
%! [poses, info] = posegraph (ring_start, ring, "Fixed", 1:4);
%! assert (poses(1:2, :), ring_start(1:2, :), 0);
%! assert (info.reason, "nothing to optimise");
%! assert (info.converged && info.iterations == 0);
%! [poses, info] = posegraph ([1; 2; 3], []);
%! assert (poses, [1; 2; 3], 0);
%! assert (size (info.weights), [0 1]);
%! [~, info] = posegraph (ring_start, ring, "MaxIterations", 1);
%! assert (info.reason, "iteration limit");
%! assert (! info.converged && info.iterations == 1);

## Two laps of a 10 m by 6 m rectangle in half-metre steps with noisy
## odometry, closures every fourth node and one wrong closure between far
## corners: the default kernel flags it alone and lands where the graph
## without it does; least squares is pulled away by it.
%!test
%! randn ("state", 3);
%! side = [0:0.5:9.5, 10 * ones(1, 12), 10:-0.5:0.5, zeros(1, 12);
%!         zeros(1, 20), 0:0.5:5.5, 6 * ones(1, 20), 6:-0.5:0.5];
%! heading = [zeros(1, 20), pi / 2 * ones(1, 12), pi * ones(1, 20), -pi / 2 * ones(1, 12)];
%! truth = repmat ([side; heading], 1, 2);
%! n = columns (truth);
%! information = diag ([1 / 0.02^2, 1 / 0.02^2, 1 / 0.005^2]);
%! edges = struct ("from", {}, "to", {}, "measurement", {}, "information", {});
%! for i = 2:n
%!   z = relativepose (truth(:, i - 1), truth(:, i)) + [0.02; 0.02; 0.005] .* randn (3, 1);
%!   edges(end + 1) = struct ("from", i - 1, "to", i, "measurement", z, "information", information);
%! endfor
%! start = truth(:, 1);
%! for i = 2:n
%!   start(:, i) = posecompose (start(:, i - 1), edges(i - 1).measurement);
%! endfor
%! for i = 65:4:n
%!   z = relativepose (truth(:, i - 64), truth(:, i)) + [0.02; 0.02; 0.005] .* randn (3, 1);
%!   edges(end + 1) = struct ("from", i - 64, "to", i, "measurement", z, "information", information);
%! endfor
%! wrong = numel (edges) + 1;
%! edges(wrong) = struct ("from", 10, "to", 100, "measurement", [0.5; 0; 0], ...
%!                        "information", information);
%! [robust, info] = posegraph (start, edges);
%! clean = posegraph (start, edges([1:wrong - 1]));
%! bent = posegraph (start, edges, "Kernel", "none");
%! assert (find (info.outliers), wrong);
%! assert (info.weights(wrong) < 1e-3);
%! assert (all (info.weights(1:wrong - 1) >= 0.5));
%! assert (max (abs (robust(1:2, :) - clean(1:2, :))(:)) < 1e-3);
%! assert (max (abs (bent(1:2, :) - clean(1:2, :))(:)) > 0.5);

## Options in any case, each kernel, and the same bits on a second call.
%!test
%! for kernel = {"none", "Cauchy", "DCS"}
%!   [a, ia] = posegraph (ring_start, ring, "kernel", kernel{1}, "KERNELSCALE", 2, ...
%!                        "tolerance", 1e-12, "maxiterations", 50);
%!   [b, ib] = posegraph (ring_start, ring, "Kernel", kernel{1}, "KernelScale", 2, ...
%!                        "Tolerance", 1e-12, "MaxIterations", 50);
%!   assert (isequal (a, b) && isequal (ia.final_cost, ib.final_cost), kernel{1});
%!   assert (ia.converged, kernel{1});
%! endfor

## Every refusal, with its whole message.
%!test
%! p = ring_start;
%! e = ring;
%! spoil = @(field, value) setfield (e, {2}, field, value);
%! usage = "posegraph: Usage: [poses, info] = posegraph(poses0, edges, name, value, ...)";
%! cases = {
%!   {p},                                         usage;
%!   {p(1:2, :), e},                              "posegraph: Error: poses0 must be a 3-by-N real double matrix with N >= 1.";
%!   {zeros(3, 0), e},                            "posegraph: Error: poses0 must be a 3-by-N real double matrix with N >= 1.";
%!   {single(p), e},                              "posegraph: Error: poses0 must be a 3-by-N real double matrix with N >= 1.";
%!   {[p(:, 1:3), [NaN; 0; 0]], e},               "posegraph: Error: poses0 must hold finite values.";
%!   {p, "edges"},                                "posegraph: Error: edges must be a structure array with the fields from, to, measurement and information, or an E-by-11 real double matrix.";
%!   {p, rmfield(e, "information")},              "posegraph: Error: edges must have the fields from, to, measurement and information.";
%!   {p, reshape([e, e], 2, 4)},                  "posegraph: Error: edges must be an E-by-1 or 1-by-E structure array.";
%!   {p, spoil("from", 5)},                       "posegraph: Error: edges(2).from must be a whole number from 1 to 4.";
%!   {p, spoil("from", 1.5)},                     "posegraph: Error: edges(2).from must be a whole number from 1 to 4.";
%!   {p, spoil("from", 0)},                       "posegraph: Error: edges(2).from must be a whole number from 1 to 4.";
%!   {p, spoil("from", int32(2))},                "posegraph: Error: edges(2).from must be a whole number from 1 to 4.";
%!   {p, spoil("to", [])},                        "posegraph: Error: edges(2).to must be a whole number from 1 to 4.";
%!   {p, spoil("to", 2)},                         "posegraph: Error: edges(2): from and to must be different nodes.";
%!   {p, spoil("measurement", [1; 0])},           "posegraph: Error: edges(2).measurement must be a real double 3-by-1 vector.";
%!   {p, spoil("measurement", [1; Inf; 0])},      "posegraph: Error: edges(2): measurement must hold finite values.";
%!   {p, spoil("information", eye(2))},           "posegraph: Error: edges(2).information must be a 3-by-3 real double matrix.";
%!   {p, spoil("information", sparse(eye(3)))},   "posegraph: Error: edges(2).information must be a 3-by-3 real double matrix.";
%!   {p, spoil("information", [1 0 0; 0 NaN 0; 0 0 1])}, "posegraph: Error: edges(2): information must hold finite values.";
%!   {p, spoil("information", [1 0.5 0; 0 1 0; 0 0 1])}, "posegraph: Error: edges(2): information must be symmetric.";
%!   {p, spoil("information", diag([1 -1 1]))},   "posegraph: Error: edges(2): information must be positive definite.";
%!   {p, spoil("information", ones(3))},          "posegraph: Error: edges(2): information must be positive definite.";
%!   {p, [1 2 1 0 0 1 0 0 1 0 1; 2 2 1 0 0 1 0 0 1 0 1]}, "posegraph: Error: edges(2, :): from and to must be different nodes.";
%!   {p, [1 9 1 0 0 1 0 0 1 0 1]},                "posegraph: Error: edges(1, :): to must be a whole number from 1 to 4.";
%!   {p, [1 2 1 0 0 1 0 0 1 0]},                  "posegraph: Error: edges given as a matrix must be E-by-11: [from to x y phi i11 i12 i13 i22 i23 i33] per row.";
%!   {p, e, "Kernel", "huber"},                   "posegraph: Error: option 'Kernel' must be 'none', 'cauchy' or 'dcs'.";
%!   {p, e, "Kernel", 1},                         "posegraph: Error: option 'Kernel' must be 'none', 'cauchy' or 'dcs'.";
%!   {p, e, "KernelScale", 0},                    "posegraph: Error: option 'KernelScale' must be a number between 0.001 and 1000.";
%!   {p, e, "Fixed", 5},                          "posegraph: Error: option 'Fixed' must be a vector of node numbers, each a whole number from 1 to 4.";
%!   {p, e, "Fixed", [1 2; 3 4]},                 "posegraph: Error: option 'Fixed' must be a vector of node numbers, each a whole number from 1 to 4.";
%!   {p, e, "MaxIterations", 0},                  "posegraph: Error: option 'MaxIterations' must be a positive integer.";
%!   {p, e, "Tolerance", -1},                     "posegraph: Error: option 'Tolerance' must be a number between 0 and 1.";
%!   {p, e, "Tolerance"},                         "posegraph: Error: option 'Tolerance' has no value.";
%!   {p, e, "Damping", 1},                        "posegraph: Error: unknown option 'Damping'.";
%!   {p, e, 3, 1},                                "posegraph: Error: option names must be character strings.";
%! };
%! for i = 1:rows (cases)
%!   [args, expected] = cases{i, :};
%!   assert_error_message (@() posegraph (args{:}), expected);
%! endfor
%! assert_error_message (@() posegraph (p, e), usage, 3);
%! ## Closures between random poses leave no sparse factorisation.
%! rand ("state", 1);
%! n = 30000;
%! from = randi (n, 3 * n, 1);
%! to = mod (from + randi (n - 1, 3 * n, 1) - 1, n) + 1;
%! dense = [from, to, ones(3 * n, 1), zeros(3 * n, 2), repmat([1 0 0 1 0 1], 3 * n, 1)];
%! assert_error_message (@() posegraph (zeros (3, n), dense),
%!                       ["posegraph: Error: edges: the graph is linked too densely: its sparse ", ...
%!                        "factorisation would hold more than 268435456 values or take more ", ...
%!                        "than 1e11 operations."]);
