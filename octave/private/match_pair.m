function [x, info] = match_pair(ref, obs, x0, matcher, options)
%MATCH_PAIR One scan match, by scanmatch or by the caller's matcher.
%   [X, INFO] = MATCH_PAIR(REF, OBS, X0, MATCHER, OPTIONS) matches the
%   2-by-N points OBS against REF from the start X0 (3-by-1, or empty for
%   none).  MATCHER is a function handle called as MATCHER(REF, OBS, X0), or
%   empty for scanmatch, given the name/value pairs in the cell OPTIONS.
%   INFO always has the fields score, quality, covariance, converged,
%   reason, evaluations and time, whatever the matcher returned.
started = tic;
if ~isempty(matcher)
    [x, given] = matcher(ref, obs, x0);
elseif isempty(x0)
    [x, given] = scanmatch(ref, obs, options{:});
else
    [x, given] = scanmatch(ref, obs, x0, options{:});
end
x = double(x(:));
info = struct('score', NaN, 'quality', NaN, 'covariance', NaN(3), ...
              'converged', false, 'reason', '', 'evaluations', NaN, ...
              'time', toc(started));
names = fieldnames(info);
for i = 1:numel(names)
    if isstruct(given) && isfield(given, names{i})
        info.(names{i}) = given.(names{i});
    end
end
end
