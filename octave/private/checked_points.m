function points = checked_points(caller, points)
% CHECKED_POINTS  POINTS as a real 2-by-N matrix, or CALLER's error.
%
%   points = checked_points(caller, points)
%
%   Returns points as a 2-by-N matrix in double (an empty input becomes
%   2-by-0), or raises caller's error unless it is a real 2-by-N matrix.

if isempty(points)
    points = zeros(2, 0);
end
if ~isnumeric(points) || ~isreal(points) || ndims(points) ~= 2 || size(points, 1) ~= 2
    error(['scanalign:', caller, ':points'], '%s: POINTS must be a real 2-by-N matrix', caller);
end
points = double(points);
end
