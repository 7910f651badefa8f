function pose = relativepose(p1, p2)
% RELATIVEPOSE  Pose of robot 2 seen from robot 1.
%
%   pose = relativepose(p1, p2)
%
%   Gives the pose of robot 2 seen from robot 1: the pose that maps points in
%   the frame of world pose p2 into the frame of world pose p1.  This is the
%   pose that posefit should find when the reference mixture Sr is built from
%   a scan taken at p1 and the observed mixture So from a scan taken at p2.
%
%   Poses are [x; y; theta]: a frame at (x, y) turned by theta radians.  A
%   pose maps a point q to R(theta) * q + [x; y], rotation first, then
%   translation, the convention of posefit.  With p1 = [x1; y1; t1] and
%   p2 = [x2; y2; t2] the result is
%     [R(-t1) * [x2 - x1; y2 - y1]; wrap(t2 - t1)],
%   with the angle wrapped to [-pi, pi], so that
%   posecompose(p1, relativepose(p1, p2)) equals p2 up to rounding and to
%   the wrapping of its angle.
%
%   Inputs
%     p1, p2  3-by-N real matrices of world poses, one per column, of any
%             numeric class; a single column is paired with every column of
%             the other.
%
%   Outputs
%     pose    3-by-N, the pose of p2 in the frame of p1, column by column,
%             computed and returned in double.
%
%   Example
%     p1 = [2; 1; pi/2];
%     p2 = [2; 3; pi];
%     pose = relativepose(p1, p2)     % [2; 0; pi/2]: 2 m ahead, turned left
%
%   See also POSECOMPOSE, TRANSFORMPOINTS, POSEFIT.

if nargin ~= 2
    error('scanalign:relativepose:usage', ...
          'Usage: pose = relativepose(p1, p2)');
end
[p1, p2] = check_pose_pair('relativepose', p1, p2);
dx = p2(1, :) - p1(1, :);
dy = p2(2, :) - p1(2, :);
c = cos(p1(3, :));
s = sin(p1(3, :));
dphi = p2(3, :) - p1(3, :);
pose = [c .* dx + s .* dy; c .* dy - s .* dx; atan2(sin(dphi), cos(dphi))];
end
