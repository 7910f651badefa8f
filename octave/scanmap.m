function map = scanmap(scans, poses, cellsize)
%SCANMAP An occupancy-style raster of laser scans drawn in their poses.
%   MAP = SCANMAP(SCANS, POSES) draws every scan i, a 2-by-N matrix of
%   points in its own frame (as carmenpoints gives), at the world pose
%   POSES(:, i) ([x; y; theta], 3-by-K for the K scans of the cell SCANS).
%   The laser is taken to sit at the pose's origin.  Every cell of the
%   raster counts the points that fall in it (hits) and the beams that cross
%   it on their way to a point (passes, sampled every half cell).  Points
%   with a NaN or Inf coordinate are dropped.
%
%   MAP = SCANMAP(SCANS, POSES, CELLSIZE) sets the side of a cell in metres
%   (default 0.05).
%
%   Output MAP is a structure with the fields
%     hits, passes  R-by-C counts; row r and column c cover
%                   x in origin(1) + [c - 1, c] * cellsize and
%                   y in origin(2) + [r - 1, r] * cellsize
%     occupancy     R-by-C, hits ./ (hits + passes): near 1 on walls, 0 in
%                   free space, NaN where no beam came
%     origin        [x; y], the world corner of cell (1, 1)
%     cellsize      the side of a cell
%   The raster covers every point and pose with a margin of one metre; an
%   empty set of scans gives a 0-by-0 raster at the origin.
%
%   Example:
%     [scans, truth] = simulatewalk();
%     map = scanmap(scans, truth, 0.05);
%     imwrite(mapimage(map, {truth}), 'walk.png');
%
%   See also MAPIMAGE, SCANODOMETRY, CARMENPOINTS.

if nargin < 2 || nargin > 3
    error('scanalign:scanmap:usage', 'Usage: map = scanmap(scans, poses, cellsize)');
end
if nargin < 3
    cellsize = 0.05;
end
if ~iscell(scans)
    error('scanalign:scanmap:scans', 'scanmap: SCANS must be a cell of 2-by-N point matrices');
end
k = numel(scans);
if ~isnumeric(poses) || ~isreal(poses) || ~isequal(size(poses), [3, k]) || ...
        any(~isfinite(poses(:)))
    error('scanalign:scanmap:poses', ...
          'scanmap: POSES must be a 3-by-%d matrix of finite poses, one per scan', k);
end
if ~isnumeric(cellsize) || ~isreal(cellsize) || ~isscalar(cellsize) || ...
        ~(cellsize > 0) || ~isfinite(cellsize)
    error('scanalign:scanmap:cellsize', 'scanmap: CELLSIZE must be a positive number');
end

world = cell(1, k);
low = [Inf; Inf];
high = [-Inf; -Inf];
for i = 1:k
    p = scans{i};
    if ~isnumeric(p) || ~isreal(p) || (size(p, 1) ~= 2 && ~isempty(p))
        error('scanalign:scanmap:scans', 'scanmap: scan %d is not a real 2-by-N matrix', i);
    end
    p = double(reshape(p, 2, []));
    world{i} = transformpoints(poses(:, i), p(:, all(isfinite(p), 1)));
    everything = [world{i}, poses(1:2, i)];
    low = min(low, min(everything, [], 2));
    high = max(high, max(everything, [], 2));
end
if k == 0
    map = struct('hits', zeros(0), 'passes', zeros(0), 'occupancy', zeros(0), ...
                 'origin', [0; 0], 'cellsize', cellsize);
    return;
end
origin = floor((low - 1) / cellsize) * cellsize;
extent = ceil((high + 1 - origin) / cellsize);
cells = prod(extent);
if cells > 5e7
    error('scanalign:scanmap:size', ...
          'scanmap: a raster of %d by %d cells is too large; use larger cells', ...
          extent(2), extent(1));
end
crossed = cell(1, k);
for i = 1:k
    crossed{i} = beam_samples(poses(1:2, i), world{i}, cellsize / 2);
end
hits = counts([world{:}], origin, cellsize, extent);
passes = counts([crossed{:}], origin, cellsize, extent);
occupancy = hits ./ (hits + passes);
map = struct('hits', hits, 'passes', passes, 'occupancy', occupancy, ...
             'origin', origin, 'cellsize', cellsize);
end

function c = counts(points, origin, cellsize, extent)
column = floor((points(1, :) - origin(1)) / cellsize) + 1;
row = floor((points(2, :) - origin(2)) / cellsize) + 1;
c = accumarray([row(:), column(:)], 1, [extent(2), extent(1)]);
c = reshape(c, extent(2), extent(1));
end

% Points every SPACING metres along each beam from the laser at ORIGIN to
% its point, short of the last half cell so that the point's own cell is
% not counted as crossed.
function samples = beam_samples(origin, points, spacing)
samples = zeros(2, 0);
if isempty(points)
    return;
end
d = points - repmat(origin, 1, size(points, 2));
lengths = hypot(d(1, :), d(2, :));
along = (1:max([floor(lengths / spacing) - 1, 0]))' * spacing;
fraction = along * (1 ./ lengths);
keep = along * ones(size(lengths)) <= repmat(lengths - spacing, numel(along), 1);
x = origin(1) + fraction .* repmat(d(1, :), numel(along), 1);
y = origin(2) + fraction .* repmat(d(2, :), numel(along), 1);
samples = [reshape(x(keep), 1, []); reshape(y(keep), 1, [])];
end
