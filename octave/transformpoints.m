function moved = transformpoints(pose, points)
% TRANSFORMPOINTS  Move 2-D points by a pose.
%
%   moved = transformpoints(pose, points)
%
%   Moves 2-D points by a pose: each point q becomes R(phi) * q + [x; y],
%   rotation about the origin by phi radians first, then translation by
%   (x, y).  This is how posefit moves the observed scan So into the frame
%   of the reference scan Sr, so transformpoints(posefit(Sr, So, ...), q)
%   draws the observed points q over the reference scan.
%
%   Inputs
%     pose    [x; y; phi], 3 real values of any numeric class.
%     points  2-by-N real matrix, one point per column, of any numeric class.
%
%   Outputs
%     moved   2-by-N, the moved points, computed and returned in double.
%
%   Example
%     moved = transformpoints([1; 0; pi/2], [1, 0; 0, 2])   % [1, -1; 1, 0]
%
%   See also POSECOMPOSE, RELATIVEPOSE, POSEFIT.

if nargin ~= 2
    error('scanalign:transformpoints:usage', ...
          'Usage: moved = transformpoints(pose, points)');
end
if ~isnumeric(pose) || ~isreal(pose) || numel(pose) ~= 3
    error('scanalign:transformpoints:pose', ...
          'transformpoints: POSE must hold 3 real values [x; y; phi]');
end
pose = double(pose);
points = checked_points('transformpoints', points);
c = cos(pose(3));
s = sin(pose(3));
moved = [c * points(1, :) - s * points(2, :) + pose(1);
         s * points(1, :) + c * points(2, :) + pose(2)];
end
