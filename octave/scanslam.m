function [trajectory, info] = scanslam(scans, varargin)
% SCANSLAM  A globally consistent trajectory of a whole log of laser scans.
%
%   [trajectory, info] = scanslam(scans)
%   [trajectory, info] = scanslam(scans, name, value, ...)
%
%   Finds the world pose of every scan of a walk so that the scans agree
%   with each other everywhere, also where the robot came back to a place
%   it had seen before (a loop).  Two stages build a pose graph, whose
%   nodes are the scans' poses and whose edges are the relative poses that
%   matches measured, and POSEGRAPH optimises it:
%
%   Scan-to-map matching.  Each scan is matched with SCANMATCH against a
%   local map: the scans of the last 'MapLength' metres of travel, drawn in
%   the current estimate into the frame of the newest of them, the map's
%   anchor.  The match starts from the pose that the odometry increment
%   predicts.  One map serves the scans of the next 2 m of travel, its
%   points the same to the last bit, so the matcher may keep what it
%   prepared for it.  When the match fails (its quality is below
%   'MinQuality'), the scan is matched against the scan before it alone
%   from the same start, then both from no start; a match from no start is
%   kept only when it lies within 1 m and 45 degrees of the prediction and
%   has three times that quality.  Without odometry the motion is found by
%   a match against the scan before from no start (as SCANODOMETRY finds
%   it) and the map is matched from there; when that match is doubtful,
%   the step before guesses the motion, and every match must have three
%   times 'MinQuality'.  When no match is kept, the scan takes the
%   predicted motion, with the small weight of a guess, and a message
%   names it.
%
%   Loop closure.  Every 2 m of travel the newest scan is matched against
%   the maps of earlier scans, at most two, that lie outside the last 10 m
%   of travel (and twice 'MapLength') and within the region where the
%   estimate may have drifted to since the last closure: 0.5 m plus 5 cm
%   per metre travelled since (at most 'MaxSearch' metres), and 10 degrees
%   plus a quarter of a degree per metre.  The matches run through
%   MATCHBATCH with that region as their window.  A match whose quality
%   reaches 'ClosureQuality' is a candidate closure; it is accepted when it
%   agrees with the current estimate (to 0.3 m and 3 degrees, too small a
%   correction to do harm even if the match were wrong) or with another
%   candidate or accepted closure of a scan between 0.5 m and 20 m of travel
%   away; unconfirmed after 10 m it is dropped.  The graph is optimised
%   after every accepted closure, and the closures POSEGRAPH judges
%   outliers are rejected.
%
%   Inputs
%     scans   what CARMENREAD returns (its raw odometry, where the log has
%             some, predicts each scan's motion), or a 1-by-K cell of 2-by-N
%             real matrices of points, one per scan, in each scan's own
%             frame with the sensor at the origin (as CARMENPOINTS gives).
%             Columns with a NaN or Inf coordinate are dropped; a scan may
%             have no points.
%
%   Options (names in any case)
%     'Odometry'        3-by-K raw odometry poses [x; y; theta] of the K
%                       scans, NaN for a scan without, or [] for none
%                       (default: that of a CARMENREAD result whose log has
%                       ODOM lines, else none).  Only its increments between
%                       consecutive scans are used.
%     'Start'           the world pose of the first scan (default: its
%                       odometry pose, or [0; 0; 0]).
%     'MinQuality'      quality a scan-to-map match must reach to be kept;
%                       default 0.05 (as SCANODOMETRY).
%     'ClosureQuality'  quality a loop closure's match must reach; default
%                       0.3.
%     'MapLength'       metres of travel the local map covers; default 6.
%     'MaxSearch'       largest half-width in metres of a closure's search
%                       window; default 8.
%     'Workers', 'Connections', 'Matcher'
%                       passed on to MATCHBATCH (for the closure matches);
%                       'Matcher' also replaces SCANMATCH in the scan-to-map
%                       matches.
%
%   Outputs
%     trajectory  3-by-K double, the optimised world pose of every scan.
%     info        1-by-1 structure with the fields
%       initial     3-by-K double, the trajectory before optimisation: the
%                   scan-to-map matches (and predicted steps) chained
%       edges       E-by-1 structure array, the edges of the final graph as
%                   POSEGRAPH takes them (from, to, measurement,
%                   information) and kind ('map', 'scan', 'retry',
%                   'predicted' or 'closure': matched against the local map
%                   from the prediction, against the scan before from it,
%                   against either from no start, a predicted step, a loop
%                   closure) and weight (POSEGRAPH's final weight, 1 before
%                   any optimisation)
%       closures    C-by-1 structure array, every candidate closure: from
%                   and to (scan numbers), measurement (3-by-1), quality,
%                   accepted (logical), status ('accepted', 'unconfirmed':
%                   neither the estimate nor another closure agreed with it,
%                   or 'outlier': POSEGRAPH's kernel switched it off) and
%                   weight (POSEGRAPH's, 0 unless accepted)
%       quality     1-by-K double, the quality of each scan's match (NaN
%                   for the first scan and for predicted steps)
%       predicted   1-by-K logical, the scans that took the predicted motion
%       counts      structure: matches (every match made), retries (matches
%                   after a failed one), predicted, closures_tried,
%                   closures_found (candidates), closures_accepted
%       optimiser   structure: runs, iterations and seconds (POSEGRAPH's
%                   own, summed over the runs), and the last run's reason
%                   and final_cost
%       seconds     structure: total, matching (the scan-to-map matches),
%                   closing (closure searches and their verification) and
%                   optimising
%       messages    1-by-M cell of char: each scan that could not be
%                   matched and each closure match that failed, and why
%
%   Errors
%     "Usage: [trajectory, info] = scanslam(scans, name, value, ...)"
%     "scanslam: SCANS must be what carmenread returns or a cell of 2-by-N points"
%     "scanslam: POINTS must be a real 2-by-N matrix"
%     "scanslam: option 'Odometry' must be a real 3-by-K matrix, NaN where a scan has none"
%     "scanslam: 'Start' must be a finite pose [x; y; theta]"
%     "scanslam: option 'MinQuality' must be a number from 0 to 1" (also
%     'ClosureQuality'; 'MapLength' and 'MaxSearch' must be positive)
%     "scanslam: unknown option 'Foo'"
%
%   Example
%     [scans, truth, odometry] = simulatewalk(1, 2);
%     [trajectory, info] = scanslam(scans, 'Odometry', odometry);
%     e = trajectoryerror(trajectory, truth);
%     imwrite(mapimage(scanmap(scans, trajectory)), 'walk.png');
%
%   See also SCANODOMETRY, SCANMATCH, POSEGRAPH, MATCHBATCH, TRAJECTORYERROR.

if nargin < 1
    error('scanalign:scanslam:usage', ...
          'Usage: [trajectory, info] = scanslam(scans, name, value, ...)');
end
started = tic;
[options, batch] = slam_options(varargin);
[points, odometry] = slam_points(scans, options.Odometry);
k = numel(points);
start = start_pose('scanslam', options.Start, odometry);

state = new_state(points, options, batch, start);
map = struct('anchor', 0, 'points', zeros(2, 0), 'stale', true);
for i = 2:k
    [guess, measured] = motion_guess(state, odometry, i);
    predicted = posecompose(state.poses(:, i - 1), guess);
    if map.stale || moved_beyond(state.poses(:, map.anchor), predicted)
        map = local_map(state, i - 1);
    end
    timer = tic;
    state = front_end_step(state, map, i, predicted, guess, measured);
    state.seconds.matching = state.seconds.matching + toc(timer);
    state.travel(i) = state.travel(i - 1) + norm(state.poses(1:2, i) - state.poses(1:2, i - 1));
    % Closures are sought every 2 m of travel: the drift between two tries
    % stays well inside the smallest search region.
    if state.travel(i) - state.travel(state.last_try) >= 2
        state.last_try = i;
        [state, changed] = close_loops(state, i);
        map.stale = map.stale || changed;
    end
end
% Closures still pending at the end were never confirmed.
state.closures.status(state.closures.status == 0) = 2;
if state.unoptimised
    state = optimise(state);
end
trajectory = state.poses;
info = slam_info(state, start);
info.seconds.total = toc(started);
end

% The options of SCANSLAM, checked, and those it passes on to MATCHBATCH.
function [options, batch] = slam_options(arguments)
defaults = struct('Odometry', NaN, 'Start', [], 'MinQuality', 0.05, ...
                  'ClosureQuality', 0.3, 'MapLength', 6, 'MaxSearch', 8, ...
                  'Workers', 1, 'Connections', [], 'Matcher', []);
options = parse_options('scanslam', defaults, arguments);
for name = {'MinQuality', 'ClosureQuality'}
    q = options.(name{1});
    if ~isnumeric(q) || ~isreal(q) || ~isscalar(q) || ~(q >= 0 && q <= 1)
        error('scanalign:scanslam:options', ...
              'scanslam: option ''%s'' must be a number from 0 to 1', name{1});
    end
end
for name = {'MapLength', 'MaxSearch'}
    v = options.(name{1});
    if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~(v > 0) || ~isfinite(v)
        error('scanalign:scanslam:options', ...
              'scanslam: option ''%s'' must be a positive number', name{1});
    end
end
if ~isempty(options.Matcher) && ~isa(options.Matcher, 'function_handle')
    error('scanalign:scanslam:options', 'scanslam: option ''Matcher'' must be a function handle');
end
batch = {'Workers', options.Workers, 'Connections', options.Connections};
if ~isempty(options.Matcher)
    batch = [batch, {'Matcher', options.Matcher}];
end
end

% The finite points of every scan, 2-by-N, and the raw odometry, 3-by-K or
% [] for none.
function [points, odometry] = slam_points(scans, given)
odometry = [];
if iscell(scans)
    points = reshape(scans, 1, []);
elseif isstruct(scans) && isfield(scans, 'ranges')
    points = cell(1, numel(scans));
    for i = 1:numel(scans)
        points{i} = carmenpoints(scans(i));
    end
    if ~isempty(scans) && isfield(scans, 'odometry') && ...
            (~isfield(scans, 'odometry_source') || strcmp(scans(1).odometry_source, 'ODOM'))
        odometry = [scans.odometry];
    end
else
    error('scanalign:scanslam:scans', ...
          'scanslam: SCANS must be what carmenread returns or a cell of 2-by-N points');
end
for i = 1:numel(points)
    p = checked_points('scanslam', points{i});
    points{i} = p(:, all(isfinite(p), 1));
end
if ~(isnumeric(given) && isscalar(given) && isnan(given))
    odometry = given;
end
k = numel(points);
if ~isempty(odometry) && (~isnumeric(odometry) || ~isreal(odometry) || ...
                          ~isequal(size(odometry), [3, k]) || any(isinf(odometry(:))))
    error('scanalign:scanslam:odometry', ['scanslam: option ''Odometry'' must be a real ', ...
                                          '3-by-K matrix, NaN where a scan has none']);
end
odometry = double(odometry);
end

% What the run keeps: the estimate, the graph's edges, the closures, the
% counts and the times.
function state = new_state(points, options, batch, start)
k = numel(points);
state = struct();
state.points = points;
state.options = options;
state.batch = batch;
state.poses = zeros(3, k);
if k > 0
    state.poses(:, 1) = start;
end
state.travel = zeros(1, k);
state.quality = NaN(1, k);
% The edges as POSEGRAPH's matrix form takes them, a row [from to x y theta
% i11 i12 i13 i22 i23 i33] each, in rows that double when full.
state.edges = struct('rows', zeros(max(k, 1), 11), 'kind', zeros(max(k, 1), 1), ...
                     'weight', ones(max(k, 1), 1), 'count', 0);
state.unoptimised = false;
% status: 0 pending, 1 accepted, 2 unconfirmed, 3 outlier
state.closures = struct('from', zeros(1, 0), 'to', zeros(1, 0), 'measurement', zeros(3, 0), ...
                        'covariance', zeros(3, 3, 0), 'quality', zeros(1, 0), ...
                        'status', zeros(1, 0), 'edge', zeros(1, 0), 'weight', zeros(1, 0));
state.messages = cell(1, 0);
state.counts = struct('matches', 0, 'retries', 0, 'predicted', 0, 'closures_tried', 0);
state.optimiser = struct('runs', 0, 'iterations', 0, 'seconds', 0, 'reason', '', ...
                         'final_cost', NaN);
state.seconds = struct('total', 0, 'matching', 0, 'closing', 0, 'optimising', 0);
state.last_closure = 1;
state.last_try = 1;
end

% The motion expected from scan i - 1 to scan i: the odometry increment, or
% without it the step before (a robot keeps its speed between two scans
% better than it stops).
function [guess, measured] = motion_guess(state, odometry, i)
guess = [0; 0; 0];
measured = ~isempty(odometry) && all(all(isfinite(odometry(:, i - 1:i))));
if measured
    guess = relativepose(odometry(:, i - 1), odometry(:, i));
elseif i > 2
    guess = relativepose(state.poses(:, i - 2), state.poses(:, i - 1));
end
end

% Whether POSE has left the part of the world the map anchored at ANCHOR
% shows well: 2 m away, a turn counting 0.5 m a radian (the map covers
% every direction its scans looked in, so turning matters less).
function moved = moved_beyond(anchor, pose)
step = relativepose(anchor, pose);
moved = norm(step(1:2)) + 0.5 * abs(step(3)) > 2;
end

% The local map anchored at scan ANCHOR: the scans up to it within
% 'MapLength' metres of travel before it, in its frame.
function map = local_map(state, anchor)
first = find(state.travel(1:anchor) >= state.travel(anchor) - state.options.MapLength, 1);
map = struct('anchor', anchor, 'points', drawn_map(state, anchor:-1:first, anchor), ...
             'stale', false);
end

% The points of the scans USED drawn in the estimate into the frame of scan
% FRAME.  Each scan adds only its points in 10 cm cells that the scans
% before it in USED left empty, so a map holds about as many points as the
% area it covers needs however many scans overlap there (the matcher's
% work grows with them), and every scan's points keep their beam order.
function points = drawn_map(state, used, frame)
poses = relativepose(state.poses(:, frame), state.poses(:, used));
% Each point with the place of its scan in USED, so that all of them are
% moved in one pass (a loop over the scans costs more than the arithmetic).
p = [zeros(2, 0), state.points{used}];
order = repelem(1:numel(used), cellfun('size', state.points(used), 2));
c = cos(poses(3, order));
s = sin(poses(3, order));
points = [c .* p(1, :) - s .* p(2, :) + poses(1, order); ...
          s .* p(1, :) + c .* p(2, :) + poses(2, order)];
% One number per cell (a map spans far less than 1e6 cells either way);
% the points come scan by scan, so the first point of a cell belongs to the
% first scan that reached it.
key = floor(points(1, :) / 0.1) * 2e6 + floor(points(2, :) / 0.1);
[~, first, cell_] = unique(key, 'first');
points = points(:, order == order(first(cell_)));
end

% One match of OBS against REF from X0 ([] for none), by SCANMATCH or the
% caller's matcher: the pose, its quality (0 when the match could not run)
% and its covariance.
function [x, quality, covariance] = match_one(state, ref, obs, x0)
x = NaN(3, 1);
quality = 0;
covariance = NaN(3);
if size(ref, 2) < 3 || size(obs, 2) < 3
    return;
end
[x, given] = match_pair(ref, obs, x0, state.options.Matcher, {});
quality = given.quality;
covariance = given.covariance;
if ~all(isfinite(x)) || ~(quality >= 0)
    quality = 0;
end
end

% Matches scan I against the local map from the predicted pose; when that
% fails, against the scan before it alone (people and doors that moved
% since the older scans of the map count against a map, not against one
% scan), then both from no start; and gives the scan the predicted motion
% when none of them is kept.  Without odometry the step before only
% guesses the motion: unless the map confirms the guess with the quality a
% closure needs, the motion is taken from a match of the scan before from
% no start (the way SCANODOMETRY matches), as odometry would give it.
function state = front_end_step(state, map, i, predicted, guess, measured)
options = state.options;
obs = state.points{i};
previous = state.points{i - 1};
% Each attempt: the scan whose frame the reference is in, the reference,
% whether it starts from the prediction, and the edge's kind.
attempts = {map.anchor, map.points, true, 1; i - 1, previous, true, 2; ...
            map.anchor, map.points, false, 3; i - 1, previous, false, 3};
if isequal(size(map.points), size(previous)) && map.anchor == i - 1
    % A map of the scan before alone is that scan.
    attempts = attempts([1, 3], :);
end
if ~measured && size(obs, 2) >= 3 && size(previous, 2) >= 3
    [step, quality] = match_one(state, previous, obs, []);
    state.counts.matches = state.counts.matches + 1;
    state.counts.retries = state.counts.retries + 1;
    measured = quality >= options.MinQuality;
    if quality > 0
        % Even a doubtful match of the scan before (a corridor that leaves
        % the motion along it open) guesses the motion better than the step
        % before does.
        guess = step;
        predicted = posecompose(state.poses(:, i - 1), step);
    end
    if ~measured
        attempts = attempts(2:end, :);
    end
end
for a = 1:size(attempts, 1)
    [from, ref, started, kind] = attempts{a, :};
    if size(ref, 2) < 3 || size(obs, 2) < 3
        continue;
    end
    frame = state.poses(:, from);
    x0 = [];
    if started
        x0 = relativepose(frame, predicted);
    end
    [x, quality, covariance] = match_one(state, ref, obs, x0);
    state.counts.matches = state.counts.matches + 1;
    state.counts.retries = state.counts.retries + (a > 1 || ~measured);
    if (~started || ~measured) && quality >= options.MinQuality
        % A search of every pose, or from a start that only guesses, finds
        % a fit of some quality somewhere far more often than a search near
        % a measured start, so it must be better; and near a measured
        % prediction, which, when it failed the first search (a heading
        % tens of degrees off), is seldom wrong by more.
        off = relativepose(predicted, posecompose(frame, x));
        if quality < 3 * options.MinQuality || ...
                (measured && (norm(off(1:2)) > 1 || abs(off(3)) > pi / 4))
            quality = 0;
        end
    end
    if quality >= options.MinQuality
        state = keep_match(state, from, i, x, quality, covariance, kind);
        return;
    end
end
state.poses(:, i) = predicted;
state.counts.predicted = state.counts.predicted + 1;
% A predicted step is off by tenths of a metre and several degrees.
state = add_edge(state, i - 1, i, guess, diag([0.3, 0.3, 0.15] .^ -2), 4);
if size(obs, 2) < 3
    why = 'it has fewer than 3 valid points';
else
    why = 'no match was good enough';
end
state.messages{end + 1} = sprintf('scan %d: %s; it took the predicted motion from scan %d', ...
                                  i, why, i - 1);
end

% Scan I at the pose X in the frame of scan FROM, its match's edge added.
function state = keep_match(state, from, i, x, quality, covariance, kind)
state.poses(:, i) = posecompose(state.poses(:, from), x);
state.quality(i) = quality;
state = add_edge(state, from, i, x, match_information(covariance), kind);
end

% The information of a match: the inverse of its covariance plus a floor
% of 2 cm and 0.3 degrees, which stands for what the matcher's own figure
% leaves out (the maps' points are themselves estimates a few centimetres
% off), so that no edge holds the graph harder than the maps deserve.
function information = match_information(covariance)
if ~all(isfinite(covariance(:)))
    covariance = diag([0.1, 0.1, 0.05] .^ 2);
end
c = (covariance + covariance') / 2 + diag([0.02, 0.02, 0.005] .^ 2);
information = symmetric_inverse(c);
end

% The inverse of the symmetric positive definite 3-by-3 matrix C by its
% cofactors, in plain arithmetic rather than through LAPACK: the LAPACK
% Octave finds installed decides the last bits of INV, and a last bit in one
% edge moves later matches, closures and the whole trajectory by
% centimetres, so the result would depend on the machine.  The floor added
% to every covariance keeps C well conditioned, and the result is exactly
% symmetric.
function information = symmetric_inverse(c)
a11 = c(2, 2) * c(3, 3) - c(2, 3) * c(2, 3);
a12 = c(1, 3) * c(2, 3) - c(1, 2) * c(3, 3);
a13 = c(1, 2) * c(2, 3) - c(1, 3) * c(2, 2);
a22 = c(1, 1) * c(3, 3) - c(1, 3) * c(1, 3);
a23 = c(1, 2) * c(1, 3) - c(1, 1) * c(2, 3);
a33 = c(1, 1) * c(2, 2) - c(1, 2) * c(1, 2);
determinant = c(1, 1) * a11 + c(1, 2) * a12 + c(1, 3) * a13;
information = [a11, a12, a13; a12, a22, a23; a13, a23, a33] / determinant;
end

function state = add_edge(state, from, to, z, information, kind)
e = state.edges.count + 1;
if e > size(state.edges.rows, 1)
    state.edges.rows(2 * e, 11) = 0;
    state.edges.kind(2 * e) = 0;
    state.edges.weight(2 * e) = 1;
end
state.edges.rows(e, :) = [from, to, z(:)', information([1, 4, 7, 5, 8, 9])];
state.edges.kind(e) = kind;
state.edges.weight(e) = 1;
state.edges.count = e;
end

% Looks for loop closures of scan I among the scans outside the recent
% window, within the region the estimate may have drifted to since the last
% closure; verifies the candidates and optimises when any is accepted.
function [state, changed] = close_loops(state, i)
timer = tic;
optimising = state.seconds.optimising;
changed = false;
options = state.options;
since = state.travel(i) - state.travel(state.last_closure);
% Chained matches drift by a few centimetres and a fraction of a degree a
% metre on indoor logs, mostly through a heading bias; the region covers
% that until a closure removes it.
reach = min(options.MaxSearch, 0.5 + 0.05 * since);
turn = min(pi, 10 * pi / 180 + 0.25 * pi / 180 * since);
old = 1:find(state.travel(i) - state.travel(1:i) > max(10, 2 * options.MapLength), 1, 'last');
% Scans more than 2 m apart seldom share enough walls to match.
distance = hypot(state.poses(1, old) - state.poses(1, i), state.poses(2, old) - state.poses(2, i));
[~, order] = sort(distance);
near = old(order(distance(order) <= reach + 2));
chosen = distinct_passes(state, near, 2);
if ~isempty(chosen) && size(state.points{i}, 2) >= 3
    starts = relativepose(state.poses(:, chosen), state.poses(:, i));
    state = try_closures(state, chosen, repmat(i, size(chosen)), starts, reach, turn);
    [state, changed] = verify_closures(state, i);
end
state.seconds.closing = state.seconds.closing + toc(timer) - ...
                        (state.seconds.optimising - optimising);
end

% Up to COUNT of the scans NEAR (nearest first) whose maps do not overlap
% along the trajectory, so that each try looks at another pass.
function chosen = distinct_passes(state, near, count)
chosen = zeros(1, 0);
for j = near
    if numel(chosen) >= count
        break;
    end
    if all(abs(state.travel(chosen) - state.travel(j)) > state.options.MapLength)
        chosen(end + 1) = j;
    end
end
end

% The map of scan J for closures: the scans within half 'MapLength' of
% travel either side of it, in its frame.
function points = closure_map(state, j, last)
around = find(abs(state.travel(1:last) - state.travel(j)) <= state.options.MapLength / 2);
[~, order] = sort(abs(around - j));
points = drawn_map(state, around(order), j);
end

% Matches scan TO(c) against the map of scan FROM(c) from STARTS(:, c) in a
% window of REACH metres and TURN radians, for every c, through MATCHBATCH;
% those of quality 'ClosureQuality' or more become candidate closures.
function state = try_closures(state, from, to, starts, reach, turn)
n = numel(from);
refs = cell(1, 2 * n);
for c = 1:n
    refs{c} = closure_map(state, from(c), max(to(c) - 1, from(c)));
    refs{n + c} = state.points{to(c)};
end
pairs = [(1:n)', (n + 1:2 * n)'];
[x, found] = matchbatch(refs, pairs, starts, state.batch{:}, ...
                        'MatchOptions', {'WindowXY', reach, 'WindowPhi', turn});
state.counts.closures_tried = state.counts.closures_tried + n;
state.counts.matches = state.counts.matches + n;
c = state.closures;
for p = 1:n
    if ~isempty(found(p).message)
        state.messages{end + 1} = sprintf('closure of scan %d with scan %d: %s', to(p), ...
                                          from(p), found(p).message);
    end
    if found(p).quality >= state.options.ClosureQuality && all(isfinite(x(:, p)))
        m = numel(c.from) + 1;
        c.from(m) = from(p);
        c.to(m) = to(p);
        c.measurement(:, m) = x(:, p);
        c.covariance(:, :, m) = found(p).covariance;
        c.quality(m) = found(p).quality;
        c.status(m) = 0;
        c.edge(m) = 0;
        c.weight(m) = 0;
    end
end
state.closures = c;
end

% Accepts the pending closures that agree with the estimate, or with
% another closure of a scan nearby along the trajectory; drops those left
% unconfirmed for 10 m of travel; adds the accepted ones and optimises.
function [state, changed] = verify_closures(state, i)
c = state.closures;
pending = find(c.status == 0);
accept = false(size(c.from));
if ~isempty(pending)
    accept(pending) = agrees_with_estimate(state, pending);
end
others = [pending, find(c.status == 1)];
for p = pending
    % Closures of scans 0.5 m to 20 m of travel away: not the same
    % evidence, and joined by a short chain of matches.
    apart = abs(state.travel(c.to(others)) - state.travel(c.to(p)));
    q = others(apart >= 0.5 & apart <= 20);
    agree = q(closures_agree(state.poses, c, p, q));
    if ~isempty(agree)
        accept([p, agree(c.status(agree) == 0)]) = true;
    end
end
c.status(pending(~accept(pending) & state.travel(i) - state.travel(c.to(pending)) > 10)) = 2;
state.closures = c;
added = find(accept);
[state, changed] = accept_closures(state, added);
if any(state.closures.status(added) == 1)
    state.last_closure = i;
end
end

% Whether the closures P agree with the estimate: a correction below 0.3 m
% and 3 degrees cannot pull the estimate far even if the match were wrong.
function agree = agrees_with_estimate(state, p)
c = state.closures;
predicted = relativepose(state.poses(:, c.from(p)), state.poses(:, c.to(p)));
agree = small_error(relativepose(predicted, c.measurement(:, p)));
end

% Whether closure P and each of the closures Q of C tell the same story:
% the pose of Q's scan in the frame of P's keyframe, reached through P's
% closure and the estimate between the two scans, or through the estimate
% between the two keyframes and Q's closure.
function agree = closures_agree(poses, c, p, q)
agree = false(size(q));
if isempty(q)
    return;
end
through_p = posecompose(c.measurement(:, p), relativepose(poses(:, c.to(p)), poses(:, c.to(q))));
through_q = posecompose(relativepose(poses(:, c.from(p)), poses(:, c.from(q))), ...
                        c.measurement(:, q));
agree = small_error(relativepose(through_p, through_q));
end

% Whether each column of E, a pose error, is below 0.3 m and 3 degrees: the
% error of a good match drawn against a few metres of chained matches; a
% wrong match is off by more.
function small = small_error(e)
small = hypot(e(1, :), e(2, :)) <= 0.3 & abs(e(3, :)) <= 3 * pi / 180;
end

% Adds the closures P to the graph and optimises; CHANGED when any was added.
function [state, changed] = accept_closures(state, p)
changed = ~isempty(p);
% Closures that the estimate already meets to 5 cm and half a degree would
% move it by less than that: their optimisation waits for a later closure
% or the end of the log.
off = relativepose(relativepose(state.poses(:, state.closures.from(p)), ...
                                state.poses(:, state.closures.to(p))), ...
                   state.closures.measurement(:, p));
needed = any(hypot(off(1, :), off(2, :)) > 0.05 | abs(off(3, :)) > 0.5 * pi / 180);
for m = p
    state = add_edge(state, state.closures.from(m), state.closures.to(m), ...
                     state.closures.measurement(:, m), ...
                     match_information(state.closures.covariance(:, :, m)), 5);
    state.closures.edge(m) = state.edges.count;
    state.closures.status(m) = 1;
end
state.unoptimised = state.unoptimised || changed;
changed = changed && needed;
if changed
    state = optimise(state);
end
end

% Optimises the graph from the current estimate; rejects the accepted
% closures the optimiser judged outliers and optimises again without them.
% Least squares go first: a verified closure may need a correction of many
% standard deviations of the chain's matches, and the robust kernel, judging
% it at the start, would switch it off before the graph could move towards
% it; from the least-squares optimum the kernel judges every edge by how
% well it fits the rest.
function state = optimise(state)
timer = tic;
c = state.closures;
used = used_edges(state);
graph = state.edges.rows(used, :);
[poses, first] = posegraph(state.poses, graph, 'Kernel', 'none');
[poses, report] = posegraph(poses, graph);
state.poses = poses;
state.unoptimised = false;
state.edges.weight(used) = report.weights;
state.optimiser.runs = state.optimiser.runs + 2;
state.optimiser.iterations = state.optimiser.iterations + first.iterations + report.iterations;
state.optimiser.seconds = state.optimiser.seconds + first.time + report.time;
state.optimiser.reason = report.reason;
state.optimiser.final_cost = report.final_cost;
accepted = find(c.status == 1);
slot = zeros(state.edges.count, 1);
slot(used) = 1:numel(used);
outliers = accepted(report.outliers(slot(c.edge(accepted))));
state.closures.weight(accepted) = state.edges.weight(c.edge(accepted));
state.closures.status(outliers) = 3;
state.closures.weight(outliers) = 0;
state.seconds.optimising = state.seconds.optimising + toc(timer);
if ~isempty(outliers)
    state = optimise(state);
end
end

% The edges of the graph: all but those of rejected closures.
function used = used_edges(state)
c = state.closures;
keep = true(state.edges.count, 1);
keep(c.edge(c.edge > 0 & c.status ~= 1)) = false;
used = find(keep);
end

% The output INFO of SCANSLAM.
function info = slam_info(state, start)
k = numel(state.points);
used = used_edges(state);
rows = state.edges.rows(used, :);
kind = state.edges.kind(used);
c = state.closures;
kinds = {'map', 'scan', 'retry', 'predicted', 'closure'};
information = cell(size(rows, 1), 1);
for e = 1:size(rows, 1)
    w = rows(e, 6:11);
    information{e} = [w(1), w(2), w(3); w(2), w(4), w(5); w(3), w(5), w(6)];
end
info = struct();
info.initial = chain_poses(rows, kind, start, k);
info.edges = struct('from', num2cell(rows(:, 1)), 'to', num2cell(rows(:, 2)), ...
                    'measurement', num2cell(rows(:, 3:5)', 1)', 'information', information, ...
                    'kind', reshape(kinds(kind), [], 1), ...
                    'weight', num2cell(state.edges.weight(used)));
statuses = {'unconfirmed', 'outlier'};
status = repmat({'accepted'}, numel(c.from), 1);
status(c.status > 1) = statuses(c.status(c.status > 1) - 1);
info.closures = struct('from', num2cell(c.from'), 'to', num2cell(c.to'), ...
                       'measurement', num2cell(c.measurement, 1)', ...
                       'quality', num2cell(c.quality'), ...
                       'accepted', num2cell(c.status' == 1), 'status', status, ...
                       'weight', num2cell(c.weight'));
info.quality = state.quality;
info.predicted = false(1, k);
info.predicted(rows(kind == 4, 2)) = true;
info.counts = state.counts;
info.counts.closures_found = numel(c.from);
info.counts.closures_accepted = sum(c.status == 1);
info.optimiser = state.optimiser;
info.seconds = state.seconds;
info.messages = state.messages;
end

% The trajectory the front end's edges chain from START: every scan's edge
% of the front end comes from an earlier scan.
function poses = chain_poses(rows, kind, start, k)
poses = zeros(3, k);
if k == 0
    return;
end
poses(:, 1) = start;
for e = find(kind' ~= 5)
    poses(:, rows(e, 2)) = posecompose(poses(:, rows(e, 1)), rows(e, 3:5)');
end
end
