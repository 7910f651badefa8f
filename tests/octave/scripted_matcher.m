## [x, info] = scripted_matcher (ref, obs, x0)
##
## A stand-in for the scan matcher whose outcome the test chooses: it
## returns the start (the identity without one) with quality 1, unless the
## observed scan's last point is the marker (1000 + code, 0):
##   code 1  a failed match: quality 0 and the pose [5; 5; 1]
##   code 2  an error, "scripted failure"
##   code 3  the process ends itself at once (SIGKILL to its own id), as a
##           worker that crashes or is killed would
function [x, info] = scripted_matcher (ref, obs, x0)
  code = 0;
  if (! isempty (obs) && obs(1, end) > 999)
    code = obs(1, end) - 1000;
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
    case 3
      kill (getpid (), 9);
  endswitch
endfunction
