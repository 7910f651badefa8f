## check_pose_pair (caller, p1, p2)
##
## Raises CALLER's error unless P1 and P2 are real 3-by-N pose matrices with
## the same number of columns, or one of them a single column.
function check_pose_pair (caller, p1, p2)
  for p = {p1, p2}
    if (! isnumeric (p{1}) || ! isreal (p{1}) || ndims (p{1}) != 2
        || rows (p{1}) != 3)
      error ("%s: poses must be real 3-by-N matrices", caller);
    endif
  endfor
  if (columns (p1) != columns (p2) && columns (p1) != 1 && columns (p2) != 1)
    error ("%s: P1 and P2 must have the same number of columns, or one", caller);
  endif
endfunction
