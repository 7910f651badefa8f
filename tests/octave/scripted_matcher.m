## [x, info] = scripted_matcher (ref, obs, x0)
## [x, info] = scripted_matcher (ref, obs, x0, calls)
##
## A stand-in for the scan matcher whose outcome the test chooses: it
## returns the start (the identity without one) with quality 1, unless the
## observed scan's last point is the marker (1000 + code, 0):
##   code 1  a failed match: quality 0 and the pose [5; 5; 1]
##   code 2  an error, "scripted failure"
##   code 3  the process ends itself at once (SIGKILL to its own id), as a
##           worker that crashes or is killed would
##   code 4  as code 3 the first time (the file CALLS has no line "ended"
##           yet), then as code 0: a worker killed once from outside
##   code 5  an empty quality
##   code 6  waits 0.2 s, then as code 0 (a slow match, to interrupt)
## With CALLS (a file name), every call first appends a line to it with the
## observed scan's first x coordinate, which names the scan.
function [x, info] = scripted_matcher (ref, obs, x0, calls = "")
  code = 0;
  if (! isempty (obs) && obs(1, end) > 999)
    code = obs(1, end) - 1000;
  endif
  if (! isempty (calls))
    ended = any (strcmp (strsplit (fileread_or_empty (calls), "\n"), "ended"));
    fid = fopen (calls, "a");
    fprintf (fid, "%.17g\n", obs(1, 1));
    if (code == 4 && ! ended)
      fprintf (fid, "ended\n");
    endif
    fclose (fid);
    if (code == 4 && ended)
      code = 0;
    endif
  endif
  x = [0; 0; 0];
  if (! isempty (x0))
    x = x0;
  endif
  info = struct ("quality", 1, "score", columns (ref), "covariance", 1e-4 * eye (3),
                 "converged", true, "reason", "scripted", "evaluations", 1);
  switch (code)
    case 1
      x = [5; 5; 1];
      info.quality = 0;
    case 2
      error ("scripted failure");
    case {3, 4}
      kill (getpid (), 9);
    case 5
      info.quality = [];
    case 6
      pause (0.2);
  endswitch
endfunction

function text = fileread_or_empty (name)
  text = "";
  if (exist (name, "file"))
    text = fileread (name);
  endif
endfunction
