## points = carmenpoints (scan, maxrange)
##
## Converts the range readings of one laser scan into points in the robot's
## frame: x forward, y to the left, in metres.
##
## The n readings of a scan are taken to sweep 180 degrees evenly from the
## robot's right to its left, as the laser of the public CARMEN logs does:
## reading i lies at the angle -pi/2 + (i - 1) * pi / (n - 1).  The laser is
## taken to sit at the robot's origin (the logs' robot_frontlaser_offset is
## 0).  A scan of one reading points straight ahead.
##
## A reading is dropped when it is at or beyond MAXRANGE, because the laser
## reports its maximum range when nothing returned the beam, and when it is
## not a positive finite number.
##
## Inputs:
##   scan      one element of what carmenread returns: a structure with the
##             field ranges (a vector of n readings) and, when MAXRANGE is
##             not given, the field maxrange.
##   maxrange  readings r >= MAXRANGE are dropped.  Default:
##             0.99 * scan.maxrange, that is readings within 1 percent of
##             the largest reading in the log; some logs code a missing
##             return by more than one value near the maximum (51.05 and
##             51.1 metres, say), so an exact match would keep some of them.
##
## Output:
##   points    2-by-M matrix, one point (x; y) per reading kept, in the
##             order of the readings.
##
## Example:
##   scan = struct ("ranges", [2, 50, 1, 3], "maxrange", 50);
##   points = carmenpoints (scan)
##   points = carmenpoints (scan, 2.5)
##
## See also: carmenread, scanmixture.
function points = carmenpoints (scan, maxrange)
  if (nargin < 1 || nargin > 2)
    print_usage ();
  endif
  if (! isstruct (scan) || ! isscalar (scan) || ! isfield (scan, "ranges"))
    error ("carmenpoints: SCAN must be one structure with the field ranges");
  endif
  ranges = scan.ranges;
  if (! isnumeric (ranges) || ! isreal (ranges)
      || (! isvector (ranges) && ! isempty (ranges)))
    error ("carmenpoints: SCAN.ranges must be a real vector");
  endif
  if (nargin < 2)
    if (! isfield (scan, "maxrange"))
      error ("carmenpoints: MAXRANGE must be given when SCAN has no field maxrange");
    endif
    maxrange = 0.99 * scan.maxrange;
  endif
  if (! isnumeric (maxrange) || ! isreal (maxrange) || ! isscalar (maxrange)
      || isnan (maxrange))
    error ("carmenpoints: MAXRANGE must be a real scalar");
  endif

  ranges = double (ranges(:)');
  n = numel (ranges);
  if (n > 1)
    angles = -pi / 2 + (0:n - 1) * (pi / (n - 1));
  else
    angles = zeros (1, n);
  endif
  kept = isfinite (ranges) & ranges > 0 & ranges < maxrange;
  r = ranges(kept);
  points = [r .* cos(angles(kept)); r .* sin(angles(kept))];
endfunction
