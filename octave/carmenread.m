function scans = carmenread(filename, varargin)
% CARMENREAD  Laser scans, corrected poses and raw odometry of a CARMEN log.
%
%   scans = carmenread(filename)
%   scans = carmenread(filename, 'MaxBytes', n)
%
%   Reads the laser scans and robot poses of a CARMEN log.  filename is a
%   plain-text log or a gzip-compressed one (recognised by its content, not
%   its name).  A compressed log is decompressed as it is read (in Octave by
%   the gzip program, which must be on the PATH; in MATLAB by its gunzip),
%   so the log's own folder may be read-only; the name is handed to the
%   decompressor as it is, never through a shell, so it may hold any
%   characters.
%
%   Two kinds of line are read, in the order of the file:
%     FLASER n r1 ... rn x y theta odom_x odom_y odom_theta ipc_timestamp
%            ipc_hostname logger_timestamp
%     ODOM x y theta tv rv accel ipc_timestamp ipc_hostname logger_timestamp
%   Every other line (PARAM, comments and any other message) is skipped.
%   Lines may end in LF, CR LF or CR alone.  A FLASER line whose fields do
%   not match its count n (n + 10 fields after the keyword, or n + 8 numbers
%   without the host name and logger timestamp), or an ODOM line that a scan
%   looks back to with fewer than 7 numbers, is skipped with a warning that
%   names its line, so a log whose last line was cut off still reads.  Bytes
%   that are not ASCII (a comment in another encoding) are read as blanks.
%
%   Odometry.  In corrected logs both pose triples of a FLASER line hold the
%   corrected pose, and the raw odometry is on the ODOM lines.  Some logs
%   also write a copy of each scan's corrected pose as an ODOM line right
%   after its FLASER line; the raw stream then restarts from that pose.  A
%   copy is told by its content, whatever its timestamp: it is the first
%   ODOM line after a FLASER line and repeats that line's pose exactly.
%   Each scan takes the last ODOM line before it in the file that is not a
%   copy, looking back no further than the scan before; without one it
%   keeps the odometry of the scan before (a scan before the first such
%   line has [NaN; NaN; NaN]).  The order of the lines decides, not the
%   timestamps, which are not reliable in every log.
%   When no scan has such an ODOM line before it, the FLASER lines' odom
%   triples are the odometry, unless each of them repeats its line's pose
%   (a corrected log without raw odometry): then there is no odometry at
%   all, every scan has [NaN; NaN; NaN], and a warning
%   (scanalign:carmenread:noOdometry) says so.  The field odometry_source
%   says which case holds.
%
%   Inputs
%     filename  name of the log file, a character row.
%
%   Options (names in any case)
%     'MaxBytes'  the most bytes of log text to read, after decompression:
%                 default 2^29 (512 MiB).  Reading takes about 6 bytes of
%                 memory per byte of text; a larger log is refused with a
%                 message naming this limit, so that a small file that
%                 decompresses to gigabytes cannot exhaust the memory.
%                 Inf reads any size.
%
%   Outputs
%     scans     K-by-1 structure array, one element per FLASER line read,
%               with the fields:
%                 ranges     1-by-n, the range readings r1 ... rn in metres
%                 pose       3-by-1, the corrected robot pose [x; y; theta]
%                            in the log's world frame (theta in radians)
%                 odometry   3-by-1, the raw odometry [x; y; theta], as
%                            described above
%                 timestamp  the ipc_timestamp in seconds
%                 maxrange   the largest finite range reading of the whole
%                            log (NaN when there is none), the same in every
%                            element; CARMENPOINTS derives its default
%                            cut-off for non-returns from it
%                 odometry_source  'ODOM' when the odometry comes from ODOM
%                            lines, 'FLASER' when from the FLASER lines' odom
%                            triples, 'none' when the log has no raw
%                            odometry; the same in every element
%               A log without FLASER lines gives a 0-by-1 structure array
%               with these fields.
%
%   Errors (each names the file)
%     "Usage: scans = carmenread(filename, name, value, ...)"
%     "carmenread: cannot open FILE: ..."
%     "carmenread: FILE holds more than N bytes of text (option 'MaxBytes'); ..."
%     "carmenread: FILE starts like a gzip file but cannot be decompressed
%      (damaged or cut short)"; the decompressor may add its own line
%     "carmenread: cannot run gzip to decompress FILE (is it on the PATH?)"
%     "carmenread: decompressing FILE was interrupted"  (a Ctrl-C that
%      stopped the decompressor; one that reaches the session first is
%      reported by the host as an interrupt)
%     "carmenread: FILE is not a CARMEN log: it holds binary data and no
%      FLASER line"
%
%   Example
%     name = [tempname() '.log'];
%     fid = fopen(name, 'w');
%     fprintf(fid, 'PARAM robot_use_laser on nohost 0\n');
%     fprintf(fid, 'ODOM 0.4 0.2 0.1 0 0 0 12.4 host 12.4\n');
%     fprintf(fid, 'FLASER 3 1.5 2 50 0.5 0.25 0.1 0.5 0.25 0.1 12.5 host 12.5\n');
%     fclose(fid);
%     scans = carmenread(name);
%     delete(name);
%     scans(1).ranges, scans(1).pose, scans(1).odometry
%
%   See also CARMENPOINTS, SCANMIXTURE, RELATIVEPOSE.

if nargin < 1
    error('scanalign:carmenread:usage', ...
          'Usage: scans = carmenread(filename, name, value, ...)');
end
if ~ischar(filename) || size(filename, 1) ~= 1
    error('scanalign:carmenread:filename', 'carmenread: FILENAME must be a string');
end
options = parse_options('carmenread', struct('MaxBytes', 2^29), varargin);
limit = options.MaxBytes;
if ~isnumeric(limit) || ~isreal(limit) || ~isscalar(limit) || ~(limit > 0)
    error('scanalign:carmenread:options', ...
          'carmenread: option ''MaxBytes'' must be a positive number (Inf for no limit)');
end
[text, binary] = read_log_text(filename, double(limit));

[scan_lines, scan_starts] = regexp(text, '^[ \t]*FLASER[ \t]([^\n]*)', ...
                                   'tokens', 'start', 'lineanchors');
[odom_starts, odom_ends] = odom_lines(text);
n_scans = numel(scan_lines);
if n_scans == 0 && binary
    error('scanalign:carmenread:binary', ...
          'carmenread: %s is not a CARMEN log: it holds binary data and no FLASER line', ...
          filename);
end
ranges = cell(n_scans, 1);
pose = cell(n_scans, 1);
flaser_odometry = cell(n_scans, 1);
odometry = cell(n_scans, 1);
timestamp = cell(n_scans, 1);
good = false(n_scans, 1);
% Lines skipped, reported together at the end in the order of the file.
skipped_starts = zeros(1, 0);
skipped_notes = cell(1, 0);

% Each scan looks back over the ODOM lines since the scan before it, the
% nearest first, and parses only those it needs: one or two per scan, so
% the time is linear in the lines of the log.
odom_before = count_before(odom_starts, scan_starts);
last_odometry = NaN(3, 1);
have_odometry = false;
previous_pose = [];
before = 0;
for scan = 1:n_scans
    after = odom_before(scan);
    for j = after:-1:before + 1
        values = sscanf(text(odom_starts(j) + 4:odom_ends(j)), '%f');
        if numel(values) < 7
            skipped_starts(end + 1) = odom_starts(j);
            skipped_notes{end + 1} = 'malformed ODOM line skipped';
        elseif j == before + 1 && numel(previous_pose) == 3 && ...
                isequal(values(1:3), previous_pose)
            break;
        else
            last_odometry = values(1:3);
            have_odometry = true;
            break;
        end
    end
    before = after;

    [values, note] = flaser_values(scan_lines{scan}{1});
    if isempty(values)
        skipped_starts(end + 1) = scan_starts(scan);
        skipped_notes{end + 1} = note;
        previous_pose = [];
        continue;
    end
    n = values(1);
    ranges{scan} = values(2:n + 1)';
    pose{scan} = values(n + 2:n + 4);
    flaser_odometry{scan} = values(n + 5:n + 7);
    odometry{scan} = last_odometry;
    timestamp{scan} = values(n + 8);
    good(scan) = true;
    previous_pose = pose{scan};
end
warn_skipped(filename, text, skipped_starts, skipped_notes);

if have_odometry
    source = 'ODOM';
elseif ~isequal(flaser_odometry(good), pose(good))
    source = 'FLASER';
    odometry = flaser_odometry;
else
    source = 'none';
    odometry(:) = {NaN(3, 1)};
    if any(good)
        warning('scanalign:carmenread:noOdometry', ...
                ['carmenread: %s has no raw odometry (its ODOM lines, if any, copy the ', ...
                 'corrected pose, and so do its FLASER odom fields): odometry is NaN'], ...
                filename);
    end
end
ranges = ranges(good);
all_ranges = [ranges{:}];
all_ranges = all_ranges(isfinite(all_ranges));
if isempty(all_ranges)
    maxrange = NaN;
else
    maxrange = max(all_ranges);
end
scans = struct('ranges', ranges, 'pose', pose(good), ...
               'odometry', odometry(good), 'timestamp', timestamp(good), ...
               'maxrange', maxrange, 'odometry_source', source);
end

% The numbers of a FLASER line after its keyword, or [] and the reason when
% its fields do not match its count: n + 10 fields (the host name is the
% first that is not a number), or exactly n + 8 numbers.
function [values, note] = flaser_values(line)
% sscanf reads the numbers up to the host name, which is all we use.
values = sscanf(line, '%f');
note = '';
if isempty(values) || values(1) < 0 || values(1) ~= fix(values(1))
    values = [];
    note = 'malformed FLASER line skipped (no reading count)';
    return;
end
n = values(1);
blank = isspace([' ', line]);
fields = sum(blank(1:end - 1) & ~blank(2:end));
if numel(values) < n + 8 || ~(fields == n + 10 || (fields == n + 8 && numel(values) == n + 8))
    note = sprintf(['malformed FLASER line skipped (%d readings need %d fields, ', ...
                    'it has %d)'], n, n + 10, fields);
    values = [];
end
end

% The offsets in TEXT of the keyword of each ODOM line, which begins its
% line or follows blanks only and is followed by a blank, and of the ends of
% those lines.  (A regexp with line anchors does the same in several times
% the time and memory.)
function [starts, ends] = odom_lines(text)
starts = strfind(text, 'ODOM');
padded = [text, ' '];
next = padded(starts + 4);
starts = starts(next == ' ' | next == char(9));
newlines = find(text == char(10));
line = count_before(newlines, starts) + 1;
line_starts = [1, newlines + 1];
line_ends = [newlines - 1, numel(text)];
keep = line_starts(line) == starts;
for i = find(~keep)
    before = text(line_starts(line(i)):starts(i) - 1);
    keep(i) = all(before == ' ' | before == char(9));
end
starts = starts(keep);
ends = line_ends(line(keep));
end

% For each offset in POSITIONS, how many offsets in MARKS (distinct from
% them) come before it; both in any order.  A sort, not a search per
% position, so that many positions cost n log n.
function counts = count_before(marks, positions)
marks = reshape(marks, 1, []);
positions = reshape(positions, 1, []);
[~, order] = sort([marks, positions]);
is_mark = [true(size(marks)), false(size(positions))];
running = cumsum(is_mark(order));
counts = zeros(size(positions));
counts(order(~is_mark(order)) - numel(marks)) = running(~is_mark(order));
end

% Warns of each line skipped, naming its line number, in the file's order.
function warn_skipped(filename, text, starts, notes)
if isempty(starts)
    return;
end
[starts, order] = sort(starts);
notes = notes(order);
lines = 1 + count_before(find(text == char(10)), starts);
for i = 1:numel(starts)
    warning('scanalign:carmenread:malformedLine', 'carmenread: %s: line %d: %s', ...
            filename, lines(i), notes{i});
end
end

% The whole text of the log, decompressed first when it starts with the
% gzip signature, with every line end made LF; refused beyond LIMIT bytes.
function [text, binary] = read_log_text(filename, limit)
[fid, msg] = fopen(filename, 'r');
if fid < 0
    error('scanalign:carmenread:open', 'carmenread: cannot open %s: %s', filename, msg);
end
signature = fread(fid, 2, 'uint8=>double')';
if ~isequal(signature, [31, 139])
    fseek(fid, 0, 'eof');
    if ftell(fid) > limit
        fclose(fid);
        refuse_size(filename, limit);
    end
    frewind(fid);
    bytes = fread(fid, Inf, '*uint8')';
    fclose(fid);
elseif exist('OCTAVE_VERSION', 'builtin') ~= 0
    fclose(fid);
    bytes = gzip_pipe_bytes(filename, limit);
else
    fclose(fid);
    bytes = gunzip_copy_bytes(filename, limit);
end
binary = any(bytes < 32 & bytes ~= 9 & bytes ~= 10 & bytes ~= 12 & bytes ~= 13);
% Bytes above 127 become blanks, so that text in any encoding reads as the
% ASCII that the log format uses.
bytes(bytes > 127) = 32;
text = char(bytes);
text = strrep(text, char([13, 10]), char(10));
text(text == char(13)) = char(10);
end

function refuse_size(filename, limit)
error('scanalign:carmenread:size', ...
      ['carmenread: %s holds more than %.0f bytes of text (option ''MaxBytes''); ', ...
       'raise it to read the log: carmenread(filename, ''MaxBytes'', Inf)'], filename, limit);
end

% Octave: the decompressed bytes from gzip run as a process of its own,
% given the name as one argument (no shell), read through a pipe and
% stopped as soon as LIMIT is passed.  The process is stopped and reaped
% however this function ends, an interrupt included.
function bytes = gzip_pipe_bytes(filename, limit)
[to_gzip, from_gzip, pid] = popen2('gzip', {'-d', '-c', '--', filename}, true);
if pid < 0
    error('scanalign:carmenread:gzip', ...
          'carmenread: cannot start gzip to decompress %s', filename);
end
fclose(to_gzip);
cleanup = onCleanup(@() stop_process(from_gzip, pid));
chunk_size = 2^22;
chunks = cell(1, 0);
total = 0;
while true
    [chunk, count] = fread(from_gzip, chunk_size, '*uint8');
    total = total + count;
    if total > limit
        refuse_size(filename, limit);
    end
    if count > 0
        chunks{end + 1} = reshape(chunk, 1, []);
    end
    if count < chunk_size
        break;
    end
end
fclose(from_gzip);
[~, status] = waitpid(pid);
if WIFSIGNALED(status) && WTERMSIG(status) == SIG().INT
    error('scanalign:carmenread:interrupted', ...
          'carmenread: decompressing %s was interrupted', filename);
end
if WIFEXITED(status) && WEXITSTATUS(status) == 127
    % The exit status of a program that could not be started.
    error('scanalign:carmenread:gzip', ...
          'carmenread: cannot run gzip to decompress %s (is it on the PATH?)', filename);
end
if ~WIFEXITED(status) || WEXITSTATUS(status) ~= 0
    error('scanalign:carmenread:gzip', ...
          'carmenread: %s starts like a gzip file but cannot be decompressed (damaged or cut short)', ...
          filename);
end
bytes = [zeros(1, 0, 'uint8'), chunks{:}];
end

% Stops and reaps the decompressor unless it was read to its end (its
% output then already closed).
function stop_process(stream, pid)
if any(fopen('all') == stream)
    fclose(stream);
    kill(pid, SIG().TERM);
    waitpid(pid);
end
end

% MATLAB: its gunzip decompresses in the session (no shell) beside its
% input, so it works on a copy in a private folder that goes whatever
% happens.  The gzip trailer's size field (the size modulo 2^32) is
% checked against LIMIT first, the decompressed file after.
function bytes = gunzip_copy_bytes(filename, limit)
folder = tempname();
if ~mkdir(folder)
    error('scanalign:carmenread:tempFolder', ...
          'carmenread: cannot create a temporary folder %s', folder);
end
cleanup = onCleanup(@() remove_folder(folder));
copy = fullfile(folder, 'log.gz');
source = fopen(filename, 'r');
target = fopen(copy, 'w');
if source < 0 || target < 0
    error('scanalign:carmenread:copy', 'carmenread: cannot copy %s', filename);
end
packed = fread(source, Inf, '*uint8');
fclose(source);
fwrite(target, packed);
fclose(target);
if numel(packed) >= 4 && double(typecast(packed(end - 3:end), 'uint32')) > limit
    refuse_size(filename, limit);
end
try
    files = gunzip(copy, folder);
    unpacked = dir(files{1});
catch
    error('scanalign:carmenread:gzip', ...
          'carmenread: %s starts like a gzip file but cannot be decompressed (damaged or cut short)', ...
          filename);
end
if unpacked.bytes > limit
    refuse_size(filename, limit);
end
fid = fopen(files{1}, 'r');
bytes = fread(fid, Inf, '*uint8')';
fclose(fid);
end

% Deletes the files of FOLDER, then FOLDER itself.
function remove_folder(folder)
entries = dir(folder);
for i = 1:numel(entries)
    if ~entries(i).isdir
        delete(fullfile(folder, entries(i).name));
    end
end
rmdir(folder);
end
