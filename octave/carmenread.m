function scans = carmenread(filename)
% CARMENREAD  Laser scans, corrected poses and raw odometry of a CARMEN log.
%
%  scans = carmenread (filename)
%
%  Reads the laser scans and robot poses of a CARMEN log.  FILENAME is a
%  plain-text log or a gzip-compressed one (recognised by its content, not
%  its name; it is decompressed into a temporary folder that is removed
%  afterwards, so the log's own folder may be read-only).
%
%  Two kinds of line are read, in the order of the file:
%    FLASER n r1 ... rn x y theta odom_x odom_y odom_theta ipc_timestamp
%           ipc_hostname logger_timestamp
%    ODOM x y theta tv rv accel ipc_timestamp ipc_hostname logger_timestamp
%  Every other line (PARAM, comments and any other message) is skipped.  A
%  FLASER line, or an ODOM line that a scan looks back to, with fewer values
%  than it needs is skipped with a warning that names its line number, so a
%  log whose last line was cut off still reads.  Bytes that are not ASCII (a comment in another encoding)
%  are read as blanks.
%
%  Odometry.  In corrected logs both pose triples of a FLASER line hold the
%  corrected pose; the raw odometry is on the ODOM lines.  Each scan takes
%  the pose of the last ODOM line before it in the file whose ipc_timestamp
%  is not 0 (lines with timestamp 0 are copies of the corrected pose).  The
%  order of the lines decides, not the timestamps, which are not reliable
%  in every log.  Only when no scan has such an ODOM line before it (a log
%  without ODOM lines) does every scan take the odom triple of its FLASER
%  line instead; the field odometry_source says which was used.  Otherwise a
%  scan before the first such line has the odometry [NaN; NaN; NaN].
%
%  Input:
%    filename  name of the log file.
%
%  Output:
%    scans     K-by-1 structure array, one element per FLASER line, with
%              the fields:
%                ranges     1-by-n, the range readings r1 ... rn in metres
%                pose       3-by-1, the corrected robot pose [x; y; theta]
%                           in the log's world frame (theta in radians)
%                odometry   3-by-1, the raw odometry [x; y; theta], as
%                           described above
%                timestamp  the ipc_timestamp in seconds
%                maxrange   the largest finite range reading of the whole
%                           log (NaN when there is none), the same in every
%                           element; carmenpoints derives its default
%                           cut-off for non-returns from it
%                odometry_source  'ODOM' when the odometry comes from ODOM
%                           lines, 'FLASER' when the log has none and the
%                           FLASER lines' odom fields are used; the same in
%                           every element
%              A log without FLASER lines gives a 0-by-1 structure array
%              with these fields.
%
%  Errors name the file: it cannot be opened, it starts like a gzip file but
%  cannot be decompressed (damaged or cut short), or it holds binary data and
%  no FLASER line.
%
%  Example:
%    name = [tempname() '.log'];
%    fid = fopen (name, 'w');
%    fprintf (fid, 'PARAM robot_use_laser on nohost 0\n');
%    fprintf (fid, 'ODOM 0.4 0.2 0.1 0 0 0 12.4 host 12.4\n');
%    fprintf (fid, 'FLASER 3 1.5 2 50 0.5 0.25 0.1 0.5 0.25 0.1 12.5 host 12.5\n');
%    fclose (fid);
%    scans = carmenread (name);
%    delete (name);
%    scans(1).ranges, scans(1).pose, scans(1).odometry
%
%  See also: carmenpoints, scanmixture, relativepose.
if nargin ~= 1
  error('scanalign:carmenread:usage', ...
        'Invalid call to carmenread.  Correct usage is: scans = carmenread (filename)');
end
if ~ischar(filename) || size(filename, 1) ~= 1
  error('scanalign:carmenread:filename', 'carmenread: FILENAME must be a string');
end
[text, binary] = read_log_text(filename);

[scan_lines, scan_starts] = regexp(text, '^[ \t]*FLASER[ \t]([^\n]*)', ...
                                    'tokens', 'start', 'lineanchors');
odom_starts = odom_line_starts(text);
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
% Each scan looks back over the ODOM lines since the scan before it, the
% nearest first; without a usable one it keeps that scan's odometry.  Only
% these lines are parsed, a few per scan where the log has thousands.
[~, order] = sort([odom_starts, scan_starts]);
is_odom = [true(size(odom_starts)), false(size(scan_starts))];
odom_count = cumsum(is_odom(order));
odom_before = odom_count(~is_odom(order));   % ODOM lines before each scan
line_ends = [find(text == char(10)), numel(text) + 1];
last_odometry = NaN(3, 1);
have_odometry = false;
before = 0;
for scan = 1:n_scans
  after = odom_before(scan);
  for j = after:-1:before + 1
    stop = line_ends(find(line_ends > odom_starts(j), 1)) - 1;
    values = sscanf(text(odom_starts(j) + 4:stop), '%f');
    if numel(values) < 7
      warn_malformed(filename, text, odom_starts(j), 'ODOM');
    elseif values(7) ~= 0
      last_odometry = values(1:3);
      have_odometry = true;
      break;
    end
  end
  before = after;

  % sscanf reads the numbers up to the host name, which is all we use.
  values = sscanf(scan_lines{scan}{1}, '%f');
  if isempty(values) || values(1) < 0 || values(1) ~= fix(values(1)) ...
     || numel(values) < values(1) + 8
    warn_malformed(filename, text, scan_starts(scan), 'FLASER');
    continue;
  end
  n = values(1);
  ranges{scan} = values(2:n + 1)';
  pose{scan} = values(n + 2:n + 4);
  flaser_odometry{scan} = values(n + 5:n + 7);
  odometry{scan} = last_odometry;
  timestamp{scan} = values(n + 8);
  good(scan) = true;
end

if have_odometry
  source = 'ODOM';
else
  source = 'FLASER';
  odometry = flaser_odometry;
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

% The offsets in TEXT of the ODOM lines, in the order of the file: the
% offset of the keyword, which begins its line or follows blanks only, and
% is followed by a blank.
function starts = odom_line_starts(text)
starts = strfind([text, ' '], 'ODOM');
next = [text, ' '];
next = next(starts + 4);
starts = starts(next == ' ' | next == char(9));
padded = [char(10), text];
previous = padded(starts);
indented = find(previous == ' ' | previous == char(9));
keep = previous == char(10);
for i = indented
  k = starts(i) - 1;
  while k >= 1 && (text(k) == ' ' || text(k) == char(9))
    k = k - 1;
  end
  keep(i) = k < 1 || text(k) == char(10);
end
starts = starts(keep);
end

% Warns that the line starting at offset START of TEXT was skipped.
function warn_malformed(filename, text, start, kind)
warning('scanalign:carmenread:malformedLine', ...
        'carmenread: %s: line %d: malformed %s line skipped', ...
        filename, 1 + sum(text(1:start) == char(10)), kind);
end

% The whole text of the log, decompressed first when it starts with the
% gzip signature.
function [text, binary] = read_log_text(filename)
[fid, msg] = fopen(filename, 'r');
if fid < 0
  error('scanalign:carmenread:open', 'carmenread: cannot open %s: %s', filename, msg);
end
signature = fread(fid, 2, 'uint8=>double')';
fclose(fid);
if ~isequal(signature, [31, 139])
  [text, binary] = read_bytes(filename);
  return;
end

% gunzip writes beside its input, so it works on a copy in a private
% folder; the folder goes whatever happens, also on an interrupt.
folder = tempname();
if ~mkdir(folder)
  error('scanalign:carmenread:tempFolder', ...
        'carmenread: cannot create a temporary folder %s', folder);
end
cleanup = onCleanup(@() remove_folder(folder));
copy = fullfile(folder, 'log.gz');
[ok, msg] = copyfile(filename, copy);
if ~ok
  error('scanalign:carmenread:copy', 'carmenread: cannot copy %s: %s', filename, msg);
end
try
  files = gunzip(copy, folder);
  [text, binary] = read_bytes(files{1});
catch
  error('scanalign:carmenread:gzip', ...
        'carmenread: %s starts like a gzip file but cannot be decompressed (damaged or cut short)', ...
        filename);
end
end

% The bytes of a file as a character row, every byte above 127 made a blank
% so that text in any encoding reads as the ASCII that the log format uses,
% and whether it holds control bytes that no text file has.
function [text, binary] = read_bytes(filename)
[fid, msg] = fopen(filename, 'r');
if fid < 0
  error('scanalign:carmenread:open', 'carmenread: cannot open %s: %s', filename, msg);
end
bytes = fread(fid, Inf, '*uint8')';
fclose(fid);
binary = any(bytes < 32 & bytes ~= 9 & bytes ~= 10 & bytes ~= 12 & bytes ~= 13);
bytes(bytes > 127) = 32;
text = char(bytes);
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
