## points = checked_points (caller, points)
##
## Returns POINTS as a 2-by-N matrix (an empty input becomes 2-by-0), or
## raises CALLER's error unless it is a real 2-by-N matrix.
function points = checked_points (caller, points)
  if (isempty (points))
    points = zeros (2, 0);
  endif
  if (! isnumeric (points) || ! isreal (points) || ndims (points) != 2
      || rows (points) != 2)
    error ("%s: POINTS must be a real 2-by-N matrix", caller);
  endif
endfunction
