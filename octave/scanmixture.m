function S = scanmixture(points, cellsize)
% SCANMIXTURE  Gaussian mixture of a 2-D scan, one component per square cell.
%
%   S = scanmixture(points, cellsize)
%
%   Turns the points of one laser scan into a Gaussian mixture in the form
%   that posefit, mixscore and mixscore_variant read, by the normal-distributions
%   transform: the plane is cut into square cells of side cellsize, aligned to
%   the origin, so that point p falls into the cell with index
%   floor(p / cellsize) in each coordinate.  Every cell that holds at least 3
%   points gives one component; cells with one or two points are dropped,
%   because one or two points give no usable covariance.  A scan with no cell
%   of 3 points or more (a single return, say) gives the empty mixture.
%
%   Inputs
%     points    2-by-N real matrix, one point (x; y) per column, in metres
%               or any unit of length.  Columns with a NaN or Inf coordinate
%               are ignored.  An empty matrix gives an empty mixture.  Every
%               cell index floor(p / cellsize) must lie within +-2^53, where
%               cell indices are still exact.
%     cellsize  side of the square cells, a real scalar from 1e-70 to 1e70 in
%               the same unit as the points.  Within these bounds every
%               covariance and its determinant are normal double numbers, so
%               the scores of the plug-ins stay finite.
%
%   Outputs
%     S         M-by-1 structure array, one element per cell kept, with the
%               fields, in this order (the plug-ins take them by position):
%                 mean        2-by-1, the sample mean(x; y) of the cell's points
%                 covariance  2-by-2, the regularised sample covariance
%                 weight      the number of points in the cell divided by the
%                             number of points in all the cells kept, so the
%                             weights of a non-empty mixture sum to 1 and two
%                             scans with different point counts score alike
%               The elements come in the order of their cell indices, sorted
%               by the x index, then by the y index.  With no cell of 3 points
%               or more, S is a 0-by-1 structure array with the three fields.
%
%   Regularisation of the covariance:
%     The sample covariance (normalised by n - 1) of points along a straight
%     wall is nearly singular, and that of repeated identical points is zero;
%     the overlap score divides by the determinant, so such a component would
%     be an infinitely sharp spike.  With eigenvalues l1 >= l2 of the sample
%     covariance, the component keeps the same eigenvectors and takes
%       l1' = max(l1, f)
%       l2' = max(l2, 0.01 * l1', f),      f = (0.01 * cellsize)^2,
%     which bounds the condition number by 100 (a wall seen across a cell is
%     about a tenth of the cell wide in its thinnest direction, so small pose
%     errors still give a smooth score) and keeps even a cell of coincident
%     points a Gaussian of standard deviation cellsize / 100.  The floor scales
%     with the cell size so that scaling the points and cellsize together
%     scales the mixture.  A covariance that needs no clamping is returned
%     exactly as sampled.  Every covariance returned is symmetric and
%     positive definite.
%
%   Cost: O(N log N) for sorting the cell indices; the rest is vectorised.
%
%   Example
%     t = linspace(0, 2*pi, 400);
%     points = [3*cos(t); 2*sin(t)];
%     S = scanmixture(points, 0.5);
%     fprintf('%d components, weights sum to %g\n', numel(S), sum([S.weight]));
%     S(1).mean, S(1).covariance
%
%   See also POSEFIT, MIXSCORE, CARMENREAD, CARMENPOINTS, SIMULATESCAN.

if nargin ~= 2
    error('scanalign:scanmixture:usage', ...
          'Usage: S = scanmixture(points, cellsize)');
end
points = checked_points('scanmixture', points);
if ~isnumeric(cellsize) || ~isreal(cellsize) || numel(cellsize) ~= 1 ...
   || ~isfinite(cellsize) || cellsize <= 0
    error('scanalign:scanmixture:cellsize', ...
          'scanmixture: CELLSIZE must be a positive finite scalar');
end
cellsize = double(cellsize);
if cellsize < 1e-70 || cellsize > 1e70
    error('scanalign:scanmixture:cellsize', ...
          'scanmixture: CELLSIZE must lie between 1e-70 and 1e70');
end
points = double(points);

points = points(:, all(isfinite(points), 1));
x = points(1, :)';
y = points(2, :)';
index = [floor(x / cellsize), floor(y / cellsize)];
if any(abs(index(:)) > 2^53)
    error('scanalign:scanmixture:range', ...
          'scanmixture: POINTS lie too far from the origin for CELLSIZE (a cell index beyond 2^53)');
end
if isempty(x)
    S = empty_mixture();
    return;
end
[~, ~, cell_of] = unique(index, 'rows');
cell_of = cell_of(:);
count = accumarray(cell_of, 1);
mean_x = accumarray(cell_of, x) ./ count;
mean_y = accumarray(cell_of, y) ./ count;

% Two passes (mean first, then centred products) keep the covariance
% accurate for scans far from the origin.
dx = x - mean_x(cell_of);
dy = y - mean_y(cell_of);
cxx = accumarray(cell_of, dx .* dx);
cxy = accumarray(cell_of, dx .* dy);
cyy = accumarray(cell_of, dy .* dy);

kept = find(count >= 3);
if isempty(kept)
    S = empty_mixture();
    return;
end
count = count(kept);
mean_x = mean_x(kept);
mean_y = mean_y(kept);
cxx = cxx(kept) ./ (count - 1);
cxy = cxy(kept) ./ (count - 1);
cyy = cyy(kept) ./ (count - 1);
[cxx, cxy, cyy] = clamp_eigenvalues(cxx, cxy, cyy, (0.01 * cellsize) ^ 2);

n = numel(count);
covariance = reshape([cxx, cxy, cxy, cyy]', 2, 2, n);
S = struct('mean', reshape(num2cell([mean_x, mean_y]', 1), n, 1), ...
           'covariance', reshape(num2cell(covariance, [1, 2]), n, 1), ...
           'weight', num2cell(count / sum(count)));
end

% The 0-by-1 mixture, with the three fields.
function S = empty_mixture()
S = struct('mean', cell(0, 1), 'covariance', cell(0, 1), 'weight', cell(0, 1));
end

% Raises the eigenvalues of the symmetric matrices [cxx cxy; cxy cyy] (one
% per row) to the bounds described in the help, keeping the eigenvectors.
% Rows that already meet the bounds are left untouched.
function [cxx, cxy, cyy] = clamp_eigenvalues(cxx, cxy, cyy, floor_variance)
centre = (cxx + cyy) / 2;
radius = hypot((cxx - cyy) / 2, cxy);
l1 = centre + radius;
l2 = centre - radius;
l1_new = max(l1, floor_variance);
l2_new = max(max(l2, 0.01 * l1_new), floor_variance);
clamped = (l1_new ~= l1) | (l2_new ~= l2);
if ~any(clamped)
    return;
end
% The eigenvector of l1 lies at this angle from the x axis.
angle = atan2(2 * cxy(clamped), cxx(clamped) - cyy(clamped)) / 2;
c = cos(angle);
s = sin(angle);
a = l1_new(clamped);
b = l2_new(clamped);
cxx(clamped) = a .* c .^ 2 + b .* s .^ 2;
cxy(clamped) = (a - b) .* c .* s;
cyy(clamped) = a .* s .^ 2 + b .* c .^ 2;
end
