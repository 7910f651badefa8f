function [trajectory, info] = scanodometry(scans, varargin)
% SCANODOMETRY  A robot's trajectory from its laser scans, matched in sequence.
%
%   [trajectory, info] = scanodometry(scans)
%   [trajectory, info] = scanodometry(scans, name, value, ...)
%
%   Matches every scan i + 1 against scan i and chains the poses found.  The
%   matches are independent given their starts, so they run as one batch
%   through MATCHBATCH (on several cores or machines with the options below);
%   only the chaining is done in sequence.  A match whose quality is below
%   'MinQuality', or that failed, is flagged and replaced by the odometry
%   increment between the two scans; without odometry for the two scans a
%   flagged match is kept when it gave a pose, and the robot is taken to have
%   stood still when it did not.  A log without ODOM lines (CARMENREAD's
%   odometry_source is 'FLASER') has no raw odometry: a warning says so and
%   the matches start from nothing.
%
%   Inputs
%     scans   what CARMENREAD returns (its raw odometry, when the log has
%             some, gives each match its start) or a cell array of 2-by-N
%             point matrices, one per scan, in each scan's own frame (as
%             CARMENPOINTS gives).
%
%   Options (names in any case)
%     'Odometry'    3-by-K raw odometry poses [x; y; theta] of the K scans,
%                   NaN for a scan without, or [] for none (default: the
%                   field odometry of a CARMENREAD result whose log has ODOM
%                   lines, else none).
%     'Start'       the pose of the first scan in the world (default: its
%                   odometry pose, or [0; 0; 0]).
%     'MinQuality'  matches with a lower quality are flagged (default 0.05,
%                   chosen on real logs: it flags wrong matches while keeping
%                   good ones; docs/benchmarks.md, "scanodometry's
%                   MinQuality default", has the figures).
%     'Workers', 'Connections', 'ChunkSize', 'Matcher', 'MatchOptions'
%                   passed on to MATCHBATCH (see its help); a matcher's
%                   outputs that are not of the form SCANMATCH gives fail
%                   their pair, which then falls back like any failed match.
%
%   Outputs
%     trajectory  3-by-K double, the world pose of every scan.
%     info        a structure with the fields
%       steps      3-by-(K-1), the motion chained from scan i to i + 1
%       matched    3-by-(K-1), the poses the matcher found (NaN where none)
%       quality    1-by-(K-1), the matches' quality (NaN where none)
%       covariance 3-by-3-by-(K-1), the matches' covariance
%       flagged    1-by-(K-1) logical, the matches judged to have failed
%       fallback   1-by-(K-1) logical, the steps not taken from the match
%       fallbacks  the number of such steps
%       odometry   true when the matches started from odometry
%       messages   1-by-M cell of texts naming the pairs that could not
%                  be matched, and why
%       batch      the report of MATCHBATCH
%
%   Errors
%     "Usage: [trajectory, info] = scanodometry(scans, name, value, ...)"
%     "scanodometry: SCANS must be what carmenread returns or a cell of 2-by-N points"
%     "scanodometry: 'Odometry' must be a 3-by-K matrix, one pose per scan"
%     "scanodometry: unknown option 'NAME'" (and MATCHBATCH's messages for its
%     options; identifiers scanalign:scanodometry:WHAT)
%
%   Example
%     scans = carmenread('aces-corrected.log.gz');
%     [trajectory, info] = scanodometry(scans, 'Workers', Inf);
%     e = trajectoryerror(trajectory, [scans.pose]);
%
%   See also MATCHBATCH, TRAJECTORYERROR, SCANMAP, CARMENREAD.

if nargin < 1
    error('scanalign:scanodometry:usage', ...
          'Usage: [trajectory, info] = scanodometry(scans, name, value, ...)');
end
[options, passed] = odometry_options(varargin);
[points, odometry] = scan_points(scans, options.Odometry);
k = numel(points);
if ~isempty(odometry) && ~isequal(size(odometry), [3, k])
    error('scanalign:scanodometry:odometry', ...
          'scanodometry: ''Odometry'' must be a 3-by-%d matrix, one pose per scan', k);
end
if ~isempty(odometry) && (~isreal(odometry) || any(isinf(odometry(:))))
    error('scanalign:scanodometry:odometry', ...
          'scanodometry: ''Odometry'' must be real, with NaN where a scan has none');
end
start = start_pose('scanodometry', options.Start, odometry);

pairs = [(1:k - 1)', (2:k)'];
increments = [];
if ~isempty(odometry) && k > 1
    increments = relativepose(odometry(:, 1:k - 1), odometry(:, 2:k));
end
[matched, batch, report] = matchbatch(points, pairs, increments, passed{:});

steps = matched;
quality = reshape([batch.quality], 1, []);
failed = ~cellfun('isempty', {batch.message});
flagged = failed | ~(quality >= options.MinQuality) | any(~isfinite(matched), 1);
if isempty(increments)
    increments = NaN(3, k - 1);
end
known = all(isfinite(increments), 1);
fallback = flagged & (known | any(~isfinite(matched), 1));
steps(:, fallback & known) = increments(:, fallback & known);
steps(:, fallback & ~known) = 0;
trajectory = zeros(3, 0);
if k > 0
    trajectory = chained(double(start(:)), steps);
end

info.steps = steps;
info.matched = matched;
info.quality = quality;
info.covariance = reshape([batch.covariance], 3, 3, []);
info.flagged = flagged;
info.fallback = fallback;
info.fallbacks = sum(fallback);
info.odometry = ~isempty(odometry);
info.messages = reshape({batch(failed).message}, 1, []);
info.batch = report;
end

% The options of scanodometry, and those it hands on to matchbatch.
function [options, passed] = odometry_options(arguments)
defaults = struct('Odometry', NaN, 'Start', [], 'MinQuality', 0.05);
[options, passed] = parse_options('scanodometry', defaults, arguments, ...
                                  {'Workers', 'Connections', 'ChunkSize', 'Matcher', ...
                                   'MatchOptions'});
q = options.MinQuality;
if ~isnumeric(q) || ~isscalar(q) || ~isreal(q) || isnan(q)
    error('scanalign:scanodometry:options', ...
          'scanodometry: option ''MinQuality'' must be a real number');
end
end

% The world poses from START on, each the one before moved by its step: the
% arithmetic of posecompose, in its order.  Only the headings need a loop
% (each is wrapped before the next is added, see wrapped_headings); a
% position is the one before plus its step turned by the heading, which a
% running sum adds in turn.
function trajectory = chained(start, steps)
k = size(steps, 2) + 1;
headings = wrapped_headings(start(3), steps(3, :));
c = cos(headings(1:k - 1));
s = sin(headings(1:k - 1));
trajectory = [cumsum([start(1), c .* steps(1, :) - s .* steps(2, :)]);
              cumsum([start(2), s .* steps(1, :) + c .* steps(2, :)]);
              headings];
end

% The headings from FIRST on, each the one before plus its turn, wrapped to
% atan2 of its sine and cosine.  The wrap leaves most sums as they are, so
% the sums are formed a run at a time by a running sum (which adds in the
% order a loop would); a run ends at the first sum that the wrap changes,
% and the next run starts from that sum wrapped.  On a robot's walk, where
% few sums change, this costs a fifth of a loop over the turns (which took 7
% to 14 microseconds a turn); a run holds at most 32 turns, so that turns
% of radians, whose sums the wrap mostly changes, cost about 1.5 times the
% loop.
function headings = wrapped_headings(first, turns)
k = numel(turns) + 1;
headings = zeros(1, k);
headings(1) = first;
i = 1;
while i < k
    sums = cumsum([headings(i), turns(i:min(i + 31, k - 1))]);
    sums = sums(2:end);
    wrapped = atan2(sin(sums), cos(sums));
    % Past a NaN every sum is NaN, which the wrap keeps.
    changed = find(wrapped ~= sums & ~isnan(sums), 1);
    if isempty(changed)
        changed = numel(sums);
    end
    headings(i + 1:i + changed) = wrapped(1:changed);
    i = i + changed;
end
end

% The points of every scan, and the odometry to start the matches from.
function [points, odometry] = scan_points(scans, given)
if iscell(scans)
    points = scans(:)';
    odometry = [];
elseif isstruct(scans) && isfield(scans, 'ranges')
    points = cell(1, numel(scans));
    for i = 1:numel(scans)
        points{i} = carmenpoints(scans(i));
    end
    odometry = log_odometry(scans);
else
    error('scanalign:scanodometry:scans', ...
          'scanodometry: SCANS must be what carmenread returns or a cell of 2-by-N points');
end
if ~(isnumeric(given) && isscalar(given) && isnan(given))
    odometry = double(given);
end
end

% A log's raw odometry, or [] when carmenread had none to give (a log
% without ODOM lines), in which case the matches start from nothing.
function odometry = log_odometry(scans)
odometry = [];
if isempty(scans) || ~isfield(scans, 'odometry')
    return;
end
if isfield(scans, 'odometry_source') && ~strcmp(scans(1).odometry_source, 'ODOM')
    warning('scanalign:scanodometry:noodometry', ...
            'scanodometry: the log has no ODOM lines, so no raw odometry: scans are matched from no start');
    return;
end
odometry = [scans.odometry];
end
