% POSEGRAPH  Poses that best agree with measured relative poses between them.
%
%   [poses, info] = posegraph(poses0, edges)
%   [poses, info] = posegraph(poses0, edges, name, value, ...)
%
%   Optimises a pose graph on the plane: the nodes are poses [x; y; theta],
%   the edges measured relative poses between two nodes, each with its
%   information (inverse covariance). From the start poses0 it minimises
%   the robust cost 1/2 sum rho(s) over the edges, s = e' * W * e being an
%   edge's squared Mahalanobis error, by Levenberg-Marquardt over the sparse
%   normal matrix (Eigen's sparse Cholesky factorisation). An edge's error e
%   is its prediction from the two poses less its measurement, the angle
%   wrapped. The robust kernel rho lowers the weight of an edge that
%   disagrees with the rest, down to nothing for a plainly wrong loop
%   closure. The result depends only on the inputs: the same bits on every
%   run.
%
%   Inputs
%     poses0  3-by-N real double matrix of finite start poses [x; y; theta]
%             in the world frame, theta in radians, N >= 1.
%     edges   E-by-1 (or 1-by-E) structure array with the fields
%               from         node number (a whole number from 1 to N) of the
%                            pose the measurement is taken from
%               to           node number of the pose measured, not from
%               measurement  3 finite values [x; y; theta]: the pose of node
%                            to seen from node from, in the convention of
%                            POSEFIT and RELATIVEPOSE:
%                            relativepose(poses(:, from), poses(:, to)) is
%                            its prediction
%               information  3-by-3 finite, symmetric positive definite
%                            matrix: the inverse of the measurement's
%                            covariance (metres, radians). Symmetric to
%                            within 1e-9 of its largest element is enough;
%                            the mean of it and its transpose is used.
%             or an E-by-11 real double matrix, one edge a row:
%             [from to x y theta i11 i12 i13 i22 i23 i33], the last six the
%             information's upper triangle row by row. [] means no edge.
%
%   Options (names in any case)
%     'Kernel'         robust kernel rho: 'dcs' (the default), 'cauchy' or
%                      'none'. With c the scale below,
%                        'dcs'     dynamic covariance scaling: rho(s) = s for
%                                  s <= c^2, else c^2 (3 s - c^2) / (c^2 + s);
%                                  an edge keeps the share
%                                  (2 c^2 / (c^2 + s))^2 of its information.
%                                  The cost of an edge is bounded by 3 c^2, so
%                                  a wrong closure, however far off, cannot
%                                  pull the graph apart.
%                        'cauchy'  rho(s) = c^2 log(1 + s / c^2), weight
%                                  1 / (1 + s / c^2).
%                        'none'    rho(s) = s: least squares.
%     'KernelScale'    c: the Mahalanobis distance (in standard deviations
%                      of the measurement) up to which an edge keeps its
%                      whole information under 'dcs': 0.001 to 1000.
%                      Default 3.
%     'Fixed'          node numbers held at their start, a vector (may be
%                      empty). Default 1.
%     'MaxIterations'  Levenberg-Marquardt steps tried, accepted or not: a
%                      positive integer up to 1000000. Default 100.
%     'Tolerance'      tau in the stopping rules below: 0 to 1. Default 1e-9.
%
%   Which poses move: every node that an edge reaches, except those held.
%   Besides the nodes in 'Fixed', the lowest-numbered node of every
%   connected part of the graph that holds no fixed node is held at its
%   start (otherwise that part could slide as a whole). A node that no edge
%   reaches keeps its start pose.
%
%   Stopping rules, tested in this order (g the gradient of the cost, g0 its
%   value at the start, dx a step, x the moving poses' values):
%     'small gradient'   max |g| <= tau * max |g0| (at once for a start that
%                        is already a stationary point)
%     'small step'       norm(dx) <= tau * (norm(x) + tau)
%     'converged'        a step tried changed the cost from F to F' by
%                        |F - F'| <= tau * F (taken when F' < F), or the
%                        quadratic model of the cost predicted a decrease
%                        of at most tau * F for it (so none lowers it by
%                        more)
%     'damping limit'    the damping grew past 1e32 without a step that
%                        lowers the cost
%     'iteration limit'  MaxIterations steps were tried
%   'nothing to optimise' when no node may move.
%
%   Outputs
%     poses  3-by-N double, the optimised poses, theta wrapped to [-pi, pi).
%     info   1-by-1 structure with the fields
%       initial_cost  1-by-1 double, 1/2 sum rho(s) at poses0
%       final_cost    1-by-1 double, the same at the poses returned
%       iterations    1-by-1 double, steps tried
%       reason        char row, the stopping rule that held (above)
%       converged     1-by-1 logical, true for 'small gradient', 'small
%                     step', 'converged' and 'nothing to optimise'
%       weights       E-by-1 double, each edge's final weight rho'(s) in
%                     [0, 1] (1 under 'none')
%       outliers      E-by-1 logical, true where the weight is below 1/2:
%                     edges the kernel judged wrong (none under 'none')
%       time          1-by-1 double, seconds spent optimising
%
%   A refused argument raises an error whose message starts "Error: " and
%   names it, e.g. "Error: edges(3): from and to must be different nodes.".
%   A graph whose sparse factorisation would hold more than 2^28 values or
%   take more than 1e11 operations (closures joining poses at random rather
%   than near in space) is refused before it is built, as "Error: edges:
%   the graph is linked too densely: ...": the factorisation itself cannot
%   be interrupted. A graph of a building, closures joining poses near in
%   space, needs some 150 values a pose. Ctrl-C stops a long optimisation
%   between factorisations.
%
%   Example
%     % a square walk of four unit steps closing its loop, the start bent
%     step = struct ('from', {1, 2, 3, 4}, 'to', {2, 3, 4, 1}, ...
%                    'measurement', {[1; 0; pi / 2]}, 'information', {eye(3)});
%     poses0 = [0 1 1.1 0.1; 0 0 1 1.1; 0 1.6 3.2 4.8];
%     [poses, info] = posegraph (poses0, step);
%
%   See also RELATIVEPOSE, SCANMATCH, POSEFIT.
