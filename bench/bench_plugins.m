## bench_plugins (outfile)
##
## Times proxlist and posefit through the plug-ins against what a user would
## write instead in plain Octave, and writes the measurements to OUTFILE as
## JSON (an array of records, one per case) for scripts/bench.sh to tabulate.
## The plug-ins and the Octave tools (floorplan, simulatescan, scanmixture,
## relativepose) must be on the path.
##
## proxlist: the plug-in for Na = Nb = 1e2 .. 1e6 points, k of 1, 5 and 20,
## on uniform points and on noisy samples of the walls of the floor plan
## (turned by 0.02 rad, so that most walls are nearly horizontal, or exactly
## level), gate 0.5; against nanoflann_neighbours, a k-d tree plug-in of the
## benchmark's own that builds the same structure, and a vectorised
## brute-force search (distance matrix, sort, gate) for Na up to 1e3, where
## its Na-by-Nb work stays affordable. proxmatrix against the same k-d tree
## plug-in building the same matrices. Their distances must agree exactly.
## Within each case the plug-in and its peer are timed in turn, ROUNDS
## times, each sample the mean of calls lasting at least 0.03 s; the records
## keep the fastest and the median sample of each.
##
## posefit: the plug-in over scan mixtures of about 100, 200 and 500
## components (simulated scans of the floor plan from two poses), for nits
## of 50, 100 and 200 and k of 0 and 5, from a start 0.14 m and 0.03 rad
## away from the true pose. Its evaluation count comes from a transcription
## of its simplex search that calls mixscore as the cost and must end on the
## same pose bit for bit. The alternative: fminsearch over a vectorised
## all-pairs score, timed per cost evaluation and to reach posefit's pose
## (within 1 mm and 1 mrad).
function bench_plugins (outfile, rounds = 5)
  records = {};
  records = [records, proxlist_cases(rounds)];
  records = [records, posefit_cases()];
  text = jsonencode (records);
  fid = fopen (outfile, "w");
  fputs (fid, text);
  fclose (fid);
endfunction

function records = proxlist_cases (rounds)
  records = {};
  gate = 0.5;
  sizes = [1e2, 1e3, 1e4, 1e5, 1e6];
  ## The brute-force search sorts an Na-by-Nb matrix: at 1e4 points a call
  ## takes some 15 s, so it runs up to 1e3, timed once a round like the others.
  largest_brute = 1e3;
  sample_seconds = 0.03;
  for set = {"uniform", "scan", "level"}
    for n = sizes
      a = point_set (set{1}, n, 1);
      b = point_set (set{1}, n, 2);
      for k = [1, 5, 20]
        record = @(impl, samples, agrees) struct ("group", "octave_proxlist", "set", set{1},
                                                  "n", n, "k", k, "impl", impl,
                                                  "seconds", min (samples),
                                                  "median_seconds", median (samples),
                                                  "agrees", agrees);
        ## Warm-up calls, whose results are compared.
        nn = proxlist (a, b, k, gate);
        theirs = nanoflann_neighbours (a, b, k, gate);
        struct_agrees = isequal ([nn.d], [theirs.d]) && isequal ([nn.ai], [theirs.ai]);
        clear theirs;
        [ai, d] = proxmatrix (a, b, k, gate);
        [theirs_ai, theirs_d] = nanoflann_neighbours (a, b, k, gate, 1);
        matrix_agrees = isequal (d, theirs_d) && isequal (ai, theirs_ai) ...
                        && isequal (d(:)', [nn.d]);
        clear theirs_ai theirs_d nn;
        samples = zeros (4, rounds);
        for round = 1:rounds
          samples(1, round) = time_call (@() proxlist (a, b, k, gate), sample_seconds);
          samples(2, round) = time_call (@() nanoflann_neighbours (a, b, k, gate), sample_seconds);
          samples(3, round) = time_call2 (@() proxmatrix (a, b, k, gate), sample_seconds);
          samples(4, round) = time_call2 (@() nanoflann_neighbours (a, b, k, gate, 1),
                                          sample_seconds);
        endfor
        records{end + 1} = record ("plugin", samples(1, :), true);
        records{end + 1} = record ("nanoflann", samples(2, :), struct_agrees);
        records{end + 1} = record ("matrix", samples(3, :), true);
        records{end + 1} = record ("nanoflann_matrix", samples(4, :), matrix_agrees);
        if (n <= largest_brute)
          nn = proxlist (a, b, k, gate);
          [seconds, theirs] = time_call (@() brute_proxlist (a, b, k, gate));
          records{end + 1} = record ("octave_brute", seconds, isequal ([nn.d], [theirs.d]));
        endif
        printf ("proxlist %s n=%d k=%d done\n", set{1}, n, k);
        fflush (stdout);
      endfor
    endfor
  endfor
endfunction

## Points in the 10 m by 8 m room: uniform, or on the walls of the floor plan
## (drawn by length, 1 cm of noise across the wall), in random order.
function p = point_set (kind, n, seed)
  rand ("state", 1000 * n + seed);
  randn ("state", 1000 * n + seed);
  if (strcmp (kind, "uniform"))
    p = [10 * rand(1, n); 8 * rand(1, n)];
    return;
  endif
  walls = floorplan ();
  ## "scan": turned by 0.02 rad, so most walls are nearly level; "level":
  ## exactly level.
  tilt = 0.02 * strcmp (kind, "scan");
  c = cos (tilt);
  s = sin (tilt);
  walls = [c * walls(1, :) - s * walls(2, :); s * walls(1, :) + c * walls(2, :);
           c * walls(3, :) - s * walls(4, :); s * walls(3, :) + c * walls(4, :)];
  d = walls(3:4, :) - walls(1:2, :);
  len = hypot (d(1, :), d(2, :));
  edges = [0, cumsum(len)] / sum (len);
  edges(end) = 1;
  which = lookup (edges, rand (1, n));
  t = rand (1, n);
  offset = 0.01 * randn (1, n);
  u = d(:, which) ./ len(which);
  p = walls(1:2, which) + t .* d(:, which) + offset .* [-u(2, :); u(1, :)];
endfunction

## What a user would write: the squared distances of every pair, sorted per
## query, the first k kept when strictly inside the gate, packed like
## proxlist's output. Queries go in blocks to bound the matrix.
function nn = brute_proxlist (a, b, k, gate)
  na = columns (a);
  nb = columns (b);
  kk = min (k, na);
  ai = zeros (kk, nb);
  d = abs (gate) * ones (kk, nb);
  block = max (1, floor (1e7 / max (na, 1)));
  for first = 1:block:nb
    cols = first:min (nb, first + block - 1);
    d2 = (a(1, :)' - b(1, cols)) .^ 2 + (a(2, :)' - b(2, cols)) .^ 2;
    [d2, order] = sort (d2, 1);
    d2 = d2(1:kk, :);
    order = order(1:kk, :);
    inside = d2 < gate * gate;
    ai(:, cols) = order .* inside;
    dd = d(:, cols);
    dd(inside) = sqrt (d2(inside));
    d(:, cols) = dd;
  endfor
  nn = struct ("ai", num2cell (ai', 2), "d", num2cell (d', 2));
endfunction

function records = posefit_cases ()
  records = {};
  walls = floorplan ();
  pose1 = [3; 3; 0.2];
  pose2 = [3.3; 3.2; 0.3];
  truth = relativepose (pose1, pose2);
  start = truth + [-0.1; 0.1; -0.03];
  ## Beams and cell size for mixtures of about 100, 200 and 500 components.
  layouts = [600, 0.1; 1500, 0.08; 5000, 0.05];
  for row = 1:rows (layouts)
    nbeams = layouts(row, 1);
    cellsize = layouts(row, 2);
    Sr = scanmixture (simulatescan (walls, pose1, nbeams, 30, 0.01, 0), cellsize);
    So = scanmixture (simulatescan (walls, pose2, nbeams, 30, 0.01, 1), cellsize);
    [mr, cr, wr] = mixture_arrays (Sr);
    [mo, co, wo] = mixture_arrays (So);
    score = @(x) allpairs_score (mr, cr, wr, mo, co, wo, x);
    agrees = abs (score (start) - mixscore (Sr, So, start, 0)) ...
             <= 1e-12 * abs (mixscore (Sr, So, start, 0));

    ## The alternative, per cost evaluation.
    octave_eval = time_call (@() score (start));
    for k = [0, 5]
      for nits = [50, 100, 200]
        [seconds, found] = time_call (@() posefit (Sr, So, start, nits, k));
        [counted, evaluations] = counting_posefit (Sr, So, start, nits, k);
        records{end + 1} = struct ("group", "octave_posefit", "n", numel (Sr),
                                   "n_observed", numel (So), "k", k,
                                   "nits", nits, "seconds", seconds,
                                   "evaluations", evaluations,
                                   "same_pose", isequal (counted, found),
                                   "octave_eval_seconds", octave_eval,
                                   "score_agrees", agrees);
      endfor
      records{end + 1} = reach_case (Sr, So, start, k, score, numel (Sr));
      printf ("posefit n=%d k=%d done\n", numel (Sr), k);
      fflush (stdout);
    endfor
  endfor
endfunction

## Time for posefit (the fewest nits, in steps of 5, whose pose is within
## 1 mm and 1 mrad of the pose that 200 iterations find) and for fminsearch
## over the all-pairs score to come as close to that same pose.
function record = reach_case (Sr, So, start, k, score, n)
  target = posefit (Sr, So, start, 200, k);
  near = @(x) hypot (x(1) - target(1), x(2) - target(2)) <= 1e-3 ...
              && abs (x(3) - target(3)) <= 1e-3;
  for nits = 5:5:200
    if (near (posefit (Sr, So, start, nits, k)))
      break;
    endif
  endfor
  ours = time_call (@() posefit (Sr, So, start, nits, k));
  options = optimset ("MaxFunEvals", 3000, "MaxIter", 3000, "TolX", 1e-9,
                      "TolFun", 1e-12,
                      "OutputFcn", @(x, optim, state) near (x));
  tic;
  [x, ~, ~, output] = fminsearch (@(x) -score (x), start, options);
  theirs = toc;
  record = struct ("group", "octave_reach", "n", n, "k", k, "nits", nits,
                   "seconds", ours, "fminsearch_seconds", theirs,
                   "fminsearch_evaluations", output.funcCount,
                   "reached", near (x),
                   "fminsearch_miss_m", hypot (x(1) - target(1), x(2) - target(2)),
                   "fminsearch_miss_rad", abs (x(3) - target(3)));
endfunction

## posefit's search written out (steps 0.1, 0.1, 0.01; reflection,
## expansion, contraction, shrink; its own ranking), with mixscore as the
## cost, to count the evaluations a call makes.
function [pose, evaluations] = counting_posefit (Sr, So, start, nits, k)
  cost = @(x) -mixscore (Sr, So, x, k);
  n = 3;
  steps = [0.1; 0.1; 0.01];
  vertices = repmat (start(:), 1, n + 1);
  values = zeros (1, n + 1);
  values(1) = cost (vertices(:, 1));
  for i = 1:n
    vertices(i, i + 1) += steps(i);
    values(i + 1) = cost (vertices(:, i + 1));
  endfor
  evaluations = n + 1;
  sums = column_sums (vertices);
  for iteration = 1:nits
    [lowest, highest, next_highest] = rank_vertices (values);
    [reflected, vertices, values, sums] = trial_step (-1, vertices, values, sums, highest, cost);
    evaluations += 1;
    if (reflected <= values(lowest))
      [~, vertices, values, sums] = trial_step (2, vertices, values, sums, highest, cost);
      evaluations += 1;
    elseif (reflected >= values(next_highest))
      saved = values(next_highest);
      [contracted, vertices, values, sums] = trial_step (0.5, vertices, values, sums, highest, cost);
      evaluations += 1;
      if (contracted >= saved)
        for j = [1:lowest - 1, lowest + 1:n + 1]
          vertices(:, j) = (vertices(:, j) + vertices(:, lowest)) * 0.5;
          values(j) = cost (vertices(:, j));
          evaluations += 1;
        endfor
        sums = column_sums (vertices);
      endif
    endif
  endfor
  [lowest, ~, ~] = rank_vertices (values);
  pose = vertices(:, lowest);
endfunction

function sums = column_sums (vertices)
  sums = zeros (rows (vertices), 1);
  for j = 1:columns (vertices)
    sums += vertices(:, j);
  endfor
endfunction

function [lowest, highest, next_highest] = rank_vertices (values)
  if (values(1) < values(2))
    lowest = 1;
    highest = 2;
    next_highest = 1;
  else
    lowest = 2;
    highest = 1;
    next_highest = 2;
  endif
  for i = 3:numel (values)
    if (values(i) < values(lowest))
      lowest = i;
    elseif (values(i) > values(highest))
      next_highest = highest;
      highest = i;
    endif
  endfor
endfunction

function [y, vertices, values, sums] = trial_step (f, vertices, values, sums, highest, cost)
  n = rows (vertices);
  a = (1 - f) / n;
  b = a - f;
  trial = sums * a - vertices(:, highest) * b;
  y = cost (trial);
  if (y < values(highest))
    values(highest) = y;
    sums = (trial - vertices(:, highest)) + sums;
    vertices(:, highest) = trial;
  endif
endfunction

## Means (2-by-n), covariances (4-by-n, host order c00, c10, c01, c11) and
## weights (1-by-n) of a mixture, fields taken by position.
function [m, c, w] = mixture_arrays (S)
  fields = fieldnames (S);
  m = [S.(fields{1})];
  c = reshape ([S.(fields{2})], 4, []);
  w = [S.(fields{3})];
endfunction

## The alignment score as a user writes it in Octave: every pair at once as
## n_observed-by-n_reference arrays.
function w = allpairs_score (mr, cr, wr, mo, co, wo, x)
  c = cos (x(3));
  s = sin (x(3));
  mx = c * mo(1, :) - s * mo(2, :) + x(1);
  my = s * mo(1, :) + c * mo(2, :) + x(2);
  a00 = c * co(1, :) - s * co(2, :);
  a01 = c * co(3, :) - s * co(4, :);
  a10 = s * co(1, :) + c * co(2, :);
  a11 = s * co(3, :) + c * co(4, :);
  p00 = c * a00 - s * a01;
  p01 = s * a00 + c * a01;
  p10 = c * a10 - s * a11;
  p11 = s * a10 + c * a11;
  dx = mx' - mr(1, :);
  dy = my' - mr(2, :);
  s00 = p00' + cr(1, :);
  s01 = p01' + cr(3, :);
  s10 = p10' + cr(2, :);
  s11 = p11' + cr(4, :);
  det = s00 .* s11 - s01 .* s10;
  q = dx .* (s11 .* dx - s10 .* dy) + dy .* (s00 .* dy - s01 .* dx);
  g = exp (-0.5 * q ./ det) ./ (sqrt (det) * 6.28318530717958);
  w = wo * (g * wr');
endfunction

## Mean seconds per call of F (two outputs) over repeated calls lasting at
## least MIN_SECONDS in all.
function seconds = time_call2 (f, min_seconds)
  calls = 0;
  tic;
  do
    [~, ~] = f ();
    calls += 1;
    elapsed = toc;
  until (elapsed >= min_seconds)
  seconds = elapsed / calls;
endfunction

## Mean seconds per call of F over repeated calls lasting at least
## MIN_SECONDS in all (0.2 by default); with a second output, after one
## warm-up call whose result is returned.
function [seconds, result] = time_call (f, min_seconds = 0.2)
  if (nargout > 1)
    result = f ();
  endif
  calls = 0;
  tic;
  do
    f ();
    calls += 1;
    elapsed = toc;
  until (elapsed >= min_seconds)
  seconds = elapsed / calls;
endfunction
