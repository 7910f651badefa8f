## scans = carmenread (filename)
##
## Reads the laser scans and robot poses of a CARMEN log.  FILENAME is a
## plain-text log or a gzip-compressed one (recognised by its content, not
## its name; it is decompressed into a temporary folder that is removed
## afterwards, so the log's own folder may be read-only).
##
## Only FLASER lines are read, in the order of the file:
##   FLASER n r1 ... rn x y theta odom_x odom_y odom_theta ipc_timestamp
##          ipc_hostname logger_timestamp
## Every other line (PARAM, ODOM, comments and any other message) is
## skipped.  A FLASER line with fewer values than its count n announces is
## skipped with a warning that names its line number, so a log whose last
## line was cut off still reads.
##
## Input:
##   filename  name of the log file.
##
## Output:
##   scans     K-by-1 structure array, one element per FLASER line, with
##             the fields:
##               ranges     1-by-n, the range readings r1 ... rn in metres
##               pose       3-by-1, the corrected robot pose [x; y; theta]
##                          in the log's world frame (theta in radians)
##               odometry   3-by-1, the raw odometry [x; y; theta]
##               timestamp  the ipc_timestamp in seconds
##               maxrange   the largest range reading of the whole log, the
##                          same in every element; carmenpoints derives
##                          its default cut-off for non-returns from it
##             A log without FLASER lines gives a 0-by-1 structure array
##             with these fields.
##
## Example:
##   name = [tempname() ".log"];
##   fid = fopen (name, "w");
##   fprintf (fid, "PARAM robot_use_laser on nohost 0\n");
##   fprintf (fid, "FLASER 3 1.5 2 50 0.5 0.25 0.1 0.5 0.25 0.1 12.5 host 12.5\n");
##   fclose (fid);
##   scans = carmenread (name);
##   delete (name);
##   scans(1).ranges, scans(1).pose
##
## See also: carmenpoints, scanmixture, relativepose.
function scans = carmenread (filename)
  if (nargin != 1)
    print_usage ();
  endif
  if (! ischar (filename) || ! isrow (filename))
    error ("carmenread: FILENAME must be a string");
  endif
  text = read_log_text (filename);

  [lines, starts] = regexp (text, '^[ \t]*FLASER[ \t][^\n]*', "match",
                            "start", "lineanchors");
  k = numel (lines);
  ranges = cell (k, 1);
  pose = cell (k, 1);
  odometry = cell (k, 1);
  timestamp = cell (k, 1);
  good = false (k, 1);
  for i = 1:k
    ## sscanf reads the numbers up to the host name, which is all we use.
    values = sscanf (lines{i}(strfind (lines{i}, "FLASER") + 6:end), "%f");
    if (isempty (values) || values(1) < 0 || values(1) != fix (values(1))
        || numel (values) < values(1) + 8)
      warning ("carmenread: %s: line %d: malformed FLASER line skipped",
               filename, 1 + sum (text(1:starts(i)) == "\n"));
      continue;
    endif
    n = values(1);
    ranges{i} = values(2:n + 1)';
    pose{i} = values(n + 2:n + 4);
    odometry{i} = values(n + 5:n + 7);
    timestamp{i} = values(n + 8);
    good(i) = true;
  endfor

  ranges = ranges(good);
  all_ranges = [ranges{:}];
  if (isempty (all_ranges))
    maxrange = NaN;
  else
    maxrange = max (all_ranges);
  endif
  scans = struct ("ranges", ranges, "pose", pose(good),
                  "odometry", odometry(good), "timestamp", timestamp(good),
                  "maxrange", maxrange);
endfunction

## The whole text of the log, decompressed first when it starts with the
## gzip signature.
function text = read_log_text (filename)
  [fid, msg] = fopen (filename, "r");
  if (fid < 0)
    error ("carmenread: cannot open %s: %s", filename, msg);
  endif
  signature = fread (fid, 2, "uint8=>double")';
  fclose (fid);
  if (! isequal (signature, [31, 139]))
    text = fileread (filename);
    return;
  endif

  ## gunzip writes beside its input, so it works on a copy in a private
  ## folder; the folder goes whatever happens.
  folder = tempname ();
  if (! mkdir (folder))
    error ("carmenread: cannot create a temporary folder %s", folder);
  endif
  unwind_protect
    copy = fullfile (folder, "log.gz");
    [ok, msg] = copyfile (filename, copy);
    if (! ok)
      error ("carmenread: cannot copy %s: %s", filename, msg);
    endif
    gunzip (copy);
    text = fileread (fullfile (folder, "log"));
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (folder, "s");
  end_unwind_protect
endfunction
