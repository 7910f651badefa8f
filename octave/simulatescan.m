## points = simulatescan (walls, pose, nbeams, maxrange, noise_sigma, seed)
##
## Simulates one scan of a planar laser range finder among wall segments.
## The laser sits at POSE in the world and casts NBEAMS beams evenly over
## 180 degrees, from its right to its left: beam i leaves at the angle
## -pi/2 + (i - 1) * pi / (nbeams - 1) from the laser's heading (straight
## ahead when NBEAMS is 1), the layout that carmenpoints assumes for real
## scans.  Each beam returns the nearest wall it meets; a beam that meets no
## wall closer than MAXRANGE is a miss and gives no point.  Each range is
## disturbed by Gaussian noise of standard deviation NOISE_SIGMA.
##
## The noise comes from randn seeded with SEED, so equal arguments give equal
## scans; the state of randn is saved before and restored afterwards, so
## the caller's random numbers are not disturbed.  The noise of beam i does
## not depend on which other beams hit.
##
## Inputs:
##   walls        4-by-M matrix of segments [x1; y1; x2; y2], as floorplan
##                returns, in metres.
##   pose         [x; y; theta], the laser's position and heading in the
##                world (theta in radians, counter-clockwise from the x axis).
##   nbeams       number of beams, a positive integer.  Default 180.
##   maxrange     largest range measured, metres.  Default 30.
##   noise_sigma  standard deviation of the range noise, metres, 0 or more.
##                Default 0.01.
##   seed         seed of the noise, a real scalar.  Default 0.
##
## Output:
##   points       2-by-K matrix of the points hit, in the laser's own frame
##                (x forward, y to the left), in the order of the beams.
##                Moving them by POSE, with transformpoints, puts them on the
##                walls, up to the noise.
##
## Example:
##   walls = floorplan ();
##   pose1 = [3; 3; 0.2];
##   pose2 = [3.3; 3.2; 0.3];
##   scan1 = simulatescan (walls, pose1);
##   scan2 = simulatescan (walls, pose2, 180, 30, 0.01, 1);
##   truth = relativepose (pose1, pose2)   % what aligning scan2 onto scan1 finds
##
## See also: floorplan, transformpoints, relativepose, scanmixture.
function points = simulatescan (walls, pose, nbeams, maxrange, noise_sigma, seed)
  if (nargin < 2 || nargin > 6)
    print_usage ();
  endif
  if (nargin < 3 || isempty (nbeams))
    nbeams = 180;
  endif
  if (nargin < 4 || isempty (maxrange))
    maxrange = 30;
  endif
  if (nargin < 5 || isempty (noise_sigma))
    noise_sigma = 0.01;
  endif
  if (nargin < 6 || isempty (seed))
    seed = 0;
  endif
  if (! isnumeric (walls) || ! isreal (walls) || ndims (walls) != 2
      || rows (walls) != 4)
    error ("simulatescan: WALLS must be a real 4-by-M matrix");
  endif
  if (! isnumeric (pose) || ! isreal (pose) || numel (pose) != 3)
    error ("simulatescan: POSE must hold 3 real values [x; y; theta]");
  endif
  if (! isreal (nbeams) || ! isscalar (nbeams) || nbeams < 1
      || nbeams != fix (nbeams) || ! isfinite (nbeams))
    error ("simulatescan: NBEAMS must be a positive integer");
  endif
  if (! isreal (maxrange) || ! isscalar (maxrange) || ! (maxrange > 0))
    error ("simulatescan: MAXRANGE must be a positive scalar");
  endif
  if (! isreal (noise_sigma) || ! isscalar (noise_sigma)
      || ! (noise_sigma >= 0) || ! isfinite (noise_sigma))
    error ("simulatescan: NOISE_SIGMA must be a finite scalar, 0 or more");
  endif
  if (! isreal (seed) || ! isscalar (seed) || ! isfinite (seed))
    error ("simulatescan: SEED must be a finite real scalar");
  endif

  if (nbeams > 1)
    angles = -pi / 2 + (0:nbeams - 1)' * (pi / (nbeams - 1));
  else
    angles = 0;
  endif
  ranges = cast_beams (walls, pose(1:2)(:), pose(3) + angles);

  saved = randn ("state");
  unwind_protect
    randn ("state", seed);
    noise = noise_sigma * randn (nbeams, 1);
  unwind_protect_cleanup
    randn ("state", saved);
  end_unwind_protect

  hit = ranges < maxrange;
  r = ranges(hit) + noise(hit);
  points = [(r .* cos (angles(hit)))'; (r .* sin (angles(hit)))'];
endfunction

## Distance from origin along each heading (a column) to the nearest segment
## (Inf where none is met), by solving origin + t * d = p + u * (q - p) for
## all beams and segments at once: t > 0 and 0 <= u <= 1 is a hit.
function ranges = cast_beams (walls, origin, headings)
  dx = cos (headings);
  dy = sin (headings);
  ex = walls(3, :) - walls(1, :);
  ey = walls(4, :) - walls(2, :);
  wx = walls(1, :) - origin(1);
  wy = walls(2, :) - origin(2);
  denominator = dx .* ey - dy .* ex;
  t = (wx .* ey - wy .* ex) ./ denominator;
  u = (wx .* dy - wy .* dx) ./ denominator;
  t(! (denominator != 0 & t > 0 & u >= 0 & u <= 1)) = Inf;
  ranges = min (t, [], 2);
  if (isempty (ranges))
    ranges = Inf (numel (headings), 1);
  endif
endfunction
