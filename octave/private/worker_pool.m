function [results, notes, left] = worker_pool(count, serve, work, split, lost, jobs)
% WORKER_POOL  Jobs of matchbatch on local worker processes kept between calls.
%
%   [results, notes, left] = worker_pool(count, serve, work, split, lost, jobs)
%   worker_pool('abandon')
%
%   Runs WORK(JOB) for every job of the cell JOBS in COUNT worker processes
%   and returns the cell RESULTS of what WORK returned, in the order the
%   jobs came back.  The workers are Octave processes of the same installation,
%   started on the first call (and whenever one is missing), each in a
%   session and process group of its own so that the terminal's Ctrl-C
%   reaches this session only; they stay for the next calls with their path
%   and folder set, and run SERVE (a handle to a function of a file on the
%   path, see matchbatch) as their loop.
%
%   A worker that dies loses the job it held: a job of several pairs is cut
%   by SPLIT(JOB) into jobs of one pair that are run again; a job of one
%   pair is run once more, and when its process dies again LOST(JOB) gives
%   its item.  A new worker takes the place of one that died.  NOTES (a cell
%   of texts) says what happened.  When workers cannot be started, the jobs
%   not run are returned in LEFT (a cell) for the caller to run itself.
%
%   An interrupt (Ctrl-C) or an error while the jobs run ends and reaps
%   every worker before it goes on (the call's cleanup runs
%   worker_pool('abandon')); the next call starts new ones.
persistent pool running
if ~exist('OCTAVE_VERSION', 'builtin')
    error('scanalign:matchbatch:workers', 'matchbatch: local workers need Octave');
end
if isempty(pool)
    pool = no_workers();
    % Kept in memory while the session lives, so that clearing functions
    % cannot lose the workers' handles.
    mlock();
end
if ischar(count)
    % The cleanup of a call that did not finish: its workers' state is
    % unknown, so they are ended and reaped; the next call starts new ones.
    if ~isempty(running) && running
        for k = 1:numel(pool)
            ended(pool(k));
        end
        pool = no_workers();
        running = false;
    end
    return;
end
notes = {};
left = {};
results = {};
setup = struct('path', path(), 'folder', pwd());
running = true;
guard = onCleanup(@() worker_pool('abandon'));
% A worker has at most one message that it has not answered (pending), so
% that its replies never queue up in its pipe: a reply read ahead into the
% stream's buffer would not wake select.  Workers whose path or folder
% differ from this session's get them again once they have answered.
while numel(pool) < count
    pool(end + 1) = started_worker(serve, setup);
end
% The workers to be told this session's path and folder, found once: only
% that message changes a worker's, and comparing them costs far more than
% the loop below does per turn.
stale = false(1, numel(pool));
for w = 1:numel(pool)
    stale(w) = ~(strcmp(pool(w).setup.path, setup.path) && ...
                 strcmp(pool(w).setup.folder, setup.folder));
end
queue = jobs(:)';
losses = zeros(size(queue));
next = 1;
outstanding = numel(queue);
failures = 0;
while outstanding > 0
    for w = 1:numel(pool)
        if pool(w).pending == 0 && stale(w)
            pool(w) = send(pool(w), setup);
            pool(w).setup = setup;
            stale(w) = false;
        elseif w <= count && pool(w).pending == 0 && next <= numel(queue)
            pool(w) = send(pool(w), struct('job', queue{next}, 'work', work));
            pool(w).job = next;
            next = next + 1;
        end
    end
    % Every worker that owes a reply is read, those beyond COUNT too (left
    % over from an earlier call).  A short timeout keeps the session
    % responsive to Ctrl-C.
    waiting = find([pool.pending] > 0);
    [~, ready] = select([pool(waiting).out], [], [], 0.1);
    for w = waiting(ready)
        [reply, alive] = received(pool(w));
        held = pool(w).job;
        if alive
            pool(w).pending = 0;
            pool(w).job = 0;
            if ~ischar(reply)
                results{end + 1} = reply;
                outstanding = outstanding - 1;
            end
            continue;
        end
        pool(w) = ended(pool(w));
        if held == 0
            failures = failures + 1;
            if failures > count
                notes{end + 1} = ['the worker processes could not be started; ', ...
                                  'the jobs ran in this session'];
                held = [pool.job];
                left = [queue(next:end), queue(held(held > 0))];
                for k = 1:numel(pool)
                    ended(pool(k));
                end
                pool = no_workers();
                running = false;
                return;
            end
        else
            job = queue{held};
            if numel(job.pairs) > 1
                singles = split(job);
                queue = [queue, singles];
                losses = [losses, ones(1, numel(singles))];
                outstanding = outstanding - 1 + numel(singles);
                notes{end + 1} = sprintf(['a worker ended while it held pairs %d to %d; ', ...
                                          'they were matched again one at a time'], ...
                                         job.pairs(1), job.pairs(end));
            elseif losses(held) == 0
                queue{end + 1} = job;
                losses(end + 1) = 1;
                notes{end + 1} = sprintf(['a worker ended while it held pair %d; ', ...
                                          'it was matched again'], job.pairs);
            else
                results{end + 1} = lost(job);
                outstanding = outstanding - 1;
            end
        end
        pool(w) = started_worker(serve, setup);
        stale(w) = false;
    end
end
running = false;
end

function workers = no_workers()
workers = struct('pid', {}, 'in', {}, 'out', {}, 'pending', {}, 'broken', {}, 'job', {}, ...
                 'setup', {});
end

% A new worker process, told its path and folder (an answer it owes until
% it is ready).  It runs the same Octave as this session, through setsid, so
% that it has a process group of its own; the program and its arguments are
% passed without a shell.
function worker = started_worker(serve, setup)
here = fileparts(mfilename('fullpath'));
octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
if ~exist(octave, 'file')
    octave = 'octave-cli';
end
boot = sprintf(['pkg (''load'', ''parallel''); addpath (''%s''); ', ...
                'fread (stdin, 1, ''uint8''); serve = fload (stdin); serve (stdin, stdout);'], ...
               strrep(fileparts(here), '''', ''''''));
[in, out, pid] = popen2('setsid', {octave, '--norc', '--no-history', '--no-window-system', ...
                                   '--quiet', '--eval', boot});
% popen2 makes this session's ends non-blocking; a reply is read whole.
fcntl(in, F_SETFL, 0);
fcntl(out, F_SETFL, 0);
worker = struct('pid', pid, 'in', in, 'out', out, 'pending', 0, 'broken', false, ...
                'job', 0, 'setup', setup);
% The loop's handle is read by the starting program, with no answer.
worker = send(worker, serve);
worker.pending = 0;
worker = send(worker, setup);
end

% WORKER after MESSAGE was written to it; a write that fails (the process
% has gone) shows when its reply is read.
function worker = send(worker, message)
% Octave only, as the whole pool (worker_pool refuses a host without
% OCTAVE_VERSION).
try
    % The byte that announces a message goes out before it: fsave writes
    % past the stream's buffer.
    fwrite(worker.in, 1, 'uint8');
    fflush(worker.in);
    fsave(worker.in, message);
    fflush(worker.in);
catch
    worker.broken = true;
end
worker.pending = 1;
end

% The reply of a worker that select found readable, and whether the worker
% is alive (end of file or a damaged reply: it has died).
function [reply, alive] = received(worker)
reply = [];
alive = false;
if worker.broken
    return;
end
[~, announced] = fread(worker.out, 1, 'uint8');
if announced == 0
    return;
end
try
    reply = fload(worker.out);
    alive = true;
catch
end
end

% Ends a worker's process (it may hold a job whose state is unknown) and
% reaps it.
function worker = ended(worker)
if isempty(worker.pid) || worker.pid <= 0
    return;
end
% The worker leads its own process group: what it started goes too.
kill(-worker.pid, 9);
waitpid(worker.pid);
fclose(worker.in);
fclose(worker.out);
worker.pid = 0;
worker.pending = 0;
end
