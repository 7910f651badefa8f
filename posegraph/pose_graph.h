// Pose-graph optimisation on SE(2): the poses that best agree with a set of
// measured relative poses, robust to measurements that are plainly wrong.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "interrupt_check.h"
#include "pose.h"

namespace scanalign {

// One measured relative pose: the pose of node `to` seen from node `from`.
// Its prediction from poses a (from) and b (to) is the relative pose
//   [R(a.phi)^T (b.xy - a.xy); wrap(b.phi - a.phi)],
// and its error that prediction less the measurement, the angle wrapped.
struct GraphEdge {
    std::int32_t from;      // 0-based node index
    std::int32_t to;        // 0-based node index, not `from`
    Pose measurement;       // (x, y, phi) of `to` in the frame of `from`
    double information[9];  // inverse covariance of the measurement, 3 x 3
                            // column-major, symmetric positive definite
};

// Why a faulty edge cannot be used, as the end of a sentence ("information
// must be symmetric positive definite"), or empty when it can. nodeCount is
// the number of poses. Information that is symmetric to within 1e-9 of its
// largest element counts as symmetric (an inverse computed in floating point
// is rarely symmetric to the bit); the optimiser then uses the mean of it
// and its transpose.
std::string edgeFault(const GraphEdge& edge, std::int32_t nodeCount);

// The robust kernel rho applied to each edge's squared Mahalanobis error
// s = e^T W e, W the information; the cost is 1/2 sum rho(s) and an edge's
// weight is rho'(s), the share of its information it keeps.
enum class RobustKernel {
    none,    // rho(s) = s
    cauchy,  // rho(s) = c^2 log(1 + s / c^2)
    dcs,     // dynamic covariance scaling: rho(s) = s for s <= c^2, else
             // c^2 (3 s - c^2) / (c^2 + s), so weight (2 c^2 / (c^2 + s))^2
};

// The text of a kernel as options name it ("none", "cauchy", "dcs").
const char* kernelName(RobustKernel kernel);

struct GraphOptions {
    // Default: dynamic covariance scaling at c = 3, chosen by measurement
    // (bench/posegraph_kernels.cpp: three laps of a 20 m by 12 m rectangle
    // in 0.5 m steps from drifted odometry, 10 seeds, 0 to 20 wrong
    // closures far apart or 1 to 4 m apart). At c = 3 it judged every wrong
    // closure an outlier and no true one, and landed on the optimum of the
    // graph without the wrong closures (0.138 m RMS against the truth in
    // every case) in 10 to 12 iterations. Cauchy at c = 3 flagged them too
    // but still gave them some pull (0.137 to 0.138 m, moving with the wrong
    // closures) in 14 to 17 iterations; a smaller c = 1 switched off 26%
    // (Cauchy) and 77% (DCS) of the true closures, whose error at a drifted
    // start is large; DCS at c = 10 let 8% of the near wrong closures
    // through. Switchable constraints were not built: DCS is their cost
    // with each switch variable at its closed-form optimum, the same
    // switching without an extra unknown per closure.
    RobustKernel kernel = RobustKernel::dcs;
    // c above: the Mahalanobis distance (in standard deviations of the
    // measurement) up to which an edge keeps its whole information, > 0. A
    // correct 3-degree-of-freedom measurement lies within 3 of them with
    // probability 0.97.
    double kernelScale = 3.0;
    // 0-based indices of the nodes held at their start.
    std::vector<std::int32_t> fixed{0};
    // Steps tried (accepted or not), >= 1.
    int maxIterations = 100;
    // tau in the stopping rules of optimisePoseGraph, >= 0.
    double tolerance = 1e-9;
};

// How the optimisation ended.
enum class GraphOutcome {
    converged,          // a step changed the cost by at most tau * cost either way,
                        // or the model predicted a decrease of at most tau * cost
    smallStep,          // |dx| <= tau * (|x| + tau)
    smallGradient,      // max |g| <= tau * max |g0|
    nothingToOptimise,  // no node is free to move
    iterationLimit,     // maxIterations steps were tried
    dampingLimit,       // the damping grew past 1e32 without a step that lowers the cost
};

// The text of an outcome as the plug-in reports it ("converged", ...).
const char* graphOutcomeName(GraphOutcome outcome);

// Whether the outcome is a stationary point of the cost (or there was
// nothing to move).
bool graphOutcomeConverged(GraphOutcome outcome);

struct GraphResult {
    std::vector<Pose> poses;   // optimised, phi wrapped to [-pi, pi)
    double initialCost = 0.0;  // 1/2 sum rho(s) at the start
    double finalCost = 0.0;    // the same at the poses returned
    int iterations = 0;        // steps tried
    GraphOutcome outcome = GraphOutcome::nothingToOptimise;
    std::vector<double> weights;         // rho'(s) per edge at the end, in [0, 1]
    std::vector<std::uint8_t> outliers;  // 1 where the weight is below 1/2
};

// What optimisePoseGraph throws for a graph whose sparse factorisation
// would hold more than 2^28 values or take more than 1e11 multiply-adds
// (closures joining poses at random rather than near in space), before
// anything of that size is built.
class GraphTooLarge : public std::runtime_error {
public:
    GraphTooLarge()
        : std::runtime_error(
              "the graph is linked too densely: its sparse factorisation would hold more than "
              "268435456 values or take more than 1e11 operations") {}
};

// Levenberg-Marquardt over the free poses (start: the poses given), each
// step solving the damped normal equations (H + u D) dx = -g with Eigen's
// sparse Cholesky factorisation, H = sum J^T (w W) J over the edges with
// each edge's weight w = rho'(s) taken at the current poses (iteratively
// reweighted), D the clamped diagonal of H. The poses update additively in
// (x, y, phi); the error's angle is wrapped, so the cost is the same for
// any phi + 2 pi k.
//
// Which poses move: a node in options.fixed is held; so is the lowest
// node of every connected part of the graph that holds none (otherwise
// that part could slide as a whole and the normal matrix would be
// singular); a node that no edge reaches keeps its start. Every node
// index in edges and options.fixed must lie in [0, start.size()) and
// every edge pass edgeFault; options must lie in the ranges above.
//
// The result is the same bits on every run and platform: edges are summed
// in their order, the fill-reducing ordering (approximate minimum degree on
// the nodes) depends only on the graph, and nothing runs in parallel.
//
// Cost per step: O(E) to build H and g, plus the sparse factorisation,
// about O(N^1.5) for graphs whose closures join poses near in space.
// interrupts advances once per edge and once per factorised column; a
// throwing hook ends the optimisation with nothing leaked.
GraphResult optimisePoseGraph(const std::vector<Pose>& start, const std::vector<GraphEdge>& edges,
                              const GraphOptions& options, InterruptCheck& interrupts);

// phi wrapped into [-pi, pi): wrappedAngle's value, +pi taken to -pi.
double wrapAngle(double phi);

}  // namespace scanalign
