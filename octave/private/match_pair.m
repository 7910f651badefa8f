function [x, info] = match_pair(ref, obs, x0, matcher, options)
%MATCH_PAIR One scan match, through the plug-in scanmatch when it is built.
%   [X, INFO] = MATCH_PAIR(REF, OBS, X0, MATCHER, OPTIONS) matches the
%   2-by-N points OBS against REF from the start X0 (3-by-1, or empty for
%   none).  MATCHER is a function handle called as MATCHER(REF, OBS, X0), or
%   empty for scanmatch (given the name/value pairs in the cell OPTIONS), or
%   posefit on scan mixtures where scanmatch is not built.  INFO always has
%   the fields score, quality, covariance, converged, reason, evaluations
%   and time, whatever the matcher returned.
started = tic;
if ~isempty(matcher)
    [x, given] = matcher(ref, obs, x0);
elseif exist('scanmatch', 'file') == 3
    if isempty(x0)
        [x, given] = scanmatch(ref, obs, options{:});
    else
        [x, given] = scanmatch(ref, obs, x0, options{:});
    end
else
    [x, given] = posefit_match(ref, obs, x0);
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

% posefit on mixtures of 0.3 m cells from a start (coarser cells first
% moved good starts away on the simulated walk); without a start from the
% identity on ever finer cells, each stage starting where the previous one
% ended, coarse cells pulling the pose in from far away.  The quality is the
% share of observed points that land within 0.1 m of a reference point; the
% covariance is the Gauss-Newton one of those point pairs.
function [x, info] = posefit_match(ref, obs, x0)
if isempty(x0)
    x = [0; 0; 0];
    cells = [3, 2, 1, 0.5, 0.3];
else
    x = x0(:);
    cells = 0.3;
end
for side = cells
    x = posefit(scanmixture(ref, side), scanmixture(obs, side), x, 100, 0);
end
gate = 0.1;
moved = transformpoints(x, obs);
nn = proxlist(ref, moved, 1, gate);
near = [nn.ai] > 0;
info.quality = mean(near);
info.score = mixscore(scanmixture(ref, cells(end)), scanmixture(obs, cells(end)), x, 0);
info.covariance = pair_covariance(obs(:, near), ref(:, [nn(near).ai]), x);
info.converged = true;
info.reason = 'posefit ran its iterations';
info.evaluations = NaN;
end

function c = pair_covariance(obs, ref, x)
n = size(obs, 2);
if n < 3
    c = Inf(3);
    return;
end
co = cos(x(3));
si = sin(x(3));
rotated = [co * obs(1, :) - si * obs(2, :); si * obs(1, :) + co * obs(2, :)];
residual = rotated + repmat(x(1:2), 1, n) - ref;
j3 = [-rotated(2, :); rotated(1, :)];
h = [n, 0, sum(j3(1, :)); 0, n, sum(j3(2, :)); ...
     sum(j3(1, :)), sum(j3(2, :)), sum(sum(j3 .^ 2))];
variance = sum(residual(:) .^ 2) / max(2 * n - 3, 1);
c = variance * inv(h);
end
