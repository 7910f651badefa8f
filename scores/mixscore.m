% MIXSCORE  Alignment score of two Gaussian mixtures at one pose.
%
%   w = mixscore(Sr, So, x, k)
%
%   Moves the observed mixture So by the pose x and returns how well it
%   overlaps the reference mixture Sr: the sum over pairs of components of
%   both weights times the overlap integral of the two Gaussians,
%     w = sum_i sum_r  w_r * w_i * N(m_i' - mu_r; 0, P_i' + Q_r)
%   where m_i' and P_i' are the observed mean and covariance moved by x.
%
%   Inputs
%     Sr, So  Gaussian mixtures: structure arrays with one element per
%             component (any shape, read in linear order). Fields are taken
%             by position, whatever their names:
%               1st  the mean, [x; y]
%               2nd  the 2-by-2 covariance (symmetric positive definite)
%               3rd  the weight, a scalar
%     x       3-by-1 pose [x; y; phi], phi in radians: the points of So are
%             rotated by phi about the origin, then translated by (x, y),
%             into the frame of Sr. With more columns only the first is used.
%     k       0 pairs every observed component with every reference
%             component; k >= 1 pairs each observed component only with the
%             k reference components whose means lie nearest to its moved
%             mean (and closer than 9e9). k is truncated toward zero; values
%             below 1 mean 0.
%
%   Output
%     w       the score, a real scalar; 0 when either mixture is empty.
%             Singular covariance sums give a non-finite score.
%
%   Errors
%     "Usage: w = mixscore(Sr, So, x, k)"      wrong number of inputs/outputs
%     "Error: Sr and So must be structures."
%     "Error: x must be 3 x 1 array."          x does not have 3 rows
%     "Error: ..." naming the argument, for a mixture element whose fields
%     are missing, not real double or too short, a complex or non-double x,
%     or a k that is not a real numeric scalar within the 32-bit range.
%     "Error: out of memory."  an allocation failed; nothing is leaked, and
%                              the session goes on.
%     "interrupted"  Ctrl-C stopped the call, within about 0.1 s, freeing
%                    everything (Octave; MATLAB offers a MEX function no
%                    documented way to notice Ctrl-C, so there the call
%                    cannot be interrupted and runs to its end).
%
%   Example
%     S = struct('mean', {[0; 0], [1; 0]}, 'covariance', {eye(2), eye(2)}, ...
%                'weight', {1, 1});
%     w = mixscore(S, S, [0; 0; 0], 0)
%
%   See also POSEFIT, MIXSCORE_VARIANT, PROXLIST, SCANMIXTURE.
