## bench_scanmatch (outdir)
##
## The real-scan comparison of scan matchers: on both corrected logs (aces,
## fhw) of the data folder (real_scan_log's), for gaps of 1 and 5 scans,
## the pairs that scan_pair_protocol picks are matched from the raw odometry
## and from no start (the identity) by scanmatch, and by posefit alone on
## mixtures of 0.5 m cells (scanmixture; 200 iterations, k = 0). Writes
## OUTDIR/scanmatch.json (one record per method, log, gap and start: the
## translation and rotation error of every pair against the corrected poses
## and its time in seconds; method "start" is the start itself, time 0) and,
## for the peer program, the pairs as text:
## OUTDIR/pairs_LOG_GAP.txt, a count, then per pair a line
## "i nref nobs truth(3) start(3)" and one line each of ref's and obs's
## coordinates, x1 y1 x2 y2 .... Also writes OUTDIR/chain.json: every
## consecutive pair of each whole log matched from the raw odometry, as
## scanodometry chains them, without and with the correction for the turn
## during each scan's sweep (SweepTurnRef and SweepTurnObs: the turn rate of
## the raw odometry at each scan times kSweep seconds per 180 degrees),
## one record per log and sweep time with every step's signed heading error
## in degrees and whether the step lies within tolerance. Needs the
## plug-ins, octave/ and tests/octave/ on the path.
function bench_scanmatch (outdir)
  folder = fileparts (real_scan_log ());
  records = {};
  for log = {"aces", "fhw"}
    scans = carmenread (fullfile (folder, [log{1} "-corrected.log.gz"]));
    for gap = [1, 5]
      pairs = scan_pair_protocol (scans, gap);
      write_pairs (fullfile (outdir, sprintf ("pairs_%s_%d.txt", log{1}, gap)), pairs);
      for from_start = [true, false]
        n = numel (pairs);
        ours = struct ("errors", zeros (n, 2), "times", zeros (n, 1));
        seed = ours;
        kept = ours;
        for k = 1:n
          p = pairs(k);
          if (from_start)
            start = p.start;
            [x, info] = scanmatch (p.ref, p.obs, start);
          else
            start = [0; 0; 0];
            [x, info] = scanmatch (p.ref, p.obs);
          endif
          kept.errors(k, :) = pose_error (start, p.truth);
          ours.errors(k, :) = pose_error (x, p.truth);
          ours.times(k) = info.time;
          Sr = scanmixture (p.ref, 0.5);
          So = scanmixture (p.obs, 0.5);
          t0 = tic ();
          x = posefit (Sr, So, start, 200, 0);
          seed.times(k) = toc (t0);
          seed.errors(k, :) = pose_error (x, p.truth);
        endfor
        label = {"none", "odometry"}{from_start + 1};
        records{end + 1} = record ("scanmatch", log{1}, gap, label, ours);
        records{end + 1} = record ("posefit", log{1}, gap, label, seed);
        records{end + 1} = record ("start", log{1}, gap, label, kept);
      endfor
    endfor
  endfor
  ## The chains first: scanmatch.json is the script's verdict on the whole run.
  write_chains (fullfile (outdir, "chain.json"), folder);
  fid = fopen (fullfile (outdir, "scanmatch.json"), "w");
  fputs (fid, jsonencode (records));
  fclose (fid);
endfunction

## The sweep time of the correction, seconds per 180 degrees of bearing. The
## logs do not state it; 20 ms lies between one and two turns of a 75 Hz
## scanner mirror, and is about where the heading sum of aces crosses zero.
function seconds = sweep_time ()
  seconds = 0.02;
endfunction

function write_chains (file, folder)
  chains = {};
  for log = {"aces", "fhw"}
    name = fullfile (folder, [log{1} "-corrected.log.gz"]);
    scans = carmenread (name);
    rate = turn_rates (name, numel (scans));
    points = arrayfun (@carmenpoints, scans, "UniformOutput", false);
    n = numel (scans);
    for sweep = [0, sweep_time()]
      heading = zeros (n - 1, 1);
      ok = false (n - 1, 1);
      for i = 1:n - 1
        truth = relativepose (scans(i).pose, scans(i + 1).pose);
        start = relativepose (scans(i).odometry, scans(i + 1).odometry);
        x = scanmatch (points{i}, points{i + 1}, start, "SweepTurnRef", rate(i) * sweep / pi,
                       "SweepTurnObs", rate(i + 1) * sweep / pi);
        e = pose_error (x, truth);
        d = x(3) - truth(3);
        heading(i) = atan2 (sin (d), cos (d)) * 180 / pi;
        ok(i) = e(1) < 0.1 && e(2) < 2;
      endfor
      chains{end + 1} = struct ("log", log{1}, "sweep", sweep, "heading", heading, "ok", ok);
    endfor
  endfor
  fid = fopen (file, "w");
  fputs (fid, jsonencode (chains));
  fclose (fid);
endfunction

## The robot's turn rate at each scan of a log, rad/s: the heading change
## over the time between the last two raw ODOM lines before the scan and
## after the scan before it (the raw odometry restarts at every scan), 0
## without two such lines. A line repeating the corrected pose of the
## scan before it is a copy of that pose, not raw odometry.
function rate = turn_rates (file, count)
  folder = tempname ();
  mkdir (folder);
  unwind_protect
    names = gunzip (file, folder);
    text = fileread (names{1});
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (folder, "s");
  end_unwind_protect
  rate = zeros (1, count);
  k = 0;
  odometry = zeros (0, 4);
  corrected = [];
  for line = strsplit (text, "\n")
    t = line{1};
    if (strncmp (t, "FLASER ", 7))
      v = sscanf (t(8:end), "%f");
      k = k + 1;
      if (rows (odometry) >= 2)
        d = odometry(end, 3) - odometry(end - 1, 3);
        rate(k) = atan2 (sin (d), cos (d)) / (odometry(end, 4) - odometry(end - 1, 4));
      endif
      corrected = v(v(1) + 2:v(1) + 4)';
      odometry = zeros (0, 4);
    elseif (strncmp (t, "ODOM ", 5))
      v = sscanf (t(6:end), "%f");
      if (! isequal (v(1:3)', corrected))
        odometry(end + 1, :) = [v(1:3)', v(7)];
      endif
    endif
  endfor
  rate(! isfinite (rate)) = 0;
endfunction

function r = record (method, log, gap, start, result)
  r = struct ("method", method, "log", log, "gap", gap, "start", start,
              "errors", result.errors, "times", result.times);
endfunction

function write_pairs (file, pairs)
  fid = fopen (file, "w");
  fprintf (fid, "%d\n", numel (pairs));
  for p = pairs
    fprintf (fid, "%d %d %d %.17g %.17g %.17g %.17g %.17g %.17g\n", p.i, columns (p.ref),
             columns (p.obs), p.truth, p.start);
    fprintf (fid, "%.17g ", p.ref);
    fprintf (fid, "\n");
    fprintf (fid, "%.17g ", p.obs);
    fprintf (fid, "\n");
  endfor
  fclose (fid);
endfunction
