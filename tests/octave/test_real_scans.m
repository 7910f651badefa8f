## Aligns real laser scans: pairs of consecutive scans of the corrected
## CARMEN log of the FHW museum (fhw-corrected.log.gz), whose corrected robot
## poses serve as ground truth.  Needs the plug-ins, this folder and the
## folder octave/ of the project on the path.
##
## The log is looked for in the folder named by the environment variable
## SCANALIGN_DATA, else in shared/data beside the project's clone
## (real_scan_log).  Without it every block is skipped, through a run-time
## condition, and counted as skipped.
##
## Protocol.  Every 5th pair (pairs 1, 6, ..., 486: 98 pairs) is aligned
## with posefit on mixtures of 1 m cells (scanmixture), k = 0, 200
## iterations, starting from the log's relative pose moved by (0.2 m, -0.2 m,
## 3 deg).  Consecutive scans lie further apart than the simplex's first
## steps (0.1 m, 0.01 rad) pull in from the identity pose.  The start is not
## the log's raw odometry (its ODOM lines, as carmenread reads them), whose
## error varies from pair to pair; the fixed error puts every pair's start
## equally far off.
##
## Tolerances: at least 65 percent of the pairs within 0.15 m and 2 deg;
## median errors at most 0.08 m and 0.7 deg; the log's ground truth itself
## (the observed points, carmenpoints' 180 beams pi / 180 apart, moved by
## the log's relative pose) a median of at most 0.1 m from the nearest
## reference point.  They leave a margin below what this protocol measures
## (docs/benchmarks.md, "Figures behind the real-scan tests"), so that
## another compiler or mathematical library changing the path of the simplex
## for a few pairs still passes, while a posefit that does not move, or
## scans read mirrored, fail.  The misses are limits of the score of 1 m
## cells rather than of the search: nearly all end at poses that score higher
## than the truth.

%!shared errors, gaps
%! log_file = real_scan_log ();
%! errors = zeros (0, 2);
%! gaps = zeros (0, 1);
%! if (! isfile (log_file))
%!   printf ("test_real_scans: SKIPPED, no log at %s (set SCANALIGN_DATA to its folder)\n",
%!           log_file);
%! else
%!   scans = carmenread (log_file);
%!   pairs = 1:5:numel (scans) - 1;
%!   offset = [0.2; -0.2; 3 * pi / 180];
%!   errors = zeros (numel (pairs), 2);
%!   gaps = zeros (numel (pairs), 1);
%!   for j = 1:numel (pairs)
%!     reference = carmenpoints (scans(pairs(j)));
%!     observed = carmenpoints (scans(pairs(j) + 1));
%!     truth = relativepose (scans(pairs(j)).pose, scans(pairs(j) + 1).pose);
%!     nearest = proxlist (reference, transformpoints (truth, observed), 1, 1);
%!     gaps(j) = median ([nearest.d]);
%!     x = posefit (scanmixture (reference, 1), scanmixture (observed, 1),
%!                  posecompose (truth, offset), 200, 0);
%!     errors(j, :) = pose_error (x, truth);
%!   endfor
%!   printf ("test_real_scans: %d pairs: %d within 0.15 m and 2 deg, %s\n",
%!           numel (pairs), sum (errors(:, 1) < 0.15 & errors(:, 2) < 2),
%!           sprintf ("median %.3f m %.2f deg", median (errors(:, 1)),
%!                    median (errors(:, 2))));
%! endif

%!testif ; isfile (real_scan_log ())
%! ## The ground truth and the scan reader agree with the data.
%! assert (median (gaps) <= 0.1);

%!testif ; isfile (real_scan_log ())
%! ## Most pairs align to within 0.15 m and 2 deg.
%! assert (rows (errors) >= 90);
%! assert (mean (errors(:, 1) < 0.15 & errors(:, 2) < 2) >= 0.65);

%!testif ; isfile (real_scan_log ())
%! ## The typical pair aligns to a few centimetres and under a degree.
%! assert (median (errors(:, 1)) <= 0.08);
%! assert (median (errors(:, 2)) <= 0.7);
