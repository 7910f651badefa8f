% MIXSCORE_VARIANT  Floored product score of two Gaussian mixtures at a pose.
%
%   [w, wo] = mixscore_variant(Sr, So, x, k, pf, ign)
%
%   Scores every observed component of So, moved by the pose x, on its own
%   against the reference mixture Sr:
%     H_i = sum_r  w_r * N(m_i' - mu_r; 0, P_i' + Q_r)
%   (the weights of So are not used), lifts a score below pf to pf (or
%   replaces it by 1 when ign is set, so that the component drops out), and
%   returns the product of these values, formed as exp(sum(log(...))).
%
%   Inputs
%     Sr, So  Gaussian mixtures, as for MIXSCORE: structure arrays whose
%             fields are taken by position: mean [x; y], 2-by-2 covariance,
%             weight.
%     x       3-by-1 pose [x; y; phi]: So's points are rotated by phi, then
%             translated by (x, y), into Sr's frame.
%     k       0 for all pairs, or the number of nearest reference components
%             per observed component; truncated toward zero, below 1 means 0.
%     pf      the score floor, used as given (it may be 0 or negative).
%     ign     truncated toward zero; when not 0, a score below pf counts as 1.
%
%   Outputs
%     w       the floored product; 1 when So is empty.
%     wo      1-by-n, the unfloored score H_i of every component of So, in
%             order (only when two outputs are asked for).
%
%   Errors
%     "[w,wo] = mixscore_variant(Sr, So, x, k, pf, ign)"  wrong number of
%                                                          inputs or outputs
%     "Error: Sr and So must be structures."
%     "Error: x must be 3 x 1 array."
%     "Error: ..." naming the argument, for malformed mixtures, a complex or
%     non-double x, or a k, pf or ign that is not a real numeric scalar (k and
%     ign also within the 32-bit range).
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
%     [w, wo] = mixscore_variant(S, S, [0; 0; 0], 0, 0.01, 0)
%
%   See also MIXSCORE, POSEFIT, SCANMIXTURE.
