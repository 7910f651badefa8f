## Allocation failure inside a call: with the test copies of the plug-ins
## (built with SCANALIGN_ALLOCATION_HOOK, in mex-allocation-hook/, ahead of
## the normal ones on the path), SCANALIGN_FAIL_ALLOCATION = N makes the N-th
## allocation of a call fail. Every allocation point of a representative call
## is failed in turn; each must end in the one host error "NAME: Error: out
## of memory.", and the next call, with nothing failing, must give the result
## of an undisturbed call. Run under valgrind, the same sweep shows that no
## failure leaks.

%!shared cases
%! Sr = struct ("mean", {[0; 0], [1; 0], [0; 1], [2; 2]}, ...
%!              "covariance", {eye(2) / 10, eye(2) / 5, [0.2 0.05; 0.05 0.1], eye(2)}, ...
%!              "weight", {1, 2, 1, 0.5});
%! So = Sr([3 1 2]);
%! x = [0.1; -0.05; 0.02];
%! ## Enough points for the neighbour index to build its tree as well.
%! many = [mod(0.618 * (1:12000), 1) * 10; mod(0.414 * (1:12000), 1) * 8];
%! ## The outline of a 2 m square, 0.1 m apart; scanmatch's info holds its
%! ## run time, so only its pose is compared.
%! t = 0:0.1:1.9;
%! square = [t, 2 + 0 * t, 2 - t, 0 * t; 0 * t, t, 2 + 0 * t, 2 - t];
%! ## A square walk of four unit steps closing its loop; posegraph's info
%! ## holds its run time, which is left out of the comparison.
%! ring_edges = struct ("from", {1, 2, 3, 4}, "to", {2, 3, 4, 1}, ...
%!                      "measurement", {[1; 0; pi / 2]}, "information", {eye(3)});
%! ring_poses = [0 1 1.1 0.1; 0 0 1 1.1; 0 1.6 3.2 4.8];
%! ## name, arguments, outputs asked for; k > 0 so that the neighbour index
%! ## and its buffers are built too.
%! cases = {
%!   "proxlist",         {[0 3 0 1; 0 0 1 1], [0 0.5; 0 0.5], 2, 2}, 1;
%!   "proxmatrix",       {many, [0 0.5; 0 0.5], 2, 0.5},             2;
%!   "mixscore",         {Sr, So, x, 2},                             1;
%!   "mixscore_variant", {Sr, So, x, 2, 0.01, 0},                    2;
%!   "posefit",          {Sr, So, x, 3, 2},                          2;
%!   "scanmatch",        {square, square + [0.1; 0], "WindowXY", 0.3},  1;
%!   "posegraph",        {ring_poses, ring_edges},                   2;
%! };

%!test
%! ## A case for every plug-in of the project's list, and only for those.
%! assert (sort (cases(:, 1)), sort (registered_plugins ())');

%!function outputs = call (name, args, nout)
%!  outputs = cell (1, nout);
%!  [outputs{:}] = feval (name, args{:});
%!  for j = 1:nout
%!    if (isstruct (outputs{j}) && isfield (outputs{j}, "time"))
%!      outputs{j} = rmfield (outputs{j}, "time");
%!    endif
%!  endfor
%!endfunction

%!test
%! unwind_protect
%!   for i = 1:rows (cases)
%!     [name, args, nout] = cases{i, :};
%!     assert (! isempty (strfind (which (name), "mex-allocation-hook")),
%!             "%s is not the allocation-hook copy: %s", name, which (name));
%!     unsetenv ("SCANALIGN_FAIL_ALLOCATION");
%!     expected = call (name, args, nout);
%!     failed = 0;
%!     for n = 1:200
%!       setenv ("SCANALIGN_FAIL_ALLOCATION", num2str (n));
%!       try
%!         outputs = call (name, args, nout);
%!         message = "";
%!       catch err
%!         message = err.message;
%!       end_try_catch
%!       unsetenv ("SCANALIGN_FAIL_ALLOCATION");
%!       if (isempty (message))
%!         ## n is beyond the call's last allocation: nothing failed.
%!         assert (outputs, expected);
%!         break;
%!       endif
%!       assert (message, [name ": Error: out of memory."]);
%!       assert (call (name, args, nout), expected);
%!       failed += 1;
%!     endfor
%!     ## Every call copies its input and builds an index with its buffers.
%!     assert (failed >= 4, "%s: only %d allocations could be failed", name, failed);
%!     assert (failed < 200, "%s: an allocation failed with nothing asked", name);
%!   endfor
%! unwind_protect_cleanup
%!   unsetenv ("SCANALIGN_FAIL_ALLOCATION");
%! end_unwind_protect

## The variable unset, or set to something that is not a count, fails
## nothing.
%!test
%! unwind_protect
%!   for setting = {"", "0", "-3", "none"}
%!     setenv ("SCANALIGN_FAIL_ALLOCATION", setting{1});
%!     nn = proxlist ([0 3; 0 0], [0; 0], 1, 5);
%!     assert ([nn.ai, nn.d], [1, 0]);
%!   endfor
%! unwind_protect_cleanup
%!   unsetenv ("SCANALIGN_FAIL_ALLOCATION");
%! end_unwind_protect
