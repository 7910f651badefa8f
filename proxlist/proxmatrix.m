% PROXMATRIX  Gated k nearest neighbours among planar points, as matrices.
%
%   [ai, d] = proxmatrix(a, b, k, gate)
%
%   The neighbours proxlist finds, for large batches: for every column of b,
%   the k nearest columns of a that lie closer than gate, nearest first, as
%   two matrices with one column per column of b, the shape knnsearch users
%   expect. Column i of ai and d holds exactly what proxlist(a, b, k, gate)
%   gives in nn(i).ai and nn(i).d, bit for bit, without the cost of one
%   structure element per query.
%
%   Inputs
%     a     2-by-Na real double matrix: the reference points, one [x; y] per
%           column. Na may be 0.
%     b     2-by-Nb real double matrix: the query points, in the same layout.
%           Nb may be 0.
%     k     number of neighbours wanted, truncated toward zero (2.9 gives 2).
%           Of an array the first value is read (k = [2 3] is 2), as every
%           plug-in reads its scalar arguments.
%           A k that truncates to 0 gives empty results; a negative k is
%           refused.
%     gate  a point counts only when its distance is strictly below |gate|
%           (of an array, the first value).
%           A negative gate also confines the search to reference points
%           whose y is at most the query's y.
%
%   Outputs (real double, kk-by-Nb with kk = min(Na, k), for every outcome)
%     ai    the 1-based column numbers in a of the neighbours, nearest first;
%           0 marks an empty slot (fewer than kk points within the gate).
%     d     their Euclidean distances; an empty slot holds sqrt(gate * gate),
%           which is |gate| while |gate| lies between about 1e-154 and
%           1e154 (beyond, the square overflows to Inf or loses bits down
%           to 0).
%           Points at equal distance keep the order in which proxlist's
%           search meets them. NaN and infinite coordinates are accepted; such
%           a point is never listed, and a query with one lists nothing.
%
%   The search's window edge is rounded as proxlist rounds it, so its
%   results are not always an exhaustive search's: with a gate below the
%   query's unit in the last place, for example point (0, 1), query (0, 1),
%   gate 1e-17 and k = 1, nothing is found, because 1 - 1e-17 rounds to 1.
%   Distances are compared squared, as proxlist compares them: when gate *
%   gate underflows to 0, for |gate| up to about 1.5e-162 (gate 1e-309,
%   say), nothing is found, not even a point at distance 0.
%
%   Errors
%     "Usage: [ai, d] = proxmatrix(a, b, k, gate)"  fewer than four inputs or
%                                                   more than two outputs
%     "Error: a must be a 2-by-N real double matrix."  (likewise b)
%     "Error: k must be a real numeric scalar."  (likewise gate), and
%     messages when k is NaN, negative or beyond the 32-bit integer range
%     "Error: unknown option 'Name'."  any further argument: proxmatrix has
%                                      no options
%     "Error: out of memory."  an allocation failed; nothing is leaked, and
%                              the session goes on.
%     "interrupted"  Ctrl-C stopped the call, within about 0.1 s, freeing
%                    everything (Octave; MATLAB offers a MEX function no
%                    documented way to notice Ctrl-C, so there the call
%                    cannot be interrupted and runs to its end).
%
%   Example
%     [ai, d] = proxmatrix([0 3 0; 0 0 1], [0 3; 0 0], 2, 2);
%     ai   % [1 2; 3 0]
%     d    % [0 0; 1 2]
%
%   See also PROXLIST.
