## A short fixed-seed fuzz run over the neighbour and scoring plug-ins: 250
## calls each with random valid and malformed arguments
## (tests/fuzz/fuzz_plugins.m says what every call must satisfy). `make fuzz`
## runs the long version.

%!shared seed, calls
%! addpath (fullfile (fileparts (which ("test_fuzz_short")), "..", "fuzz"));
%! seed = 20240611;
%! calls = 250;

%!test
%! assert (fuzz_plugins (seed, calls, "plugin", "proxlist", "huge", false), 0);
%!test
%! assert (fuzz_plugins (seed, calls, "plugin", "proxmatrix", "huge", false), 0);
%!test
%! assert (fuzz_plugins (seed, calls, "plugin", "mixscore", "huge", false), 0);
%!test
%! assert (fuzz_plugins (seed, calls, "plugin", "mixscore_variant", "huge", false), 0);
%!test
%! assert (fuzz_plugins (seed, calls, "plugin", "posefit", "huge", false), 0);
%!test
%! assert (fuzz_plugins (seed, calls, "plugin", "posegraph", "huge", false), 0);
