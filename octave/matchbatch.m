function [x, info, report] = matchbatch(scans, pairs, starts, varargin)
% MATCHBATCH  Many independent scan matches, on several cores or machines.
%
%   [x, info, report] = matchbatch(scans, pairs)
%   [x, info, report] = matchbatch(scans, pairs, starts)
%   [x, info, report] = matchbatch(scans, pairs, starts, name, value, ...)
%
%   For every row p of PAIRS, matches the scan SCANS{PAIRS(p, 2)} (the
%   observed one) against the scan SCANS{PAIRS(p, 1)} (the reference): x(:, p)
%   is the pose that maps the observed scan's points into the reference
%   scan's frame, the convention of POSEFIT and SCANMATCH.  Every pair is
%   matched on its own, so x and info are the same to the last bit (all but
%   the time taken) whatever the number of workers, processes or servers.
%
%   Inputs
%     scans   cell array of 2-by-N real matrices of points (as CARMENPOINTS
%             gives); points with a NaN or Inf coordinate are dropped.
%     pairs   P-by-2 matrix of scan indices [reference, observed].
%     starts  3-by-P poses to start each match from, such as odometry; a
%             column of NaN means no start for that pair, and an empty
%             starts (the default) none for any.
%
%   Options (names in any case)
%     'Workers'       local processes to match in: 1 (the default) matches
%                     in this session; more runs that many worker processes
%                     (Octave's parallel package), at most one per core; Inf
%                     means one per core.  The workers are started on the
%                     first call that needs them and stay ready for the
%                     next ones until the session ends; each has scans and
%                     path set up once, so a call costs milliseconds on top
%                     of its matches.  A batch of a single pair runs in this
%                     session.  Ctrl-C stops the batch and its workers (the
%                     next call starts new ones).  Where the package is
%                     missing (and in MATLAB) the pairs run in this session,
%                     in a parfor loop that MATLAB's parallel pool may spread.
%     'Connections'   a cluster made by PCONNECT (parallel package): the
%                     pairs run on its servers through NETCELLFUN; each
%                     server matches in as many processes as it has cores
%                     unless network_set(..., 'nlocaljobs', n) says otherwise.
%                     Ctrl-C takes effect only when the servers have
%                     answered (the package's call does not stop sooner),
%                     and closes the network.
%     'ChunkSize'     pairs sent to a process at a time (default: enough to
%                     give each local process about 8 chunks, and each
%                     process of a cluster one).
%     'Matcher'       a function handle [x, info] = f(ref, obs, x0) to match
%                     with instead of SCANMATCH (x0 is [] for no start); it
%                     must be on the path of every process and server.  Its x
%                     must hold 3 real values; the fields of its info that
%                     it sets must be as SCANMATCH gives them (score,
%                     quality, evaluations and time real scalars, covariance
%                     real 3-by-3, converged a logical or real scalar, reason
%                     text); a pair where they are not fails with a message
%                     that names the field.
%     'MatchOptions'  a cell of name/value pairs passed on to SCANMATCH.
%
%   Outputs
%     x       3-by-P double, the poses found; a column of NaN where the pair
%             could not be matched.
%     info    P-by-1 structure array, one element per pair, with the fields
%             score, quality, covariance, converged, reason, evaluations and
%             time of the matcher, and message: '' when the match ran, else
%             the reason it did not, naming the pair ('pair 3: scan 7 has no
%             valid reading', 'pair 5: the worker holding it vanished').
%     report  a structure: mode ('serial', 'local' or 'cluster'), workers
%             (the processes asked for, or the servers), seconds, failed
%             (indices of the pairs with a message) and notes (a cell of
%             texts on what went wrong with the workers, if anything).
%   A pair that cannot be matched never costs the others their results.  A
%   local worker that dies takes no result with it either: the pairs it held
%   and had not returned are matched again by the other workers (and a new
%   one started in its place), those of a lost chunk one at a time, so that
%   a pair that kills its process a second time is named and the others keep
%   their results.  A cluster call that fails closes the cluster's network
%   (connect again before the next batch); its pairs are matched again in
%   local workers in the same way.
%
%   Errors
%     "Usage: [x, info, report] = matchbatch(scans, pairs, starts, name, value, ...)"
%     "matchbatch: SCANS must be a cell array of 2-by-N point matrices"
%     "matchbatch: PAIRS must be a P-by-2 matrix of scan indices [reference, observed]"
%     "matchbatch: STARTS must be empty or a 3-by-P matrix, one pose per pair"
%     "matchbatch: option 'Workers' must be a positive integer or Inf" (and
%     likewise for the other options; identifiers scanalign:matchbatch:WHAT)
%
%   Example
%     walls = floorplan();
%     scans = {simulatescan(walls, [3; 3; 0]), simulatescan(walls, [3.2; 3.1; 0.1])};
%     x = matchbatch(scans, [1, 2], [0.2; 0.1; 0.1])
%
%   See also SCANODOMETRY, SCANMATCH, POSEFIT.

if nargin < 2
    error('scanalign:matchbatch:usage', ...
          'Usage: [x, info, report] = matchbatch(scans, pairs, starts, name, value, ...)');
end
if nargin < 3
    starts = [];
end
started = tic;
options = batch_options(varargin);
if ~iscell(scans)
    error('scanalign:matchbatch:scans', ...
          'matchbatch: SCANS must be a cell array of 2-by-N point matrices');
end
if ~isnumeric(pairs) || ~isreal(pairs) || ndims(pairs) ~= 2 || ...
        (size(pairs, 2) ~= 2 && ~isempty(pairs))
    error('scanalign:matchbatch:pairs', ...
          'matchbatch: PAIRS must be a P-by-2 matrix of scan indices [reference, observed]');
end
count = size(pairs, 1);
if ~isempty(starts) && (~isnumeric(starts) || ~isreal(starts) || ...
                        ~isequal(size(starts), [3, count]))
    error('scanalign:matchbatch:starts', ...
          'matchbatch: STARTS must be empty or a 3-by-%d matrix, one pose per pair', count);
end

[jobs, message] = make_jobs(scans, double(pairs), double(starts), options);
[items, report] = run_jobs(jobs, options);
% The results come back in the order the workers finished; each names its
% pair.
x = NaN(3, count);
x(:, items.pair) = items.x;
info = copies(empty_info(), [count, 1]);
info(items.pair) = struct('score', num2cell(items.score), ...
                          'quality', num2cell(items.quality), ...
                          'covariance', reshape(num2cell(items.covariance, [1, 2]), 1, []), ...
                          'converged', num2cell(items.converged), ...
                          'reason', items.reason, ...
                          'evaluations', num2cell(items.evaluations), ...
                          'time', num2cell(items.time), 'message', items.message);
done = false(count, 1);
done(items.pair) = true;
for p = find(~cellfun('isempty', message))'
    info(p).message = message{p};
    info(p).reason = message{p};
    done(p) = true;
end
for p = find(~done)'
    info(p).message = sprintf('pair %d: no result came back from the workers', p);
    info(p).reason = info(p).message;
end
report.failed = find(~cellfun('isempty', {info.message}))';
report.seconds = toc(started);
end

% The options with their values checked.
function options = batch_options(arguments)
defaults = struct('Workers', 1, 'Connections', [], 'ChunkSize', [], ...
                  'Matcher', [], 'MatchOptions', {{}});
options = parse_options('matchbatch', defaults, arguments);
w = options.Workers;
if ~isnumeric(w) || ~isscalar(w) || ~isreal(w) || isnan(w) || w < 1 || ...
        (isfinite(w) && w ~= fix(w))
    error('scanalign:matchbatch:options', ...
          'matchbatch: option ''Workers'' must be a positive integer or Inf');
end
c = options.ChunkSize;
if ~isempty(c) && (~isnumeric(c) || ~isscalar(c) || ~isreal(c) || ~(c >= 1) || ...
                   ~isfinite(c) || c ~= fix(c))
    error('scanalign:matchbatch:options', ...
          'matchbatch: option ''ChunkSize'' must be a positive integer');
end
if ~isempty(options.Matcher) && ~isa(options.Matcher, 'function_handle')
    error('scanalign:matchbatch:options', ...
          'matchbatch: option ''Matcher'' must be a function handle');
end
if ~iscell(options.MatchOptions)
    error('scanalign:matchbatch:options', ...
          'matchbatch: option ''MatchOptions'' must be a cell of name/value pairs');
end
if ~isempty(options.Connections) && ~isa(options.Connections, 'pconnections')
    error('scanalign:matchbatch:options', ...
          'matchbatch: option ''Connections'' must be a cluster made by pconnect');
end
if ~isempty(options.Connections)
    try
        network_get_info(options.Connections);
    catch
        error('scanalign:matchbatch:cluster', ...
              ['matchbatch: the cluster''s network is closed (a failed or interrupted ', ...
               'batch closes it): connect again with pconnect']);
    end
end
end

% The pairs cut into jobs, and a message for each pair that cannot be
% matched.  A job holds each of its scans once (the consecutive pairs of a
% log share every scan but the ends), the scan numbers within the job of its
% pairs' reference and observed scans, their pair numbers and starts (NaN
% for none), the matcher and its options.
function [jobs, message] = make_jobs(scans, pairs, starts, options)
count = size(pairs, 1);
message = cell(count, 1);
[checked, problem] = valid_scans(scans);
if isempty(starts)
    starts = NaN(3, count);
end
% The checks run on all pairs at once; only the pairs that fail one are
% visited, to word their messages.
outside = ~isfinite(pairs) | pairs ~= fix(pairs) | pairs < 1 | pairs > numel(scans);
unreadable = true(size(pairs));
unreadable(~outside) = ~cellfun('isempty', problem(pairs(~outside)));
unstarted = ~all(isfinite(starts), 1)' & ~all(isnan(starts), 1)';
keep = ~any(outside, 2) & ~any(unreadable, 2) & ~unstarted;
for p = find(~keep)'
    ends = pairs(p, :);
    bad = find(outside(p, :), 1);
    if ~isempty(bad)
        message{p} = sprintf('pair %d: scan index %g is not between 1 and %d', ...
                             p, ends(bad), numel(scans));
    elseif all(unreadable(p, :)) && ends(1) ~= ends(2)
        message{p} = sprintf('pair %d: %s; %s', p, problem{ends(1)}, problem{ends(2)});
    elseif any(unreadable(p, :))
        message{p} = sprintf('pair %d: %s', p, problem{ends(find(unreadable(p, :), 1))});
    else
        message{p} = sprintf('pair %d: its start must be finite, or NaN for none', p);
    end
end
kept = find(keep)';
chunk = options.ChunkSize;
if isempty(chunk)
    if isempty(options.Connections)
        % About 8 chunks a process balance the load; more cost more
        % messages than they save.
        processes = min(options.Workers, core_count());
        chunk = max(1, ceil(numel(kept) / (8 * processes)));
    else
        % A round trip to a server costs tens of milliseconds, so each of
        % its processes gets one chunk.
        chunk = max(1, ceil(numel(kept) / cluster_processes(options.Connections)));
    end
end
jobs = cell(1, ceil(numel(kept) / chunk));
% Each job's scans in ascending order, and its pairs' places among them,
% found by marking them in tables of all scans (unique would cost a tenth of
% a millisecond a job).
held = false(1, numel(scans));
place = zeros(1, numel(scans));
for j = 1:numel(jobs)
    these = kept((j - 1) * chunk + 1:min(j * chunk, numel(kept)));
    ends = [pairs(these, 1); pairs(these, 2)]';
    held(ends) = true;
    used = find(held);
    held(used) = false;
    place(used) = 1:numel(used);
    local = place(ends);
    n = numel(these);
    jobs{j} = struct('scans', {checked(used)}, 'refs', local(1:n), ...
                     'observed', local(n + 1:end), 'pairs', these, ...
                     'starts', starts(:, these), 'matcher', options.Matcher, ...
                     'options', {options.MatchOptions});
end
end

% The scans' finite points, and for each scan '' or the reason it has none
% to match.  Scans that are double 2-by-N matrices with finite points only
% (those of a log) are taken as they are, found for all scans at once;
% only the others are visited, one at a time.
function [checked, problem] = valid_scans(scans)
checked = scans;
problem = copies('', size(scans));
plain = cellfun('isclass', scans, 'double') & ~cellfun('isempty', scans);
plain(plain) = cellfun('isreal', scans(plain)) & cellfun('ndims', scans(plain)) == 2 & ...
               cellfun('size', scans(plain), 1) == 2;
if any(plain)
    % A scan holds a non-finite point when its columns' sum is not finite.
    points = [scans{plain}];
    columns = cellfun('size', scans(plain), 2);
    bad = ~isfinite(sum(points, 1));
    ends = cumsum(columns(:)');
    before = [0, ends(1:end - 1)];
    crossed = cumsum([0, bad]);
    plain(plain) = crossed(ends + 1) == crossed(before + 1);
end
for k = find(~plain(:)')
    [checked{k}, problem{k}] = valid_points(scans{k}, k);
end
end

% One scan's finite points, or the reason it has none to match.
function [points, problem] = valid_points(points, k)
problem = '';
try
    points = checked_points('matchbatch', points);
catch
    problem = sprintf('scan %d is not a real 2-by-N matrix of points', k);
    return;
end
finite = isfinite(points);
if ~all(finite(:))
    points = points(:, all(finite, 1));
end
if isempty(points)
    problem = sprintf('scan %d has no valid reading', k);
end
end

% The processes the cluster's servers match in: each server's nlocaljobs,
% or its cores where that is not set.
function n = cluster_processes(connections)
servers = network_get_info(connections);
servers = servers(~[servers.local_machine]);
n = 0;
for s = 1:numel(servers)
    if servers(s).nlocaljobs > 0
        n = n + servers(s).nlocaljobs;
    else
        n = n + servers(s).nproc;
    end
end
n = max(n, 1);
end

% The cores of this machine (1 where the host cannot tell).
function n = core_count()
n = 1;
if exist('nproc', 'builtin') || exist('nproc', 'file')
    n = nproc();
end
end

% The results of all jobs (see run_job), run in this session, on local
% workers or on a cluster, with the report of how they ran.
function [items, report] = run_jobs(jobs, options)
report = struct('mode', 'serial', 'workers', options.Workers, 'seconds', 0, ...
                'failed', zeros(0, 1), 'notes', {{}});
results = cell(size(jobs));
parallel = ~isempty(options.Connections) || (options.Workers > 1 && total_pairs(jobs) > 1);
if parallel && ~parallel_package()
    if ~isempty(options.Connections)
        error('scanalign:matchbatch:cluster', ...
              'matchbatch: option ''Connections'' needs Octave''s parallel package');
    end
    % A plain handle to a function of this file: MATLAB's workers resolve
    % it from the file itself.
    work = @run_job;
    workers = min(options.Workers, numel(jobs));
    parfor (j = 1:numel(jobs), workers)
        results{j} = work(jobs{j});
    end
    items = joined(results);
    return;
end
if ~parallel
    for j = 1:numel(jobs)
        results{j} = run_job(jobs{j});
    end
    items = joined(results);
    return;
end
workers = min(options.Workers, core_count());
if ~isempty(options.Connections)
    report.mode = 'cluster';
    report.workers = numel(options.Connections) - 1;
    try
        results = netcellfun(options.Connections, @run_job, jobs, 'UniformOutput', false);
        items = joined(results);
        return;
    catch failure
        report.notes{end + 1} = sprintf(['the cluster call failed (%s); its pairs were ', ...
                                         'matched again in local workers'], ...
                                        first_line(failure.message));
        workers = 1;
    end
else
    report.mode = 'local';
end
[results, notes, left] = worker_pool(min(workers, numel(jobs)), @serve, @run_job, ...
                                     @single_pair_jobs, @lost_pair, jobs);
report.notes = [report.notes, notes];
for j = 1:numel(left)
    results{end + 1} = run_job(left{j});
end
items = joined(results);
end

function n = total_pairs(jobs)
n = 0;
for j = 1:numel(jobs)
    n = n + numel(jobs{j}.pairs);
end
end

% True where Octave's parallel package is there (it is loaded if need be).
function available = parallel_package()
available = false;
if ~exist('OCTAVE_VERSION', 'builtin')
    return;
end
if ~exist('fload', 'file')
    try
        pkg('load', 'parallel');
    catch
        return;
    end
end
available = exist('fload', 'file') > 0 && exist('netcellfun', 'file') > 0;
end

% The loop of a worker process: its messages come from the file id IN, its
% replies go to OUT, each one variable of the parallel package's binary
% form, each announced by a byte.  A message with the field path sets the worker's path and folder
% and is answered with 'ready'; one with the field job is run by WORK and
% answered with its items.  What the matches print is kept out of OUT (it is
% the reply channel) and shown on the standard error, which the workers
% share with the session.
function serve(in, out)
if ~exist('OCTAVE_VERSION', 'builtin')
    return;
end
while true
    % Every message is announced by a byte; none means the session has
    % gone (end of file), and so does the worker.
    [~, announced] = fread(in, 1, 'uint8');
    if announced == 0
        return;
    end
    message = fload(in);
    if isfield(message, 'path')
        path(message.path);
        cd(message.folder);
        reply = 'ready';
    else
        text = evalc('items = message.work(message.job);');
        if ~isempty(text)
            fputs(stderr, text);
        end
        reply = items;
    end
    % Replies are announced the same way, so that the session reads the end
    % of a worker that died as such.
    fwrite(out, 1, 'uint8');
    fflush(out);
    fsave(out, reply);
    fflush(out);
end
end

% The jobs of one pair each that JOB is cut into, to be run again after
% the process holding JOB died.
function singles = single_pair_jobs(job)
singles = cell(1, numel(job.pairs));
for i = 1:numel(job.pairs)
    alone = job;
    alone.scans = job.scans([job.refs(i), job.observed(i)]);
    alone.refs = 1;
    alone.observed = 2;
    alone.pairs = job.pairs(i);
    alone.starts = job.starts(:, i);
    singles{i} = alone;
end
end

% The result of the one pair of JOB whose process died while matching it.
function out = lost_pair(job)
out = failed_item(job.pairs, sprintf( ...
    'pair %d: the worker holding it vanished (its process ended while matching it)', ...
    job.pairs));
end

% The results of one job's matches, each caught on its own so that one
% failure keeps the others: a structure of columns, one per pair, with the
% fields pair (1-by-n), x (3-by-n), score, quality, evaluations and time
% (1-by-n double), covariance (3-by-3-by-n), converged (1-by-n logical),
% reason and message (1-by-n cells of texts).  Columns travel between
% processes far faster than a structure array.
function out = run_job(job)
n = numel(job.pairs);
% Plain arrays filled in the loop, put in the structure once at the end.
x = NaN(3, n);
score = NaN(1, n);
quality = NaN(1, n);
covariance = NaN(3, 3, n);
converged = false(1, n);
reason = copies('', [1, n]);
evaluations = NaN(1, n);
time = NaN(1, n);
message = copies('', [1, n]);
% The job's fields read once: reading a structure's field in the loop costs
% more than many of the lines that use it.
scans = job.scans;
refs = job.refs;
observed = job.observed;
starts = job.starts;
started = ~any(isnan(starts), 1);
matcher = job.matcher;
options = job.options;
for i = 1:n
    x0 = [];
    if started(i)
        x0 = starts(:, i);
    end
    try
        [x(:, i), info] = match_pair(scans{refs(i)}, scans{observed(i)}, x0, matcher, options);
        score(i) = info.score;
        quality(i) = info.quality;
        covariance(:, :, i) = info.covariance;
        converged(i) = ~isnan(info.converged) && info.converged ~= 0;
        reason{i} = info.reason;
        evaluations(i) = info.evaluations;
        time(i) = info.time;
    catch failure
        message{i} = sprintf('pair %d: the match failed: %s', job.pairs(i), ...
                             first_line(failure.message));
        reason{i} = message{i};
    end
end
out = struct('pair', job.pairs, 'x', x, 'score', score, 'quality', quality, ...
             'covariance', covariance, 'converged', converged, 'reason', {reason}, ...
             'evaluations', evaluations, 'time', time, 'message', {message});
end

% The results of the cell RESULTS (each as run_job gives) as one.
function items = joined(results)
items = failed_item(zeros(1, 0), '');
% Every result has the fields of failed_item, in its order.
parts = [items, results{:}];
fields = fieldnames(items);
for f = 1:numel(fields)
    name = fields{f};
    if strcmp(name, 'covariance')
        items.covariance = cat(3, parts.covariance);
    else
        items.(name) = [parts.(name)];
    end
end
end

% The result of the pairs PAIRS, none matched, with MESSAGE for each.
function out = failed_item(pairs, message)
n = numel(pairs);
out = struct('pair', pairs, 'x', NaN(3, n), 'score', NaN(1, n), ...
             'quality', NaN(1, n), 'covariance', NaN(3, 3, n), 'converged', false(1, n), ...
             'reason', {copies(message, [1, n])}, 'evaluations', NaN(1, n), ...
             'time', NaN(1, n), 'message', {copies(message, [1, n])});
end

% An array of the size DIMS whose every element is VALUE: a cell of copies
% of a text, or a structure array.  (This runs for every job, where repmat
% would cost a tenth of a millisecond.)
function array = copies(value, dims)
if ischar(value)
    value = {value};
end
array = value(ones(dims));
end

% The information of no match, as each pair's starts.
function info = empty_info()
info = struct('score', NaN, 'quality', NaN, 'covariance', NaN(3), ...
              'converged', false, 'reason', '', 'evaluations', NaN, ...
              'time', NaN, 'message', '');
end

function line = first_line(text)
line = strtok(text, sprintf('\n'));
end
