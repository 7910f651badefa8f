## [Sr, So] = wall_mixture_fixture (pose, seed)
##
## A reference and an observed mixture of the same L-shaped room, for tests
## that align them. The walls run through the corners (-2, -1.5), (2, -1.5),
## (2, 0.5), (0.5, 0.5), (0.5, 2) and (-2, 2) (metres), around the origin as
## around a scanner inside the room; they are sampled every 5 cm and each
## point is moved by Gaussian noise of 1 cm, drawn from randn in the state
## SEED. The observed points are the same points seen from POSE = [x; y; phi]:
## mapped by the inverse of the pose, so that moving So by POSE puts its
## points back onto Sr's.
##
## Each mixture has one component per 0.5 m cell of its own frame that holds
## at least 3 points: the sample mean, the sample covariance plus 1e-3 on the
## diagonal, and the cell's share of all points as its weight. The two grids
## do not coincide, so the components of So are not those of Sr moved by the
## pose, as with two real scans of one room.
function [Sr, So] = wall_mixture_fixture (pose, seed)
  corners = [-2 2 2 0.5 0.5 -2 -2; -1.5 -1.5 0.5 0.5 2 2 -1.5];
  points = zeros (2, 0);
  for j = 1:columns (corners) - 1
    from = corners(:, j);
    to = corners(:, j + 1);
    n = round (norm (to - from) / 0.05);
    points = [points, from + (to - from) * ((0:n - 1) / n)];
  endfor
  randn ("state", seed);
  points += 0.01 * randn (size (points));

  c = cos (pose(3));
  s = sin (pose(3));
  R = [c, -s; s, c];
  Sr = cell_mixture (points);
  So = cell_mixture (R' * (points - pose(1:2)));
endfunction

## One component per occupied 0.5 m cell. The grid is offset by a quarter
## cell so that the reference walls, which lie on multiples of 0.5 m, run
## through the middle of their cells instead of along cell borders.
function S = cell_mixture (points)
  [~, ~, cell_of] = unique (floor ((points + 0.25) / 0.5)', "rows");
  S = struct ("mean", {}, "covariance", {}, "weight", {});
  total = columns (points);
  for i = 1:max (cell_of)
    p = points(:, cell_of == i);
    if (columns (p) >= 3)
      ## A straight run of wall gives an almost singular sample covariance;
      ## the added 1e-3 (a spread of about 3 cm) keeps every component well
      ## conditioned and the score smooth over a few centimetres.
      S(end + 1).mean = mean (p, 2);
      S(end).covariance = cov (p') + 1e-3 * eye (2);
      S(end).weight = columns (p) / total;
    endif
  endfor
endfunction
