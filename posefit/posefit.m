% POSEFIT  Pose that best aligns two Gaussian mixtures.
%
%   [x, w] = posefit(Sr, So, x0, nits, k)
%
%   Searches for the pose that maximises the alignment score of MIXSCORE of
%   the observed mixture So against the reference mixture Sr, by a downhill
%   simplex (Nelder-Mead) search from the start pose x0 with fixed initial
%   steps 0.1 (x), 0.1 (y) and 0.01 (phi). Exactly nits iterations are made;
%   none when nits is 0 or negative. A call costs 4 + at most 5 * nits score
%   evaluations.
%
%   The search is local: it finds the best pose near x0. With mixtures of
%   1 m cells (SCANMIXTURE) it recovers start errors of a few tenths of a
%   metre and a few degrees. For larger moves, align mixtures of coarse
%   cells first and refine on finer ones, starting each fit from the pose
%   the previous one found: for example cells of 3, 2, then 1 m.
%
%   Inputs
%     Sr, So  Gaussian mixtures: structure arrays with one element per
%             component, fields taken by position: mean [x; y], 2-by-2
%             covariance, weight.
%     x0      3-by-1 start pose [x; y; phi], phi in radians: So's points are
%             rotated by phi about the origin, then translated by (x, y),
%             into Sr's frame.
%     nits    number of iterations, truncated toward zero.
%     k       0 for all pairs of components, or the number of nearest
%             reference components scored per observed component;
%             truncated toward zero, below 1 means 0.
%
%   Outputs
%     x       3-by-1, the best pose found (phi is not wrapped).
%     w       the score at x, as MIXSCORE(Sr, So, x, k) gives it.
%
%   Errors
%     "Usage: [x, w] = posefit(Sr, So, x, nits, k)"
%     "Error: Sr and So must be structures."
%     "Error: x must be 3 x 1 array."
%     "Error: ..." naming the argument, for malformed mixtures, a complex or
%     non-double x, or an nits or k that is not a real numeric scalar within
%     the 32-bit range.
%     "Error: out of memory."  an allocation failed; nothing is leaked, and
%                              the session goes on.
%     "interrupted"  Ctrl-C stopped the call, within about 0.1 s, freeing
%                    everything (Octave; MATLAB offers a MEX function no
%                    documented way to notice Ctrl-C, so there the call
%                    cannot be interrupted and runs to its end).
%
%   Example
%     S = struct('mean', {[0; 0], [1; 0], [0; 1]}, ...
%                'covariance', {eye(2)/10, eye(2)/10, eye(2)/10}, ...
%                'weight', {1, 1, 1});
%     [x, w] = posefit(S, S, [0.2; -0.1; 0.05], 100, 0)   % x near [0; 0; 0]
%     % Two simulated laser scans (with the tools of the package),
%     % the second taken 0.2 m ahead, 0.1 m to the left, turned by 0.05 rad:
%     walls = floorplan();
%     Sr = scanmixture(simulatescan(walls, [3; 3; 0]), 1);
%     So = scanmixture(simulatescan(walls, [3.2; 3.1; 0.05]), 1);
%     x = posefit(Sr, So, [0; 0; 0], 200, 0)   % near [0.2; 0.1; 0.05]
%
%   See also MIXSCORE, MIXSCORE_VARIANT, SCANMIXTURE, TRANSFORMPOINTS,
%   RELATIVEPOSE.
