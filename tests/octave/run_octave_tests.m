## failures = run_octave_tests (folder)
## failures = run_octave_tests (folder, label)
##
## Runs the test blocks of every test_*.m file in FOLDER, prints each file's
## counts and a closing line "LABEL: N passed, M failed" (LABEL defaults to
## "octave"), and returns the number of failed blocks (Octave's test returns
## normally when a block fails, so the counts are the only verdict).
function failures = run_octave_tests (folder, label = "octave")
  files = dir (fullfile (folder, "test_*.m"));
  passed = 0;
  failures = 0;
  for i = 1:numel (files)
    file = fullfile (folder, files(i).name);
    [ok, total] = test (file, "quiet", stdout);
    printf ("%-40s %d of %d passed\n", files(i).name, ok, total);
    if (total == 0)
      ## A file that runs no block is a broken suite, not an empty success.
      printf ("%s: no test blocks ran\n", files(i).name);
      total = 1;
    endif
    passed += ok;
    failures += total - ok;
  endfor
  printf ("%s: %d passed, %d failed\n", label, passed, failures);
endfunction
