function [x, info, report] = matchbatch(scans, pairs, starts, varargin)
%MATCHBATCH Many independent scan matches, on several cores or machines.
%   [X, INFO, REPORT] = MATCHBATCH(SCANS, PAIRS) matches, for every row p of
%   PAIRS, the scan SCANS{PAIRS(p, 2)} (the observed one) against the scan
%   SCANS{PAIRS(p, 1)} (the reference) with no start: X(:, p) is the pose
%   that maps the observed scan's points into the reference scan's frame,
%   the convention of posefit and scanmatch.
%
%   MATCHBATCH(SCANS, PAIRS, STARTS) starts match p from STARTS(:, p), a
%   3-by-P matrix of poses such as odometry; a column of NaN means no start
%   for that pair, and an empty STARTS none for any.
%
%   MATCHBATCH(..., NAME, VALUE, ...) takes these options (names in any case):
%     'Workers'       local processes to match in: 1 (the default) matches
%                     in this session; more runs Octave's parallel package
%                     (parcellfun) with that many processes, at most one per
%                     core; Inf means one per core.  The processes stay
%                     ready for the next call (the package's pool) until
%                     the session ends.  Where the package is
%                     missing (and in MATLAB) the pairs run in this session,
%                     in a parfor loop that MATLAB's parallel pool may spread.
%     'Connections'   a cluster made by pconnect (parallel package): the
%                     pairs run on its servers through netcellfun; each
%                     server matches in as many processes as it has cores
%                     unless network_set(..., 'nlocaljobs', n) says otherwise.
%     'ChunkSize'     pairs sent to a process at a time (default: enough to
%                     give each local process about 8 chunks, and each
%                     process of a cluster one).
%     'Matcher'       a function handle [x, info] = f(ref, obs, x0) to match
%                     with instead of scanmatch (x0 is [] for no start); it
%                     must be on the path of every process and server.
%     'MatchOptions'  a cell of name/value pairs passed on to scanmatch.
%
%   Each scan is a 2-by-N real matrix of points (as carmenpoints gives);
%   points with a NaN or Inf coordinate are dropped.  Every pair is matched
%   on its own, so X and INFO are the same to the last bit (all but the time
%   taken) whatever the number of workers, processes or servers.
%
%   Outputs:
%     X       3-by-P, the poses found; a column of NaN where the pair could
%             not be matched.
%     INFO    P-by-1 structure array, one element per pair, with the fields
%             score, quality, covariance, converged, reason, evaluations and
%             time of the matcher, and message: '' when the match ran, else
%             the reason it did not, naming the pair ('pair 3: scan 7 has no
%             valid reading', 'pair 5: the worker holding it vanished').
%     REPORT  a structure: mode ('serial', 'local' or 'cluster'), workers
%             (the processes asked for, or the servers), seconds, failed
%             (indices of the pairs with a message) and notes (a cell of
%             texts on what went wrong with the workers, if anything).
%   A pair that cannot be matched never costs the others their results.  A
%   process or server that dies takes no result with it either: the pairs
%   of the failed call are matched again here one at a time, each in a
%   process of its own, so that a pair that kills its process is named.  A
%   cluster call that fails closes the cluster's network: connect again
%   before the next batch.
%
%   Example:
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

[jobs, message] = make_jobs(scans, double(pairs), double(starts), options.ChunkSize, ...
                            options.Workers, options.Connections);
[results, report] = run_jobs(jobs, options);
x = NaN(3, count);
info = repmat(empty_info(), count, 1);
done = false(count, 1);
for j = 1:numel(results)
    for r = 1:numel(results{j})
        one = results{j}(r);
        x(:, one.pair) = one.x;
        info(one.pair) = one.info;
        done(one.pair) = true;
    end
end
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

function options = batch_options(arguments)
options = struct('Workers', 1, 'Connections', [], 'ChunkSize', [], ...
                 'Matcher', [], 'MatchOptions', {{}});
names = fieldnames(options);
if mod(numel(arguments), 2) ~= 0
    error('scanalign:matchbatch:options', ...
          'matchbatch: options must come as name/value pairs');
end
for a = 1:2:numel(arguments)
    name = arguments{a};
    value = arguments{a + 1};
    known = [];
    if ischar(name)
        known = find(strcmpi(name, names));
    end
    if isempty(known)
        error('scanalign:matchbatch:options', 'matchbatch: unknown option ''%s''', ...
              char_or_class(name));
    end
    options.(names{known}) = value;
end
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
end

function text = char_or_class(name)
if ischar(name)
    text = name;
else
    text = ['(a ', class(name), ')'];
end
end

% Cuts the pairs into jobs.  A job holds each of its scans once (the
% consecutive pairs of a log share every scan but the ends), the scan
% numbers within the job of its pairs' reference and observed scans, their
% pair numbers and starts (NaN for none).  A pair that cannot be matched gets
% a message instead.
function [jobs, message] = make_jobs(scans, pairs, starts, chunk, workers, connections)
count = size(pairs, 1);
message = cell(count, 1);
checked = cell(size(scans));
problem = cell(size(scans));
for k = 1:numel(scans)
    [checked{k}, problem{k}] = valid_points(scans{k}, k);
end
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
if isempty(chunk)
    if isempty(connections)
        % About 8 chunks a process balance the load; more cost more
        % messages than they save.
        processes = min(workers, core_count());
        chunk = max(1, ceil(numel(kept) / (8 * processes)));
    else
        % A round trip to a server costs tens of milliseconds, so each of
        % its processes gets one chunk.
        chunk = max(1, ceil(numel(kept) / cluster_processes(connections)));
    end
end
jobs = cell(1, ceil(numel(kept) / chunk));
for j = 1:numel(jobs)
    these = kept((j - 1) * chunk + 1:min(j * chunk, numel(kept)));
    [used, ~, local] = unique([pairs(these, 1); pairs(these, 2)]);
    n = numel(these);
    jobs{j} = struct('scans', {checked(used)}, 'refs', local(1:n)', ...
                     'observed', local(n + 1:end)', 'pairs', these, ...
                     'starts', starts(:, these));
end
end

function [points, problem] = valid_points(points, k)
problem = '';
if ~isnumeric(points) || ~isreal(points) || ndims(points) ~= 2 || ...
        (size(points, 1) ~= 2 && ~isempty(points))
    problem = sprintf('scan %d is not a real 2-by-N matrix of points', k);
    return;
end
points = double(points);
if isempty(points)
    points = zeros(2, 0);
end
points = points(:, all(isfinite(points), 1));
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

function n = core_count()
n = 1;
if exist('nproc', 'builtin') || exist('nproc', 'file')
    n = nproc();
end
end

% Runs the jobs serially, on local processes or on a cluster, and falls
% back to one fresh process per pair when the parallel call fails.
function [results, report] = run_jobs(jobs, options)
report = struct('mode', 'serial', 'workers', options.Workers, 'seconds', 0, ...
                'failed', zeros(0, 1), 'notes', {{}});
% The worker is a plain handle to a function of this file, the matcher
% travelling in each job: an anonymous function would lose this file's
% functions on its way to another process.
for j = 1:numel(jobs)
    jobs{j}.matcher = options.Matcher;
    jobs{j}.options = options.MatchOptions;
end
work = @run_job;
results = cell(size(jobs));
if isempty(jobs)
    return;
end
parallel = ~isempty(options.Connections) || options.Workers > 1;
if parallel && ~parallel_package()
    if ~isempty(options.Connections)
        error('scanalign:matchbatch:cluster', ...
              'matchbatch: option ''Connections'' needs Octave''s parallel package');
    end
    workers = min(options.Workers, numel(jobs));
    parfor (j = 1:numel(jobs), workers)
        results{j} = work(jobs{j});
    end
    return;
end
if ~parallel
    for j = 1:numel(jobs)
        results{j} = work(jobs{j});
    end
    return;
end
try
    if ~isempty(options.Connections)
        report.mode = 'cluster';
        report.workers = numel(options.Connections) - 1;
        results = netcellfun(options.Connections, work, jobs, 'UniformOutput', false);
    else
        report.mode = 'local';
        workers = min(options.Workers, core_count());
        results = parcellfun(workers, work, jobs, 'UniformOutput', false, ...
                             'VerboseLevel', 0);
    end
catch failure
    report.notes{end + 1} = sprintf(['the %s workers failed (%s); every pair was ', ...
                                     'matched again in a fresh process of its own'], ...
                                    report.mode, first_line(failure.message));
    results = isolated_runs(jobs, work);
end
results = reshape(results, size(jobs));
end

% One process per pair, so that a pair whose process dies is known.
function results = isolated_runs(jobs, work)
results = cell(size(jobs));
for j = 1:numel(jobs)
    kept = struct('pair', {}, 'x', {}, 'info', {});
    for i = 1:numel(jobs{j}.pairs)
        alone = jobs{j};
        alone.scans = jobs{j}.scans([jobs{j}.refs(i), jobs{j}.observed(i)]);
        alone.refs = 1;
        alone.observed = 2;
        alone.pairs = jobs{j}.pairs(i);
        alone.starts = jobs{j}.starts(:, i);
        try
            one = parcellfun(1, work, {alone}, 'UniformOutput', false, 'VerboseLevel', 0);
            kept = [kept, one{1}];
        catch failure
            kept = [kept, failed_item(alone.pairs, sprintf( ...
                'pair %d: the worker holding it vanished (%s)', alone.pairs, ...
                first_line(failure.message)))];
        end
    end
    results{j} = kept;
end
end

function available = parallel_package()
available = false;
if ~exist('OCTAVE_VERSION', 'builtin')
    return;
end
if ~exist('parcellfun', 'file')
    try
        pkg('load', 'parallel');
    catch
        return;
    end
end
available = exist('parcellfun', 'file') > 0;
end

% The matches of one job, each caught on its own so that one failure keeps
% the others.
function out = run_job(job)
out = struct('pair', {}, 'x', {}, 'info', {});
for i = 1:numel(job.pairs)
    pair = job.pairs(i);
    x0 = job.starts(:, i);
    if any(isnan(x0))
        x0 = [];
    end
    try
        [x, info] = match_pair(job.scans{job.refs(i)}, job.scans{job.observed(i)}, x0, ...
                               job.matcher, job.options);
        info.message = '';
        if numel(x) ~= 3
            error('scanalign:matchbatch:matcher', 'the matcher returned %d values, not 3', ...
                  numel(x));
        end
        out(end + 1) = struct('pair', pair, 'x', x, 'info', info);
    catch failure
        out(end + 1) = failed_item(pair, sprintf('pair %d: the match failed: %s', ...
                                                 pair, first_line(failure.message)));
    end
end
end

function item = failed_item(pair, message)
info = empty_info();
info.message = message;
info.reason = message;
item = struct('pair', pair, 'x', NaN(3, 1), 'info', info);
end

function info = empty_info()
info = struct('score', NaN, 'quality', NaN, 'covariance', NaN(3), ...
              'converged', false, 'reason', '', 'evaluations', NaN, ...
              'time', NaN, 'message', '');
end

function line = first_line(text)
line = strtok(text, sprintf('\n'));
end
