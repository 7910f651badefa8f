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
%  FLASER or ODOM line with fewer values than it needs is skipped with a
%  warning that names its line number, so a log whose last line was cut off
%  still reads.  Bytes that are not ASCII (a comment in another encoding)
%  are read as blanks.
%
%  Odometry.  In corrected logs both pose triples of a FLASER line hold the
%  corrected pose; the raw odometry is on the ODOM lines.  Each scan takes
%  the pose of the last ODOM line before it in the file whose ipc_timestamp
%  is not 0 (lines with timestamp 0 are copies of the corrected pose).  The
%  order of the lines decides, not the timestamps, which are not reliable
%  in every log.  Only when the log has no such ODOM line at all does every
%  scan take the odom triple of its FLASER line instead; the field
%  odometry_source says which was used.  In a log with ODOM lines, a scan
%  before the first of them has the odometry [NaN; NaN; NaN].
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
%  Errors name the file: it cannot be opened, or it starts like a gzip file
%  but cannot be decompressed (damaged or cut short).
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
text = read_log_text(filename);

[tokens, starts] = regexp(text, '^[ \t]*(FLASER|ODOM)[ \t]([^\n]*)', ...
                          'tokens', 'start', 'lineanchors');
k = numel(tokens);
is_scan = false(k, 1);
for i = 1:k
  is_scan(i) = tokens{i}{1}(1) == 'F';
end
n_scans = sum(is_scan);
ranges = cell(n_scans, 1);
pose = cell(n_scans, 1);
flaser_odometry = cell(n_scans, 1);
odometry = cell(n_scans, 1);
timestamp = cell(n_scans, 1);
good = false(n_scans, 1);
last_odometry = NaN(3, 1);
have_odometry = false;
scan = 0;
for i = 1:k
  % sscanf reads the numbers up to the host name, which is all we use.
  values = sscanf(tokens{i}{2}, '%f');
  if ~is_scan(i)
    if numel(values) < 7
      warn_malformed(filename, text, starts(i), 'ODOM');
    elseif values(7) ~= 0
      last_odometry = values(1:3);
      have_odometry = true;
    end
    continue;
  end
  scan = scan + 1;
  if isempty(values) || values(1) < 0 || values(1) ~= fix(values(1)) ...
     || numel(values) < values(1) + 8
    warn_malformed(filename, text, starts(i), 'FLASER');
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

% Warns that the line starting at offset START of TEXT was skipped.
function warn_malformed(filename, text, start, kind)
warning('scanalign:carmenread:malformedLine', ...
        'carmenread: %s: line %d: malformed %s line skipped', ...
        filename, 1 + sum(text(1:start) == char(10)), kind);
end

% The whole text of the log, decompressed first when it starts with the
% gzip signature.
function text = read_log_text(filename)
[fid, msg] = fopen(filename, 'r');
if fid < 0
  error('scanalign:carmenread:open', 'carmenread: cannot open %s: %s', filename, msg);
end
signature = fread(fid, 2, 'uint8=>double')';
fclose(fid);
if ~isequal(signature, [31, 139])
  text = read_bytes(filename);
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
  text = read_bytes(files{1});
catch
  error('scanalign:carmenread:gzip', ...
        'carmenread: %s starts like a gzip file but cannot be decompressed (damaged or cut short)', ...
        filename);
end
end

% The bytes of a file as a character row, every byte above 127 made a blank
% so that text in any encoding reads as the ASCII that the log format uses.
function text = read_bytes(filename)
[fid, msg] = fopen(filename, 'r');
if fid < 0
  error('scanalign:carmenread:open', 'carmenread: cannot open %s: %s', filename, msg);
end
bytes = fread(fid, Inf, '*uint8')';
fclose(fid);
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
