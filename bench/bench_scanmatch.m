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
## coordinates, x1 y1 x2 y2 .... Needs the plug-ins, octave/ and
## tests/octave/ on the path.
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
  fid = fopen (fullfile (outdir, "scanmatch.json"), "w");
  fputs (fid, jsonencode (records));
  fclose (fid);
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
