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
## 3 deg).  Consecutive scans lie a median 1 m and 10 deg apart, beyond what
## the simplex's first steps (0.1 m, 0.01 rad) pull in from the identity pose
## (17 of the 98 pairs align from there).  The start is not the log's raw
## odometry (its ODOM lines, as carmenread reads them): that lies a median
## 0.07 m and 1.1 deg from the corrected relative pose, but up to 0.5 m and
## 12 deg; the fixed error puts every pair's start equally far off.
##
## Tolerances, against what this protocol measured here (the plug-ins and
## the Octave tools of this project, Octave 7.3, x86-64):
##   - 79.6 percent of the pairs (78 of 98) come within 0.15 m and 2 deg; at
##     least 65 percent must.  The misses are limits of the score of 1 m cells
##     rather than of the search: 18 of the 20 end at a pose that scores
##     higher than the truth, and posefit started at the truth itself ends
##     beyond 0.15 m or 2 deg for 11 of them (sparse views, long walls, where
##     the score peaks up to about one cell away).
##   - median errors 0.042 m and 0.46 deg; at most 0.08 m and 0.7 deg.
##   - the log's ground truth itself: moved by the log's relative pose, the
##     observed points (carmenpoints, the 180 beams pi / 180 apart) lie a
##     median 0.057 m from the nearest reference point; at most 0.1 m
##     (reading the scans mirrored gives 0.44 m).
## The margins allow for another compiler or mathematical library changing
## the path of the simplex for a few pairs.  A posefit that does not move
## (nits 0) leaves no pair within 0.15 m and 2 deg and median errors of
## 0.23 m and 3 deg, failing both alignment checks.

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
