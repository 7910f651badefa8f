function points = simulatescan(walls, pose, nbeams, maxrange, noise_sigma, seed)
% SIMULATESCAN  Simulated scan of a planar laser range finder among walls.
%
%   points = simulatescan(walls, pose, nbeams, maxrange, noise_sigma, seed)
%
%   Simulates one scan of a planar laser range finder among wall segments.
%   The laser sits at pose in the world and casts nbeams beams evenly over
%   180 degrees, from its right to its left: beam i leaves at the angle
%   -pi/2 + (i - 1) * pi / (nbeams - 1) from the laser's heading (straight
%   ahead when nbeams is 1).  Each beam returns the nearest wall it meets; a
%   beam that meets no wall closer than maxrange is a miss and gives no
%   point.  Each range is disturbed by Gaussian noise of standard deviation
%   noise_sigma.
%
%   The noise is seeded with seed, so equal arguments give equal scans, and
%   the caller's random numbers are not disturbed.  In Octave it comes from
%   randn seeded with seed, its state saved before and restored afterwards;
%   in MATLAB from a private generator (RandStream 'mt19937ar' seeded with
%   mod(floor(seed), 2^32)), so the two hosts draw different noise.  The
%   noise of beam i does not depend on which other beams hit.
%
%   Inputs
%     walls        4-by-M matrix of segments [x1; y1; x2; y2], as floorplan
%                  returns, in metres.
%     pose         [x; y; theta], the laser's position and heading in the
%                  world (theta in radians, counter-clockwise from the x axis).
%     nbeams       number of beams, a positive integer of at most 1e6 (far
%                  more than any laser casts; the memory used stays bounded
%                  however many walls there are).  Default 180.
%     maxrange     largest range measured, metres.  Default 30.
%     noise_sigma  standard deviation of the range noise, metres, 0 or more.
%                  Default 0.01.
%     seed         seed of the noise, a real scalar.  Default 0.
%
%   Outputs
%     points       2-by-K matrix of the points hit, in the laser's own frame
%                  (x forward, y to the left), in the order of the beams.
%                  Moving them by pose, with transformpoints, puts them on the
%                  walls, up to the noise.
%
%   Example
%     walls = floorplan();
%     pose1 = [3; 3; 0.2];
%     pose2 = [3.3; 3.2; 0.3];
%     scan1 = simulatescan(walls, pose1);
%     scan2 = simulatescan(walls, pose2, 180, 30, 0.01, 1);
%     truth = relativepose(pose1, pose2)   % what aligning scan2 onto scan1 finds
%
%   See also FLOORPLAN, TRANSFORMPOINTS, RELATIVEPOSE, SCANMIXTURE.

if nargin < 2
    error('scanalign:simulatescan:usage', ...
          'Usage: points = simulatescan(walls, pose, nbeams, maxrange, noise_sigma, seed)');
end
if nargin < 3 || isempty(nbeams)
    nbeams = 180;
end
if nargin < 4 || isempty(maxrange)
    maxrange = 30;
end
if nargin < 5 || isempty(noise_sigma)
    noise_sigma = 0.01;
end
if nargin < 6 || isempty(seed)
    seed = 0;
end
if ~isnumeric(walls) || ~isreal(walls) || ndims(walls) ~= 2 || size(walls, 1) ~= 4
    error('scanalign:simulatescan:walls', 'simulatescan: WALLS must be a real 4-by-M matrix');
end
if ~isnumeric(pose) || ~isreal(pose) || numel(pose) ~= 3
    error('scanalign:simulatescan:pose', ...
          'simulatescan: POSE must hold 3 real values [x; y; theta]');
end
if ~isreal(nbeams) || numel(nbeams) ~= 1 || nbeams < 1 ...
   || nbeams ~= fix(nbeams) || ~isfinite(nbeams)
    error('scanalign:simulatescan:nbeams', 'simulatescan: NBEAMS must be a positive integer');
end
if nbeams > 1e6
    error('scanalign:simulatescan:nbeams', 'simulatescan: NBEAMS must be at most 1e6');
end
if ~isreal(maxrange) || numel(maxrange) ~= 1 || ~(maxrange > 0)
    error('scanalign:simulatescan:maxrange', 'simulatescan: MAXRANGE must be a positive scalar');
end
if ~isreal(noise_sigma) || numel(noise_sigma) ~= 1 ...
   || ~(noise_sigma >= 0) || ~isfinite(noise_sigma)
    error('scanalign:simulatescan:noise', ...
          'simulatescan: NOISE_SIGMA must be a finite scalar, 0 or more');
end
if ~isreal(seed) || numel(seed) ~= 1 || ~isfinite(seed)
    error('scanalign:simulatescan:seed', 'simulatescan: SEED must be a finite real scalar');
end
nbeams = double(nbeams);
pose = double(pose);
walls = double(walls);

if nbeams > 1
    angles = -pi / 2 + (0:nbeams - 1)' * (pi / (nbeams - 1));
else
    angles = 0;
end
% Beams are cast in blocks of about a million beam-wall pairs, so that the
% memory used does not grow with the product of beams and walls.
ranges = Inf(nbeams, 1);
block = max(1, floor(1e6 / max(size(walls, 2), 1)));
for first = 1:block:nbeams
    last = min(first + block - 1, nbeams);
    ranges(first:last) = cast_beams(walls, [pose(1); pose(2)], pose(3) + angles(first:last));
end
noise = double(noise_sigma) * seeded_randn(nbeams, double(seed));

hit = ranges < maxrange;
r = ranges(hit) + noise(hit);
points = [(r .* cos(angles(hit)))'; (r .* sin(angles(hit)))'];
end

% N standard normal numbers drawn from a generator seeded with SEED, leaving
% the caller's random numbers as they were.
function values = seeded_randn(n, seed)
if exist('OCTAVE_VERSION', 'builtin')
    saved = randn('state');
    restore = onCleanup(@() randn('state', saved));
    randn('state', seed);
    values = randn(n, 1);
else
    stream = RandStream('mt19937ar', 'Seed', mod(floor(seed), 2^32));
    values = randn(stream, n, 1);
end
end

% Distance from origin along each heading (a column) to the nearest segment
% (Inf where none is met), by solving origin + t * d = p + u * (q - p) for
% all beams and segments at once: t > 0 and 0 <= u <= 1 is a hit.
function ranges = cast_beams(walls, origin, headings)
dx = cos(headings);
dy = sin(headings);
ex = walls(3, :) - walls(1, :);
ey = walls(4, :) - walls(2, :);
wx = walls(1, :) - origin(1);
wy = walls(2, :) - origin(2);
denominator = dx .* ey - dy .* ex;
t = (wx .* ey - wy .* ex) ./ denominator;
u = (wx .* dy - wy .* dx) ./ denominator;
t(~(denominator ~= 0 & t > 0 & u >= 0 & u <= 1)) = Inf;
ranges = min(t, [], 2);
if isempty(ranges)
    ranges = Inf(numel(headings), 1);
end
end
