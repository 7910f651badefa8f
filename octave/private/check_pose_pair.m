function [p1, p2] = check_pose_pair(caller, p1, p2)
% CHECK_POSE_PAIR  Two pose matrices in double, or CALLER's error.
%
%   [p1, p2] = check_pose_pair(caller, p1, p2)
%
%   Raises caller's error unless p1 and p2 are real 3-by-N pose matrices with
%   the same number of columns, or one of them a single column.  Returns both
%   in double, so that integer-class poses are neither rounded nor saturated.

poses = {p1, p2};
for i = 1:2
    p = poses{i};
    if ~isnumeric(p) || ~isreal(p) || ndims(p) ~= 2 || size(p, 1) ~= 3
        error(['scanalign:', caller, ':poses'], '%s: poses must be real 3-by-N matrices', caller);
    end
end
n1 = size(p1, 2);
n2 = size(p2, 2);
if n1 ~= n2 && n1 ~= 1 && n2 ~= 1
    error(['scanalign:', caller, ':columns'], ...
          '%s: P1 and P2 must have the same number of columns, or one', caller);
end
p1 = double(p1);
p2 = double(p2);
end
