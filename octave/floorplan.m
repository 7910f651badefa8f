function walls = floorplan()
% FLOORPLAN  Wall segments of the built-in room of the demonstration.
%
%   walls = floorplan()
%
%   Gives the built-in floor plan used by the demonstration and the tests: a
%   room of 10 m by 8 m, with corners (0, 0) and (10, 8), holding
%     - a corner room at the top left, walled off by a wall along y = 5 from
%       the left wall to x = 2.8 and a wall along x = 4 from the top wall
%       down to y = 5.8, leaving a doorway at the corner between them;
%     - a wall along x = 7 from the bottom wall up to y = 3, making a bay at
%       the bottom right;
%     - a slanted wall from (7.5, 6.5) to (9, 5.5);
%     - a box of 1.2 m by 0.8 m, two square pillars of 0.4 m and 0.6 m (the
%       second turned by 20 degrees) and an octagonal pillar of 0.6 m across.
%   Walls run in different directions and the obstacles break the symmetry
%   of the room, so that a scan taken anywhere inside fixes both the
%   translation and the rotation of the sensor.
%
%   Outputs
%     walls  4-by-M matrix of wall segments in metres, one per column:
%            [x1; y1; x2; y2], the two end points.
%
%   Example
%     walls = floorplan();
%     plot(walls([1, 3], :), walls([2, 4], :), 'k-');
%     axis equal;
%
%   See also SIMULATESCAN.

room = polygon([0, 10, 10, 0], [0, 0, 8, 8]);
inner = [0, 4, 7, 7.5;
         5, 8, 0, 6.5;
         2.8, 4, 7, 9;
         5, 5.8, 3, 5.5];
angles = (0:7) * (pi / 4) + pi / 8;
radius = 0.3 / cos(pi / 8);
octagon = polygon(8.5 + radius * cos(angles), 4 + radius * sin(angles));
walls = [room, inner, box(2.1, 1.9, 1.2, 0.8, 0), ...
         box(5.2, 3.2, 0.4, 0.4, 0), box(6, 6.5, 0.6, 0.6, pi / 9), octagon];
end

% The four sides of a box of width w and height h centred at (cx, cy) and
% turned by angle radians.
function segments = box(cx, cy, w, h, angle)
corners = [-w, w, w, -w; -h, -h, h, h] / 2;
c = cos(angle);
s = sin(angle);
segments = polygon(cx + c * corners(1, :) - s * corners(2, :), ...
                   cy + s * corners(1, :) + c * corners(2, :));
end

% The sides of the closed polygon with corners (x(i), y(i)).
function segments = polygon(x, y)
next = [2:numel(x), 1];
segments = [x; y; x(next); y(next)];
end
