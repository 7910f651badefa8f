function [x, info] = match_pair(ref, obs, x0, matcher, options)
% MATCH_PAIR  One scan match, by SCANMATCH or by the caller's matcher.
%
%   [x, info] = match_pair(ref, obs, x0, matcher, options)
%
%   Matches the 2-by-N points OBS against REF from the start X0 (3-by-1, or
%   empty for none).  MATCHER is a function handle called as
%   MATCHER(REF, OBS, X0), or empty for SCANMATCH, given the name/value
%   pairs in the cell OPTIONS.  Returns x as a 3-by-1 double and INFO with
%   the fields score, quality, covariance, converged, reason, evaluations
%   and time, in that order, whatever the matcher returned: the fields it
%   did not set keep their values of no match (NaN, false, '').  Raises an
%   error naming what is wrong when the matcher's x does not hold 3 real
%   values or a field it set is not of the form SCANMATCH gives it.
% The information of no match and its field names, made once: this runs
% once per pair.
persistent empty names
if isempty(empty)
    empty = struct('score', NaN, 'quality', NaN, 'covariance', NaN(3), ...
                   'converged', false, 'reason', '', 'evaluations', NaN, 'time', NaN);
    names = fieldnames(empty);
end
started = tic;
if ~isempty(matcher)
    [x, given] = matcher(ref, obs, x0);
elseif isempty(x0)
    [x, given] = scanmatch(ref, obs, options{:});
else
    [x, given] = scanmatch(ref, obs, x0, options{:});
end
if ~isnumeric(x) || ~isreal(x)
    error('scanalign:matchbatch:matcher', 'the matcher''s x is %s, not 3 real values', ...
          described(x));
end
if numel(x) ~= 3
    error('scanalign:matchbatch:matcher', 'the matcher returned %d values, not 3', numel(x));
end
x = double(x(:));
if isempty(matcher)
    % SCANMATCH's information has every field, each in the form wanted, so
    % its values are taken without the checks below (which cost more than
    % a tenth of a millisecond a pair).
    info = struct('score', given.score, 'quality', given.quality, ...
                  'covariance', given.covariance, 'converged', given.converged, ...
                  'reason', given.reason, 'evaluations', given.evaluations, ...
                  'time', given.time);
    return;
end
info = empty;
info.time = toc(started);
if ~isstruct(given)
    return;
end
for f = find(isfield(given, names))'
    value = given(1).(names{f});
    switch names{f}
        case 'covariance'
            ok = isnumeric(value) && isreal(value) && isequal(size(value), [3, 3]);
            wanted = 'a real 3-by-3 matrix';
        case 'converged'
            ok = (islogical(value) || (isnumeric(value) && isreal(value))) && isscalar(value);
            wanted = 'a logical or real scalar';
        case 'reason'
            ok = ischar(value) && (isempty(value) || size(value, 1) == 1);
            wanted = 'a text';
        otherwise
            ok = isnumeric(value) && isreal(value) && isscalar(value);
            wanted = 'a real scalar';
    end
    if ~ok
        error('scanalign:matchbatch:matcher', 'the matcher''s %s is %s, not %s', ...
              names{f}, described(value), wanted);
    end
    info.(names{f}) = value;
end
end

% VALUE's size and class, in words ('an empty double', 'a 1-by-2 double').
function text = described(value)
if isempty(value)
    text = ['an empty ', class(value)];
else
    dims = sprintf('%d-by-', size(value));
    text = ['a ', dims(1:end - 4), ' ', class(value)];
end
end
