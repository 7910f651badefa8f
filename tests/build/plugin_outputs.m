## [values, subnormal] = plugin_outputs ()
##
## Calls every plug-in on the path on seeded random cases and returns all
## their outputs, flattened in call order into one column of doubles (sizes
## included), so that two builds can be compared bit for bit, and whether
## subnormal numbers survive in the session after the calls (realmin / 8 is
## not zero).
function [values, subnormal] = plugin_outputs ()
  values = {};
  for seed = 1:60
    [Sr, So, pose] = random_test_case (seed);
    k = mod (seed, 4);
    values{end + 1} = mixscore (Sr, So, pose, k);
    [w, wo] = mixscore_variant (Sr, So, pose, k, 1e-3 * rand (), mod (seed, 2));
    values(end + 1:end + 2) = {w, wo};
    [x, w] = posefit (Sr, So, pose, 25, k);
    values(end + 1:end + 2) = {x, w};
    gate = 1.5 * (2 * mod (seed, 2) - 1);
    values{end + 1} = proxlist (4 * rand (2, randi (40)) - 2, 4 * rand (2, randi (40)) - 2,
                                randi (6), gate);
  endfor
  if (exist ("scanmatch") == 3)
    walls = floorplan ();
    for seed = 1:4
      rand ("state", seed);
      randn ("state", seed);
      reference = simulatescan (walls, [3; 3; 0]);
      truth = [0.3 * rand(2, 1) - 0.15; 0.1 * rand() - 0.05];
      observed = simulatescan (walls, posecompose ([3; 3; 0], truth));
      [x, info] = scanmatch (reference, observed, [0; 0; 0]);
      ## Everything but the time the call took.
      values(end + 1:end + 2) = {x, rmfield(info, "time")};
    endfor
  endif
  if (exist ("posegraph") == 3)
    for seed = 1:4
      rand ("state", seed);
      n = 10 * seed;
      steps = [0.5 + rand(1, n); 0.2 * rand(1, n) - 0.1; 0.6 * rand(1, n) - 0.3];
      rows = [(1:n - 1)', (2:n)', steps(:, 1:n - 1)'; 1, n, steps(:, n)'];
      edges = [rows, repmat([100 0 0 100 0 400], n, 1)];
      start = cumsum ([zeros(3, 1), steps(:, 1:n - 1)], 2) + 0.1 * rand (3, n);
      [poses, info] = posegraph (start, edges);
      values(end + 1:end + 2) = {poses, rmfield(info, "time")};
    endfor
  endif
  values = flatten (values);
  subnormal = realmin / 8 > 0;
endfunction

function v = flatten (x)
  if (iscell (x) || isstruct (x))
    if (isstruct (x))
      parts = struct2cell (x(:));
    else
      parts = x;
    endif
    v = cellfun (@flatten, parts(:), "uniformoutput", false);
    v = [size(x)(:); vertcat(v{:})];
  else
    v = [size(x)(:); double(x(:))];
  endif
endfunction
