## scanmatch on real laser scans: the two corrected CARMEN logs (aces and
## fhw) beside real_scan_log's, pairs 1 and 5 scans apart as
## scan_pair_protocol picks them, each matched from the raw odometry and
## from no start. Success is a pose within 0.1 m and 2 degrees of the
## corrected poses. The figures printed (success, median and 90th-percentile
## errors, time) are for information; accuracy and speed are judged by the
## benchmark (make bench), not here. What is checked can fail without
## being a threshold on accuracy:
##   - every call gives outputs of the documented sizes and classes, with a
##     documented reason, a symmetric positive definite covariance and a
##     quality within [0, 1];
##   - a second call on the same pair gives the same pose, bit for bit;
##   - matching does better than not matching: more pairs succeed than with
##     the start itself (the odometry, or the identity without a start);
##   - the quality sides with success: its mean over the successes exceeds
##     its mean over the failures;
##   - a start kept as it is comes back bit for bit with 0 iterations and
##     "converged", and a result of 0 iterations is the start itself.
## Without the logs every block is skipped and counted as skipped.

%!shared available, runs
%! folder = fileparts (real_scan_log ());
%! logs = {"aces", "fhw"};
%! files = cellfun (@(name) fullfile (folder, [name "-corrected.log.gz"]), logs,
%!                  "UniformOutput", false);
%! available = all (cellfun (@isfile, files));
%! runs = struct ("log", {}, "gap", {}, "start", {}, "x", {}, "info", {}, "x0", {},
%!                "error", {}, "baseline", {}, "repeat", {});
%! if (! available)
%!   printf ("test_scanmatch_real: SKIPPED, no logs in %s (set SCANALIGN_DATA)\n", folder);
%! else
%!   labels = {"no start", "odometry"};
%!   for l = 1:numel (logs)
%!     scans = carmenread (files{l});
%!     for gap = [1, 5]
%!       pairs = scan_pair_protocol (scans, gap);
%!       for from_start = [true, false]
%!         run = struct ("log", logs{l}, "gap", gap, "start", from_start,
%!                       "x", {cell(1, numel (pairs))}, "info", {cell(1, numel (pairs))},
%!                       "x0", {cell(1, numel (pairs))},
%!                       "error", zeros (numel (pairs), 2),
%!                       "baseline", zeros (numel (pairs), 2), "repeat", true);
%!         for k = 1:numel (pairs)
%!           p = pairs(k);
%!           if (from_start)
%!             args = {p.ref, p.obs, p.start};
%!             run.x0{k} = p.start;
%!             run.baseline(k, :) = pose_error (p.start, p.truth);
%!           else
%!             args = {p.ref, p.obs};
%!             run.baseline(k, :) = pose_error ([0; 0; 0], p.truth);
%!           endif
%!           [run.x{k}, run.info{k}] = scanmatch (args{:});
%!           run.error(k, :) = pose_error (run.x{k}, p.truth);
%!           if (k <= 10)
%!             run.repeat = run.repeat && isequal (scanmatch (args{:}), run.x{k});
%!           endif
%!         endfor
%!         ok = run.error(:, 1) < 0.1 & run.error(:, 2) < 2;
%!         times = cellfun (@(i) i.time, run.info) * 1000;
%!         printf ("test_scanmatch_real: %-4s gap %d %-12s %3.0f%% within 0.1 m and 2 deg, median %.3f m %.2f deg, 90%% %.3f m %.2f deg, %.2f ms\n",
%!                 logs{l}, gap, labels{from_start + 1},
%!                 100 * mean (ok), median (run.error), prctile (run.error, 90),
%!                 median (times));
%!         runs(end + 1) = run;
%!       endfor
%!     endfor
%!   endfor
%! endif

%!testif ; isfile (real_scan_log ()) && isfile (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"))
%! ## Outputs of the documented form for every pair.
%! assert (numel (runs), 8);
%! reasons = {"converged", "iteration limit", "too few points", "no overlap"};
%! for r = runs
%!   for k = 1:numel (r.x)
%!     x = r.x{k};
%!     info = r.info{k};
%!     assert (isequal (size (x), [3, 1]) && all (isfinite (x)));
%!     assert (any (strcmp (info.reason, reasons)));
%!     assert (info.quality >= 0 && info.quality <= 1 && info.score >= 0 && info.score <= 1);
%!     if (any (strcmp (info.reason, {"converged", "iteration limit"})))
%!       C = info.covariance;
%!       assert (isequal (C, C') && all (eig (C) > 0), "%s gap %d pair %d", r.log, r.gap, k);
%!     endif
%!   endfor
%! endfor

%!testif ; isfile (real_scan_log ()) && isfile (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"))
%! ## The same pair gives the same pose again.
%! assert ([runs.repeat]);

%!testif ; isfile (real_scan_log ()) && isfile (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"))
%! ## Matching beats keeping the start.
%! for r = runs
%!   matched = sum (r.error(:, 1) < 0.1 & r.error(:, 2) < 2);
%!   kept = sum (r.baseline(:, 1) < 0.1 & r.baseline(:, 2) < 2);
%!   assert (matched > kept, "%s gap %d start %d: %d pairs matched, %d kept", r.log, r.gap,
%!           r.start, matched, kept);
%! endfor

%!testif ; isfile (real_scan_log ()) && isfile (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"))
%! ## The quality is higher on the successes than on the failures.
%! q = cellfun (@(i) i.quality, [runs.info]);
%! e = vertcat (runs.error);
%! ok = e(:, 1) < 0.1 & e(:, 2) < 2;
%! assert (any (ok) && any (! ok));
%! assert (mean (q(ok)) > mean (q(! ok)));

%!testif ; isfile (real_scan_log ()) && isfile (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"))
%! ## A start kept as it is: the start's bits, no iterations, converged.
%! kept = 0;
%! matched = 0;
%! for r = runs([runs.start])
%!   for k = 1:numel (r.x)
%!     if (! any (strcmp (r.info{k}.reason, {"converged", "iteration limit"})))
%!       continue;
%!     endif
%!     matched = matched + 1;
%!     as_is = isequal (r.x{k}, r.x0{k});
%!     assert (as_is == (r.info{k}.iterations == 0), "%s gap %d pair %d", r.log, r.gap, k);
%!     if (as_is)
%!       assert (r.info{k}.converged && strcmp (r.info{k}.reason, "converged"));
%!       kept = kept + 1;
%!     endif
%!   endfor
%! endfor
%! printf ("test_scanmatch_real: %d of %d matches from the odometry kept the start as it is\n",
%!         kept, matched);
