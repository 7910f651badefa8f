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
% One test per field, written out: this runs once per pair, and a call per
% field would cost more than a matcher that does little.
if isfield(given, 'score')
    info.score = scalar_field('score', given(1).score);
end
if isfield(given, 'quality')
    info.quality = scalar_field('quality', given(1).quality);
end
if isfield(given, 'covariance')
    value = given(1).covariance;
    if ~isnumeric(value) || ~isreal(value) || ~isequal(size(value), [3, 3])
        malformed('covariance', value, 'a real 3-by-3 matrix');
    end
    info.covariance = value;
end
if isfield(given, 'converged')
    value = given(1).converged;
    if ~(islogical(value) || (isnumeric(value) && isreal(value))) || ~isscalar(value)
        malformed('converged', value, 'a logical or real scalar');
    end
    info.converged = value;
end
if isfield(given, 'reason')
    value = given(1).reason;
    if ~ischar(value) || (~isempty(value) && size(value, 1) ~= 1)
        malformed('reason', value, 'a text');
    end
    info.reason = value;
end
if isfield(given, 'evaluations')
    info.evaluations = scalar_field('evaluations', given(1).evaluations);
end
if isfield(given, 'time')
    info.time = scalar_field('time', given(1).time);
end
end

% VALUE of the field NAME, or an error unless it is a real scalar.
function value = scalar_field(name, value)
if ~isnumeric(value) || ~isreal(value) || ~isscalar(value)
    malformed(name, value, 'a real scalar');
end
end

% The error for the field NAME whose VALUE is not of the form WANTED.
function malformed(name, value, wanted)
error('scanalign:matchbatch:matcher', 'the matcher''s %s is %s, not %s', ...
      name, described(value), wanted);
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
