## scanslam: scan-to-map matching, loop closure and the pose graph on the
## simulated walk (twice round its loop), on damaged walks, and on a real
## log.  Needs the plug-ins (posegraph among them), this folder and octave/
## on the path.

%!shared scans, truth, odometry, lap
%! [scans, truth, odometry] = simulatewalk (1, 2);
%! lap = numel (simulatewalk (1));

%!function [x, info] = lying_matcher (ref, obs, x0, liar, first_lap)
%!  ## scanmatch, except that a match of the scan LIAR against the map of a
%!  ## scan of FIRST_LAP (a closure: such a map starts with that scan's own
%!  ## points, bit for bit) comes back 0.8 m and 6 degrees off with the
%!  ## best quality.
%!  if (isempty (x0))
%!    [x, info] = scanmatch (ref, obs);
%!  else
%!    [x, info] = scanmatch (ref, obs, x0);
%!  endif
%!  if (isequal (obs, liar))
%!    for j = 1:numel (first_lap)
%!      n = columns (first_lap{j});
%!      if (columns (ref) >= n && isequal (ref(:, 1:n), first_lap{j}))
%!        x = x + [0.6; -0.5; 0.1];
%!        info.quality = 1;
%!      endif
%!    endfor
%!  endif
%!endfunction

%!function check_graph (trajectory, info, k)
%!  ## The shapes of the outputs, and the graph being what they say.
%!  assert (size (trajectory), [3, k]);
%!  assert (all (isfinite (trajectory(:))));
%!  assert (size (info.initial), [3, k]);
%!  assert (size (info.quality), [1, k]);
%!  assert (numel (info.closures), info.counts.closures_found);
%!  assert (sum ([info.closures.accepted]), info.counts.closures_accepted);
%!  closure = strcmp ({info.edges.kind}, "closure");
%!  assert (sum (closure), info.counts.closures_accepted);
%!  assert (sum (! closure), k - 1);
%!  weights = [info.edges.weight];
%!  assert (all (weights >= 0 & weights <= 1));
%!  ## Every scan but the first has one edge of the front end, from an
%!  ## earlier scan, and the trajectory before optimisation chains them.
%!  front = info.edges(! closure);
%!  assert (sort ([front.to]), 2:k);
%!  assert (all ([front.from] < [front.to]));
%!  for e = front'
%!    assert (relativepose (info.initial(:, e.from), info.initial(:, e.to)),
%!            e.measurement, 1e-9);
%!  endfor
%!  assert (info.predicted, ismember (1:k, [front(strcmp ({front.kind}, "predicted")).to]));
%!endfunction

%!test
%! ## Twice round the loop: the second lap closes loops with the first,
%! ## the closures are accepted, and the trajectory is better than matching
%! ## each scan against the one before.
%! [trajectory, info] = scanslam (scans, "Odometry", odometry, "Start", truth(:, 1));
%! check_graph (trajectory, info, numel (scans));
%! assert (trajectory(:, 1), truth(:, 1));
%! accepted = info.closures([info.closures.accepted]);
%! assert (any ([accepted.from] <= lap & [accepted.to] > lap));
%! between = relativepose (truth(:, [accepted.from]), truth(:, [accepted.to]));
%! off = relativepose (between, [accepted.measurement]);
%! assert (max (hypot (off(1, :), off(2, :))) < 0.1);
%! e = trajectoryerror (trajectory, truth);
%! chained = trajectoryerror (scanodometry (scans, "Odometry", odometry), truth);
%! assert (e.ate.rmse < chained.ate.rmse);
%! assert (e.ate.rmse <= trajectoryerror (info.initial, truth).ate.rmse);
%! assert (info.counts.predicted, 0);
%! assert (info.messages, cell (1, 0));
%! assert (info.optimiser.runs > 0);

%!test
%! ## A closure whose match lies (with the best quality) is rejected, while
%! ## the true ones stay.  The scan that lies is one whose closure the run
%! ## with honest matches accepted; the same matcher serves both runs, so
%! ## they agree up to it.
%! honest = @(ref, obs, x0) lying_matcher (ref, obs, x0, [], {});
%! [~, info] = scanslam (scans, "Odometry", odometry, "Matcher", honest);
%! accepted = info.closures([info.closures.accepted]);
%! liar = accepted(find ([accepted.to] > lap, 1)).to;
%! lying = @(ref, obs, x0) lying_matcher (ref, obs, x0, scans{liar}, scans(1:lap));
%! [trajectory, info] = scanslam (scans, "Odometry", odometry, "Matcher", lying);
%! check_graph (trajectory, info, numel (scans));
%! lied = info.closures([info.closures.to] == liar & [info.closures.from] <= lap);
%! assert (! isempty (lied));
%! assert (! any ([lied.accepted]));
%! assert (info.counts.closures_accepted > 0);
%! e = trajectoryerror (trajectory, truth);
%! chained = trajectoryerror (scanodometry (scans, "Odometry", odometry), truth);
%! assert (e.ate.rmse < chained.ate.rmse);

%!test
%! ## Without odometry each match starts from the step before, and the
%! ## walk is still tracked and closed.
%! [trajectory, info] = scanslam (scans);
%! check_graph (trajectory, info, numel (scans));
%! assert (trajectory(:, 1), [0; 0; 0]);
%! assert (info.counts.closures_accepted > 0);
%! e = trajectoryerror (trajectory, truth);
%! chained = trajectoryerror (scanodometry (scans, "Odometry", odometry), truth);
%! assert (e.ate.rmse < chained.ate.rmse);

%!test
%! ## Scans with no valid point (empty, or only NaN and Inf) take the
%! ## predicted motion, a message names each, and the others are matched
%! ## as before: the first scan, one inside the walk and the last.
%! k = 30;
%! for blank = {1, 12, k}
%!   damaged = scans(1:k);
%!   damaged{blank{1}} = zeros (2, 0);
%!   if (blank{1} == 12)
%!     damaged{12} = [NaN, Inf, 1; 2, 3, NaN];
%!   endif
%!   [trajectory, info] = scanslam (damaged, "Odometry", odometry(:, 1:k));
%!   check_graph (trajectory, info, k);
%!   if (blank{1} > 1)
%!     assert (find (info.predicted), blank{1});
%!     assert (info.messages, {sprintf("scan %d: it has fewer than 3 valid points; it took the predicted motion from scan %d", blank{1}, blank{1} - 1)});
%!   else
%!     ## The second scan has nothing to be matched against.
%!     assert (find (info.predicted), 2);
%!   endif
%!   e = trajectoryerror (trajectory, truth(:, 1:k));
%!   assert (e.ate.max < 0.1);
%! endfor

%!test
%! ## No scan, and a single scan.
%! [trajectory, info] = scanslam ({});
%! assert (size (trajectory), [3, 0]);
%! assert (numel (info.edges), 0);
%! [trajectory, info] = scanslam (scans(1), "Start", [1; 2; 0.5]);
%! assert (trajectory, [1; 2; 0.5]);
%! assert (numel (info.edges), 0);

%!error <Usage: \[trajectory, info\] = scanslam\(scans, name, value, ...\)> scanslam ()
%!error <scanslam: SCANS must be what carmenread returns> scanslam (ones (2, 3))
%!error <scanslam: POINTS must be a real 2-by-N matrix> scanslam ({ones(3, 2)})
%!error <scanslam: unknown option 'Foo'> scanslam ({}, "Foo", 1)
%!error <scanslam: option 'Odometry' must be a real 3-by-K matrix> scanslam ({[1; 1]}, "Odometry", zeros (3, 2))
%!error <scanslam: 'Start' must be a finite pose> scanslam ({}, "Start", [1; NaN; 0])
%!error <scanslam: option 'ClosureQuality' must be a number from 0 to 1> scanslam ({}, "ClosureQuality", 2)
%!error <scanslam: option 'MapLength' must be a positive number> scanslam ({}, "MapLength", 0)

%!testif ; isfile (real_scan_log ())
%! ## The real log: loops are closed, and the trajectory is closer to the
%! ## corrected poses than matching each scan against the one before, also
%! ## in its relative error over 10 steps.
%! log = carmenread (real_scan_log ());
%! corrected = [log.pose];
%! [trajectory, info] = scanslam (log);
%! check_graph (trajectory, info, numel (log));
%! assert (info.counts.closures_accepted > 0);
%! e = trajectoryerror (trajectory, corrected);
%! chained = trajectoryerror (scanodometry (log), corrected);
%! assert (e.ate.rmse < chained.ate.rmse);
%! assert (e.rpe(2).translation.rmse < chained.rpe(2).translation.rmse);
