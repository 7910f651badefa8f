// The pose-graph optimiser against a dense solve, known optima, wrong loop
// closures and its refusals.
#include "pose_graph.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interrupt_hooks.h"
#include "planar_geometry.h"
#include "synthetic_graph.h"

namespace scanalign {
namespace {

// One default-constructed check lives for the whole test program, and every call that goes through
// optimise shares it. The interrupt test builds its own check with a hook instead of using this
// one.
InterruptCheck& noInterrupts() {
    static InterruptCheck check;
    return check;
}

GraphResult optimise(const std::vector<Pose>& start, const std::vector<GraphEdge>& edges,
                     const GraphOptions& options = GraphOptions()) {
    return optimisePoseGraph(start, edges, options, noInterrupts());
}

// The robust cost and weight written again from the kernels' definitions.
double referenceRho(RobustKernel kernel, double c2, double s, bool weight) {
    if (kernel == RobustKernel::cauchy) return weight ? 1 / (1 + s / c2) : c2 * std::log1p(s / c2);
    if (kernel == RobustKernel::dcs && s > c2) {
        // Both dcs formulas meet the quadratic case at s = c2, where the cost is c2 and the weight
        // 1. With c2 = 4 and s = 12 the scaling is 8 / 16 = 0.5, the weight 0.25 and the cost 4 *
        // 32 / 16 = 8 instead of 12.
        const double scaling = 2 * c2 / (c2 + s);
        return weight ? scaling * scaling : c2 * (3 * s - c2) / (c2 + s);
    }
    return weight ? 1.0 : s;
}

// The order x, y, angle must match the rows of the information matrix. The angle difference is
// wrapped so that headings a whole turn apart count as equal.
Eigen::Vector3d referenceError(const Pose& a, const Pose& b, const GraphEdge& edge) {
    const Pose d = relativePose(a, b);
    double angle = wrappedAngle(d.phi - edge.measurement.phi);
    return {d.x - edge.measurement.x, d.y - edge.measurement.y, angle};
}

Eigen::Matrix3d informationMatrix(const GraphEdge& edge) {
    // The map reads the nine values column by column, and returning a matrix copies them. Storage
    // order makes no difference as long as the information is symmetric.
    return Eigen::Map<const Eigen::Matrix3d>(edge.information);
}

double referenceCost(const std::vector<Pose>& poses, const std::vector<GraphEdge>& edges,
                     const GraphOptions& options) {
    double cost = 0.0;
    const double c2 = options.kernelScale * options.kernelScale;
    for (const GraphEdge& edge : edges) {
        const Eigen::Vector3d e = referenceError(poses[edge.from], poses[edge.to], edge);
        // The half cancels the 2 from differentiating the squared error, so the gradient is the
        // transposed Jacobian times weight, information and error, just as denseSolve sums it.
        // Dropping it here would also break the comparison with the optimiser's reported costs.
        cost += 0.5 * referenceRho(options.kernel, c2, e.dot(informationMatrix(edge) * e), false);
    }
    return cost;
}

// Iteratively reweighted Gauss-Newton on the dense normal equations, with
// Jacobians by central differences and step halving, over the nodes not in
// `held`, until a step moves no value by more than 1e-13.
std::vector<Pose> denseSolve(std::vector<Pose> poses, const std::vector<GraphEdge>& edges,
                             const GraphOptions& options, const std::vector<int>& held) {
    // Each free node gets the index of the first of its three columns, and a held node keeps -1.
    // With nodes 0 and 5 held, nodes 1 to 4 start at columns 0, 3, 6 and 9, and node 6 at 12.
    std::vector<int> column(poses.size(), -1);
    int n = 0;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        if (std::find(held.begin(), held.end(), int(i)) == held.end()) {
            column[i] = n;
            n += 3;
        }
    }
    const double c2 = options.kernelScale * options.kernelScale;
    // Returning a reference lets the same numbering of x, y and phi serve both the perturbation
    // for the Jacobian and the update of the poses.
    const auto value = [](Pose& p, int k) -> double& {
        return k == 0 ? p.x : k == 1 ? p.y : p.phi;
    };
    for (int iteration = 0; iteration < 500; ++iteration) {
        Eigen::MatrixXd h = Eigen::MatrixXd::Zero(n, n);
        Eigen::VectorXd g = Eigen::VectorXd::Zero(n);
        for (const GraphEdge& edge : edges) {
            const Eigen::Vector3d e = referenceError(poses[edge.from], poses[edge.to], edge);
            const Eigen::Matrix3d w = informationMatrix(edge);
            // The weight is taken at the current poses and treated as constant for this step. It
            // is computed afresh in the next iteration, which is the reweighting.
            const double weight = referenceRho(options.kernel, c2, e.dot(w * e), true);
            Eigen::MatrixXd j = Eigen::MatrixXd::Zero(3, n);
            for (int node : {edge.from, edge.to}) {
                // A held node contributes no columns, so it still shapes the error but can't move.
                if (column[node] < 0) continue;
                for (int k = 0; k < 3; ++k) {
                    std::vector<Pose> plus = poses, minus = poses;
                    // Both copies move by 1e-6 in opposite directions, hence the divisor 2e-6.
                    // Central differences cancel the first-order truncation error, leaving one
                    // that shrinks with the square of the step.
                    value(plus[node], k) += 1e-6;
                    value(minus[node], k) -= 1e-6;
                    j.col(column[node] + k) =
                        (referenceError(plus[edge.from], plus[edge.to], edge) -
                         referenceError(minus[edge.from], minus[edge.to], edge)) /
                        2e-6;
                }
            }
            h += j.transpose() * (weight * w) * j;
            g += j.transpose() * (weight * w) * e;
        }
        // The matrix is invertible only if every group of linked nodes has a held one and every
        // node without edges is held. Otherwise some motion changes no error and the solution is
        // not determined, so callers must list such nodes in `held`.
        const Eigen::VectorXd step = -h.ldlt().solve(g);
        const double before = referenceCost(poses, edges, options);
        std::vector<Pose> next = poses;
        // The full step is tried first, then halves of it down to about 1.9e-6, twenty trials in
        // all. If none of them avoids raising the cost, the smallest trial is the one kept.
        for (double scale = 1.0; scale > 1e-6; scale /= 2) {
            // Each trial starts again from the poses before the step. Without this reset the
            // scaled steps would add up.
            next = poses;
            for (std::size_t i = 0; i < poses.size(); ++i) {
                for (int k = 0; column[i] >= 0 && k < 3; ++k) {
                    value(next[i], k) += scale * step(column[i] + k);
                }
            }
            // Equality is accepted because near the optimum a step may be too small to change the
            // computed cost.
            if (referenceCost(next, edges, options) <= before) break;
        }
        poses = next;
        // The test looks at the full step, not the scaled one, so heavy halving can't pass for
        // convergence. The last step has already been applied by then.
        if (step.lpNorm<Eigen::Infinity>() < 1e-13) break;
    }
    return poses;
}

void expectSamePoses(const std::vector<Pose>& actual, const std::vector<Pose>& expected,
                     double tolerance, const std::string& label) {
    // A failed ASSERT leaves only this helper, not the calling test, but it keeps the loop from
    // indexing past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << label << " node " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << label << " node " << i;
        // The difference is wrapped because denseSolve leaves its angles unwrapped, while the
        // optimiser's are expected in [-pi, pi). The same heading may therefore differ by a whole
        // turn.
        EXPECT_NEAR(wrappedAngle(actual[i].phi - expected[i].phi), 0.0, tolerance)
            << label << " node " << i;
    }
}

// A random small graph: a chain through every node but the isolated ones,
// extra edges between random pairs, measurements off the truth by noise and
// information random symmetric positive definite.
struct RandomGraph {
    std::vector<Pose> start;
    std::vector<GraphEdge> edges;
};

RandomGraph randomGraph(int nodes, int extraEdges, int isolated, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<Pose> truth;
    for (int i = 0; i < nodes; ++i)
        truth.push_back({3 * uniform(random), 3 * uniform(random), 3 * uniform(random)});
    RandomGraph graph;
    // The isolated nodes are the last numbers: with 7 nodes and 1 isolated, nodes 0 to 5 form the
    // chain and node 6 has no edge. The `held` lists of the test cases rely on this.
    const int linked = nodes - isolated;
    auto addEdge = [&](int i, int j) {
        GraphEdge edge;
        edge.from = i;
        edge.to = j;
        const Pose d = relativePose(truth[i], truth[j]);
        // The values in braces are evaluated left to right, so the random draws are taken in a
        // fixed order for a given seed.
        edge.measurement = {d.x + 0.05 * uniform(random), d.y + 0.05 * uniform(random),
                            d.phi + 0.05 * uniform(random)};
        Eigen::Matrix3d a;
        for (int k = 0; k < 9; ++k) a(k) = uniform(random);
        // The product of a matrix with its transpose has no negative eigenvalue but may be
        // singular. Adding half the identity keeps every eigenvalue at 0.5 or above, so at least
        // 50 after the factor 100, up to rounding.
        const Eigen::Matrix3d w = a * a.transpose() + 0.5 * Eigen::Matrix3d::Identity();
        Eigen::Map<Eigen::Matrix3d>(edge.information) = 100.0 * w;
        graph.edges.push_back(edge);
    };
    for (int i = 1; i < linked; ++i) addEdge(i - 1, i);
    std::uniform_int_distribution<int> node(0, linked - 1);
    for (int k = 0; k < extraEdges; ++k) {
        const int i = node(random);
        const int j = node(random);
        // Equal draws are skipped, so `extraEdges` is an upper bound. Repeated and reversed pairs
        // are kept, so the optimiser also meets several edges between the same two nodes.
        if (i != j) addEdge(i, j);
    }
    for (const Pose& p : truth) {
        graph.start.push_back({p.x + 0.1 * uniform(random), p.y + 0.1 * uniform(random),
                               p.phi + 0.1 * uniform(random)});
    }
    return graph;
}

TEST(PoseGraph, AgreesWithADenseSolveOnSmallGraphs) {
    struct Case {
        const char* label;
        int nodes, extraEdges, isolated;
        RobustKernel kernel;
        std::vector<std::int32_t> fixed;
        std::vector<int> held;  // what the dense solve holds: fixed, and isolated nodes
    };
    // `held` is wider than `fixed` where the optimiser must hold a node by itself. In the last
    // case node 5 is fixed but has no edge, which leaves the chain 0 to 4 without a fixed node, so
    // its lowest, 0, is held as well.
    const std::vector<Case> cases = {
        {"chain and loops, least squares", 8, 6, 0, RobustKernel::none, {0}, {0}},
        {"two fixed nodes", 10, 9, 0, RobustKernel::none, {0, 5}, {0, 5}},
        {"cauchy", 9, 8, 0, RobustKernel::cauchy, {0}, {0}},
        {"dcs", 9, 8, 0, RobustKernel::dcs, {0}, {0}},
        {"an isolated node keeps its start", 7, 5, 1, RobustKernel::dcs, {2}, {2, 6}},
        {"no node fixed: the lowest is held", 6, 4, 0, RobustKernel::none, {}, {0}},
        {"a fixed node that no edge reaches", 6, 4, 1, RobustKernel::none, {5}, {0, 5}},
    };
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        for (const Case& c : cases) {
            const RandomGraph graph = randomGraph(c.nodes, c.extraEdges, c.isolated, seed);
            GraphOptions options;
            options.kernel = c.kernel;
            // The squared scale is 4, which is the literal passed to referenceRho in the weight
            // check below. Change both together.
            options.kernelScale = 2.0;
            options.fixed = c.fixed;
            // The stopping rule is far tighter than the 1e-7 allowed between the two solutions, so
            // an early stop doesn't show up as a disagreement.
            options.tolerance = 1e-14;
            options.maxIterations = 1000;
            const GraphResult result = optimise(graph.start, graph.edges, options);
            const std::string label = std::string(c.label) + ", seed " + std::to_string(seed);
            EXPECT_TRUE(graphOutcomeConverged(result.outcome))
                << label << ": " << graphOutcomeName(result.outcome);
            // The dense solve begins at the same start, because wrapped angles and robust kernels
            // can give the cost several local minima and both solvers have to reach the same one.
            const std::vector<Pose> expected =
                denseSolve(graph.start, graph.edges, options, c.held);
            expectSamePoses(result.poses, expected, 1e-7, label);
            // The 1 in the margin keeps it meaningful when the cost is close to zero, where a
            // purely relative margin would shrink to nothing.
            EXPECT_NEAR(result.finalCost, referenceCost(expected, graph.edges, options),
                        1e-9 * (1 + result.finalCost))
                << label;
            EXPECT_NEAR(result.initialCost, referenceCost(graph.start, graph.edges, options),
                        1e-9 * result.initialCost)
                << label;
            // The expected weights are computed at the dense solution, so they don't depend on the
            // poses under test. An edge is an outlier exactly when its reported weight is below
            // 0.5, which never happens without a kernel, as the weight is then 1.
            for (std::size_t k = 0; k < graph.edges.size(); ++k) {
                const GraphEdge& e = graph.edges[k];
                const Eigen::Vector3d error = referenceError(expected[e.from], expected[e.to], e);
                const double s = error.dot(informationMatrix(e) * error);
                EXPECT_NEAR(result.weights[k], referenceRho(c.kernel, 4.0, s, true), 1e-6) << label;
                EXPECT_EQ(result.outliers[k] != 0, result.weights[k] < 0.5) << label;
            }
            for (const Pose& p : result.poses) {
                EXPECT_TRUE(p.phi >= -kPi && p.phi < kPi) << label;
            }
        }
    }
}

// n equal steps of length 1 turning 2 pi / n each, measured without error,
// from a start disturbed by noise: the optimum is the regular polygon
// through the fixed first node, at cost 0.
TEST(PoseGraph, ClosesALoopOfEqualStepsOntoItsRegularPolygon) {
    for (int n : {3, 12, 50}) {
        for (double noise : {0.05, 0.3}) {
            // The n turns add up to one full circle, so the walk ends where it began and all
            // measurements can hold at once. For n = 3 each turn is 120 degrees and the polygon is
            // a triangle.
            const double turn = 2 * kPi / n;
            std::vector<Pose> polygon(1, Pose{0, 0, 0});
            for (int i = 1; i < n; ++i)
                polygon.push_back(testing::composePose(polygon.back(), {1, 0, turn}));
            std::vector<GraphEdge> edges;
            for (int i = 0; i < n; ++i) {
                GraphEdge edge;
                edge.from = i;
                // The remainder makes the last edge lead back to node 0, for n = 3 from node 2.
                // Without that edge the graph would be an open chain.
                edge.to = (i + 1) % n;
                edge.measurement = {1, 0, turn};
                testing::setDiagonalInformation(edge, 0.1, 0.05);
                edges.push_back(edge);
            }
            std::mt19937 random(static_cast<std::uint32_t>(n));
            std::normal_distribution<double> gaussian(0.0, noise);
            std::vector<Pose> start = polygon;
            // Node 0 is left undisturbed, since it anchors the solution. Moving it would shift the
            // whole optimum away from `polygon`.
            for (std::size_t i = 1; i < start.size(); ++i) {
                start[i] = {start[i].x + gaussian(random), start[i].y + gaussian(random),
                            start[i].phi + gaussian(random)};
            }
            GraphOptions options;
            options.tolerance = 1e-12;
            const GraphResult result = optimise(start, edges, options);
            const std::string label = std::to_string(n) + " steps, noise " + std::to_string(noise);
            EXPECT_TRUE(graphOutcomeConverged(result.outcome)) << label;
            expectSamePoses(result.poses, polygon, 1e-9, label);
            EXPECT_LT(result.finalCost, 1e-18) << label;
            // This guards the test itself: the start must be clearly off the optimum, or reaching
            // zero cost would prove nothing.
            EXPECT_GT(result.initialCost, 1e-3) << label;
        }
    }
}

// Three laps of a rectangle with true closures and one wrong closure
// between far corners: the default kernel switches the wrong one off and
// lands where the graph without it does; least squares is bent by it.
TEST(PoseGraph, SwitchesOffAWrongLoopClosure) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const testing::SyntheticGraph graph =
            testing::lapsOfRectangle(3, 10, 6, 0.5, 4, 1, testing::WalkNoise(), seed);
        std::vector<GraphEdge> trueEdges = graph.edges;
        // The copy has the same order as the original, so the index of the wrong edge is valid in
        // both. The two graphs then differ in that edge alone.
        trueEdges.erase(trueEdges.begin() + static_cast<std::ptrdiff_t>(graph.wrongEdges[0]));
        const std::string label = "seed " + std::to_string(seed);

        const GraphResult robust = optimise(graph.start, graph.edges);
        const GraphResult clean = optimise(graph.start, trueEdges);
        EXPECT_TRUE(graphOutcomeConverged(robust.outcome)) << label;
        for (std::size_t k = 0; k < graph.edges.size(); ++k) {
            const bool wrong = k == graph.wrongEdges[0];
            // The check works both ways: the wrong closure must be flagged, and no true edge may
            // be sacrificed to accommodate it.
            EXPECT_EQ(robust.outliers[k] != 0, wrong) << label << " edge " << k;
            if (wrong) {
                EXPECT_LT(robust.weights[k], 1e-3) << label;
            }
        }
        // The wrong edge keeps a tiny weight and still pulls a little, so the poses agree to 1e-3
        // and not to solver precision. The looser 0.3 against the truth leaves room for the
        // measurement noise.
        expectSamePoses(robust.poses, clean.poses, 1e-3, label);
        expectSamePoses(clean.poses, graph.truth, 0.3, label + " against the truth");

        GraphOptions leastSquares;
        leastSquares.kernel = RobustKernel::none;
        const GraphResult bent = optimise(graph.start, graph.edges, leastSquares);
        double largest = 0.0;
        for (std::size_t i = 0; i < bent.poses.size(); ++i) {
            largest = std::max(largest, std::hypot(bent.poses[i].x - clean.poses[i].x,
                                                   bent.poses[i].y - clean.poses[i].y));
        }
        EXPECT_GT(largest, 0.5) << label << ": the wrong closure should bend least squares";
    }
}

TEST(PoseGraph, ReportsWhyItStopped) {
    const RandomGraph graph = randomGraph(8, 6, 0, 7);
    struct Case {
        const char* label;
        std::vector<Pose> start;
        std::vector<GraphEdge> edges;
        int maxIterations;
        std::vector<std::int32_t> fixed;
        GraphOutcome outcome;
        int iterations;
    };
    const std::vector<Case> cases = {
        {"one step allowed", graph.start, graph.edges, 1, {0}, GraphOutcome::iterationLimit, 1},
        {"no edge", graph.start, {}, 100, {0}, GraphOutcome::nothingToOptimise, 0},
        {"one node", {{1, 2, 3}}, {}, 100, {0}, GraphOutcome::nothingToOptimise, 0},
        {"every node held",
         graph.start,
         graph.edges,
         100,
         {0, 1, 2, 3, 4, 5, 6, 7},
         GraphOutcome::nothingToOptimise,
         0},
    };
    for (const Case& c : cases) {
        GraphOptions options;
        options.maxIterations = c.maxIterations;
        options.fixed = c.fixed;
        const GraphResult result = optimise(c.start, c.edges, options);
        // Comparing names instead of enumerators makes a failure print readable outcomes.
        EXPECT_EQ(graphOutcomeName(result.outcome), std::string(graphOutcomeName(c.outcome)))
            << c.label;
        EXPECT_EQ(result.iterations, c.iterations) << c.label;
        if (c.outcome == GraphOutcome::nothingToOptimise) {
            // With nothing to optimise the start must come back unchanged, hence the exact
            // comparisons. Only the angle passes through wrapAngle, as the result is expected in
            // the half-open range.
            for (std::size_t i = 0; i < c.start.size(); ++i) {
                EXPECT_EQ(result.poses[i].x, c.start[i].x) << c.label;
                EXPECT_EQ(result.poses[i].phi, wrapAngle(c.start[i].phi)) << c.label;
            }
            EXPECT_EQ(result.initialCost, result.finalCost) << c.label;
        }
    }
    // A start that already satisfies every measurement is stationary.
    const GraphResult solved = optimise(graph.start, graph.edges);
    std::vector<GraphEdge> exact = graph.edges;
    // Measurements are replaced by what the solved poses give, so every error is zero there
    // whatever noise the original graph had.
    for (GraphEdge& edge : exact)
        edge.measurement = relativePose(solved.poses[edge.from], solved.poses[edge.to]);
    std::vector<Pose> start = solved.poses;
    const GraphResult already = optimise(start, exact);
    EXPECT_TRUE(graphOutcomeConverged(already.outcome)) << graphOutcomeName(already.outcome);
    // One iteration is allowed, because the optimiser may need a step to find that nothing moves.
    EXPECT_LE(already.iterations, 1);
}

TEST(PoseGraph, GivesTheSameBitsOnEveryRun) {
    const testing::SyntheticGraph graph =
        testing::lapsOfRectangle(2, 8, 4, 0.5, 3, 2, testing::WalkNoise(), 11);
    const GraphResult first = optimise(graph.start, graph.edges);
    const GraphResult second = optimise(graph.start, graph.edges);
    ASSERT_EQ(first.poses.size(), second.poses.size());
    for (std::size_t i = 0; i < first.poses.size(); ++i) {
        // Comparing bytes is stricter than comparing values: it tells 0.0 from -0.0, which ==
        // treats as equal.
        EXPECT_EQ(std::memcmp(&first.poses[i], &second.poses[i], sizeof(Pose)), 0) << i;
    }
    EXPECT_EQ(first.finalCost, second.finalCost);
}

// Every edge's term counts as work, so a hook that throws ends the
// optimisation in its first pass over a large graph.
TEST(PoseGraph, StopsWhenTheInterruptHookThrows) {
    const testing::SyntheticGraph graph =
        testing::lapsOfRectangle(4, 200, 100, 0.5, 2, 0, testing::WalkNoise(), 5);
    // The clock is read only after a certain amount of work, so the graph needs more edges than
    // that for the hook to be reached within one pass.
    ASSERT_GT(graph.edges.size(), InterruptCheck::workPerClockRead);
    // The counter is shared by whatever uses the hook, so it has to be cleared before the count of
    // 1 below means anything.
    testing::hookCalls = 0;
    InterruptCheck interrupts(testing::stoppingHook, testing::hastyClock);
    EXPECT_THROW(optimisePoseGraph(graph.start, graph.edges, GraphOptions(), interrupts),
                 testing::Stop);
    EXPECT_EQ(testing::hookCalls, 1);
}

// Random pairs among 30,000 nodes leave no order that keeps the factor
// sparse: it would hold some 1e9 values, and is refused before it is
// built.
TEST(PoseGraph, RefusesAGraphLinkedTooDensely) {
    const int nodes = 30000;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> node(0, nodes - 1);
    std::vector<GraphEdge> edges;
    for (int k = 0; k < 3 * nodes; ++k) {
        GraphEdge edge;
        edge.from = node(random);
        // The offset added to `from` runs from 1 to nodes - 1, so an edge never links a node to
        // itself. From node 29999 a draw of 0 gives 30000, which wraps to node 0.
        edge.to = (edge.from + 1 + node(random) % (nodes - 1)) % nodes;
        edge.measurement = {1, 0, 0};
        testing::setDiagonalInformation(edge, 0.1, 0.1);
        edges.push_back(edge);
    }
    const std::vector<Pose> start(nodes, Pose{0, 0, 0});
    EXPECT_THROW(optimise(start, edges), GraphTooLarge);
}

TEST(PoseGraph, NamesEveryFaultOfAnEdge) {
    GraphEdge good;
    good.from = 0;
    good.to = 1;
    good.measurement = {1, 0, 0};
    testing::setDiagonalInformation(good, 0.1, 0.1);
    struct Case {
        const char* label;
        // A plain function pointer suffices because the lambdas capture nothing. An empty `fault`
        // means the edge must be accepted.
        void (*spoil)(GraphEdge&);
        const char* fault;
    };
    // Nodes count from 0 in the code but from 1 in the messages, so with three nodes 3 is the
    // first number out of range. Elements 1 and 3 mirror each other: changing one breaks symmetry,
    // while changing both equally keeps it and lets the check for definiteness be reached.
    const std::vector<Case> cases = {
        {"good", [](GraphEdge&) {}, ""},
        {"from out of range", [](GraphEdge& e) { e.from = 3; },
         "from and to must be node numbers from 1 to 3"},
        {"negative to", [](GraphEdge& e) { e.to = -1; },
         "from and to must be node numbers from 1 to 3"},
        {"self edge", [](GraphEdge& e) { e.to = 0; }, "from and to must be different nodes"},
        {"NaN measurement", [](GraphEdge& e) { e.measurement.phi = std::nan(""); },
         "measurement must hold finite values"},
        {"infinite information",
         [](GraphEdge& e) { e.information[4] = std::numeric_limits<double>::infinity(); },
         "information must hold finite values"},
        {"asymmetric", [](GraphEdge& e) { e.information[1] = 1.0; },
         "information must be symmetric"},
        {"tiny asymmetry", [](GraphEdge& e) { e.information[1] = 1e-12; }, ""},
        {"zero",
         [](GraphEdge& e) {
             for (double& v : e.information) v = 0;
         },
         "information must be positive definite"},
        {"indefinite", [](GraphEdge& e) { e.information[1] = e.information[3] = 200.0; },
         "information must be positive definite"},
        {"negative angle term", [](GraphEdge& e) { e.information[8] = -1.0; },
         "information must be positive definite"},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so one fault can't hide or cause another.
        GraphEdge edge = good;
        c.spoil(edge);
        EXPECT_EQ(edgeFault(edge, 3), c.fault) << c.label;
    }
}

TEST(PoseGraph, WrapsAnglesIntoTheHalfOpenCircle) {
    const struct {
        double in, out;
    } cases[] = {{0, 0},       {kPi, -kPi},  {-kPi, -kPi},         {3 * kPi, -kPi},
                 {2 * kPi, 0}, {-0.5, -0.5}, {7.0, 7.0 - 2 * kPi}, {-7.0, -7.0 + 2 * kPi}};
    for (const auto& c : cases) {
        const double wrapped = wrapAngle(c.in);
        EXPECT_NEAR(wrapped, c.out, 1e-15) << c.in;
        // The range is checked exactly, besides the value, because a tolerance alone would let a
        // result slip just past either end.
        EXPECT_TRUE(wrapped >= -kPi && wrapped < kPi) << c.in;
    }
    // Just below -pi the wrapped angle lies just below pi.
    for (double below = std::nextafter(-kPi, -4.0); below > -kPi - 1e-14;
         below = std::nextafter(below, -4.0)) {
        const double wrapped = wrapAngle(below);
        EXPECT_TRUE(wrapped >= -kPi && wrapped < kPi) << below;
    }
}

}  // namespace
}  // namespace scanalign
