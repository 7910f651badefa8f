## S = scanmixture (points, cellsize)
##
## Builds the Gaussian mixture of a 2-D scan from its points.
##
## Turns the points of one laser scan into a Gaussian mixture in the form
## that posefit, mixscore and mixscore_variant read, by the normal-distributions
## transform: the plane is cut into square cells of side CELLSIZE, aligned to
## the origin, so that point p falls into the cell with index
## floor (p / cellsize) in each coordinate.  Every cell that holds at least 3
## points gives one component; cells with fewer points are dropped, because
## one or two points give no usable covariance.
##
## Inputs:
##   points    2-by-N real matrix, one point (x; y) per column, in metres
##             or any unit of length.  Columns with a NaN or Inf coordinate
##             are ignored.  An empty matrix gives an empty mixture.
##   cellsize  side of the square cells, a positive finite scalar in the same
##             unit as the points.
##
## Output:
##   S         M-by-1 structure array, one element per cell kept, with the
##             fields, in this order (the plug-ins take them by position):
##               mean        2-by-1, the sample mean (x; y) of the cell's points
##               covariance  2-by-2, the regularised sample covariance
##               weight      the number of points in the cell divided by the
##                           number of points in all the cells kept, so the
##                           weights of a non-empty mixture sum to 1 and two
##                           scans with different point counts score alike
##             The elements come in the order of their cell indices, sorted
##             by the x index, then by the y index.  With no cell of 3 points
##             or more, S is a 0-by-1 structure array with the three fields.
##
## Regularisation of the covariance:
##   The sample covariance (normalised by n - 1) of points along a straight
##   wall is nearly singular, and that of repeated identical points is zero;
##   the overlap score divides by the determinant, so such a component would
##   be an infinitely sharp spike.  With eigenvalues l1 >= l2 of the sample
##   covariance, the component keeps the same eigenvectors and takes
##     l1' = max (l1, f)
##     l2' = max (l2, 0.01 * l1', f),      f = (0.01 * cellsize)^2,
##   which bounds the condition number by 100 (a wall seen across a cell is
##   about a tenth of the cell wide in its thinnest direction, so small pose
##   errors still give a smooth score) and keeps even a cell of coincident
##   points a Gaussian of standard deviation cellsize / 100.  The floor scales
##   with the cell size so that scaling the points and CELLSIZE together
##   scales the mixture.  A covariance that needs no clamping is returned
##   exactly as sampled.  Every covariance returned is symmetric and
##   positive definite.
##
## Cost: O(N log N) for sorting the cell indices; the rest is vectorised.
##
## Example:
##   t = linspace (0, 2*pi, 400);
##   points = [3*cos(t); 2*sin(t)];
##   S = scanmixture (points, 0.5);
##   printf ("%d components, weights sum to %g\n", numel (S), sum ([S.weight]));
##   S(1).mean, S(1).covariance
##
## See also: posefit, mixscore, carmenread, carmenpoints, simulatescan.
function S = scanmixture (points, cellsize)
  if (nargin != 2)
    print_usage ();
  endif
  points = checked_points ("scanmixture", points);
  if (! isnumeric (cellsize) || ! isreal (cellsize) || ! isscalar (cellsize)
      || ! isfinite (cellsize) || cellsize <= 0)
    error ("scanmixture: CELLSIZE must be a positive finite scalar");
  endif
  points = double (points);
  cellsize = double (cellsize);

  points = points(:, all (isfinite (points), 1));
  x = points(1, :)';
  y = points(2, :)';
  [~, ~, cell_of] = unique ([floor(x / cellsize), floor(y / cellsize)], "rows");
  count = accumarray (cell_of, 1);
  mean_x = accumarray (cell_of, x) ./ count;
  mean_y = accumarray (cell_of, y) ./ count;

  ## Two passes (mean first, then centred products) keep the covariance
  ## accurate for scans far from the origin.
  dx = x - mean_x(cell_of);
  dy = y - mean_y(cell_of);
  cxx = accumarray (cell_of, dx .* dx);
  cxy = accumarray (cell_of, dx .* dy);
  cyy = accumarray (cell_of, dy .* dy);

  kept = count >= 3;
  count = count(kept);
  mean_x = mean_x(kept);
  mean_y = mean_y(kept);
  cxx = cxx(kept) ./ (count - 1);
  cxy = cxy(kept) ./ (count - 1);
  cyy = cyy(kept) ./ (count - 1);
  [cxx, cxy, cyy] = clamp_eigenvalues (cxx, cxy, cyy, (0.01 * cellsize) ^ 2);

  n = numel (count);
  covariance = reshape ([cxx, cxy, cxy, cyy]', 2, 2, n);
  S = struct ("mean", reshape (num2cell ([mean_x, mean_y]', 1), n, 1),
              "covariance", reshape (num2cell (covariance, [1, 2]), n, 1),
              "weight", num2cell (count / sum (count)));
endfunction

## Raises the eigenvalues of the symmetric matrices [cxx cxy; cxy cyy] (one
## per row) to the bounds described in the help, keeping the eigenvectors.
## Rows that already meet the bounds are left untouched.
function [cxx, cxy, cyy] = clamp_eigenvalues (cxx, cxy, cyy, floor_variance)
  centre = (cxx + cyy) / 2;
  radius = hypot ((cxx - cyy) / 2, cxy);
  l1 = centre + radius;
  l2 = centre - radius;
  l1_new = max (l1, floor_variance);
  l2_new = max (max (l2, 0.01 * l1_new), floor_variance);
  fix = (l1_new != l1) | (l2_new != l2);
  if (! any (fix))
    return;
  endif
  ## The eigenvector of l1 lies at this angle from the x axis.
  angle = atan2 (2 * cxy(fix), cxx(fix) - cyy(fix)) / 2;
  c = cos (angle);
  s = sin (angle);
  a = l1_new(fix);
  b = l2_new(fix);
  cxx(fix) = a .* c .^ 2 + b .* s .^ 2;
  cxy(fix) = (a - b) .* c .* s;
  cyy(fix) = a .* s .^ 2 + b .* c .^ 2;
endfunction
