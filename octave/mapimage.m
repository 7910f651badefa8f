function image = mapimage(map, trajectories, colours)
%MAPIMAGE A picture of a scan map with trajectories drawn over it.
%   IMAGE = MAPIMAGE(MAP) turns the raster of scanmap into an R-by-C-by-3
%   uint8 image, north up: cells where beams ended (walls) dark, cells that
%   beams crossed white, cells no beam reached light grey.  Write it with
%   imwrite(IMAGE, 'map.png').
%
%   IMAGE = MAPIMAGE(MAP, TRAJECTORIES) also draws every trajectory in the
%   cell TRAJECTORIES (3-by-K poses, or 2-by-K positions, in the map's world
%   frame) as a line two pixels wide, in the order given, so that a later
%   one lies over an earlier one.  The default colours are red for the
%   first, blue for the second, then green, orange and purple.
%
%   IMAGE = MAPIMAGE(MAP, TRAJECTORIES, COLOURS) takes the colours as the
%   rows of an M-by-3 matrix of values between 0 and 1, one per trajectory.
%
%   Example:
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
if ~isstruct(map) || ~isfield(map, 'occupancy') || ~isfield(map, 'origin') || ...
        ~isfield(map, 'cellsize')
    error('scanalign:mapimage:map', 'mapimage: MAP must be what scanmap returns');
end
if ~iscell(trajectories)
    error('scanalign:mapimage:trajectories', ...
          'mapimage: TRAJECTORIES must be a cell of 3-by-K or 2-by-K matrices');
end
if ~isnumeric(colours) || size(colours, 2) ~= 3 || size(colours, 1) < numel(trajectories)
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
    if ~isnumeric(poses) || ~any(size(poses, 1) == [2, 3])
        error('scanalign:mapimage:trajectories', ...
              'mapimage: trajectory %d must be a 3-by-K or 2-by-K matrix', t);
    end
    [r, c] = line_cells(double(poses(1:2, :)), map.origin, map.cellsize);
    inside = r >= 1 & r <= rows & c >= 1 & c <= columns;
    index = sub2ind([rows, columns], r(inside), c(inside));
    for p = 1:3
        planes{p}(index) = colours(t, p);
    end
end
image = uint8(round(255 * flipud(cat(3, planes{:}))));
end

% The cells of the polyline through the positions, two cells wide.
function [r, c] = line_cells(positions, origin, cellsize)
samples = zeros(2, 0);
for i = 1:size(positions, 2) - 1
    d = positions(:, i + 1) - positions(:, i);
    n = max(1, ceil(3 * norm(d) / cellsize));
    samples = [samples, repmat(positions(:, i), 1, n) + d * ((0:n - 1) / n)];
end
samples = [samples, positions(:, end)];
c = floor((samples(1, :) - origin(1)) / cellsize) + 1;
r = floor((samples(2, :) - origin(2)) / cellsize) + 1;
r = [r, r + 1, r, r + 1];
c = [c, c, c + 1, c + 1];
end
