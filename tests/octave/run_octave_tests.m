## failures = run_octave_tests (folder)
## failures = run_octave_tests (folder, label)
##
## Runs the test blocks of every test_*.m file in FOLDER, prints each file's
## counts and a closing line "LABEL: N passed, M failed, K skipped" (LABEL
## defaults to "octave"), and returns the number of failed blocks (Octave's
## test returns normally when a block fails, so the counts are the only
## verdict). A block is skipped through Octave's own "%!testif" with a
## run-time condition, or a missing feature; a skipped block is neither
## passed nor failed.
function failures = run_octave_tests (folder, label = "octave")
  files = dir (fullfile (folder, "test_*.m"));
  passed = 0;
  failures = 0;
  skipped = 0;
  for i = 1:numel (files)
    file = fullfile (folder, files(i).name);
    [ok, total, ~, ~, missing, runtime] = test (file, "quiet", stdout);
    printf ("%-40s %d of %d passed, %d skipped\n", files(i).name, ok, total,
            missing + runtime);
    if (total + missing + runtime == 0)
      ## A file that runs no block is a broken suite, not an empty success.
      printf ("%s: no test blocks ran\n", files(i).name);
      total = 1;
    endif
    passed += ok;
    failures += total - ok;
    skipped += missing + runtime;
  endfor
  printf ("%s: %d passed, %d failed, %d skipped\n", label, passed, failures, skipped);
endfunction
