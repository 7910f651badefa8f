function e = trajectoryerror(estimate, truth, steps)
% TRAJECTORYERROR  Absolute and relative errors of a trajectory against the truth.
%
%   e = trajectoryerror(estimate, truth)
%   e = trajectoryerror(estimate, truth, steps)
%
%   Compares two trajectories of the same robot, column i of each giving
%   the pose of the same instant.  The trajectories may live in different
%   world frames: only their shape is compared.
%
%   Absolute trajectory error: the rigid motion (rotation and translation,
%   no scale) that lays the estimated positions best onto the true ones in
%   the least-squares sense is found in closed form, and the error of pose i
%   is the distance between its moved position and the true one.
%
%   Relative pose error over a step of d poses: for every i, the estimated
%   motion from pose i to pose i + d is compared with the true one, as the
%   pose relativepose(truth motion, estimated motion); its translation is
%   the distance (m) and its rotation the wrapped angle (rad).  The relative
%   error does not depend on the frames.
%
%   Inputs
%     estimate, truth  3-by-K real matrices of finite poses [x; y; theta]
%                      (theta in radians), K the same for both.
%     steps            vector of positive integers, the steps of the
%                      relative error; default [1, 10].  A step of K poses
%                      or more has no pairs and gives NaN figures.
%
%   Outputs
%     e  a structure with the fields
%          ate        the absolute error: a structure with rmse, median and
%                     max (metres, NaN when K is 0) and the 1-by-K errors
%          alignment  the pose [x; y; theta] that moves the estimate onto
%                     the truth: transformpoints(alignment, estimate(1:2, :))
%                     is the aligned estimate
%          rpe        1-by-numel(steps) structure array with the fields
%                     step, pairs (the number of poses compared),
%                     translation and rotation, each a structure with rmse,
%                     median and max
%        Every figure is finite for finite poses up to about 1e307 in
%        magnitude; beyond, where the differences overflow, an error says so.
%
%   Errors
%     "Usage: e = trajectoryerror(estimate, truth, steps)"
%     "trajectoryerror: ESTIMATE must be a 3-by-K real matrix of finite poses"
%      (likewise TRUTH)
%     "trajectoryerror: ESTIMATE has N poses and TRUTH M; they must match"
%     "trajectoryerror: STEPS must be a vector of positive integers"
%     "trajectoryerror: the errors overflow (...): scale the trajectories down"
%
%   Example
%     truth = [0 1 2 3; 0 0 0 0; 0 0 0 0];
%     estimate = [0 1 2 3.3; 0 0 0 0; 0 0 0 0];
%     e = trajectoryerror(estimate, truth);
%     e.rpe(1).translation.max      % 0.3: the last step is 0.3 m too long
%
%   See also RELATIVEPOSE, POSECOMPOSE, SCANODOMETRY.

if nargin < 2 || nargin > 3
    error('scanalign:trajectoryerror:usage', ...
          'Usage: e = trajectoryerror(estimate, truth, steps)');
end
if nargin < 3
    steps = [1, 10];
end
check_trajectory('ESTIMATE', estimate);
check_trajectory('TRUTH', truth);
if size(estimate, 2) ~= size(truth, 2)
    error('scanalign:trajectoryerror:size', ...
          'trajectoryerror: ESTIMATE has %d poses and TRUTH %d; they must match', ...
          size(estimate, 2), size(truth, 2));
end
if ~isnumeric(steps) || ~isreal(steps) || isempty(steps) || ...
        any(~isfinite(steps(:))) || any(steps(:) < 1) || any(steps(:) ~= fix(steps(:)))
    error('scanalign:trajectoryerror:steps', ...
          'trajectoryerror: STEPS must be a vector of positive integers');
end

[alignment, distances] = aligned_distances(estimate, truth);
e.ate = figures(distances);
e.ate.errors = distances;
e.alignment = alignment;

k = size(truth, 2);
for s = 1:numel(steps)
    d = double(steps(s));
    first = 1:max(k - d, 0);
    if isempty(first)
        difference = zeros(3, 0);
    else
        moved = relativepose(estimate(:, first), estimate(:, first + d));
        actual = relativepose(truth(:, first), truth(:, first + d));
        difference = relativepose(actual, moved);
    end
    e.rpe(s).step = d;
    e.rpe(s).pairs = numel(first);
    e.rpe(s).translation = figures(hypot(difference(1, :), difference(2, :)));
    e.rpe(s).rotation = figures(abs(difference(3, :)));
end
end

function check_trajectory(name, poses)
if ~isnumeric(poses) || ~isreal(poses) || ndims(poses) ~= 2 || size(poses, 1) ~= 3 || ...
        any(~isfinite(poses(:)))
    error('scanalign:trajectoryerror:poses', ...
          'trajectoryerror: %s must be a 3-by-K real matrix of finite poses', name);
end
end

% The least-squares rigid motion of the estimated positions onto the true
% ones (the 2-D case of Horn's closed form: the angle of the summed cross-
% and dot-products of the centred positions) and the distances left.
function [alignment, distances] = aligned_distances(estimate, truth)
k = size(truth, 2);
if k == 0
    alignment = [0; 0; 0];
    distances = zeros(1, 0);
    return;
end
p = double(estimate(1:2, :));
q = double(truth(1:2, :));
pc = mean(p, 2);
qc = mean(q, 2);
a = p - repmat(pc, 1, k);
b = q - repmat(qc, 1, k);
angle = best_angle(a, b);
if ~isfinite(angle)
    % The products overflow for coordinates beyond about 1e150: the angle
    % does not depend on the scale, so it is found from scaled positions.
    scale = max(abs([a(:); b(:)]));
    angle = best_angle(a / scale, b / scale);
end
c = cos(angle);
s = sin(angle);
shift = qc - [c, -s; s, c] * pc;
alignment = [shift; angle];
moved = transformpoints(alignment, p);
distances = hypot(moved(1, :) - q(1, :), moved(2, :) - q(2, :));
end

% The rotation angle of Horn's closed form for the centred positions A
% (estimate) and B (truth).
function angle = best_angle(a, b)
angle = atan2(sum(a(1, :) .* b(2, :) - a(2, :) .* b(1, :)), ...
              sum(a(1, :) .* b(1, :) + a(2, :) .* b(2, :)));
end

function f = figures(values)
if isempty(values)
    f = struct('rmse', NaN, 'median', NaN, 'max', NaN);
    return;
end
if any(~isfinite(values))
    error('scanalign:trajectoryerror:range', ...
          ['trajectoryerror: the errors overflow (the poses lie too near the largest ', ...
           'double, about 1e308): scale the trajectories down']);
end
largest = max(values);
rmse = sqrt(mean(values .^ 2));
if ~isfinite(rmse)
    % The squares of errors beyond about 1e154 overflow.
    rmse = largest * sqrt(mean((values / largest) .^ 2));
end
f = struct('rmse', rmse, 'median', median(values), 'max', largest);
end
