% PROXLIST  Gated k nearest neighbours among planar points.
%
%   nn = proxlist(a, b, k, gate)
%
%   For every column of b, finds the k nearest columns of a that lie closer
%   than gate, nearest first.
%
%   Inputs
%     a     2-by-Na real double matrix: the reference points, one [x; y] per
%           column.
%     b     2-by-Nb real double matrix: the query points, in the same layout.
%     k     number of neighbours wanted, truncated toward zero (2.9 gives 2).
%           A k that truncates to 0 gives empty results; a negative k is
%           refused.
%     gate  a point counts only when its distance is strictly below |gate|.
%           A negative gate also confines the search to reference points
%           whose y is at most the query's y.
%
%   Output
%     nn    Nb-by-1 structure array; element i describes column i of b with
%           two 1-by-min(Na, k) fields:
%             ai  the 1-based column numbers in a of the neighbours, nearest
%                 first; an empty slot holds 0.
%             d   their Euclidean distances; an empty slot holds
%                 sqrt(gate * gate), which is |gate| while |gate| lies
%                 between about 1e-154 and 1e154 (beyond, the square
%                 overflows to Inf or loses bits down to 0).
%           Points at equal distance keep the order in which the search met
%           them. NaN coordinates are accepted; a NaN point is never listed.
%
%   The search's window edge is rounded, so its results are not always an
%   exhaustive search's: with a gate below the query's unit in the last
%   place, for example point (0, 1), query (0, 1), gate 1e-17 and k = 1,
%   nothing is found, because 1 - 1e-17 rounds to 1. Distances are compared
%   squared: a point counts only when dx^2 + dy^2, computed in double, is
%   strictly below gate * gate, also computed in double. When that square
%   underflows to 0, for |gate| up to about 1.5e-162 (gate 1e-309, say),
%   nothing is found, not even a point at distance 0; between that and about
%   1e-154 the square is rounded to fewer bits, and points are compared with
%   it as rounded. For large batches, PROXMATRIX gives the same results as
%   two matrices.
%
%   Errors
%     "Usage: nn = proxlist(a, b, k, gate)"  wrong number of inputs or outputs
%     "Incorrect input matrix sizes."         a or b does not have 2 rows
%     "Error: ..."  naming the argument, when a or b is not a real double
%     matrix, when k or gate is not a real numeric scalar, or when k is NaN,
%     negative or beyond the 32-bit integer range.
%     "Error: out of memory."  an allocation failed; nothing is leaked, and
%                              the session goes on.
%     "interrupted"  Ctrl-C stopped the call, within about 0.1 s, freeing
%                    everything (Octave; MATLAB offers a MEX function no
%                    documented way to notice Ctrl-C, so there the call
%                    cannot be interrupted and runs to its end).
%
%   Example
%     nn = proxlist([0 3 0; 0 0 1], [0; 0], 2, 2);
%     nn.ai   % [1 3]
%     nn.d    % [0 1]
%
%   See also PROXMATRIX, MIXSCORE, POSEFIT.
