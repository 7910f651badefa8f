## failures = package_checks (archive, prefix)
##
## Installs the package ARCHIVE into the folder PREFIX with pkg, as a user
## would, loads it and calls every function it holds from there: the four
## plug-ins, their help and the examples in it, and the Octave tools.  Ends
## by uninstalling it.  Prints one line per check and a closing line
## "package: N passed, M failed"; returns M.
##
## Run it in a fresh Octave with nothing of the project on the path, so that
## every function can only come from the installed package.
function failures = package_checks (archive, prefix)
  if (! isfolder (prefix) && ! mkdir (prefix))
    error ("package_checks: cannot create %s", prefix);
  endif
  ## Both package lists live in the prefix, so that nothing outside it is
  ## touched, also when the checks run as root (whose installs are global).
  pkg ("prefix", prefix, prefix);
  pkg ("local_list", fullfile (prefix, "octave_packages"));
  pkg ("global_list", fullfile (prefix, "global_packages"));
  checks = {
    "pkg install builds the package without a warning", @() check_install (archive)
    "pkg load puts every function on the path, from the prefix, indexed", @() check_load (prefix)
    "help shows the usage line of every function", @check_help
    "the examples in the plug-ins' help run", @check_examples
    "proxlist finds the gated nearest neighbours", @check_proxlist
    "mixscore and mixscore_variant give the overlap scores", @check_scores
    "posefit aligns two simulated scans from the identity", @check_posefit
    "the plug-ins refuse bad input with their messages", @check_errors
    "carmenread and carmenpoints read a laser log", @check_log_reading
    "the pose helpers compose, invert and apply poses", @check_poses
    "pkg uninstall removes every function", @check_uninstall
  };
  passed = 0;
  failures = 0;
  for i = 1:rows (checks)
    try
      checks{i, 2} ();
      printf ("  ok      %s\n", checks{i, 1});
      passed += 1;
    catch err
      printf ("  FAILED  %s\n          %s\n", checks{i, 1},
              strrep (err.message, "\n", "\n          "));
      failures += 1;
    end_try_catch
  endfor
  printf ("package: %d passed, %d failed\n", passed, failures);
endfunction

## The project's list of plug-ins (plugins.txt), which the package's build
## reads too.
function names = plugins ()
  list = fullfile (fileparts (mfilename ("fullpath")), "..", "..", "plugins.txt");
  names = regexp (fileread (list), '^([a-z0-9_]+)\s', "tokens", "lineanchors");
  names = [names{:}];
endfunction

function names = tools ()
  names = {"scanmixture", "carmenread", "carmenpoints", "floorplan", ...
           "simulatescan", "relativepose", "posecompose", "transformpoints"};
endfunction

function check_install (archive)
  lastwarn ("");
  ## pkg prints what the build printed only when it fails.
  evalc ("pkg ('install', '-local', archive)");
  [message, id] = lastwarn ();
  if (! isempty (message))
    error ("pkg install warned (%s): %s", id, message);
  endif
endfunction

function check_load (prefix)
  pkg ("load", "scanalign");
  root = canonicalize_file_name (prefix);
  for name = [plugins(), tools()]
    file = which (name{1});
    if (! strncmp (canonicalize_file_name (file), root, numel (root)))
      error ("%s comes from '%s', not from the package in %s", name{1}, file, prefix);
    endif
  endfor
  for name = plugins ()
    if (exist (name{1}) != 3)
      error ("%s is not a MEX plug-in (exist gives %d)", name{1}, exist (name{1}));
    endif
  endfor
  ## The package's INDEX, which pkg describe shows by category.
  description = pkg ("describe", "-verbose", "scanalign");
  indexed = cellfun (@(c) c.functions, description{1}.provides, "UniformOutput", false);
  unindexed = setdiff ([plugins(), tools()], [indexed{:}]);
  if (! isempty (unindexed))
    error ("the package's INDEX does not list %s", strjoin (unindexed, ", "));
  endif
endfunction

function check_help ()
  usage = {"posefit", "[x, w] = posefit(Sr, So, x0, nits, k)"
           "mixscore", "w = mixscore(Sr, So, x, k)"
           "mixscore_variant", "[w, wo] = mixscore_variant(Sr, So, x, k, pf, ign)"
           "proxlist", "nn = proxlist(a, b, k, gate)"
           "proxmatrix", "[ai, d] = proxmatrix(a, b, k, gate)"
           "scanmatch", "[x, info] = scanmatch(ref, obs, x0)"
           "posegraph", "[poses, info] = posegraph(poses0, edges)"
           "scanmixture", "S = scanmixture(points, cellsize)"
           "carmenread", "scans = carmenread(filename)"
           "carmenpoints", "points = carmenpoints(scan, maxrange)"
           "floorplan", "walls = floorplan()"
           "simulatescan", ["points = simulatescan(walls, pose, nbeams, maxrange,", ...
                            " noise_sigma, seed)"]
           "relativepose", "pose = relativepose(p1, p2)"
           "posecompose", "pose = posecompose(p1, p2)"
           "transformpoints", "moved = transformpoints(pose, points)"};
  unchecked = setdiff (plugins (), usage(:, 1));
  if (! isempty (unchecked))
    error ("no usage line to look for in the help of %s", strjoin (unchecked, ", "));
  endif
  for i = 1:rows (usage)
    text = evalc (sprintf ("help %s", usage{i, 1}));
    if (isempty (strfind (text, usage{i, 2})))
      error ("help %s does not show '%s'; it shows:\n%s", usage{i, 1}, usage{i, 2}, text);
    endif
  endfor
  text = evalc ("help posefit");
  for phrase = {"mean", "covariance", "weight", "rotated by phi", "Errors", "Example"}
    if (isempty (strfind (text, phrase{1})))
      error ("help posefit does not mention '%s'", phrase{1});
    endif
  endfor
endfunction

## Runs the lines of each plug-in's help from "Example" to the next blank
## line or "See also".
function check_examples ()
  for name = plugins ()
    lines = strsplit (get_help_text (name{1}), "\n");
    first = find (strncmp (strtrim (lines), "Example", 7), 1);
    if (isempty (first))
      error ("help %s has no example", name{1});
    endif
    code = {};
    for line = lines(first + 1:end)
      if (isempty (strtrim (line{1})) || strncmp (strtrim (line{1}), "See also", 8))
        break;
      endif
      code{end + 1} = line{1};
    endfor
    try
      run_example (strjoin (code, "\n"));
    catch err
      error ("the example of %s fails: %s", name{1}, err.message);
    end_try_catch
  endfor
endfunction

## Runs CODE in a workspace of its own.
function run_example (code)
  evalc (code);
endfunction

function check_proxlist ()
  nn = proxlist ([0 3 0; 0 0 1], [0; 0], 2, 2);
  assert (nn.ai, [1 3]);
  assert (nn.d, [0 1]);
  [ai, d] = proxmatrix ([0 3 0; 0 0 1], [0; 0], 2, 2);
  assert (ai, [1; 3]);
  assert (d, [0; 1]);
endfunction

function check_scores ()
  ## Two components with unit covariances 1 m apart: every overlap term is
  ## N(d; 0, 2 I) = exp (-d^2 / 4) / (4 pi), with d = 0 or 1.
  S = struct ("mean", {[0; 0], [1; 0]}, "covariance", {eye(2), eye(2)},
              "weight", {1, 1});
  own = (1 + exp (-0.25)) / (4 * pi);
  assert (mixscore (S, S, [0; 0; 0], 0), 2 * own, 1e-14);
  [w, wo] = mixscore_variant (S, S, [0; 0; 0], 0, 0.01, 0);
  assert (wo, [own, own], 1e-14);
  assert (w, own ^ 2, 1e-14);
endfunction

function check_posefit ()
  walls = floorplan ();
  pose1 = [3; 3.2; 0.3];
  pose2 = posecompose (pose1, [0.3; 0.2; 0.1]);
  reference = simulatescan (walls, pose1, 180, 30, 0.01, 1);
  observed = simulatescan (walls, pose2, 180, 30, 0.01, 2);
  Sr = scanmixture (reference, 1);
  So = scanmixture (observed, 1);
  [x, w] = posefit (Sr, So, [0; 0; 0], 200, 0);
  truth = relativepose (pose1, pose2);
  assert (norm (x(1:2) - truth(1:2)) < 0.05);
  assert (abs (x(3) - truth(3)) < 1 * pi / 180);
  assert (w, mixscore (Sr, So, x, 0));
endfunction

function check_errors ()
  expect_error (@() posefit (), "posefit: Usage: [x, w] = posefit(Sr, So, x, nits, k)");
  expect_error (@() mixscore (1, 2, [0; 0; 0], 0),
                "mixscore: Error: Sr and So must be structures.");
  expect_error (@() proxlist (zeros (3, 1), zeros (2, 1), 1, 1),
                "proxlist: Incorrect input matrix sizes.");
endfunction

function expect_error (f, expected)
  try
    f ();
  catch err
    if (! strcmp (err.message, expected))
      error ("expected the error '%s', got '%s'", expected, err.message);
    endif
    return;
  end_try_catch
  error ("expected the error '%s', but the call succeeded", expected);
endfunction

function check_log_reading ()
  name = [tempname() ".log"];
  fid = fopen (name, "w");
  fprintf (fid, "PARAM robot_use_laser on nohost 0\n");
  fprintf (fid, "FLASER 3 1.5 2 50 0.5 0.25 0.1 0.5 0.25 0.1 12.5 host 12.5\n");
  fclose (fid);
  unwind_protect
    scans = carmenread (name);
  unwind_protect_cleanup
    delete (name);
  end_unwind_protect
  assert (numel (scans), 1);
  assert (scans.ranges, [1.5 2 50]);
  assert (scans.pose, [0.5; 0.25; 0.1]);
  ## The reading at the maximum range is no return: two points, right then
  ## straight ahead.
  assert (carmenpoints (scans), [0, 2; -1.5, 0], 1e-12);
endfunction

function check_poses ()
  p1 = [2; 1; pi / 2];
  p2 = [2; 3; pi];
  step = relativepose (p1, p2);
  assert (step, [2; 0; pi / 2], 1e-12);
  assert (posecompose (p1, step), p2, 1e-12);
  assert (transformpoints ([1; 0; pi / 2], [1, 0; 0, 2]), [1, -1; 1, 0], 1e-12);
endfunction

function check_uninstall ()
  pkg ("unload", "scanalign");
  pkg ("uninstall", "scanalign");
  for name = [plugins(), tools()]
    if (exist (name{1}))
      error ("%s is still there after pkg uninstall", name{1});
    endif
  endfor
endfunction
