% SCANMATCH  Pose that lays one raw laser scan onto another.
%
%   [x, info] = scanmatch(ref, obs)
%   [x, info] = scanmatch(ref, obs, x0)
%   [x, info] = scanmatch(..., name, value, ...)
%
%   Finds the pose x that moves the points of the observed scan obs onto
%   those of the reference scan ref. Without a start it searches the whole
%   default window (6 m either way in x and y, every rotation) around the
%   identity; with a start x0, such as odometry, a small window around it.
%   The search is exhaustive on a likelihood grid of ref (branch and bound
%   over rotations and translations, keeping the best distinct candidate
%   poses); each candidate is then refined by a robust point-to-line
%   Gauss-Newton fit. The candidate returned is the one whose refined fit,
%   less the points that lie where the other scan's sensor saw through
%   (and, with a start, less a cost growing with the distance from x0), is
%   best. With a start and a window, x0 itself, unrefined, is a candidate
%   too: it is returned as it is unless a refined candidate has a higher
%   merit, and a refined candidate ending more than 0.1 m or 2 degrees from
%   x0 must beat it by 2 percent of obs's points, so a start that already
%   lays the scans onto each other is not left for a doubtful pose. The
%   result depends only on the inputs. The plug-in keeps what it prepared
%   of the last ref (its kept points, nearest-point structure and grid)
%   for the next call with the same ref, bit for bit, so matching many
%   scans against one map builds those once; CLEAR SCANMATCH frees them.
%
%   Inputs
%     ref, obs  2-by-N real double matrices of points [x; y] in metres, each
%               in its own scan's frame (what CARMENPOINTS gives). N may be
%               0. Columns with a NaN or Inf coordinate are dropped, and so are
%               points farther than 250 m in x or y from the median of
%               their scan's points (no 2-D laser scanner sees that far: a
%               spurious reading would only stretch the grids). Each scan
%               is matched in a frame centred on that median, so results
%               do not depend on how far the points lie from the origin. The
%               sensor is taken to sit at the frame's origin. The columns
%               are best given in beam order: consecutive points closer than
%               0.3 m are taken to lie on one surface.
%     x0        3-by-1 start pose [x; y; phi] (only the first 3 values are
%               read; they must be finite), phi in radians, with the pose
%               convention of POSEFIT: obs's points are rotated by phi about
%               the origin, then translated by (x, y), into ref's frame.
%               [] means no start.
%
%   Options (names in any case)
%     'WindowXY'       half-width of the translation window searched, in
%                      metres, in x and in y: 0 to 1000. Default 0.5 with a
%                      start, 6 without. Clipped to where the scans can
%                      still overlap.
%     'WindowPhi'      half-width of the rotation window, in radians: 0 to
%                      pi, pi meaning every rotation. Default 20 degrees
%                      (0.349) with a start, pi without.
%     'Resolution'     cell side of the search grid, in metres: 0.005 to 10.
%                      Default 0.1 with a start, 0.15 without. The cells
%                      (and with them the grid's smoothing of 1.5 cells)
%                      grow where the grid would exceed 8 million cells. Rotations are
%                      searched in steps of about Resolution over the range
%                      within which 90 percent of obs's points lie.
%     'MaxIterations'  refinement iterations per candidate, a positive
%                      integer. Default 30.
%     'Tolerance'      the refinement has converged when a step moves the
%                      pose by less than this in metres and in radians: 0 to
%                      1. Default 1e-4.
%     'Hypotheses'     candidate poses kept by the search and refined: 1 to
%                      100. Default 3 with a start, 8 without. They lie at
%                      least a sixth of the window apart (and at least 0.2 m
%                      or 2 degrees).
%     'SweepTurnRef'   the robot's turn while ref was swept, in radians of
%     'SweepTurnObs'   heading per radian of bearing: -1 to 1, default 0.
%                      A scanner sweeping its beams counterclockwise (in
%                      beam order) while the robot turns sees each beam from
%                      another heading; each point at bearing b is turned
%                      about the sensor by this times b, as seen from the
%                      heading at bearing 0. The value is the turn rate
%                      (rad/s, counterclockwise positive, from the odometry
%                      around the scan) times the sensor's sweep time per
%                      radian. Uncorrected, the matches of a turning robot
%                      err slightly clockwise whichever way it turns.
%
%   Outputs (every field a real double 1-by-1 unless stated)
%     x     3-by-1 double, the pose found; phi is not wrapped. When there is
%           no match (info.reason "too few points" or "no overlap") it is x0,
%           or [0; 0; 0] without a start.
%     info  1-by-1 structure with the fields
%       score        mean fit of obs's points at x, in [0, 1]: a point
%                    whose nearest reference point lies within 0.3 m counts
%                    exp(-r^2 / (2 * 0.05^2)), r its distance to the line
%                    through that point's neighbourhood (or to the point,
%                    where the neighbourhood is not a line); any other point
%                    counts 0. 0 when there is no match.
%       quality      in [0, 1], high for a trustworthy match: the share of
%                    obs's points within 0.1 m of the reference's lines,
%                    times 1 - (m2 / m1)^2, where m1 is the merit of x and
%                    m2 the best merit of a candidate ending more than 0.1 m
%                    or 2 degrees away (an ambiguous match scores low; the
%                    merit is the fit with each point weighted by its range
%                    up to 5 m, less 0.5 per point lying where the other
%                    scan's sensor saw through, and with a start less a cost
%                    growing with the squared distance from x0), times
%                    1 - 4 v, v being the share of points of both scans
%                    that lie where the other's sensor saw through (0 when
%                    v >= 1/4). 0 when there is no match.
%       covariance   3-by-3 double, the covariance of x (metres, radians):
%                    the inverse of the fit's information (its normal
%                    matrix over the residuals' variance) plus that of the
%                    window taken as a uniform prior, so a direction the
%                    scans leave free, such as a corridor's axis, gets about
%                    the window's variance (the window's alone where the
%                    fit's information cannot be inverted). NaN(3, 3) when
%                    there is no match, and only then.
%       converged    logical 1-by-1: true when the refinement's last step
%                    was below the tolerance, and when x0 is kept as it is.
%       reason       1-by-N char: "converged", "iteration limit" (a pose is
%                    returned, the refinement used every iteration), "too
%                    few points" (ref or obs has fewer than 3 finite points)
%                    or "no overlap" (no pose in the window lays obs's
%                    points on ref's, or the pose found cannot be written in
%                    the scans' frames: coordinates near the largest
%                    double).
%       iterations   refinement iterations of the candidate chosen (0
%                    when x0 is kept as it is).
%       evaluations  grid scores of the whole point set made by the search.
%       time         seconds spent matching (argument checks excluded).
%
%   A failure to match is not an error: check info.reason and info.quality.
%   On real indoor scans a quality below about 0.1 marks about two thirds
%   of the gross failures while flagging about 5 percent of the good matches.
%
%   Errors
%     "Usage: [x, info] = scanmatch(ref, obs, x0, name, value, ...)"
%     "Error: ref must be a 2-by-N real double matrix." (also obs)
%     "Error: x0 must be a real double array with at least 3 values."
%     "Error: x0 must hold finite values."
%     "Error: option names must be character strings."
%     "Error: option names must not hold a NUL character."
%     "Error: option 'Foo' has no value."
%     "Error: unknown option 'Foo'."
%     "Error: option 'WindowXY' must be a number between 0 and 1000."
%     "Error: option 'MaxIterations' must be a positive integer."
%     "Error: out of memory."
%
%   Example
%     walls = floorplan();
%     ref = simulatescan(walls, [3; 3; 0]);
%     obs = simulatescan(walls, [3.6; 3.2; 0.3]);
%     [x, info] = scanmatch(ref, obs)   % x near [0.6; 0.2; 0.3]
%     x = scanmatch(ref, obs, [0.5; 0.1; 0.25], 'WindowXY', 0.3)
%
%   See also POSEFIT, CARMENPOINTS, RELATIVEPOSE, TRANSFORMPOINTS.
