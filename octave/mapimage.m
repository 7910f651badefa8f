function image = mapimage(map, trajectories, colours)
% MAPIMAGE  A picture of a scan map with trajectories drawn over it.
%
%   image = mapimage(map)
%   image = mapimage(map, trajectories)
%   image = mapimage(map, trajectories, colours)
%
%   Turns the raster of SCANMAP into an R-by-C-by-3 uint8 image, north up:
%   cells where beams ended (walls) dark, cells that beams crossed white,
%   cells no beam reached light grey.  Write it with imwrite(image,
%   'map.png').
%
%   Every trajectory in the cell trajectories is drawn as a line two pixels
%   wide through its positions, in the order given, so that a later one
%   lies over an earlier one.  Only the part of each segment that crosses
%   the raster is drawn, so the time taken depends on the raster, not on
%   how far a position lies outside it.  A position with a NaN or Inf
%   coordinate (or one so far out that its distance overflows) breaks the
%   line: no segment is drawn to or from it.  A trajectory with no columns
%   draws nothing.
%
%   Inputs
%     map           what SCANMAP returns: the fields occupancy (R-by-C),
%                   origin ([x; y]) and cellsize (a positive finite scalar)
%                   are read.
%     trajectories  cell of 3-by-K poses or 2-by-K positions, real, in the
%                   map's world frame; default {}.
%     colours       M-by-3 matrix of values between 0 and 1, one row per
%                   trajectory; default red for the first, blue for the
%                   second, then green, orange and purple.
%
%   Outputs
%     image         R-by-C-by-3 uint8.
%
%   Errors
%     "Usage: image = mapimage(map, trajectories, colours)"
%     "mapimage: MAP must be what scanmap returns"  (also when its origin is
%      not two finite numbers or its cellsize not a positive finite number)
%     "mapimage: trajectory N must be a real 3-by-K or 2-by-K matrix"
%
%   Example
%     [scans, truth] = simulatewalk();
%     imwrite(mapimage(scanmap(scans, truth), {truth}), 'walk.png');
%
%   See also SCANMAP, SCANODOMETRY.

if nargin < 1 || nargin > 3
    error('scanalign:mapimage:usage', ...
          'Usage: image = mapimage(map, trajectories, colours)');
end
if nargin < 2
    trajectories = {};
end
if nargin < 3
    colours = [0.85, 0.1, 0.1; 0.1, 0.3, 0.9; 0.1, 0.6, 0.2; 0.95, 0.55, 0; 0.5, 0.2, 0.6];
end
if ~is_scan_map(map)
    error('scanalign:mapimage:map', 'mapimage: MAP must be what scanmap returns');
end
if ~iscell(trajectories)
    error('scanalign:mapimage:trajectories', ...
          'mapimage: TRAJECTORIES must be a cell of 3-by-K or 2-by-K matrices');
end
if ~isnumeric(colours) || ~isreal(colours) || size(colours, 2) ~= 3 || ...
        size(colours, 1) < numel(trajectories)
    error('scanalign:mapimage:colours', ...
          'mapimage: COLOURS must have 3 columns and a row per trajectory');
end

occupancy = map.occupancy;
grey = 1 - min(1, 5 * occupancy);
grey(isnan(occupancy)) = 0.85;
[rows, columns] = size(grey);
planes = {grey, grey, grey};
for t = 1:numel(trajectories)
    poses = trajectories{t};
    if ~isnumeric(poses) || ~isreal(poses) || ndims(poses) ~= 2 || ...
            ~any(size(poses, 1) == [2, 3])
        error('scanalign:mapimage:trajectories', ...
              'mapimage: trajectory %d must be a real 3-by-K or 2-by-K matrix', t);
    end
    [r, c] = line_cells(double(poses(1:2, :)), double(map.origin(:)), ...
                        double(map.cellsize), [rows, columns]);
    inside = r >= 1 & r <= rows & c >= 1 & c <= columns;
    index = sub2ind([rows, columns], r(inside), c(inside));
    for p = 1:3
        planes{p}(index) = colours(t, p);
    end
end
image = uint8(round(255 * flipud(cat(3, planes{:}))));
end

function ok = is_scan_map(map)
ok = isstruct(map) && isscalar(map) && isfield(map, 'occupancy') && ...
     isfield(map, 'origin') && isfield(map, 'cellsize');
if ~ok
    return;
end
o = map.origin;
c = map.cellsize;
ok = isnumeric(map.occupancy) && isreal(map.occupancy) && ndims(map.occupancy) == 2 && ...
     isnumeric(o) && isreal(o) && numel(o) == 2 && all(isfinite(o(:))) && ...
     isnumeric(c) && isreal(c) && isscalar(c) && c > 0 && isfinite(c);
end

% The cells of the polyline through the positions, two cells wide, within
% the raster of SHAPE (rows, columns) and one cell around it.  Each segment
% between two finite positions is first clipped to that box, then sampled
% three times a cell along what is left of it.
function [r, c] = line_cells(positions, origin, cellsize, shape)
low = origin - cellsize;
high = origin + [shape(2); shape(1)] * cellsize;
finite = all(isfinite(positions), 1);
samples = cell(1, size(positions, 2));
for i = find(finite)
    if i < size(positions, 2) && finite(i + 1)
        samples{i} = segment_samples(positions(:, i), positions(:, i + 1), low, high, cellsize);
    elseif i == 1 || ~finite(i - 1)
        samples{i} = positions(:, i);
    end
end
samples = [zeros(2, 0), samples{:}];
c = floor((samples(1, :) - origin(1)) / cellsize) + 1;
r = floor((samples(2, :) - origin(2)) / cellsize) + 1;
r = [r, r + 1, r, r + 1];
c = [c, c, c + 1, c + 1];
end

% Samples from P to Q, both ends included, of the part of the segment
% inside the box LOW to HIGH (none when it misses the box).
function samples = segment_samples(p, q, low, high, cellsize)
d = q - p;
from = 0;
to = 1;
for k = 1:2
    if d(k) == 0
        if p(k) < low(k) || p(k) > high(k)
            from = Inf;
        end
    else
        a = (low(k) - p(k)) / d(k);
        b = (high(k) - p(k)) / d(k);
        from = max(from, min(a, b));
        to = min(to, max(a, b));
    end
end
if ~(from <= to) || ~all(isfinite(d))
    samples = zeros(2, 0);
    return;
end
if from > 0 || to < 1
    p = p + from * d;
    d = (to - from) * d;
    q = p + d;
end
n = max(1, ceil(3 * norm(d) / cellsize));
samples = [repmat(p, 1, n) + d * ((0:n - 1) / n), q];
end
