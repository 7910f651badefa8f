## failures = fuzz_plugins (seed, n)
## failures = fuzz_plugins (seed, n, "huge", false)
## failures = fuzz_plugins (seed, n, "plugin", NAME, "call", I)
##
## Calls each plug-in of the project's list (plugins.txt), in its order,
## N times with random arguments, valid and malformed, and returns the number
## of calls that broke a rule. A call passes when
##   - it returns outputs of the documented classes and shapes, or it raises
##     an error whose text is "NAME: " followed by one of the plug-in's
##     documented messages;
##   - a call made only of valid arguments is accepted, and a call with an
##     invalid argument or count is refused;
##   - an accepted call whose input is finite (moderate magnitudes, positive
##     definite covariances, positive weights) gives finite outputs;
##   - for proxlist, every "ai" holds 0..Na, its listed columns are distinct
##     and not NaN, its empty slots trail and hold sqrt(gate * gate) in "d",
##     each listed distance is that of its column and the distances ascend;
##   - proxmatrix's ai and d are kk-by-Nb and column i is proxlist's element
##     i for the same arguments, bit for bit (proxlist's rules are checked on
##     that element);
##   - no call raises the peak memory of the process by more than 1 GiB (no
##     argument is larger than a few megabytes, so a list sized by a huge
##     count rather than by the data shows up here).
## The process surviving is the remaining rule: the caller checks that the
## closing line "fuzz: N calls, M failures" was printed.
##
## Call I of the P-th plug-in of the list draws all its arguments, made by
## the function NAME_case of this file, from the generator seeded with
## [SEED; P; I], so a failing case is reproduced on its own by the call printed
## with it. "huge", false leaves out the structure array of 2^31 elements
## (it takes 2 GB and a few seconds to build, once per run).
function failures = fuzz_plugins (seed, n, varargin)
  options = struct ("huge", true, "plugin", "", "call", 0);
  for i = 1:2:numel (varargin)
    options.(varargin{i}) = varargin{i + 1};
  endfor
  plugins = registered_plugins ();
  generators = cell (size (plugins));
  for p = 1:numel (plugins)
    generators{p} = str2func ([plugins{p} "_case"]);
    if (isempty (functions (generators{p}).file))
      error ("fuzz_plugins: plugins.txt lists %s, and this file has no generator %s_case for it",
             plugins{p}, plugins{p});
    endif
  endfor

  ctx.map = containers.Map ();
  ctx.huge = [];
  if (options.huge)
    ## A structure array with no fields costs a byte per element; 2^31
    ## elements is the smallest count beyond a signed 32-bit index.
    ctx.huge = resize (struct (), [1 2^31]);
  endif

  memory_limit = peak_memory () + 2^30;
  saved_state = rand ("state");
  unwind_protect
    failures = 0;
    calls = 0;
    for p = 1:numel (plugins)
      name = plugins{p};
      if (! isempty (options.plugin) && ! strcmp (options.plugin, name))
        continue;
      endif
      indices = 1:n;
      if (options.call > 0)
        indices = options.call;
      endif
      plugin_failures = 0;
      accepted = 0;
      for i = indices
        rand ("state", [seed; p; i]);
        c = generators{p} (ctx);
        [problem, outcome] = run_case (name, c);
        peak = peak_memory ();
        if (peak > memory_limit)
          problem = strtrim (sprintf ("%s the call raised the peak memory to %.2f GiB.",
                                      problem, peak / 2^30));
          memory_limit = peak + 2^30;
        endif
        calls += 1;
        accepted += strcmp (outcome, "accepted");
        if (options.call > 0)
          printf ("%s call %d: %s, %s\n  nargout %d, arguments:\n%s", name, i, outcome,
                  ifelse_text (isempty (problem), "passed", problem), c.nout,
                  describe_arguments (c.args));
        endif
        if (! isempty (problem))
          plugin_failures += 1;
          if (plugin_failures <= 5)
            printf ("FAIL %s call %d (seed %d): %s\n", name, i, seed, problem);
            printf ("  nargout %d, arguments:\n%s", c.nout, describe_arguments (c.args));
            printf ("  reproduce: fuzz_plugins (%d, %d, \"plugin\", \"%s\", \"call\", %d, \"huge\", %d)\n",
                    seed, n, name, i, options.huge);
          endif
        endif
      endfor
      printf ("fuzz: %s: %d calls (%d accepted), %d failures (seed %d)\n", name,
              numel (indices), accepted, plugin_failures, seed);
      failures += plugin_failures;
    endfor
    printf ("fuzz: %d calls, %d failures\n", calls, failures);
  unwind_protect_cleanup
    rand ("state", saved_state);
  end_unwind_protect
endfunction

## ---------------------------------------------------------------------------
## Running one call and judging it.

## Returns "" when the call passes, else what went wrong; outcome is
## "accepted" or the error message.
function [problem, outcome] = run_case (name, c)
  problem = "";
  outcome = "accepted";
  try
    if (c.nout == 0)
      clear ans;
      feval (name, c.args{:});
      if (exist ("ans", "var"))
        out = {ans};
      else
        out = {};
      endif
    else
      out = cell (1, c.nout);
      [out{:}] = feval (name, c.args{:});
    endif
  catch err
    prefix = [name ": "];
    message = err.message;
    outcome = message;
    if (! strncmp (message, prefix, numel (prefix)))
      problem = sprintf ("error without the \"%s\" prefix: \"%s\"", prefix, message);
    elseif (! documented (name, message(numel (prefix) + 1:end)))
      problem = sprintf ("undocumented error message: \"%s\"", message);
    elseif (c.valid)
      problem = sprintf ("valid call refused: \"%s\"", message);
    endif
    return;
  end_try_catch
  if (! c.valid)
    problem = "a call with an invalid argument or count was accepted";
    return;
  endif
  ## A checker that trips over outputs it did not expect reports that too.
  try
    problem = check_outputs (name, out, c);
  catch err
    problem = sprintf ("outputs could not be checked: %s", err.message);
  end_try_catch
endfunction

function problem = check_outputs (name, out, c)
  problem = "";
  switch (name)
    case "proxlist"
      problem = check_proxlist (out, c);
    case "proxmatrix"
      problem = check_proxmatrix (out, c);
    case "mixscore"
      problem = check_scalar_output (out, 1, "w", c);
    case "mixscore_variant"
      problem = check_scalar_output (out, 1, "w", c);
      if (isempty (problem) && c.nout == 2)
        problem = check_matrix (out{2}, [1 numel(c.args{2})], "wo", c.finite);
      endif
    case "posefit"
      problem = check_matrix (first_output (out), [3 1], "x", c.finite);
      if (isempty (problem) && c.nout == 2)
        problem = check_matrix (out{2}, [1 1], "w", c.finite);
      endif
    case "scanmatch"
      problem = check_matrix (first_output (out), [3 1], "x", c.finite);
      if (isempty (problem) && c.nout == 2)
        problem = check_scanmatch_info (out{2}, c.finite);
      endif
    case "posegraph"
      problem = check_matrix (first_output (out), [3 columns(c.args{1})], "poses", c.finite);
      if (isempty (problem) && c.finite && ! all (abs (out{1}(3, :)) <= pi))
        problem = "an angle of poses lies outside [-pi, pi]";
      endif
      if (isempty (problem) && c.nout == 2)
        problem = check_posegraph_info (out{2}, c.edge_count, c.finite);
      endif
  endswitch
endfunction

## The documented fields, each of its class and size; weights in [0, 1] and
## outliers exactly where the weight is below 1/2.
function problem = check_posegraph_info (info, edge_count, finite)
  fields = {"initial_cost"; "final_cost"; "iterations"; "reason"; "converged"; "weights";
            "outliers"; "time"};
  problem = check_info_scalars (info, fields, {"initial_cost", "final_cost", "iterations", "time"},
                                finite);
  if (! isempty (problem))
    return;
  endif
  problem = check_matrix (info.weights, [edge_count 1], "weights", finite);
  stopped = {"converged", "small step", "small gradient", "nothing to optimise"};
  if (! isempty (problem))
    return;
  elseif (! any (strcmp (info.reason, [stopped, {"iteration limit", "damping limit"}])))
    problem = sprintf ("undocumented reason \"%s\"", info.reason);
  elseif (! (islogical (info.converged) && isscalar (info.converged)
             && info.converged == any (strcmp (info.reason, stopped))))
    problem = "converged is not a logical scalar true exactly for the rules that converge";
  elseif (! (islogical (info.outliers) && isequal (size (info.outliers), [edge_count 1])))
    problem = "outliers is not an E-by-1 logical";
  elseif (finite && ! (all (info.weights >= 0 & info.weights <= 1)
                       && isequal (info.outliers, info.weights < 0.5)))
    problem = "a weight lies outside [0, 1] or the outliers are not the weights below 1/2";
  elseif (finite && info.final_cost > info.initial_cost)
    problem = sprintf ("the cost rose from %.17g to %.17g", info.initial_cost, info.final_cost);
  endif
endfunction

## The documented fields; the covariance is NaN exactly when there is no
## match (never with one), else finite for finite input.
function problem = check_scanmatch_info (info, finite)
  fields = {"score"; "quality"; "covariance"; "converged"; "reason"; "iterations";
            "evaluations"; "time"};
  problem = check_info_scalars (info, fields,
                                {"score", "quality", "iterations", "evaluations", "time"}, finite);
  if (! isempty (problem))
    return;
  endif
  matched = any (strcmp (info.reason, {"converged", "iteration limit"}));
  if (! (matched || any (strcmp (info.reason, {"too few points", "no overlap"}))))
    problem = sprintf ("undocumented reason \"%s\"", info.reason);
  elseif (! (islogical (info.converged) && isscalar (info.converged)))
    problem = "converged is not a logical scalar";
  elseif (! (info.score >= 0 && info.score <= 1 && info.quality >= 0 && info.quality <= 1))
    problem = sprintf ("score %g or quality %g outside [0, 1]", info.score, info.quality);
  elseif (matched && any (isnan (info.covariance(:))))
    problem = "a NaN covariance with a match";
  elseif (matched)
    problem = check_matrix (info.covariance, [3 3], "covariance", finite);
  elseif (! (isequal (size (info.covariance), [3 3]) && all (isnan (info.covariance(:)))))
    problem = "the covariance of a failed match is not NaN(3, 3)";
  endif
endfunction

## An info structure with exactly the documented FIELDS, in order, whose
## SCALARS are real 1-by-1 values (finite where FINITE is true).
function problem = check_info_scalars (info, fields, scalars, finite)
  problem = "";
  if (! (isstruct (info) && isscalar (info) && isequal (fieldnames (info), fields)))
    problem = "info is not a 1-by-1 structure with the documented fields";
    return;
  endif
  for name = scalars
    problem = check_matrix (info.(name{1}), [1 1], name{1}, finite);
    if (! isempty (problem))
      return;
    endif
  endfor
endfunction

function v = first_output (out)
  v = [];
  if (! isempty (out))
    v = out{1};
  endif
endfunction

function problem = check_scalar_output (out, slot, label, c)
  if (numel (out) < slot)
    problem = sprintf ("no output %s", label);
    return;
  endif
  problem = check_matrix (out{slot}, [1 1], label, c.finite);
endfunction

## A real double matrix of the given size; finite when the input was.
function problem = check_matrix (v, shape, label, finite)
  problem = "";
  if (! (isa (v, "double") && isreal (v) && ! issparse (v)))
    problem = sprintf ("%s is of class %s, not a real double matrix", label, class (v));
  elseif (! isequal (size (v), shape))
    problem = sprintf ("%s is %s, not %s", label, mat2str (size (v)), mat2str (shape));
  elseif (finite && ! all (isfinite (v(:))))
    problem = sprintf ("%s = %s is not finite for finite input", label, mat2str (v, 17));
  endif
endfunction

function problem = check_proxlist (out, c)
  problem = "";
  if (isempty (out))
    problem = "no output nn";
    return;
  endif
  nn = out{1};
  [a, b, k, gate] = c.args{:};
  ## Columns as the plug-in counts them: all dimensions after the first.
  na = numel (a) / rows (a);
  kk = min (na, fix (double (full (k(1)))));
  g = double (full (gate(1)));
  empty_distance = sqrt (g * g);
  nb = numel (b) / rows (b);
  if (! isstruct (nn) || ! isequal (size (nn), [nb 1]))
    problem = sprintf ("nn is a %s %s, not a %d-by-1 structure array", mat2str (size (nn)),
                       class (nn), nb);
    return;
  endif
  if (! isequal (fieldnames (nn), {"ai"; "d"}))
    problem = "nn does not have the fields ai and d, in that order";
    return;
  endif
  for i = 1:numel (nn)
    ai = nn(i).ai;
    d = nn(i).d;
    where = sprintf ("nn(%d)", i);
    problem = check_matrix (ai, [1 kk], [where ".ai"], false);
    if (isempty (problem))
      problem = check_matrix (d, [1 kk], [where ".d"], c.finite);
    endif
    if (! isempty (problem))
      return;
    endif
    listed = ai(ai != 0);
    filled = nnz (ai);
    if (any (ai != fix (ai)) || any (ai < 0) || any (ai > na))
      problem = sprintf ("%s.ai = %s holds a value outside 0..%d", where, mat2str (ai), na);
    elseif (any (ai(1:filled) == 0) || numel (unique (listed)) != numel (listed))
      problem = sprintf ("%s.ai = %s: empty slots do not trail or a column repeats", where,
                         mat2str (ai));
    elseif (any (any (isnan (a(:, listed)))))
      problem = sprintf ("%s.ai = %s lists a NaN point", where, mat2str (ai));
    elseif (! all (d(filled + 1:end) == empty_distance | isnan (empty_distance)))
      problem = sprintf ("%s.d = %s: an empty slot does not hold sqrt(gate * gate) = %.17g",
                         where, mat2str (d, 17), empty_distance);
    elseif (! isempty (listed))
      q = b(:, i);
      delta = a(:, listed) - q;
      expected = sqrt (delta(1, :) .* delta(1, :) + delta(2, :) .* delta(2, :));
      if (any (abs (d(1:filled) - expected) > 1e-12 * max (1, expected)))
        problem = sprintf ("%s.d = %s are not the distances %s of the listed columns", where,
                           mat2str (d, 17), mat2str (expected, 17));
      endif
    endif
    if (isempty (problem) && ! any (isnan (d)) && any (d(2:end) < d(1:end - 1)))
      problem = sprintf ("%s.d = %s does not ascend", where, mat2str (d, 17));
    endif
    if (! isempty (problem))
      return;
    endif
  endfor
endfunction

## ai (and d) of the documented size, and column i proxlist's element i for
## the same arguments, bit for bit.
function problem = check_proxmatrix (out, c)
  [a, b, k, gate] = c.args{:};
  kk = min (columns (a), fix (double (full (k(1)))));
  shape = [kk, columns(b)];
  problem = check_matrix (first_output (out), shape, "ai", false);
  if (isempty (problem) && c.nout == 2)
    problem = check_matrix (out{2}, shape, "d", c.finite);
  endif
  if (! isempty (problem))
    return;
  endif
  nn = proxlist (a, b, k, gate);
  problem = check_proxlist ({nn}, c);
  if (! isempty (problem))
    problem = ["proxlist, the reference, fails: " problem];
  elseif (! isequal (out{1}, reshape ([nn.ai], shape)))
    problem = sprintf ("ai = %s is not proxlist's %s", mat2str (out{1}), mat2str ([nn.ai]));
  elseif (c.nout == 2 && ! isequal (typecast (out{2}(:), "uint64"),
                                    typecast (reshape ([nn.d], [], 1), "uint64")))
    problem = sprintf ("d = %s is not proxlist's %s bit for bit", mat2str (out{2}, 17),
                       mat2str ([nn.d], 17));
  endif
endfunction

## Whether text (without the "name: " prefix) is one of the plug-in's
## documented messages.
function ok = documented (name, text)
  range_text = " must be a number whose integer part lies between -2147483648 and 2147483647.";
  switch (name)
    case "proxlist"
      exact = {"Usage: nn = proxlist(a, b, k, gate)", "Incorrect input matrix sizes.", ...
               "Error: k must not be negative.", ["Error: k" range_text]};
      patterns = {'^Error: (a|b) must be a real double array with at least \d+ values?\.$', ...
                  '^Error: (a|b) has more than 2147483647 elements\.$', ...
                  '^Error: (k|gate) must be a real numeric scalar\.$'};
    case "proxmatrix"
      exact = {"Usage: [ai, d] = proxmatrix(a, b, k, gate)", "Error: k must not be negative.", ...
               ["Error: k" range_text], "Error: option names must be character strings."};
      patterns = {'^Error: (a|b) must be a 2-by-N real double matrix\.$', ...
                  '^Error: (a|b) has more than 2147483647 elements\.$', ...
                  '^Error: (k|gate) must be a real numeric scalar\.$', ...
                  "^Error: unknown option '.*'\\.$", "^Error: option '.*' has no value\\.$"};
    case "scanmatch"
      exact = {"Usage: [x, info] = scanmatch(ref, obs, x0, name, value, ...)", ...
               "Error: ref must be a 2-by-N real double matrix.", ...
               "Error: obs must be a 2-by-N real double matrix.", ...
               "Error: x0 must be a real double array with at least 3 values.", ...
               "Error: x0 must hold finite values.", ...
               "Error: option names must be character strings."};
      number = "[-0-9.e+]+";
      patterns = {"^Error: unknown option '.*'\\.$", "^Error: option '.*' has no value\\.$", ...
                  ["^Error: option '[A-Za-z]+' must be a number between " number " and " ...
                   number "\\.$"], ...
                  "^Error: option '[A-Za-z]+' must be a positive integer(, at most \\d+)?\\.$"};
    case "posegraph"
      exact = {"Usage: [poses, info] = posegraph(poses0, edges, name, value, ...)", ...
               "Error: poses0 must be a 3-by-N real double matrix with N >= 1.", ...
               "Error: poses0 must hold finite values.", ...
               ["Error: edges must be a structure array with the fields from, to, " ...
                "measurement and information, or an E-by-11 real double matrix."], ...
               "Error: edges must have the fields from, to, measurement and information.", ...
               "Error: edges must be an E-by-1 or 1-by-E structure array.", ...
               ["Error: edges given as a matrix must be E-by-11: [from to x y phi i11 i12 " ...
                "i13 i22 i23 i33] per row."], ...
               "Error: option 'Kernel' must be 'none', 'cauchy' or 'dcs'.", ...
               "Error: option names must be character strings."};
      number = "[-0-9.e+]+";
      edge = '^Error: edges\([1-9]\d*(, :)?\)';
      patterns = {[edge '\.(from|to) must be a whole number from 1 to \d+\.$'], ...
                  [edge ': (from|to) must be a whole number from 1 to \d+\.$'], ...
                  [edge ': from and to must be different nodes\.$'], ...
                  [edge '\.measurement must be a real double 3-by-1 vector\.$'], ...
                  [edge '\.information must be a 3-by-3 real double matrix\.$'], ...
                  [edge ': (measurement|information) must hold finite values\.$'], ...
                  [edge ': information must be (symmetric|positive definite)\.$'], ...
                  ["^Error: option 'Fixed' must be a vector of node numbers, each a whole " ...
                   "number from 1 to \\d+\\.$"], ...
                  "^Error: unknown option '.*'\\.$", "^Error: option '.*' has no value\\.$", ...
                  ["^Error: option '[A-Za-z]+' must be a number between " number " and " ...
                   number "\\.$"], ...
                  "^Error: option '[A-Za-z]+' must be a positive integer(, at most \\d+)?\\.$", ...
                  '^Error: (poses0|edges) has more than 2147483647 elements\.$', ...
                  '^Error: edges: the graph is linked too densely: .*\.$'};
    otherwise
      switch (name)
        case "mixscore"
          usage = "Usage: w = mixscore(Sr, So, x, k)";
          integers = {"k"};
          reals = {"k"};
        case "mixscore_variant"
          usage = "[w,wo] = mixscore_variant(Sr, So, x, k, pf, ign)";
          integers = {"k", "ign"};
          reals = {"k", "pf", "ign"};
        case "posefit"
          usage = "Usage: [x, w] = posefit(Sr, So, x, nits, k)";
          integers = {"nits", "k"};
          reals = {"nits", "k"};
      endswitch
      exact = [{usage, "Error: Sr and So must be structures.", "Error: x must be 3 x 1 array.", ...
                "Error: x must be a real double array with at least 3 values."}, ...
               cellfun(@(v) ["Error: " v range_text], integers, "UniformOutput", false), ...
               cellfun(@(v) ["Error: " v " must be a real numeric scalar."], reals, ...
                       "UniformOutput", false)];
      element = '^Error: (Sr|So)\([1-9]\d*\): ';
      patterns = {'^Error: (Sr|So) must have at least three fields: mean, covariance and weight\.$', ...
                  '^Error: (Sr|So) has more than 2147483647 elements\.$', ...
                  [element 'the mean \(field 1\) must be a real double array with at least 2 values\.$'], ...
                  [element 'the covariance \(field 2\) must be a real double array with at least 4 values\.$'], ...
                  [element 'the weight \(field 3\) must be a real double array with at least 1 value\.$']};
  endswitch
  ok = any (strcmp (text, exact)(:));
  for i = 1:numel (patterns)
    ok = ok || ! isempty (regexp (text, patterns{i}, "once"));
  endfor
endfunction

## ---------------------------------------------------------------------------
## Cases. Each gives args, nout, valid (every argument valid, counts right)
## and finite (valid, and every value read finite and moderate, covariances
## positive definite, weights positive).

function c = proxlist_case (ctx)
  [a, va, fa] = point_matrix (ctx, "a");
  [b, vb, fb] = point_matrix (ctx, "b");
  [k, vk, fk] = integer_scalar (ctx, "nonnegative");
  [gate, vg, fg] = real_scalar (ctx);
  c = finish_case (ctx, {a, b, k, gate}, [va vb vk vg], [fa fb fk fg], 1);
endfunction

## proxlist's arguments, but only a 2-by-N double matrix is points (no other
## layout of the same values), and proxmatrix has no options: a name/value
## pair after the four is refused.
function c = proxmatrix_case (ctx)
  [a, ~, fa] = point_matrix (ctx, "a");
  [b, ~, fb] = point_matrix (ctx, "b");
  [k, vk, fk] = integer_scalar (ctx, "nonnegative");
  [gate, vg, fg] = real_scalar (ctx);
  points_ok = @(v) real_double (v) && ndims (v) == 2 && rows (v) == 2;
  args = {a, b, k, gate};
  c = finish_case (ctx, args, [points_ok(a) points_ok(b) vk vg], [fa fb fk fg], 2);
  if (numel (c.args) == numel (args) && rand () < 0.05)
    c.args(end + 1:end + 2) = {pick({"Foo", "k", "", 5}), 1};
    c.valid = false;
    c.finite = false;
  endif
endfunction

function c = mixscore_case (ctx)
  [sr, vr, fr] = mixture (ctx);
  [so, vo, fo] = mixture (ctx);
  [x, vx, fx] = pose (ctx);
  [k, vk, fk] = integer_scalar (ctx, "any");
  c = finish_case (ctx, {sr, so, x, k}, [vr vo vx vk], [fr fo fx fk], 1);
endfunction

function c = mixscore_variant_case (ctx)
  [sr, vr, fr] = mixture (ctx);
  [so, vo, fo] = mixture (ctx);
  [x, vx, fx] = pose (ctx);
  [k, vk, fk] = integer_scalar (ctx, "any");
  [pf, vp, fp] = real_scalar (ctx);
  [ign, vi, fi] = integer_scalar (ctx, "any");
  c = finish_case (ctx, {sr, so, x, k, pf, ign}, [vr vo vx vk vp vi], [fr fo fx fk fp fi], 2);
endfunction

function c = posefit_case (ctx)
  [sr, vr, fr] = mixture (ctx);
  [so, vo, fo] = mixture (ctx);
  [x, vx, fx] = pose (ctx);
  [nits, vn, fn] = integer_scalar (ctx, "iterations");
  [k, vk, fk] = integer_scalar (ctx, "any");
  c = finish_case (ctx, {sr, so, x, nits, k}, [vr vo vx vn vk], [fr fo fx fn fk], 2);
endfunction

## Scan points as point_matrix draws them (at most 200 each), a start or
## none, and options valid and not. Without a start the window is kept to at
## most 1 m, so that a call on random clutter stays in the milliseconds.
function c = scanmatch_case (ctx)
  [ref, ~, fr] = point_matrix (ctx, "b");
  [obs, ~, fo] = point_matrix (ctx, "b");
  [ref, fr] = far_points (ref, fr);
  [obs, fo] = far_points (obs, fo);
  points_ok = @(v) real_double (v) && ndims (v) == 2 && rows (v) == 2;
  valid = [points_ok(ref), points_ok(obs)];
  finite = [fr, fo];
  args = {ref, obs};
  if (rand () < 0.6)
    [x0, ~, fx] = pose (ctx);
    ## A char would start the options; an empty cell, structure or object
    ## is left to the host's own idea of empty: neither is drawn here.
    if (ischar (x0) || (isempty (x0) && ! (isnumeric (x0) || islogical (x0))))
      x0 = [];
    endif
    valid(end + 1) = isempty (x0) || (real_double (x0) && numel (x0) >= 3
                                      && all (isfinite (x0(1:3))));
    finite(end + 1) = fx || isempty (x0);
    args{end + 1} = x0;
    started = ! isempty (x0);
  else
    started = false;
  endif
  names = {"windowphi", "Resolution", "MaxIterations", "Tolerance", "Hypotheses"};
  values = {0, 0.3, 1, 0.05, 2, 30, 1e-3, -1, NaN, Inf, 2.5, 1e7, [1 2], "x", {}, true};
  if (started)
    names{end + 1} = "WindowXY";
  else
    args(end + 1:end + 2) = {"WindowXY", pick({0, 0.3, 1})};
  endif
  [args, valid] = random_options (args, valid, names, values, @numeric_option_ok);
  if (rand () < 0.05)
    args{end + 1} = "WindowXY";  # a name without a value
    valid(end + 1) = false;
  endif
  c = finish_case (ctx, args, valid, finite, 2);
  ## Options may be left out, so a shortened list can still be valid: a
  ## wrong count here is one of fewer than the two scans.
  if (numel (c.args) != numel (args))
    c.args = args(1:draw ([0 1]));
  endif
endfunction

## Scan points at extreme magnitudes now and then: the whole scan scaled
## up to the largest doubles, moved far from its sensor, or joined by a few
## far readings. Such input is not "finite" in the sense of moderate.
function [v, finite] = far_points (v, finite)
  if (! (isa (v, "double") && isreal (v) && ! issparse (v) && ndims (v) == 2 && rows (v) == 2
         && rand () < 0.25))
    return;
  endif
  finite = false;
  magnitude = pick ({1e6, 1e100, 1e300, realmax});
  switch (draw (3))
    case 1
      v = v * (magnitude / 10);
    case 2
      v = v + magnitude * (2 * rand (2, 1) - 1);
    otherwise
      v = [v, magnitude * (2 * rand (2, draw ([1 3])) - 1)];
  endswitch
endfunction

## A pose graph: start poses and edges as a structure array or a matrix,
## valid or spoilt in one of the ways the plug-in refuses, and options.
function c = posegraph_case (ctx)
  n = pick_weighted ({1, 2, draw([3 12]), draw([13 60])}, [1 2 6 2]);
  poses0 = [n * rand(2, n); 2 * pi * rand(1, n) - pi];
  valid = true;
  finite = true;
  switch (draw (12))
    case 1
      poses0 = any_value (ctx);
      valid = real_double (poses0) && ndims (poses0) == 2 && rows (poses0) == 3 ...
              && columns (poses0) >= 1 && all (isfinite (poses0(:)));
      finite = valid && all (abs (poses0(:)) < 1e100);
      n = max (1, columns (poses0));
    case 2
      [poses0, finite] = sprinkle (poses0, false);
      valid = all (isfinite (poses0(:)));
  endswitch
  [edges, edge_count, edges_valid, edges_finite] = posegraph_edges (ctx, n);
  args = {poses0, edges};
  valid(end + 1) = edges_valid;
  finite(end + 1) = edges_finite;
  names = {"Kernel", "kernelscale", "Fixed", "MaxIterations", "TOLERANCE"};
  values = {"none", "Cauchy", "dcs", "huber", 0, 1, 3, 1e-3, 1e-12, -1, NaN, Inf, 2.5, 1e7, ...
            [1 2], [], "x", {}, true, n, n + 1};
  [args, valid] = random_options (args, valid, names, values,
                                  @(name, value) posegraph_option_ok (name, value, n));
  c = finish_case (ctx, args, valid, finite, 2);
  if (numel (c.args) != numel (args))
    c.args = args(1:draw ([0 1]));
  endif
  c.edge_count = edge_count;
endfunction

## Edges among n nodes: a chain and random pairs, measurements near the
## start's and random positive definite information, as a structure array
## (either orientation) or an E-by-11 matrix; sometimes one edge, the
## structure or the matrix is spoilt in a way that is refused.
function [edges, count, valid, finite] = posegraph_edges (ctx, n)
  pairs = [(1:n - 1)', (2:n)'];
  for k = 1:draw ([0 n])
    pair = [draw(n), draw(n)];
    if (pair(1) != pair(2))
      pairs(end + 1, :) = pair;
    endif
  endfor
  count = rows (pairs);
  measurements = [rand(2, count) - 0.5; rand(1, count) - 0.5];
  informations = cell (1, count);
  for k = 1:count
    a = rand (3);
    informations{k} = 100 * (a * a' + 0.1 * eye (3));
  endfor
  valid = true;
  finite = true;
  as_matrix = rand () < 0.3;
  if (count > 0 && rand () < 0.2)
    valid = false;
    k = draw (count);
    switch (draw (9))
      case 1
        pairs(k, pick ({1, 2})) = pick ({0, n + 1, 1.5, -1, NaN});
      case 2
        pairs(k, 2) = pairs(k, 1);
      case 3
        measurements(draw (3), k) = pick ({NaN, Inf, -Inf});
      case 4
        ## Both triangles, as the matrix form holds only the upper one.
        [r, q] = deal (draw (3), draw (3));
        informations{k}([r q], [q r]) = pick ({NaN, Inf});
      case 5
        ## The matrix form cannot hold an asymmetric matrix.
        informations{k}(1, 2) = informations{k}(1, 2) + 1;
        valid = as_matrix;
      case 6
        informations{k} = -informations{k};
      case 7
        informations{k} = ones (3);
      otherwise
        if (as_matrix)
          as_matrix = false;
          valid = true;
        else
          ## A field of the wrong class or size: no number a field may be.
          field = pick ({"from", "to", "measurement", "information"});
          bad = pick ({"x", int32(1), {}, rand(2), complex(1, 1), sparse(1), []});
          edges = posegraph_struct (pairs, measurements, informations);
          edges(k).(field) = bad;
          return;
        endif
    endswitch
  endif
  if (as_matrix)
    upper = cellfun (@(w) w([1 4 7 5 8 9]), informations, "UniformOutput", false);
    edges = [pairs, measurements', reshape([upper{:}], 6, count)'];
    if (rand () < 0.1)
      edges = edges(:, 1:draw ([1 10]));
      valid = isempty (edges) && valid;
    endif
    if (isempty (edges))
      edges = zeros (0, 11);
      count = 0;
    endif
  else
    edges = posegraph_struct (pairs, measurements, informations);
    if (rand () < 0.2)
      edges = edges';
    endif
    switch (draw (20))
      case 1
        edges = rmfield (edges, pick ({"from", "to", "measurement", "information"}));
        valid = false;
      case 2
        ## Any empty double array is no edge.
        edges = any_value (ctx);
        valid = real_double (edges) && isempty (edges) && ndims (edges) == 2;
        count = 0;
      case 3
        if (! isempty (ctx.huge))
          edges = ctx.huge;
          valid = false;
        endif
    endswitch
  endif
endfunction

function edges = posegraph_struct (pairs, measurements, informations)
  edges = struct ("from", num2cell (pairs(:, 1))', "to", num2cell (pairs(:, 2))', ...
                  "measurement", num2cell (measurements, 1), "information", informations);
  if (isempty (pairs))
    edges = struct ("from", {}, "to", {}, "measurement", {}, "information", {});
  endif
endfunction

function ok = posegraph_option_ok (name, value, n)
  if (strcmpi (name, "Kernel"))
    ok = ischar (value) && any (strcmpi (value, {"none", "cauchy", "dcs"}));
  elseif (strcmpi (name, "Fixed"))
    ok = real_double (value) && (isempty (value) || isvector (value)) ...
         && all (value(:) >= 1 & value(:) <= n & value(:) == fix (value(:)));
  else
    ok = numeric_option_ok (name, value);
  endif
endfunction

## Up to three name/value pairs drawn from names and values appended to
## args, and whether each is valid (ok (name, value)); now and then an
## unknown or malformed name.
function [args, valid] = random_options (args, valid, names, values, ok)
  for i = 1:draw ([0 3])
    if (rand () < 0.1)
      args(end + 1:end + 2) = {pick({"Foo", 5, ""}), 1};
      valid(end + 1) = false;
    else
      name = pick (names);
      value = pick (values);
      args(end + 1:end + 2) = {name, value};
      valid(end + 1) = ok (name, value);
    endif
  endfor
endfunction

## Whether a value is in the numeric option's documented range (the options
## of scanmatch and posegraph; MaxIterations and Tolerance mean the same in
## both).
function ok = numeric_option_ok (name, value)
  ok = (isnumeric (value) || islogical (value)) && isreal (value) && isscalar (value);
  if (! ok)
    return;
  endif
  v = double (value);
  switch (lower (name))
    case "windowxy"
      ok = v >= 0 && v <= 1000;
    case "windowphi"
      ok = v >= 0 && v <= pi;
    case "resolution"
      ok = v >= 0.005 && v <= 10;
    case "maxiterations"
      ok = isfinite (v) && v >= 1 && v == fix (v) && v <= 1e6;
    case "tolerance"
      ok = v >= 0 && v <= 1;
    case "hypotheses"
      ok = isfinite (v) && v >= 1 && v == fix (v) && v <= 100;
    case "kernelscale"
      ok = v >= 1e-3 && v <= 1e3;
  endswitch
endfunction

## Picks the output count, and sometimes a wrong input count.
function c = finish_case (ctx, args, valid, finite, max_out)
  c.valid = all (valid);
  c.nout = pick_weighted ({1, 0, max_out, max_out + 1, max_out + 2}, [5 3 2 0.5 0.2]);
  if (c.nout > max_out)
    c.valid = false;
  endif
  if (rand () < 0.05)
    count = draw ([0 numel(args) + 3]);
    if (count == numel (args))
      count = 0;
    endif
    extra = cell (1, max (0, count - numel (args)));
    for i = 1:numel (extra)
      extra{i} = any_value (ctx);
    endfor
    args = [args(1:min (count, numel (args))), extra];
    c.valid = false;
  endif
  c.args = args;
  c.finite = c.valid && all (finite);
endfunction

## ---------------------------------------------------------------------------
## Argument generators: [value, valid, finite].

## A 2-by-N double matrix of planar points, or something that is not one.
function [v, valid, finite] = point_matrix (ctx, which)
  valid = true;
  finite = true;
  ## Only a has many columns, so that no call costs Na * Nb * k.
  large = ifelse_text (strcmp (which, "a"), [200 2000], [61 200]);
  count = pick_weighted ({@() 0, @() draw([1 12]), @() draw([13 60]), @() draw(large)},
                         [1 6 3 0.2]);
  n = count ();
  if (rand () < 0.85)
    v = 20 * rand (2, n) - 10;
    if (rand () < 0.3)
      v = round (v);                      # duplicate points and equal distances
    endif
    if (rand () < 0.2)
      [v, finite] = sprinkle (v, rand () < 0.5);
    endif
    return;
  endif
  valid = false;
  finite = false;
  m = max (n, 1);
  switch (draw (10))
    case 1
      v = rand (pick ({1, 3, 4}), m);
    case 2
      v = zeros (pick ({0, 1, 3}), pick ({0, m}));
    case 3
      v = cast (round (10 * rand (2, m)), pick (int_classes ()));
    case 4
      v = single (rand (2, m));
    case 5
      v = complex (rand (2, m), pick ({0, 1}) * rand (2, m));
    case 6
      v = sparse (rand (2, m));
    case 7
      v = rand (2, m) > 0.5;
    case 8
      v = repmat ("ab", 2, 1);
    case 9
      v = num2cell (rand (2, m));
    otherwise
      v = any_value (ctx);
      ## A 2-by-2-by-2 double, say, is a valid 2-by-4 matrix.
      valid = real_double (v) && rows (v) == 2;
  endswitch
endfunction

## An integer argument. kind "nonnegative" (proxlist's k) also refuses a
## negative truncation; "iterations" never yields an accepted count above 30,
## so posefit stays cheap.
function [v, valid, finite] = integer_scalar (ctx, kind)
  values = {0, -0, 1, 2, 3, 5, 8, 12, 2.9, 0.5, -0.9, -1, -1.5, -3, 40, 1e3, ...
            2147483647, 2147483647.9, 2147483648, 2147483646.5, -2147483648, ...
            -2147483648.9, -2147483649, 4294967296, 1e10, -1e10, 1e300, -1e300, ...
            NaN, Inf, -Inf, realmin / 8, -realmin / 8, 2^53 + 2};
  source = pick_weighted ({@() pick(values(1:14)), @() pick(values)}, [3 2]);
  base = source ();
  [v, valid] = wrap_scalar (ctx, base);
  if (valid)
    t = fix (double (full (v(1))));
    valid = ! isnan (t) && t >= -2147483648 && t <= 2147483647;
    if (valid && strcmp (kind, "nonnegative"))
      valid = t >= 0;
    endif
    if (valid && strcmp (kind, "iterations") && t > 30)
      v = 30;
    endif
  endif
  finite = valid;
endfunction

## A real argument (gate, pf). finite: a moderate value, so that neither
## gate * gate nor a product of floors can overflow.
function [v, valid, finite] = real_scalar (ctx)
  values = {0, -0, NaN, Inf, -Inf, 1e-200, 1e200, realmin / 8, -realmax, realmax, -0.25};
  if (rand () < 0.6)
    base = 20 * rand () - 4;
  else
    base = pick (values);
  endif
  [v, valid] = wrap_scalar (ctx, base);
  finite = valid;
  if (valid)
    t = double (full (v(1)));
    finite = isfinite (t) && abs (t) <= 20 && (t == 0 || abs (t) >= 1e-100);
  endif
endfunction

## The value in one of the forms a scalar argument can take: mostly valid
## (double, single, integer classes, logical, a range or an array whose first
## element is read), sometimes not (empty, char, cell, struct, function
## handle, complex, sparse, object). Sparse is refused because the host's
## scalar read of a sparse array gives its first non-zero, not its first
## element.
function [v, valid] = wrap_scalar (ctx, base)
  valid = true;
  form = pick_weighted ({"double", "single", "int", "logical", "sparse", "range", "array", ...
                         "invalid"}, [10 1 2 1 1 0.5 1 2]);
  switch (form)
    case "double"
      v = base;
    case "single"
      v = single (base);
    case "int"
      v = cast (base, pick (int_classes ()));
    case "logical"
      v = isfinite (base) && base != 0;
    case "sparse"
      v = sparse (base);
      valid = false;
    case "range"
      if (isfinite (base))
        v = base:base + 2;
      else
        v = base;
      endif
    case "array"
      v = [base, 20 * rand(1, 2); rand(1, 3)];
    case "invalid"
      valid = false;
      switch (draw (9))
        case 1
          v = pick ({[], zeros(1, 0), zeros(0, 3), zeros(3, 0)});
        case 2
          v = sprintf ("%g", base);
        case 3
          v = {base};
        case 4
          v = struct ("value", base);
        case 5
          v = @() base;
        case 6
          v = complex (base, pick ({0, 1}));
        case 7
          v = ctx.map;
        case 8
          v = sparse (0, 0);
        otherwise
          v = single (complex (base, 1));
      endswitch
  endswitch
endfunction

## A pose: a 3-by-N double array, or something that is not one.
function [v, valid, finite] = pose (ctx)
  valid = true;
  finite = true;
  if (rand () < 0.9)
    v = [10 * rand(2, 1) - 5; 8 * rand() - 4];
    if (rand () < 0.15)
      v = [v, rand(3, draw ([1 3]))];
    endif
    if (rand () < 0.15)
      [v, finite] = sprinkle (v, rand () < 0.3);
    endif
    return;
  endif
  valid = false;
  finite = false;
  switch (draw (9))
    case 1
      v = rand (1, 3);
    case 2
      v = zeros (3, 0);
    case 3
      v = rand (pick ({0, 1, 2, 4}), pick ({0, 1, 2}));
    case 4
      v = cast ([1; 2; 3], pick (int_classes ()));
    case 5
      v = single (rand (3, 1));
    case 6
      v = complex (rand (3, 1), pick ({0, 1}));
    case 7
      v = sparse (rand (3, 1));
    case 8
      v = pick ({num2cell(rand (3, 1)), ["a"; "b"; "c"], true(3, 1), struct("p", {1; 2; 3})});
    otherwise
      v = any_value (ctx);
      valid = real_double (v) && rows (v) == 3 && numel (v) >= 3;
  endswitch
endfunction

## A Gaussian mixture: a structure array whose fields 1 to 3 (whatever their
## names) hold mean, covariance and weight; or a malformed one.
function [s, valid, finite] = mixture (ctx)
  valid = true;
  finite = true;
  count = pick_weighted ({@() 0, @() draw([1 6]), @() draw([7 30])}, [1 7 2]);
  n = count ();
  nfields = pick_weighted ({3, 4, 5}, [6 2 1]);
  names = pick ({{"mean", "covariance", "weight", "extra", "more"}, ...
                 {"m", "P", "w", "x", "y"}, {"weight", "mean", "covariance", "a", "b"}});
  names = names(1:nfields);
  cells = cell (n, nfields);
  for i = 1:n
    cells{i, 1} = 10 * rand (2, 1) - 5;
    cells{i, 2} = positive_definite ();
    cells{i, 3} = 0.1 + 4.9 * rand ();
    for f = 4:nfields
      cells{i, f} = any_value (ctx);        # never read
    endfor
  endfor
  [cells, finite] = vary_layout (cells, finite);
  if (n > 0 && rand () < 0.25)
    [cells, finite] = corrupt_values (cells, finite);
  endif
  damage = pick_weighted ({"none", "not a struct", "few fields", "bad field", "nested", "huge"},
                          [20 1.5 1 3 0.5 0.3]);
  switch (damage)
    case "not a struct"
      s = pick ({any_value(ctx), cells, {}, [], 1:3, "struct"});
      if (isstruct (s))
        s = {s};
      endif
      valid = false;
    case "few fields"
      keep = draw ([0 2]);
      s = to_struct (names(1:keep), cells(:, 1:keep), n);
      ## An empty structure array is read as no components, whatever its fields.
      valid = n == 0;
    case "bad field"
      if (n == 0)
        cells = cell (1, nfields);
        cells(1, 1:3) = {[0; 0], eye(2), 1};
        n = 1;
      endif
      i = draw ([1 n]);
      f = draw ([1 3]);
      cells{i, f} = bad_field (ctx, f);
      s = to_struct (names, cells, n);
      valid = false;
    case "nested"
      inner = to_struct (names, cells, n);
      s = struct (names{1}, {inner}, names{2}, {inner}, names{3}, {inner});
      valid = false;
    case "huge"
      if (isempty (ctx.huge))
        s = resize (struct (), [1 draw([1 1000])]);
      else
        s = ctx.huge;
      endif
      valid = false;
    otherwise
      s = to_struct (names, cells, n);
  endswitch
  finite = finite && valid;
endfunction

function s = to_struct (names, cells, n)
  shapes = {[1 n], [n 1]};
  if (n == 0)
    shapes = {[0 0], [1 0], [0 1], [0 3]};
  elseif (mod (n, 2) == 0 && n > 2)
    shapes{end + 1} = [2, n / 2];
  endif
  shape = pick (shapes);
  if (isempty (names))
    s = resize (struct (), shape);
  else
    s = cell2struct (reshape (cells, [shape, numel(names)]), names, 3);
  endif
endfunction

## A symmetric positive definite 2-by-2 matrix with eigenvalues in [0.01, 10].
function p = positive_definite ()
  t = pi * rand ();
  r = [cos(t), -sin(t); sin(t), cos(t)];
  p = r * diag (0.01 + 9.99 * rand (2, 1)) * r';
  p = (p + p') / 2;
endfunction

## Stores mean, covariance and weight in other shapes that hold the same
## values in the same order (and sometimes more values, which are not read).
function [cells, finite] = vary_layout (cells, finite)
  for i = 1:rows (cells)
    switch (draw (8))
      case 1
        cells{i, 1} = cells{i, 1}';
      case 2
        cells{i, 1} = [cells{i, 1}, rand(2, 1)];
      case 3
        cells{i, 2} = cells{i, 2}(:);
      case 4
        cells{i, 2} = cells{i, 2}(:)';
      case 5
        cells{i, 2} = [cells{i, 2}, rand(2, 1)];
      case 6
        cells{i, 3} = [cells{i, 3}, rand()];
    endswitch
  endfor
endfunction

## Puts values outside the finite, positive definite class into one element:
## NaN, infinities, singular, indefinite or asymmetric covariances, signed
## zeros, denormals, huge magnitudes, negative or NaN weights.
function [cells, finite] = corrupt_values (cells, finite)
  i = draw ([1 rows(cells)]);
  switch (draw (12))
    case 1
      cells{i, 1}(draw (2)) = NaN;
      finite = false;
    case 2
      cells{i, 1}(draw (2)) = pick ({Inf, -Inf});
      finite = false;
    case 3
      cells{i, 2} = zeros (2);
      finite = false;
    case 4
      cells{i, 2} = [1 1; 1 1];
      finite = false;
    case 5
      cells{i, 2} = pick ({[1 0; 0 -1], -eye(2), [0 1; 1 0]});
      finite = false;
    case 6
      cells{i, 2} = [1 5; -5 1];
      finite = false;
    case 7
      cells{i, 2}(:) = pick ({NaN, Inf, realmin / 8});
      finite = false;
    case 8
      cells{i, 1} = [-0; -0];              # still finite
    case 9
      cells{i, 1} = pick ({[1e300; -1e300], [realmax; realmax]});
      finite = false;
    case 10
      cells{i, 3} = pick ({NaN, -1, 0, -Inf, 1e308});
      finite = false;
    case 11
      cells{i, 2} = [realmin / 8, 0; 0, realmin / 8];
      finite = false;
    otherwise
      cells{i, 1} = [NaN; NaN];
      cells{i, 2}(:) = NaN;
      finite = false;
  endswitch
endfunction

## Field f of one element in a form that must be refused: too few values,
## another class, complex, sparse, a cell, a nested structure, a handle.
function v = bad_field (ctx, f)
  needed = [2 4 1](f);
  switch (draw (11))
    case 1
      v = rand (1, needed - 1);
    case 2
      v = [];
    case 3
      v = cast (ones (1, needed), pick (int_classes ()));
    case 4
      v = single (ones (1, needed));
    case 5
      v = complex (ones (1, needed), pick ({0, 1}));
    case 6
      v = sparse (ones (1, needed));
    case 7
      v = num2cell (ones (1, needed));
    case 8
      v = struct ("mean", {[0; 0]}, "covariance", {eye(2)}, "weight", {1});
    case 9
      v = true (1, needed);
    case 10
      v = repmat ("a", 1, needed);
    otherwise
      v = pick ({@sin, ctx.map, zeros(needed, 0)});
  endswitch
endfunction

## A random value of a random class and shape.
function v = any_value (ctx)
  switch (draw (22))
    case 1
      v = [];
    case 2
      v = zeros (3, 0);
    case 3
      v = zeros (0, 3);
    case 4
      v = rand (1, 3);
    case 5
      v = single (rand (2, 3));
    case 6
      v = cast (1 + floor (9 * rand (2, 3)), pick (int_classes ()));
    case 7
      v = rand (2, 3) > 0.5;
    case 8
      v = pick ({"abc", "", ["ab"; "cd"]});
    case 9
      v = {1, 2; 3, 4};
    case 10
      v = struct ("a", {1, 2});
    case 11
      v = pick ({@sin, @(t) t + 1});
    case 12
      v = complex (rand (2, 3), rand (2, 3));
    case 13
      v = sparse (rand (2, 3));
    case 14
      v = pick ({NaN, Inf, -Inf, -0, realmin / 8, realmax});
    case 15
      v = 1:3;
    case 16
      v = ctx.map;
    case 17
      v = sparse (2, 3) > 0;
    case 18
      v = single (complex (1, 2));
    case 19
      v = rand (2, 2, 2);
    case 20
      v = {};
    case 21
      v = struct ();
    otherwise
      v = intmax ("int64");
  endswitch
endfunction

## Replaces some values of a double array by specials. finite tells whether
## only finite specials (signed zeros, denormals) were used.
function [v, finite] = sprinkle (v, finite_only)
  if (isempty (v))
    finite = true;
    return;
  endif
  if (finite_only)
    specials = {-0, realmin / 8, -realmin / 8};
  else
    specials = {NaN, Inf, -Inf, -0, realmin / 8, 1e300, -1e300};
  endif
  count = draw ([1 max(1, ceil (numel (v) / 4))]);
  for j = 1:count
    v(draw (numel (v))) = pick (specials);
  endfor
  finite = all (isfinite (v(:))) && all (abs (v(:)) < 1e100);
endfunction

function ok = real_double (v)
  ok = isa (v, "double") && isreal (v) && ! issparse (v);
endfunction

## The peak resident memory of this process in bytes, NaN where the system
## does not tell.
function bytes = peak_memory ()
  bytes = NaN;
  [fid, ~] = fopen ("/proc/self/status", "r");
  if (fid < 0)
    return;
  endif
  text = fread (fid, Inf, "*char")';
  fclose (fid);
  kilobytes = regexp (text, 'VmHWM:\s*(\d+) kB', "tokens", "once");
  if (! isempty (kilobytes))
    bytes = 1024 * str2double (kilobytes{1});
  endif
endfunction

function classes = int_classes ()
  classes = {"int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"};
endfunction

## ---------------------------------------------------------------------------
## Small helpers.

function v = pick (c)
  v = c{draw (numel (c))};
endfunction

## A uniform random integer in 1..range, or in range(1)..range(2); randi does
## the same but costs far more per call.
function v = draw (range)
  if (isscalar (range))
    range = [1 range];
  endif
  v = range(1) + floor ((range(2) - range(1) + 1) * rand ());
endfunction

function v = pick_weighted (c, weights)
  edges = cumsum (weights) / sum (weights);
  v = c{find (rand () < edges, 1)};
endfunction

function t = ifelse_text (condition, yes, no)
  if (condition)
    t = yes;
  else
    t = no;
  endif
endfunction

function text = describe_arguments (args)
  text = "";
  for i = 1:numel (args)
    text = [text, sprintf("    %d: %s\n", i, describe (args{i}, 2))];
  endfor
endfunction

## A readable description of any value, bounded in length: numeric values in
## full when small, structures element by element to a depth.
function text = describe (v, depth)
  dims = sprintf ("%dx", size (v))(1:end - 1);
  if (isstruct (v))
    names = fieldnames (v);
    text = sprintf ("%s struct with fields {%s}", dims, strjoin (names', ", "));
    if (depth > 0 && ! isempty (names) && numel (v) > 0)
      shown = min (numel (v), 6);
      for i = 1:shown
        parts = cellfun (@(f) describe (v(i).(f), depth - 1), names', "UniformOutput", false);
        text = [text, sprintf("\n        (%d): %s", i, strjoin (parts, "; "))];
      endfor
      if (shown < numel (v))
        text = [text, sprintf("\n        ... %d more", numel (v) - shown)];
      endif
    endif
  elseif (iscell (v))
    if (depth > 0 && numel (v) <= 6)
      parts = cellfun (@(e) describe (e, depth - 1), v(:)', "UniformOutput", false);
      text = sprintf ("%s cell {%s}", dims, strjoin (parts, ", "));
    else
      text = sprintf ("%s cell", dims);
    endif
  elseif (is_function_handle (v))
    text = ["@", func2str(v)];
  elseif (isnumeric (v) || islogical (v) || ischar (v))
    if (numel (v) > 24)
      text = sprintf ("%s %s%s, first values %s", dims, ifelse_text (issparse (v), "sparse ", ""),
                      class (v), mat2str (double (full (v(1:6))), 17));
    elseif (issparse (v))
      text = sprintf ("sparse(%s)", mat2str (full (v), 17, "class"));
    elseif (ischar (v))
      text = sprintf ("char {%s}", strjoin (strcat ("\"", cellstr (v), "\"")', ", "));
    elseif (ndims (v) > 2)
      text = sprintf ("reshape(%s, %s)", mat2str (v(:)', 17, "class"), mat2str (size (v)));
    else
      text = mat2str (v, 17, "class");
    endif
  else
    text = sprintf ("%s %s", dims, class (v));
  endif
endfunction
