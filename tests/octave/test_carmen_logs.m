## Reads the shipped corrected CARMEN logs (aces and fhw, in the folder of
## real_scan_log) and checks what carmenread and carmenpoints make of them:
## the raw odometry from the ODOM lines, and the bearings of 180-beam scans.
## Needs the plug-ins (proxlist), this folder and octave/ on the path.  Every
## block is skipped, and counted as skipped, when the logs are absent.
## The figures these checks rest on, measured on all consecutive pairs of
## both logs, are in docs/benchmarks.md ("Figures behind the real-scan
## tests"); the FLASER lines' odom fields are the corrected pose itself.

%!shared logs
%! folder = fileparts (real_scan_log ());
%! names = {"aces", "fhw"};
%! logs = struct ("name", names, "file", ...
%!                cellfun (@(n) fullfile (folder, [n "-corrected.log.gz"]), names,
%!                         "UniformOutput", false), "scans", {[], []});
%! for i = 1:numel (logs)
%!   if (isfile (logs(i).file))
%!     logs(i).scans = carmenread (logs(i).file);
%!   else
%!     printf ("test_carmen_logs: SKIPPED, no log at %s (set SCANALIGN_DATA to its folder)\n",
%!             logs(i).file);
%!   endif
%! endfor

%!function d = pair_fit (scans, spacing)
%!  ## For each consecutive pair, the median distance from an observed point
%!  ## moved by the corrected relative pose to the nearest reference point
%!  ## (within 1 m, so points seen by one scan only do not count).
%!  d = zeros (1, numel (scans) - 1);
%!  for i = 1:numel (d)
%!    reference = carmenpoints (scans(i), [], spacing);
%!    observed = carmenpoints (scans(i + 1), [], spacing);
%!    truth = relativepose (scans(i).pose, scans(i + 1).pose);
%!    nearest = [proxlist(reference, transformpoints (truth, observed), 1, 1).d];
%!    d(i) = median (nearest(nearest < 1));
%!  endfor
%!endfunction

%!testif ; isfile (fullfile (fileparts (real_scan_log ()), "aces-corrected.log.gz"))
%! ## The odometry of aces comes from its ODOM lines: scan 1 (line 144) takes
%! ## line 143, not the timestamp-0 copy of line 145; scan 2 (line 153) takes
%! ## line 152.  The FLASER odom fields of line 144 equal its pose.
%! scans = logs(1).scans;
%! assert (numel (scans), 440);
%! assert ({scans([1, end]).odometry_source}, {"ODOM", "ODOM"});
%! assert (scans(1).pose, [0.89706; -0.180771; -0.454003], 1e-12);
%! assert (scans(1).odometry, [0.909588; -0.135916; -0.475854], 1e-12);
%! assert (scans(2).odometry, [0.88487; -0.176229; -1.00111], 1e-12);

%!function odometry = stamped_odometry (file)
%!  ## The odometry of each scan by the rule these two logs allow: the last
%!  ## ODOM line before it whose ipc_timestamp is not 0 (their copies of the
%!  ## corrected pose, and only those, are stamped 0).
%!  fid = fopen (file, "rz");
%!  lines = strsplit (fread (fid, Inf, "*char")', "\n");
%!  fclose (fid);
%!  odometry = zeros (3, 0);
%!  last = NaN (3, 1);
%!  for i = 1:numel (lines)
%!    if (strncmp (lines{i}, "ODOM ", 5))
%!      values = sscanf (lines{i}(6:end), "%f");
%!      if (values(7) != 0)
%!        last = values(1:3);
%!      endif
%!    elseif (strncmp (lines{i}, "FLASER ", 7))
%!      odometry(:, end + 1) = last;
%!    endif
%!  endfor
%!endfunction

%!testif ; isfile (real_scan_log ())
%! ## carmenread tells the copies by their content, not their stamp: on these
%! ## logs, whose stamps tell them apart, it picks the very same lines.
%! for i = 1:numel (logs)
%!   if (isempty (logs(i).scans))
%!     continue;
%!   endif
%!   assert (isequal ([logs(i).scans.odometry], stamped_odometry (logs(i).file)), logs(i).name);
%! endfor

%!testif ; isfile (real_scan_log ())
%! ## In both logs the odometry differs from the corrected pose for nearly
%! ## every scan, by centimetres: raw odometry, not a copy of the pose.
%! for i = 1:numel (logs)
%!   scans = logs(i).scans;
%!   if (isempty (scans))
%!     continue;
%!   endif
%!   pose = [scans.pose];
%!   odometry = [scans.odometry];
%!   assert (all (isfinite (odometry(:))));
%!   offset = hypot (odometry(1, :) - pose(1, :), odometry(2, :) - pose(2, :));
%!   assert (mean (offset > 0) > 0.95, logs(i).name);
%!   assert (median (offset) < 0.2, logs(i).name);
%!   step = relativepose (odometry(:, 1:end - 1), odometry(:, 2:end));
%!   truth = relativepose (pose(:, 1:end - 1), pose(:, 2:end));
%!   miss = hypot (step(1, :) - truth(1, :), step(2, :) - truth(2, :));
%!   assert (median (miss) > 0.01, logs(i).name);
%!   assert (median (miss) < 0.2, logs(i).name);
%! endfor

%!testif ; isfile (real_scan_log ())
%! ## Both logs have 180 beams, which carmenpoints spaces pi / 180 apart,
%! ## from -90 to +89 degrees; the corrected poses fit most consecutive pairs
%! ## better so than with pi / 179 (-90 to +90 degrees).
%! for i = 1:numel (logs)
%!   scans = logs(i).scans;
%!   if (isempty (scans))
%!     continue;
%!   endif
%!   assert (unique (cellfun (@numel, {scans.ranges})), 180);
%!   assert (carmenpoints (scans(1)), carmenpoints (scans(1), [], pi / 180));
%!   chosen = pair_fit (scans, []);
%!   other = pair_fit (scans, pi / 179);
%!   printf ("test_carmen_logs: %s: median fit %.4f m (pi/n), %.4f m (pi/(n-1)), pi/n better in %.0f%% of pairs\n",
%!           logs(i).name, median (chosen), median (other), 100 * mean (chosen < other));
%!   assert (median (chosen) < median (other), logs(i).name);
%!   assert (mean (chosen < other) > 0.6, logs(i).name);
%! endfor
