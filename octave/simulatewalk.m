function [scans, truth, odometry] = simulatewalk(seed, laps)
%SIMULATEWALK Laser scans and odometry of a simulated walk through the floor plan.
%   [SCANS, TRUTH, ODOMETRY] = SIMULATEWALK() walks a robot once round a
%   loop through the built-in floor plan (floorplan), 16 m long: from
%   (1, 1) along the bottom of the room, up beside the bay, back left above
%   the pillar and down again to (1, 1), in steps of at most 0.25 m and, at
%   the corners, turns of at most 15 degrees on the spot.  At every pose it
%   takes a scan with simulatescan (180 beams, 30 m range, 1 cm range
%   noise).
%
%   The odometry is what a wheel encoder would report: every true step with
%   independent Gaussian errors of 2 cm in x and y and 1 degree in the
%   heading, chained from the first true pose, so it drifts.
%
%   SIMULATEWALK(SEED) seeds the range and odometry noise (default 0); equal
%   seeds give equal walks, and the caller's random numbers are left as they
%   were.
%
%   SIMULATEWALK(SEED, LAPS) goes LAPS times round the loop (a positive
%   integer, default 1); every lap after the first starts with the turn at
%   (1, 1) back to the first heading, so the robot passes every place again
%   as it passed it before, a loop to close.  The first lap's scans and
%   odometry are those of SIMULATEWALK(SEED).
%
%   Outputs:
%     SCANS     1-by-K cell of 2-by-N points, each in its scan's own frame
%     TRUTH     3-by-K, the true poses [x; y; theta] in the floor plan
%     ODOMETRY  3-by-K, the odometry poses, starting at TRUTH(:, 1)
%
%   Example:
%     [scans, truth, odometry] = simulatewalk(1);
%     trajectory = scanodometry(scans, 'Odometry', odometry);
%     e = trajectoryerror(trajectory, truth)
%
%   See also FLOORPLAN, SIMULATESCAN, SCANODOMETRY.

if nargin > 2
    error('scanalign:simulatewalk:usage', ...
          'Usage: [scans, truth, odometry] = simulatewalk(seed, laps)');
end
if nargin < 1
    seed = 0;
end
if nargin < 2
    laps = 1;
end
if ~isnumeric(seed) || ~isreal(seed) || ~isscalar(seed) || ~isfinite(seed)
    error('scanalign:simulatewalk:seed', 'simulatewalk: SEED must be a finite real scalar');
end
if ~isnumeric(laps) || ~isreal(laps) || ~isscalar(laps) || ~(laps >= 1) || ...
        ~isfinite(laps) || laps ~= fix(laps)
    error('scanalign:simulatewalk:laps', 'simulatewalk: LAPS must be a positive integer');
end

loop = [6.2, 6.2, 3, 1, 1; 1, 4.2, 4.2, 3.5, 1];
waypoints = [[1; 1], repmat(loop, 1, double(laps))];
truth = walk_poses(waypoints, 0.25, 15 * pi / 180);
k = size(truth, 2);
walls = floorplan();
scans = cell(1, k);
for i = 1:k
    scans{i} = simulatescan(walls, truth(:, i), 180, 30, 0.01, seed * 100003 + i);
end

saved = randn('state');
try
    randn('state', seed);
    noise = randn(3, k - 1) .* repmat([0.02; 0.02; pi / 180], 1, k - 1);
catch failure
    randn('state', saved);
    rethrow(failure);
end
randn('state', saved);
odometry = truth;
for i = 1:k - 1
    step = relativepose(truth(:, i), truth(:, i + 1)) + noise(:, i);
    odometry(:, i + 1) = posecompose(odometry(:, i), step);
end
end

% Straight legs between the waypoints, heading along the leg, in steps of
% at most STEP metres, with turns on the spot of at most TURN radians at
% every corner.
function poses = walk_poses(waypoints, step, turn)
heading = atan2(waypoints(2, 2) - waypoints(2, 1), waypoints(1, 2) - waypoints(1, 1));
poses = [waypoints(:, 1); heading];
for leg = 1:size(waypoints, 2) - 1
    from = waypoints(:, leg);
    to = waypoints(:, leg + 1);
    direction = atan2(to(2) - from(2), to(1) - from(1));
    change = atan2(sin(direction - heading), cos(direction - heading));
    turns = ceil(abs(change) / turn);
    for t = 1:turns
        poses(:, end + 1) = [from; heading + change * t / turns];
    end
    heading = direction;
    parts = ceil(norm(to - from) / step);
    for s = 1:parts
        poses(:, end + 1) = [from + (to - from) * s / parts; heading];
    end
end
poses(3, :) = atan2(sin(poses(3, :)), cos(poses(3, :)));
end
