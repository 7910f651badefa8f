function pose = posecompose(p1, p2)
% POSECOMPOSE  Chain two poses: a pose in robot 1's frame moved into the world.
%
%   pose = posecompose(p1, p2)
%
%   Chains two poses: the result maps a point first by p2, then by p1, so
%   that transformpoints(posecompose(p1, p2), q) equals
%   transformpoints(p1, transformpoints(p2, q)).  When p1 is the world pose
%   of robot 1 and p2 the pose of robot 2 in robot 1's frame (what posefit
%   finds, or what relativepose gives), the result is the world pose of
%   robot 2.
%
%   Poses are [x; y; theta]; a pose maps q to R(theta) * q + [x; y].  With
%   p1 = [x1; y1; t1] and p2 = [x2; y2; t2] the result is
%     [R(t1) * [x2; y2] + [x1; y1]; wrap(t1 + t2)],
%   with the angle wrapped to [-pi, pi].
%
%   Inputs
%     p1, p2  3-by-N real matrices of poses, one per column, of any numeric
%             class; a single column is paired with every column of the
%             other.
%
%   Outputs
%     pose    3-by-N, the composed poses, computed and returned in double.
%
%   Example
%     world1 = [2; 1; pi/2];
%     step = [1; 0; pi/4];                % 1 m ahead, then turn 45 degrees
%     world2 = posecompose(world1, step)  % [2; 2; 3*pi/4]
%
%   See also RELATIVEPOSE, TRANSFORMPOINTS.

if nargin ~= 2
    error('scanalign:posecompose:usage', ...
          'Usage: pose = posecompose(p1, p2)');
end
[p1, p2] = check_pose_pair('posecompose', p1, p2);
c = cos(p1(3, :));
s = sin(p1(3, :));
phi = p1(3, :) + p2(3, :);
pose = [c .* p2(1, :) - s .* p2(2, :) + p1(1, :);
        s .* p2(1, :) + c .* p2(2, :) + p1(2, :);
        atan2(sin(phi), cos(phi))];
end
