function map = scanmap(scans, poses, cellsize, varargin)
% SCANMAP  An occupancy-style raster of laser scans drawn in their poses.
%
%   map = scanmap(scans, poses)
%   map = scanmap(scans, poses, cellsize)
%   map = scanmap(scans, poses, cellsize, 'MaxCells', n)
%
%   Draws every scan i, a 2-by-N matrix of points in its own frame (as
%   CARMENPOINTS gives), at the world pose poses(:, i) ([x; y; theta],
%   3-by-K for the K scans of the cell scans).  The laser is taken to sit at
%   the pose's origin.  Every cell of the raster counts the points that fall
%   in it (hits) and the beams that cross it on their way to a point
%   (passes, sampled every half cell).  Points with a NaN or Inf coordinate
%   are dropped.
%
%   The beams are drawn a bounded number of samples at a time, so the
%   memory taken is the raster's (three R-by-C matrices of doubles) plus a
%   fixed amount, whatever the number of scans or the length of the beams.
%
%   Inputs
%     scans     cell of K real 2-by-N matrices (N may differ, and be 0).
%     poses     3-by-K finite poses, one per scan.
%     cellsize  the side of a cell in metres, a positive finite scalar;
%               default 0.05.
%
%   Options (names in any case)
%     'MaxCells'  the most cells the raster may have: default 5e7 (about
%                 1.2 GB for its three matrices).  A larger raster is
%                 refused with a message that names the smallest cell size
%                 that fits.
%
%   Outputs
%     map       a structure with the fields
%                 hits, passes  R-by-C counts; row r and column c cover
%                               x in origin(1) + [c - 1, c] * cellsize and
%                               y in origin(2) + [r - 1, r] * cellsize
%                 occupancy     R-by-C, hits ./ (hits + passes): near 1 on
%                               walls, 0 in free space, NaN where no beam came
%                 origin        [x; y], the world corner of cell (1, 1)
%                 cellsize      the side of a cell
%               The raster covers every point and pose with a margin of one
%               metre; an empty set of scans gives a 0-by-0 raster at the
%               origin.
%
%   Errors
%     "Usage: map = scanmap(scans, poses, cellsize, name, value, ...)"
%     "scanmap: a raster of C by R cells is too large (more than N, option
%      'MaxCells'); use cells of at least S m"
%
%   Example
%     [scans, truth] = simulatewalk();
%     map = scanmap(scans, truth, 0.05);
%     imwrite(mapimage(map, {truth}), 'walk.png');
%
%   See also MAPIMAGE, SCANODOMETRY, CARMENPOINTS.

if nargin < 2
    error('scanalign:scanmap:usage', ...
          'Usage: map = scanmap(scans, poses, cellsize, name, value, ...)');
end
if nargin < 3 || isempty(cellsize)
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
options = parse_options('scanmap', struct('MaxCells', 5e7), varargin);
limit = options.MaxCells;
if ~isnumeric(limit) || ~isreal(limit) || ~isscalar(limit) || ~(limit >= 1)
    error('scanalign:scanmap:options', ...
          'scanmap: option ''MaxCells'' must be a number of at least 1');
end
poses = double(poses);
cellsize = double(cellsize);

% First the extent, one scan at a time, so that no scan's points are kept.
low = [Inf; Inf];
high = [-Inf; -Inf];
for i = 1:k
    world = world_points(scans{i}, poses(:, i), i);
    everything = [world, poses(1:2, i)];
    low = min(low, min(everything, [], 2));
    high = max(high, max(everything, [], 2));
end
if k == 0
    map = struct('hits', zeros(0), 'passes', zeros(0), 'occupancy', zeros(0), ...
                 'origin', [0; 0], 'cellsize', cellsize);
    return;
end
[origin, extent] = raster_extent(low, high, cellsize);
if prod(extent) > limit
    error('scanalign:scanmap:size', ...
          ['scanmap: a raster of %d by %d cells is too large (more than %.15g, ', ...
           'option ''MaxCells''); use cells of at least %.2g m'], ...
          extent(2), extent(1), limit, fitting_cellsize(low, high, cellsize, limit));
end

% The counts are added here, not in a helper, so that the raster is
% updated in place rather than copied at every call.
row_count = extent(2);
hits = zeros(extent(2), extent(1));
passes = zeros(extent(2), extent(1));
for i = 1:k
    world = world_points(scans{i}, poses(:, i), i);
    [cells, counts] = tally(cell_indices(world, origin, cellsize, row_count));
    hits(cells) = hits(cells) + counts;
    laser = poses(1:2, i);
    [blocks, beams] = beam_blocks(laser, world, cellsize / 2);
    for b = 1:size(blocks, 1)
        crossed = block_samples(beams, blocks(b, :), laser, cellsize / 2);
        [cells, counts] = tally(cell_indices(crossed, origin, cellsize, row_count));
        passes(cells) = passes(cells) + counts;
    end
end
occupancy = hits ./ (hits + passes);
map = struct('hits', hits, 'passes', passes, 'occupancy', occupancy, ...
             'origin', origin, 'cellsize', cellsize);
end

% The finite points of scan I moved into the world by POSE.
function world = world_points(p, pose, i)
if ~isnumeric(p) || ~isreal(p) || (size(p, 1) ~= 2 && ~isempty(p))
    error('scanalign:scanmap:scans', 'scanmap: scan %d is not a real 2-by-N matrix', i);
end
p = double(reshape(p, 2, []));
world = transformpoints(pose, p(:, all(isfinite(p), 1)));
end

% The corner and the size in cells [columns; rows] of the raster that covers
% LOW to HIGH with a margin of one metre.
function [origin, extent] = raster_extent(low, high, cellsize)
origin = floor((low - 1) / cellsize) * cellsize;
extent = ceil((high + 1 - origin) / cellsize);
end

% The smallest cell size, to two significant digits, whose raster has at
% most LIMIT cells: the area bound first, then up in 1 percent steps past
% the rounding of the raster's corner and size.
function fitting = fitting_cellsize(low, high, cellsize, limit)
fitting = max(cellsize, sqrt(prod(high + 2 - low) / limit));
while true
    rounded = round_up(fitting);
    [~, extent] = raster_extent(low, high, rounded);
    if prod(extent) <= limit
        fitting = rounded;
        return;
    end
    fitting = fitting * 1.01;
end
end

function value = round_up(value)
scale = 10 ^ (floor(log10(value)) - 1);
value = ceil(value / scale) * scale;
end

% Column-major indices of the cells of the points, in a raster of ROWS rows.
function index = cell_indices(points, origin, cellsize, row_count)
column = floor((points(1, :) - origin(1)) / cellsize) + 1;
row = floor((points(2, :) - origin(2)) / cellsize) + 1;
index = (column - 1) * row_count + row;
end

% The distinct cells of INDEX (which may repeat) and how often each occurs.
function [cells, counts] = tally(index)
if isempty(index)
    cells = zeros(0, 1);
    counts = zeros(0, 1);
    return;
end
index = sort(index(:));
ends = [find(diff(index)); numel(index)];
cells = index(ends);
counts = diff([0; ends]);
end

% The beams from the laser at LASER to each of POINTS, sampled every
% SPACING metres short of the last half cell (so that the point's own cell
% is not counted as crossed), cut into blocks of at most 2^20 samples each:
% rows [first beam, last beam, first sample, last sample].  BEAMS holds
% what block_samples needs: the beams' offsets and lengths.
function [blocks, beams] = beam_blocks(laser, points, spacing)
budget = 2^20;
d = points - repmat(laser, 1, size(points, 2));
lengths = hypot(d(1, :), d(2, :));
beams = struct('d', d, 'lengths', lengths);
samples = max(floor(lengths / spacing) - 1, 0);
blocks = zeros(0, 4);
if max([samples, 0]) * numel(samples) <= budget
    % The usual case: the whole scan in one block.
    if ~isempty(samples)
        blocks = [1, numel(samples), 1, max(samples)];
    end
    return;
end
first = 1;
while first <= numel(lengths)
    last = first;
    deepest = samples(first);
    while last < numel(lengths) && max(deepest, samples(last + 1)) * (last + 1 - first) <= budget
        last = last + 1;
        deepest = max(deepest, samples(last));
    end
    for top = 1:budget:max(deepest, 1)
        blocks(end + 1, :) = [first, last, top, min(top + budget - 1, deepest)];
    end
    first = last + 1;
end
end

% The samples of one block of beam_blocks, as a 2-by-M matrix.
function crossed = block_samples(beams, block, laser, spacing)
along = (block(3):block(4))' * spacing;
lengths = beams.lengths(block(1):block(2));
d = beams.d(:, block(1):block(2));
fraction = along * (1 ./ lengths);
keep = along * ones(size(lengths)) <= repmat(lengths - spacing, numel(along), 1);
x = laser(1) + fraction .* repmat(d(1, :), numel(along), 1);
y = laser(2) + fraction .* repmat(d(2, :), numel(along), 1);
crossed = [reshape(x(keep), 1, []); reshape(y(keep), 1, [])];
end
