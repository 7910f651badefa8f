// Pose-graph optimisation on SE(2) by Levenberg-Marquardt over the sparse
// normal matrix (see pose_graph.h for the model and the contract).
//
// The stages, in the order optimisePoseGraph runs them:
//   1. GraphLayout (graph_layout.h): which nodes move, their order
//      (approximate minimum degree on the node graph), and the fixed
//      pattern of the upper triangle of the normal matrix in that order,
//      3 x 3 blocks.
//   2. GraphProblem (graph_problem.h): the errors, weights, cost, H and g
//      at the current poses.
//   3. Levenberg-Marquardt steps, each factorised with Eigen's simplicial
//      Cholesky on the pattern analysed once, until a stopping rule holds.
#include "pose_graph.h"

#include <algorithm>
#include <cmath>

#include "graph_layout.h"
#include "graph_problem.h"
#include "maths.h"
#include "planar_geometry.h"
#include "sparse_matrix.h"

namespace scanalign {

namespace {

// Levenberg-Marquardt constants, as Ceres' tiny solver has them. The
// damping starts at 1e-4 of the diagonal; a diagonal element is clamped to
// [1e-6, 1e32] before it is scaled, so that a direction H barely sees is
// still damped.
constexpr double kInitialDamping = 1e-4;
constexpr double kMinDiagonal = 1e-6;
constexpr double kMaxDiagonal = 1e32;
constexpr double kMaxDamping = 1e32;
// An edge whose weight is below this counts as an outlier: the kernel
// gives it less than half the say of a measurement that agrees.
constexpr double kOutlierWeight = 0.5;

double maxAbs(const std::vector<double>& v) {
    double largest = 0.0;
    for (double x : v) largest = std::max(largest, std::fabs(x));
    return largest;
}

double norm(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return maths::sqrt(sum);
}

// The free poses' parameters (x, y, phi) in block order.
std::vector<double> freeParameters(const std::vector<Pose>& poses, const GraphLayout& layout) {
    std::vector<double> out(3 * static_cast<std::size_t>(layout.blockCount()));
    for (std::int32_t b = 0; b < layout.blockCount(); ++b) {
        const Pose& p = poses[layout.node(b)];
        out[3 * b] = p.x;
        out[3 * b + 1] = p.y;
        out[3 * b + 2] = p.phi;
    }
    return out;
}

}  // namespace

double wrapAngle(double phi) {
    const double wrapped = wrappedAngle(phi);
    return wrapped == kPi ? -kPi : wrapped;
}

const char* kernelName(RobustKernel kernel) {
    switch (kernel) {
        case RobustKernel::none:
            return "none";
        case RobustKernel::cauchy:
            return "cauchy";
        case RobustKernel::dcs:
            return "dcs";
    }
    return "none";
}

const char* graphOutcomeName(GraphOutcome outcome) {
    switch (outcome) {
        case GraphOutcome::converged:
            return "converged";
        case GraphOutcome::smallStep:
            return "small step";
        case GraphOutcome::smallGradient:
            return "small gradient";
        case GraphOutcome::nothingToOptimise:
            return "nothing to optimise";
        case GraphOutcome::iterationLimit:
            return "iteration limit";
        case GraphOutcome::dampingLimit:
            return "damping limit";
    }
    return "damping limit";
}

bool graphOutcomeConverged(GraphOutcome outcome) {
    return outcome == GraphOutcome::converged || outcome == GraphOutcome::smallStep ||
           outcome == GraphOutcome::smallGradient || outcome == GraphOutcome::nothingToOptimise;
}

std::string edgeFault(const GraphEdge& edge, std::int32_t nodeCount) {
    if (edge.from < 0 || edge.from >= nodeCount || edge.to < 0 || edge.to >= nodeCount) {
        return "from and to must be node numbers from 1 to " + std::to_string(nodeCount);
    }
    if (edge.from == edge.to) return "from and to must be different nodes";
    const Pose& z = edge.measurement;
    if (!(std::isfinite(z.x) && std::isfinite(z.y) && std::isfinite(z.phi))) {
        return "measurement must hold finite values";
    }
    double largest = 0.0;
    for (double v : edge.information) {
        if (!std::isfinite(v)) return "information must hold finite values";
        largest = std::max(largest, std::fabs(v));
    }
    const double* w = edge.information;
    for (int r = 0; r < 3; ++r) {
        for (int c = r + 1; c < 3; ++c) {
            if (!(std::fabs(w[r + 3 * c] - w[c + 3 * r]) <= 1e-9 * largest)) {
                return "information must be symmetric";
            }
        }
    }
    // Cholesky of the symmetrised matrix: positive definite exactly when
    // every pivot is positive.
    const Matrix3 m = informationOf(edge);
    const double l00 = m.m[0][0];
    if (!(l00 > 0.0)) return "information must be positive definite";
    const double l10 = m.m[1][0] / maths::sqrt(l00);
    const double l20 = m.m[2][0] / maths::sqrt(l00);
    const double p11 = m.m[1][1] - l10 * l10;
    if (!(p11 > 0.0)) return "information must be positive definite";
    const double l21 = (m.m[2][1] - l20 * l10) / maths::sqrt(p11);
    const double p22 = (m.m[2][2] - l20 * l20) - l21 * l21;
    if (!(p22 > 0.0)) return "information must be positive definite";
    return {};
}

GraphResult optimisePoseGraph(const std::vector<Pose>& start, const std::vector<GraphEdge>& edges,
                              const GraphOptions& options, InterruptCheck& interrupts) {
    GraphResult result;
    result.poses = start;
    const GraphLayout layout(start.size(), edges, options.fixed);
    GraphProblem problem(edges, options, layout, interrupts);
    const double tau = options.tolerance;
    double cost = problem.cost(result.poses);
    result.initialCost = cost;

    const std::int32_t blocks = layout.blockCount();
    if (blocks > 0) {
        const std::size_t unknowns = 3 * static_cast<std::size_t>(blocks);
        const std::vector<int>& columnStart = layout.columnStart();
        std::vector<double> hessian(layout.rows().size());
        std::vector<double> gradient(unknowns);
        problem.linearise(result.poses, hessian, gradient);
        const double initialGradient = maxAbs(gradient);

        SparseMatrix damped(static_cast<int>(unknowns), static_cast<int>(unknowns));
        damped.resizeNonZeros(static_cast<Eigen::Index>(hessian.size()));
        std::copy(columnStart.begin(), columnStart.end(), damped.outerIndexPtr());
        std::copy(layout.rows().begin(), layout.rows().end(), damped.innerIndexPtr());
        Eigen::SimplicialLLT<SparseMatrix, Eigen::Upper, Eigen::NaturalOrdering<int>> cholesky;
        cholesky.analyzePattern(damped);

        std::vector<double> diagonal(unknowns);
        std::vector<double> step(unknowns);
        std::vector<Pose> trial = result.poses;
        double damping = kInitialDamping;
        double dampingGrowth = 2.0;
        bool stopped = false;
        // Rule "small gradient": max |g| <= tau * max |g0| (at once when the
        // start is already stationary).
        if (initialGradient <= tau * initialGradient) {
            result.outcome = GraphOutcome::smallGradient;
            stopped = true;
        }
        while (!stopped && result.iterations < options.maxIterations) {
            ++result.iterations;
            double* values = damped.valuePtr();
            std::copy(hessian.begin(), hessian.end(), values);
            for (std::size_t j = 0; j < unknowns; ++j) {
                const std::size_t at = static_cast<std::size_t>(columnStart[j + 1]) - 1;
                diagonal[j] = std::min(std::max(hessian[at], kMinDiagonal), kMaxDiagonal);
                values[at] += damping * diagonal[j];
            }
            cholesky.factorize(damped);
            interrupts.advance(hessian.size());
            bool lowered = false;
            if (cholesky.info() == Eigen::Success) {
                const Eigen::Map<const Eigen::VectorXd> g(gradient.data(),
                                                          static_cast<Eigen::Index>(unknowns));
                Eigen::Map<Eigen::VectorXd>(step.data(), static_cast<Eigen::Index>(unknowns)) =
                    cholesky.solve(-g);
                // Rule "small step": |dx| <= tau * (|x| + tau).
                if (norm(step) <= tau * (norm(freeParameters(result.poses, layout)) + tau)) {
                    result.outcome = GraphOutcome::smallStep;
                    break;
                }
                for (std::int32_t b = 0; b < blocks; ++b) {
                    const Pose& p = result.poses[layout.node(b)];
                    trial[layout.node(b)] = {p.x + step[3 * b], p.y + step[3 * b + 1],
                                             p.phi + step[3 * b + 2]};
                }
                const double trialCost = problem.cost(trial);
                // The decrease the quadratic model predicts, 1/2 (u dx^T D dx - g^T dx),
                // positive for any step the damped system gives.
                double dampedSquare = 0.0;
                double slope = 0.0;
                for (std::size_t j = 0; j < unknowns; ++j) {
                    dampedSquare += diagonal[j] * step[j] * step[j];
                    slope += gradient[j] * step[j];
                }
                const double predicted = 0.5 * (damping * dampedSquare - slope);
                // Rule "converged", second half: predicted <= tau * cost. No
                // step of the model lowers the cost by more than tau of it,
                // and the cost's own rounding is then all a step could
                // change (near the optimum of a large graph the steps
                // otherwise go on "lowering" it by its rounding error).
                const bool negligible = predicted <= tau * cost;
                // A step is taken when it lowers the cost: trialCost < cost.
                if (trialCost < cost) {
                    lowered = true;
                    const double gain = (cost - trialCost) / predicted;
                    const double previous = cost;
                    cost = trialCost;
                    std::swap(result.poses, trial);
                    problem.linearise(result.poses, hessian, gradient);
                    // Rule "converged": previous - cost <= tau * previous.
                    if (previous - cost <= tau * previous || negligible) {
                        result.outcome = GraphOutcome::converged;
                        break;
                    }
                    // Rule "small gradient", as before the loop.
                    if (maxAbs(gradient) <= tau * initialGradient) {
                        result.outcome = GraphOutcome::smallGradient;
                        break;
                    }
                    // Nielsen's update: less damping the better the model
                    // predicted the decrease, never below a third.
                    const double t = 2.0 * gain - 1.0;
                    damping *= std::max(1.0 / 3.0, 1.0 - t * t * t);
                    dampingGrowth = 2.0;
                } else if (negligible || trialCost - cost <= tau * cost) {
                    // Rule "converged" for a step not taken: its cost is
                    // within tau * cost of the current one, or the model
                    // predicted no more.
                    result.outcome = GraphOutcome::converged;
                    break;
                }
            }
            if (!lowered) {
                damping *= dampingGrowth;
                dampingGrowth *= 2.0;
                // Rule "damping limit": u > 1e32.
                if (damping > kMaxDamping) {
                    result.outcome = GraphOutcome::dampingLimit;
                    break;
                }
            }
            // Rule "iteration limit": maxIterations steps tried.
            if (result.iterations == options.maxIterations) {
                result.outcome = GraphOutcome::iterationLimit;
            }
        }
    }

    result.finalCost = cost;
    result.weights = problem.weights(result.poses);
    result.outliers.resize(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        result.outliers[k] = result.weights[k] < kOutlierWeight ? 1 : 0;
    }
    for (Pose& p : result.poses) p.phi = wrapAngle(p.phi);
    return result;
}

}  // namespace scanalign
