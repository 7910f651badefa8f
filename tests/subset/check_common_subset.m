## failures = check_common_subset (root)
##
## The guard that keeps the shipped .m files of the project under ROOT to
## the language MATLAB and Octave both run.  Checks every .m file outside
## tests/, demo/, bench/, build folders and hidden folders (the Octave tools
## in octave/ and their private helpers, the plug-ins' help files, and any
## .m file added beside them) for the constructs that octave_only_constructs
## reports, and for a help block whose first line is the H1 line
## "% NAME  summary" (before the function line or right after it).  Runs the
## guard's own tests first (test_*.m in this folder, on fixtures).
##
## Prints one line "FILE:LINE: what was found; what to write" per finding
## and closes with "subset: N passed, M failed", counting the guard's test
## blocks and the files checked (a file passes when nothing is found in it).
## Returns M.
function failures = check_common_subset (root)
  here = fileparts (mfilename ("fullpath"));
  passed = 0;
  failures = 0;
  tests = dir (fullfile (here, "test_*.m"));
  for i = 1:numel (tests)
    [ok, total] = test (fullfile (here, tests(i).name), "quiet", stdout);
    printf ("%-40s %d of %d passed\n", tests(i).name, ok, total);
    passed += ok;
    failures += max (total, 1) - ok;
  endfor

  files = shipped_files (root, "");
  if (isempty (files))
    printf ("no shipped .m files found under %s\n", root);
    failures += 1;
  endif
  for i = 1:numel (files)
    [~, name] = fileparts (files{i});
    try
      lines = strsplit (fileread (fullfile (root, files{i})), "\n");
      findings = octave_only_constructs (lines);
    catch err
      lines = {};
      findings = struct ("line", 1, "message", ["could not be checked: ", err.message]);
    end_try_catch
    if (! isempty (lines) && ! has_h1_line (lines, name))
      findings(end + 1, 1) = struct ("line", 1, "message",
                                     sprintf ("no help block starting with the H1 line %% %s  summary",
                                              upper (name)));
    endif
    for j = 1:numel (findings)
      printf ("%s:%d: %s\n", files{i}, findings(j).line, findings(j).message);
    endfor
    if (isempty (findings))
      passed += 1;
    else
      printf ("%s: FAILED, %d finding(s) above\n", files{i}, numel (findings));
      failures += 1;
    endif
  endfor
  printf ("checked %d shipped .m files for constructs MATLAB does not run\n", numel (files));
  printf ("subset: %d passed, %d failed\n", passed, failures);
endfunction

## The .m files under ROOT/FOLDER, as paths relative to ROOT, leaving out
## the folders whose code only Octave runs (the tests, the demo, the
## benchmarks) and build and hidden folders.
function files = shipped_files (root, folder)
  files = {};
  entries = dir (fullfile (root, folder));
  for i = 1:numel (entries)
    name = entries(i).name;
    path = fullfile (folder, name);
    if (entries(i).isdir)
      skip = (name(1) == "." || strncmp (name, "build", 5)
              || (isempty (folder) && any (strcmp (name, {"tests", "demo", "bench"}))));
      if (! skip)
        files = [files, shipped_files(root, path)];
      endif
    elseif (numel (name) > 2 && strcmp (name(end - 1:end), ".m"))
      files{end + 1} = path;
    endif
  endfor
endfunction

## Whether the file's help block (the first comment block, at the top of the
## file or right after its first function line) opens with "% NAME text".
function ok = has_h1_line (lines, name)
  k = 1;
  while (k <= numel (lines) && isempty (strtrim (lines{k})))
    k += 1;
  endwhile
  if (k <= numel (lines) && ! isempty (regexp (lines{k}, '^\s*function(?!\w)', "once")))
    k += 1;
  endif
  ok = (k <= numel (lines)
        && ! isempty (regexpi (lines{k}, ['^\s*%\s*', name, '\s+\S'], "once")));
endfunction
