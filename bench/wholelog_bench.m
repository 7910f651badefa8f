## wholelog_bench (data_folder, addresses_file, table_file)
##
## Whole-log benchmarks of scanodometry and matchbatch on the corrected
## CARMEN logs aces and fhw in DATA_FOLDER, written as Markdown tables to
## TABLE_FILE (and printed):
##   - pairs per second for the consecutive pairs of aces, from the raw
##     odometry, in this session, in 1, 2, 4 and all local processes, and on
##     the cluster servers whose addresses ADDRESSES_FILE lists (one a line;
##     none when it is ""), each server matching in one process and then in
##     as many as it has cores; the speed-up against this session;
##   - the whole-log time of scanodometry in this session and on every core
##     for aces and fhw (the best of three runs, the log already read), and
##     the error figures of the trajectory and of the raw odometry against
##     the corrected poses;
##   - scanslam, scanodometry and the raw odometry on both logs: the error
##     figures against the corrected poses, the sharpness of the map each
##     trajectory draws (and the corrected poses' map), the times in this
##     session and on every core, the matches, the loop closures tried and
##     accepted, and the optimiser's work.  The graph scanslam built on each
##     log is written beside TABLE_FILE (scanslam-LOG-graph.mat: poses0, the
##     trajectory before optimisation, 3-by-N, and edges, the struct array
##     posegraph takes; and as the text scanslam-LOG.graph that the
##     posegraph-against-Ceres program reads).
## Each rate is the best of three runs after one that starts the processes.
function wholelog_bench (data_folder, addresses_file, table_file)
  pkg load parallel
  out = fopen (table_file, "w");
  emit = @(varargin) cellfun (@(fid) fprintf (fid, varargin{:}), {stdout, out});

  [points, odometry, truth] = read_log (fullfile (data_folder, "aces-corrected.log.gz"));
  n = numel (points);
  pairs = [(1:n - 1)', (2:n)'];
  starts = relativepose (odometry(:, 1:end - 1), odometry(:, 2:end));
  settings = {"this session", {}};
  for w = unique ([1, 2, 4, nproc()])
    settings(end + 1, :) = {sprintf("%d local processes", w), {"Workers", w}};
  endfor
  connections = [];
  if (! isempty (addresses_file))
    connections = loopback_connections (addresses_file);
  endif

  emit ("## Whole logs: matchbatch and scanodometry\n\n");
  load = strtrim (fileread ("/proc/loadavg"));
  emit ("scanmatch with its default options; %d cores; load average at the start %s.\n\n",
        nproc (), strtok (load));
  emit ("### Consecutive pairs of aces (%d), from the raw odometry\n\n", n - 1);
  emit ("| where | pairs/s | speed-up |\n|---|---|---|\n");
  [x1, info1] = matchbatch (points, pairs, starts);
  base = NaN;
  for s = 1:rows (settings)
    rate = best_rate (points, pairs, starts, settings{s, 2}, x1, info1);
    if (s == 1)
      base = rate;
    endif
    emit ("| %s | %.0f | %.2f |\n", settings{s, 1}, rate, rate / base);
  endfor
  if (! isempty (connections))
    servers = numel (connections) - 1;
    for jobs = [1, 0]
      network_set (connections, "nlocaljobs", jobs);
      rate = best_rate (points, pairs, starts, {"Connections", connections}, x1, info1);
      if (jobs == 1)
        where = sprintf ("%d loopback servers, 1 process each", servers);
      else
        where = sprintf ("%d loopback servers, a process per core each", servers);
      endif
      emit ("| %s | %.0f | %.2f |\n", where, rate, rate / base);
    endfor
    sclose (connections);
  endif

  emit ("\n### Whole logs: scanodometry in this session and on every core (%d processes)\n\n",
        nproc ());
  emit ("| log | scans | time, session (s) | time, every core (s) | fell back | trajectory | ATE RMSE (m) | ATE median (m) | ATE max (m) | RPE 1 step RMSE (m, deg) | RPE 10 steps RMSE (m, deg) |\n");
  emit ("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for name = {"aces", "fhw"}
    [points, odometry, truth] = read_log (fullfile (data_folder, [name{1} "-corrected.log.gz"]));
    scanodometry (points(1:2), "Odometry", odometry(:, 1:2), "Workers", Inf);
    seconds = [Inf, Inf];
    for run = 1:3
      for w = 1:2
        timer = tic ();
        [trajectory, info] = scanodometry (points, "Odometry", odometry, "Start", truth(:, 1),
                                           "Workers", [1, Inf](w));
        seconds(w) = min (seconds(w), toc (timer));
      endfor
    endfor
    rows_ = {"scan matching", trajectoryerror(trajectory, truth);
             "raw odometry", trajectoryerror(odometry, truth)};
    for r = 1:2
      e = rows_{r, 2};
      if (r == 1)
        lead = sprintf ("| %s | %d | %.2f | %.2f | %d |", name{1}, numel (points), seconds,
                        info.fallbacks);
      else
        lead = "| | | | | |";
      endif
      emit ("%s %s | %.3f | %.3f | %.3f | %.3f, %.2f | %.3f, %.2f |\n", lead, rows_{r, 1},
            e.ate.rmse, e.ate.median, e.ate.max, e.rpe(1).translation.rmse,
            e.rpe(1).rotation.rmse * 180 / pi, e.rpe(2).translation.rmse,
            e.rpe(2).rotation.rmse * 180 / pi);
    endfor
  endfor
  slam_table (data_folder, emit, fileparts (table_file));
  fclose (out);
endfunction

## The table of scanslam against scanodometry and the raw odometry, and the
## graphs scanslam built, written into FOLDER.
function slam_table (data_folder, emit, folder)
  emit ("\n### Whole logs: scanslam, scanodometry and the raw odometry\n\n");
  emit (["Errors against the corrected poses. Sharpness of the map each trajectory ", ...
         "draws (scanmap, 5 cm cells): the cells holding a beam's end (thousands; the ", ...
         "same walls drawn once need fewer) and the share of them that beams hit more ", ...
         "often than they cross (higher is sharper). Times are the best of three ", ...
         "runs, the log already read; every core means 'Workers', Inf.\n\n"]);
  emit (["| log | trajectory | ATE RMSE (m) | ATE max (m) | RPE 1 step RMSE (m, deg) | ", ...
         "RPE 10 steps RMSE (m, deg) | cells hit (k) | occupied (%%) | time, session (s) | ", ...
         "time, every core (s) | matches | closures tried, found, accepted | ", ...
         "optimiser runs, iterations, time (s) |\n"]);
  emit ("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for name = {"aces", "fhw"}
    [points, odometry, truth] = read_log (fullfile (data_folder, [name{1} "-corrected.log.gz"]));
    options = {"Odometry", odometry, "Start", truth(:, 1)};
    scanslam (points(1:30), options{1}, odometry(:, 1:30), "Workers", Inf);
    slam_seconds = [Inf, Inf];
    chain_seconds = [Inf, Inf];
    for run = 1:3
      for w = 1:2
        timer = tic ();
        [trajectory, info] = scanslam (points, options{:}, "Workers", [1, Inf](w));
        slam_seconds(w) = min (slam_seconds(w), toc (timer));
        timer = tic ();
        [chained, chain_info] = scanodometry (points, options{:}, "Workers", [1, Inf](w));
        chain_seconds(w) = min (chain_seconds(w), toc (timer));
      endfor
    endfor
    c = info.counts;
    o = info.optimiser;
    rows_ = {"scanslam", trajectory, sprintf("%.2f | %.2f | %d | %d, %d, %d | %d, %d, %.3f",
                                             slam_seconds, c.matches, c.closures_tried,
                                             c.closures_found, c.closures_accepted, o.runs,
                                             o.iterations, info.seconds.optimising);
             "scanslam before optimising", info.initial, "| | | |";
             "scanodometry", chained, sprintf("%.2f | %.2f | %d | | ", chain_seconds,
                                              numel (points) - 1);
             "raw odometry", odometry, "| | | |";
             "corrected poses", truth, "| | | |"};
    for r = 1:rows (rows_)
      e = trajectoryerror (rows_{r, 2}, truth);
      [hit, occupied] = sharpness (points, rows_{r, 2});
      lead = "|";
      if (r == 1)
        lead = sprintf ("| %s (%d scans)", name{1}, numel (points));
      endif
      emit ("%s | %s | %.3f | %.3f | %.3f, %.2f | %.3f, %.2f | %.1f | %.1f | %s |\n", lead,
            rows_{r, 1}, e.ate.rmse, e.ate.max, e.rpe(1).translation.rmse,
            e.rpe(1).rotation.rmse * 180 / pi, e.rpe(2).translation.rmse,
            e.rpe(2).rotation.rmse * 180 / pi, hit / 1000, 100 * occupied, rows_{r, 3});
    endfor
    write_graph (fullfile (folder, ["scanslam-" name{1}]), info);
  endfor
endfunction

## The cells of the map drawn in POSES that hold a beam's end, and the share
## of them that beams hit more often than they cross.
function [hit, occupied] = sharpness (points, poses)
  map = scanmap (points, poses, 0.05);
  walls = map.hits > 0;
  hit = nnz (walls);
  occupied = mean (map.hits(walls) > map.passes(walls));
endfunction

## The graph of a scanslam run, as a .mat file and as the text the
## posegraph-against-Ceres program reads: lines "node X Y THETA" in node
## order, then "edge FROM TO X Y THETA I11 I12 I13 I22 I23 I33".
function write_graph (stem, info)
  poses0 = info.initial;
  edges = rmfield (info.edges, {"kind", "weight"});
  save ("-mat7-binary", [stem "-graph.mat"], "poses0", "edges");
  w = reshape ([edges.information], 9, []);
  rows_ = [[edges.from]', [edges.to]', reshape([edges.measurement], 3, [])', ...
           w([1, 4, 7, 5, 8, 9], :)'];
  out = fopen ([stem ".graph"], "w");
  fprintf (out, "node %.17g %.17g %.17g\n", poses0);
  fprintf (out, "edge %d %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", rows_');
  fclose (out);
endfunction

function [points, odometry, truth] = read_log (file)
  scans = carmenread (file);
  points = arrayfun (@carmenpoints, scans', "UniformOutput", false);
  odometry = [scans.odometry];
  truth = [scans.pose];
endfunction

## Pairs per second, the best of three runs after a first that starts the
## processes; every run must give the bits of the session's own run.
function rate = best_rate (points, pairs, starts, options, x1, info1)
  best = Inf;
  for run = 1:4
    timer = tic ();
    [x, info] = matchbatch (points, pairs, starts, options{:});
    seconds = toc (timer);
    if (! isequal (x, x1) || ! isequaln (rmfield (info, "time"), rmfield (info1, "time")))
      error ("wholelog_bench: the results differ from the session's");
    endif
    if (run > 1)
      best = min (best, seconds);
    endif
  endfor
  rate = rows (pairs) / best;
endfunction
