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
info = struct('score', NaN, 'quality', NaN, 'covariance', NaN(3), ...
              'converged', false, 'reason', '', 'evaluations', NaN, ...
              'time', toc(started));
if ~isstruct(given)
    return;
end
names = fieldnames(info);
present = names(isfield(given, names));
for i = 1:numel(present)
    value = given(1).(present{i});
    if ~well_formed(present{i}, value)
        error('scanalign:matchbatch:matcher', ...
              'the matcher''s %s is %s, not %s', present{i}, described(value), wanted(present{i}));
    end
    info.(present{i}) = value;
end
end

% True when VALUE has the form SCANMATCH gives the field NAME.
function ok = well_formed(name, value)
switch name
    case 'covariance'
        ok = isnumeric(value) && isreal(value) && isequal(size(value), [3, 3]);
    case 'converged'
        ok = (islogical(value) || (isnumeric(value) && isreal(value))) && isscalar(value);
    case 'reason'
        ok = ischar(value) && (isempty(value) || size(value, 1) == 1);
    otherwise
        ok = isnumeric(value) && isreal(value) && isscalar(value);
end
end

% The form the field NAME must have, in words.
function text = wanted(name)
switch name
    case 'covariance'
        text = 'a real 3-by-3 matrix';
    case 'converged'
        text = 'a logical or real scalar';
    case 'reason'
        text = 'a text';
    otherwise
        text = 'a real scalar';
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
