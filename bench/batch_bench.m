## batch_bench (data_folder, addresses_file, table_file)
##
## Parallel batches: scanodometry over the whole aces log (corrected CARMEN
## log in DATA_FOLDER) from its raw odometry, in this session, on 2, 4 and
## all local workers, and on the cluster servers whose addresses
## ADDRESSES_FILE lists (one a line; none when it is ""), one process each;
## written as a Markdown table to TABLE_FILE (and printed).  Each row gives
## the time with scanmatch, the speed-up against the session, and the fixed
## cost of the call: the time of the same call with a matcher that does
## nothing.  Each time is the fastest and the median of five runs after one
## that starts the workers (a call that starts them is timed on its own, as
## "first call"), the runs of all rows interleaved so that a change in the
## machine's load touches every row alike; every run must give the bits of
## the session's own.
function batch_bench (data_folder, addresses_file, table_file)
  pkg load parallel
  scans = carmenread (fullfile (data_folder, "aces-corrected.log.gz"));
  points = arrayfun (@carmenpoints, scans', "UniformOutput", false);
  odometry = [scans.odometry];
  nothing = @(ref, obs, x0) deal ([0; 0; 0], struct ("quality", 1));

  rows_ = {"this session", {}};
  for w = unique ([2, 4, nproc()])
    rows_(end + 1, :) = {sprintf("%d local workers", w), {"Workers", w}};
  endfor
  connections = [];
  if (! isempty (addresses_file))
    connections = loopback_connections (addresses_file);
    network_set (connections, "nlocaljobs", 1);
    rows_(end + 1, :) = {sprintf("%d loopback servers, 1 process each", numel (connections) - 1),
                         {"Connections", connections}};
  endif

  [reference, reference_info] = scanodometry (points, "Odometry", odometry);
  first = NaN (rows (rows_), 1);
  for r = 1:rows (rows_)
    timer = tic ();
    scanodometry (points, "Odometry", odometry, rows_{r, 2}{:});
    first(r) = toc (timer);
  endfor
  runs = 5;
  seconds = NaN (rows (rows_), runs, 2);
  for run = 1:runs
    for r = 1:rows (rows_)
      for m = 1:2
        options = rows_{r, 2};
        if (m == 2)
          options = [options, {"Matcher", nothing}];
        endif
        timer = tic ();
        [trajectory, info] = scanodometry (points, "Odometry", odometry, options{:});
        seconds(r, run, m) = toc (timer);
        if (m == 1 && (! isequal (trajectory, reference)
                       || ! isequaln (info.matched, reference_info.matched)))
          error ("batch_bench: the results of '%s' differ from the session's", rows_{r, 1});
        endif
      endfor
    endfor
  endfor
  if (! isempty (connections))
    sclose (connections);
  endif

  out = fopen (table_file, "w");
  emit = @(varargin) cellfun (@(fid) fprintf (fid, varargin{:}), {stdout, out});
  emit ("## Parallel batches: scanodometry on aces from its raw odometry\n\n");
  emit ("%d scans; %d cores; load average at the end %s.  Times in seconds, fastest / median of %d runs.\n\n",
        numel (points), nproc (), strtok (strtrim (fileread ("/proc/loadavg"))), runs);
  emit ("| where | first call | time | speed-up (fastest, median) | fixed cost (matcher doing nothing) |\n");
  emit ("|---|---|---|---|---|\n");
  best = min (seconds, [], 2);
  middle = median (seconds, 2);
  for r = 1:rows (rows_)
    emit ("| %s | %.3f | %.3f / %.3f | %.2f, %.2f | %.3f / %.3f |\n", rows_{r, 1}, first(r),
          best(r, 1, 1), middle(r, 1, 1), best(1, 1, 1) / best(r, 1, 1),
          middle(1, 1, 1) / middle(r, 1, 1), best(r, 1, 2), middle(r, 1, 2));
  endfor
  emit ("\n");
  fclose (out);
endfunction
