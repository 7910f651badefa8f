## scanalign_demo ()
## scanalign_demo (figure_file)
## scanalign_demo (figure_file, log_file)
##
## Shows the toolkit at work: two laser scans become Gaussian mixtures and
## posefit finds the pose that lays one on the other.
##
## Without LOG_FILE, the two scans are simulated in the built-in floor plan
## (floorplan, simulatescan): 180 beams over 180 degrees, 30 m range, 2 cm of
## Gaussian range noise, the second scan taken from a pose moved by a known
## amount.  posefit starts from the identity pose and refines on ever finer
## cells (3, 2, then 1 m), each stage starting where the previous one ended,
## because coarse cells give a wide, smooth score that pulls the pose in
## from far away and fine cells then make it precise.  The demo prints the
## true pose, the pose found, the error and the time taken.
##
## With LOG_FILE, a CARMEN log (plain or gzip-compressed), it aligns every
## pair of consecutive scans and compares the result with the relative pose
## of the log's corrected robot poses.  The odometry of such logs equals the
## corrected poses, so it is no independent starting guess.  Two protocols
## are run and both are printed:
##   offset    start from the true relative pose moved by (0.2 m, -0.2 m,
##             3 deg), a typical odometry error over one step, and fit on
##             1 m cells;
##   identity  start from the identity pose, as in the simulation, with the
##             same 3, 2, 1 m stages.
## Consecutive scans of such logs lie about 1 m and 10 deg apart, mostly
## beyond what a start from the identity pulls in.
##
## FIGURE_FILE (default "build/demo/alignment.png") receives a PNG figure of
## the reference scan with its mixture and the observed scan before and
## after the alignment (for a log, of its first pair).  Printing needs a
## graphics toolkit that can print without a display: gnuplot is used when
## it is there; where none can print, the demo says so and carries on.
##
## Needs the plug-ins and the folder octave/ of the project on the path.
##
## Example:
##   scanalign_demo ("/tmp/alignment.png")
function scanalign_demo (figure_file = fullfile ("build", "demo", "alignment.png"),
                         log_file = "")
  if (nargin > 2)
    print_usage ();
  endif
  if (isempty (log_file))
    simulated_pair (figure_file);
  else
    logged_pairs (log_file, figure_file);
  endif
endfunction

## Cell sides, in metres, of the stages that start from the identity pose.
function sizes = coarse_to_fine ()
  sizes = [3, 2, 1];
endfunction

## The cell sides as text: "3, then 2, then 1".
function text = stages_text ()
  text = strjoin (arrayfun (@num2str, coarse_to_fine (), "UniformOutput", false),
                  ", then ");
endfunction

## Iterations of each posefit call.
function n = iterations ()
  n = 200;
endfunction

function simulated_pair (figure_file)
  walls = floorplan ();
  pose1 = [3; 3.2; 0.3];
  truth = [0.4; -0.25; 8 * pi / 180];
  pose2 = posecompose (pose1, truth);
  noise = 0.02;
  reference = simulatescan (walls, pose1, 180, 30, noise, 1);
  observed = simulatescan (walls, pose2, 180, 30, noise, 2);

  printf ("scanalign demo: two simulated laser scans in the built-in floor plan\n");
  printf ("  laser: 180 beams over 180 degrees, 30 m range, %.0f cm range noise\n",
          100 * noise);
  printf ("  reference scan: %d points, taken at (%.2f m, %.2f m, %.1f deg)\n",
          columns (reference), pose1(1:2), degrees (pose1(3)));
  printf ("  observed scan:  %d points, taken from a pose moved by a known amount\n",
          columns (observed));
  printf ("  posefit from the identity pose, %d iterations on cells of %s m\n\n",
          iterations (), stages_text ());

  [found, seconds, Sr] = align_from (reference, observed, [0; 0; 0],
                                     coarse_to_fine ());
  error_pose = pose_error (found, truth);
  printf ("  %-11s %9s %9s %10s\n", "", "x (m)", "y (m)", "phi (deg)");
  printf ("  %-11s %9.4f %9.4f %10.3f\n", "true pose", truth(1:2), degrees (truth(3)));
  printf ("  %-11s %9.4f %9.4f %10.3f\n", "found pose", found(1:2), degrees (found(3)));
  printf ("  error       %.4f m, %.3f deg\n", error_pose);
  printf ("  time        %.1f ms for the %d posefit calls and their mixtures\n",
          1000 * seconds, numel (coarse_to_fine ()));

  draw_alignment (reference, observed, Sr, found, figure_file,
                  sprintf ("%s, error %.1f cm, %.2f deg",
                           "observed scan moved by the pose found",
                           100 * error_pose(1), error_pose(2)));
endfunction

function logged_pairs (log_file, figure_file)
  scans = carmenread (log_file);
  pairs = numel (scans) - 1;
  if (pairs < 1)
    error ("scanalign_demo: %s holds fewer than two laser scans", log_file);
  endif
  points = arrayfun (@carmenpoints, scans, "UniformOutput", false);
  offset = [0.2; -0.2; 3 * pi / 180];

  printf ("scanalign demo: %d pairs of consecutive scans of %s\n", pairs, log_file);
  printf ("  errors against the relative pose of the log's corrected poses\n");
  printf ("  offset:   posefit from the true pose moved by %s, 1 m cells\n",
          "(0.2 m, -0.2 m, 3 deg)");
  printf ("  identity: posefit from the identity pose, cells of %s m\n", stages_text ());
  printf ("  %d iterations per posefit call\n\n", iterations ());
  printf ("  %5s  %22s  %17s  %17s\n", "pair", "true step", "offset error",
          "identity error");
  printf ("  %5s  %7s %7s %6s  %8s %8s  %8s %8s\n", "", "x (m)", "y (m)",
          "(deg)", "(m)", "(deg)", "(m)", "(deg)");

  shown = 20;
  errors = zeros (pairs, 4);
  seconds = zeros (pairs, 2);
  for i = 1:pairs
    truth = relativepose (scans(i).pose, scans(i + 1).pose);
    [found, seconds(i, 1)] = align_from (points{i}, points{i + 1},
                                         posecompose (truth, offset), 1);
    errors(i, 1:2) = pose_error (found, truth);
    [found, seconds(i, 2), Sr] = align_from (points{i}, points{i + 1},
                                             [0; 0; 0], coarse_to_fine ());
    errors(i, 3:4) = pose_error (found, truth);
    if (i == 1)
      first = {points{1}, points{2}, Sr, found};
    endif
    if (i <= shown)
      printf ("  %5d  %7.3f %7.3f %6.1f  %8.3f %8.2f  %8.3f %8.2f\n", i,
              truth(1:2), degrees (truth(3)), errors(i, :));
    elseif (i == shown + 1)
      printf ("  %5s  (%d more pairs in the summary)\n", "...", pairs - shown);
    endif
  endfor

  printf ("\n  %-9s  %26s  %26s  %13s  %9s\n", "protocol", "translation error (m)",
          "rotation error (deg)", "within 0.15 m", "time per");
  printf ("  %-9s  %8s %8s %8s  %8s %8s %8s  %13s  %9s\n", "", "median", "75%",
          "90%", "median", "75%", "90%", "and 2 deg", "pair (ms)");
  names = {"offset", "identity"};
  for p = 1:2
    translation = errors(:, 2 * p - 1);
    rotation = errors(:, 2 * p);
    within = mean (translation < 0.15 & rotation < 2);
    printf ("  %-9s  %8.3f %8.3f %8.3f  %8.2f %8.2f %8.2f  %12.0f%%  %9.1f\n",
            names{p}, prctile (translation, [50; 75; 90]),
            prctile (rotation, [50; 75; 90]),
            100 * within, 1000 * mean (seconds(:, p)));
  endfor

  [~, name, extension] = fileparts (log_file);
  draw_alignment (first{:}, figure_file,
                  sprintf ("%s pair 1, from the identity: error %.1f cm, %.2f deg",
                           [name, extension], 100 * errors(1, 3), errors(1, 4)));
endfunction

## Runs posefit from START on mixtures of cells of each size in turn, each
## stage starting from the pose the previous one found.  SECONDS covers the
## mixtures and the fits; SR is the reference mixture of the last stage.
function [pose, seconds, Sr] = align_from (reference, observed, start, cell_sizes)
  pose = start;
  timer = tic ();
  for side = cell_sizes
    Sr = scanmixture (reference, side);
    So = scanmixture (observed, side);
    pose = posefit (Sr, So, pose, iterations (), 0);
  endfor
  seconds = toc (timer);
endfunction

## Distance between the positions (m) and the wrapped angle between the
## headings (deg) of two poses.
function e = pose_error (found, truth)
  d = found - truth;
  e = [hypot(d(1), d(2)), abs(degrees (atan2 (sin (d(3)), cos (d(3)))))];
endfunction

function d = degrees (radians)
  d = radians * 180 / pi;
endfunction

## Writes FIGURE_FILE, or says why it could not, and carries on either way:
## the alignment has been printed already.
function draw_alignment (reference, observed, Sr, pose, figure_file, caption)
  try
    draw_panels (reference, observed, Sr, pose, figure_file, caption);
  catch err
    printf ("  figure      not written: %s\n", strtok (err.message, "\n"));
  end_try_catch
endfunction

## Two panels: the reference scan and its mixture with the observed scan as
## measured (the identity pose), then moved by POSE.
function draw_panels (reference, observed, Sr, pose, figure_file, caption)
  [toolkit, reason] = printing_toolkit ();
  if (isempty (toolkit))
    printf ("  figure      not written: %s\n", reason);
    return;
  endif
  folder = fileparts (figure_file);
  if (! isempty (folder) && ! isfolder (folder) && ! mkdir (folder))
    printf ("  figure      not written: cannot create the folder %s\n", folder);
    return;
  endif

  ## Octave warns that the gnuplot toolkit is less capable than its others;
  ## printing a figure is all the demo asks of it.
  warning ("off", "Octave:gnuplot-graphics", "local");
  previous = graphics_toolkit ();
  graphics_toolkit (toolkit);
  handle = figure ("visible", "off", "position", [0, 0, 1200, 600]);
  unwind_protect
    panels = {observed, ["before: reference scan (blue) and its mixture", ...
                         " (grey, 2 sigma), observed scan (red)"];
              transformpoints(pose, observed), ["after: ", caption]};
    ellipses = mixture_ellipses (Sr);
    limits = axis_limits ([reference, panels{1, 1}, panels{2, 1}]);
    for p = 1:2
      axes ("position", [0.05 + 0.5 * (p - 1), 0.1, 0.42, 0.8]);
      plot (ellipses(1, :), ellipses(2, :), "-", "color", [0.55, 0.55, 0.55],
            reference(1, :), reference(2, :), ".", "color", [0, 0.35, 0.8],
            "markersize", 8,
            panels{p, 1}(1, :), panels{p, 1}(2, :), ".", "color", [0.85, 0.1, 0.1],
            "markersize", 8);
      axis equal;
      axis (limits);
      grid on;
      xlabel ("x (m), in the reference scan's frame");
      ylabel ("y (m)");
      title (panels{p, 2});
    endfor
    print (handle, "-dpng", "-r100", figure_file);
    printf ("  figure      %s\n", figure_file);
  unwind_protect_cleanup
    close (handle);
    graphics_toolkit (previous);
  end_unwind_protect
endfunction

## The graphics toolkit to print with, or "" and the reason why there is none.
## Octave without a display can print only through gnuplot.
function [toolkit, reason] = printing_toolkit ()
  toolkit = "";
  reason = "";
  available = available_graphics_toolkits ();
  if (any (strcmp (available, "gnuplot")))
    toolkit = "gnuplot";
  elseif (! isempty (getenv ("DISPLAY")) && ! isempty (available))
    toolkit = available{1};
  else
    reason = "no graphics toolkit can print here (install gnuplot)";
  endif
endfunction

## 2-sigma ellipses of every component, one closed curve each, NaN between.
function curves = mixture_ellipses (S)
  t = [linspace(0, 2 * pi, 33), NaN];
  circle = [cos(t); sin(t)];
  curves = zeros (2, 0);
  for i = 1:numel (S)
    [vectors, values] = eig (S(i).covariance);
    curves = [curves, (S(i).mean + 2 * vectors * sqrt (values) * circle)];
  endfor
endfunction

## Square-ish limits around the points, with a margin.
function limits = axis_limits (points)
  low = min (points, [], 2) - 0.5;
  high = max (points, [], 2) + 0.5;
  limits = [low(1), high(1), low(2), high(2)];
endfunction
