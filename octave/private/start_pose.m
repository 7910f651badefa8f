function start = start_pose(caller, given, odometry)
% START_POSE  The world pose of a walk's first scan, or CALLER's error.
%
%   start = start_pose(caller, given, odometry)
%
%   Returns given as a 3-by-1 double pose; when it is empty, the first
%   column of odometry (3-by-K, or [] for none) where that is finite, else
%   [0; 0; 0].  Raises scanalign:CALLER:start unless the pose is three
%   finite real numbers.
start = given;
if isempty(start)
    start = [0; 0; 0];
    if ~isempty(odometry) && all(isfinite(odometry(:, 1)))
        start = odometry(:, 1);
    end
end
if ~isnumeric(start) || ~isreal(start) || numel(start) ~= 3 || any(~isfinite(start(:)))
    error(['scanalign:', caller, ':start'], ...
          '%s: ''Start'' must be a finite pose [x; y; theta]', caller);
end
start = double(start(:));
end
