// posegraph_ceres_bench: posegraph's optimiser against Ceres Solver on one
// pose graph, in a process of its own per solver so that each one's memory
// is its own.
//
//   posegraph_ceres_bench GRAPH SOLVER KERNEL POSES_OUT [TOLERANCE]
//
// GRAPH is a graph file (below) or "grid:N", the synthetic walk of N unit
// steps on a square grid with loop closures for 10% of its nodes
// (tests/posegraph/synthetic_graph.h, seed 1). SOLVER is "posegraph" or
// "ceres", KERNEL "none" or "dcs" (scale 3, posegraph's default). Node 1 is
// held; both solvers start from the file's poses and minimise the same
// cost, 1/2 sum rho(e^T W e), on one thread, to the relative TOLERANCE
// (default 1e-12): posegraph's Tolerance, Ceres' function and parameter
// tolerances, and 1e-4 of it as Ceres' gradient tolerance. Prints
// one line of "name value" pairs: the graph's size, initial and final cost,
// iterations, seconds (the whole optimisation from the graph in memory:
// Ceres' problem building and solve, posegraph's call) and the growth of
// the process's peak resident memory during it in kilobytes. POSES_OUT
// gets the poses, one "x y theta" line per node, %.17g.
//
// A graph file holds lines "node X Y THETA" (the start, in node order) and
// "edge FROM TO X Y THETA I11 I12 I13 I22 I23 I33" (1-based nodes, the
// measurement and the information's upper triangle row by row), as
// bench/posegraph_write_graph.m writes them.
#include <ceres/ceres.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pose_graph.h"
#include "posegraph/synthetic_graph.h"

using namespace scanalign;

namespace {

struct Graph {
    std::vector<Pose> start;
    std::vector<GraphEdge> edges;
};

Graph readGraph(const std::string& name) {
    Graph graph;
    if (name.rfind("grid:", 0) == 0) {
        const std::int32_t nodes = std::stoi(name.substr(5));
        const int side = static_cast<int>(std::lround(std::sqrt(nodes / 2.0)));
        testing::WalkNoise noise;
        noise.sxy = 0.01;
        noise.sphi = 0.001;
        testing::SyntheticGraph walk = testing::gridWalk(nodes, side, 0.1, noise, 1);
        graph.start = std::move(walk.start);
        graph.edges = std::move(walk.edges);
        return graph;
    }
    std::ifstream in(name);
    if (!in) throw std::runtime_error("cannot read " + name);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "node") {
            Pose p;
            words >> p.x >> p.y >> p.phi;
            graph.start.push_back(p);
        } else if (kind == "edge") {
            GraphEdge e;
            double from = 0, to = 0, w[6];
            words >> from >> to >> e.measurement.x >> e.measurement.y >> e.measurement.phi;
            for (double& v : w) words >> v;
            e.from = static_cast<std::int32_t>(from) - 1;
            e.to = static_cast<std::int32_t>(to) - 1;
            const double information[9] = {w[0], w[1], w[2], w[1], w[3], w[4], w[2], w[4], w[5]};
            std::memcpy(e.information, information, sizeof information);
            graph.edges.push_back(e);
        }
        if (!words && !kind.empty() && kind[0] != '#') {
            throw std::runtime_error("bad line in " + name + ": " + line);
        }
    }
    for (const GraphEdge& e : graph.edges) {
        const std::string fault = edgeFault(e, static_cast<std::int32_t>(graph.start.size()));
        if (!fault.empty()) throw std::runtime_error(name + ": " + fault);
    }
    return graph;
}

// The process's peak resident memory so far, kilobytes (VmHWM).
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

double wrapped(double phi) {
    return phi - 6.283185307179586 * std::floor((phi + 3.141592653589793) / 6.283185307179586);
}

// posegraph's edge error with the information's Cholesky factor applied:
// r = U e with U^T U = W, so |r|^2 = e^T W e. Analytic Jacobians, the same
// as posegraph's, so that Ceres spends nothing on differentiation.
class EdgeCost : public ceres::SizedCostFunction<3, 3, 3> {
public:
    explicit EdgeCost(const GraphEdge& edge) : z_(edge.measurement) {
        Eigen::Matrix3d w;
        for (int i = 0; i < 9; ++i) w(i) = edge.information[i];
        w = 0.5 * (w + w.transpose()).eval();
        u_ = w.llt().matrixU();
    }

    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override {
        const double* a = parameters[0];
        const double* b = parameters[1];
        const double c = std::cos(a[2]);
        const double s = std::sin(a[2]);
        const double dx = b[0] - a[0];
        const double dy = b[1] - a[1];
        const Eigen::Vector3d e((c * dx + s * dy) - z_.x, (c * dy - s * dx) - z_.y,
                                wrapped((b[2] - a[2]) - z_.phi));
        Eigen::Map<Eigen::Vector3d> r(residuals);
        r = u_ * e;
        if (jacobians != nullptr) {
            Eigen::Matrix3d from;
            from << -c, -s, c * dy - s * dx, s, -c, -(c * dx + s * dy), 0, 0, -1;
            Eigen::Matrix3d to;
            to << c, s, 0, -s, c, 0, 0, 0, 1;
            using RowMajor = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
            if (jacobians[0] != nullptr) {
                Eigen::Map<RowMajor> j(jacobians[0]);
                j = u_ * from;
            }
            if (jacobians[1] != nullptr) {
                Eigen::Map<RowMajor> j(jacobians[1]);
                j = u_ * to;
            }
        }
        return true;
    }

private:
    Pose z_;
    Eigen::Matrix3d u_;
};

// Dynamic covariance scaling as posegraph has it: rho(s) = s up to c^2,
// then c^2 (3 s - c^2) / (c^2 + s).
class DcsLoss : public ceres::LossFunction {
public:
    explicit DcsLoss(double scale) : c2_(scale * scale) {}
    void Evaluate(double s, double rho[3]) const override {
        if (s <= c2_) {
            rho[0] = s, rho[1] = 1.0, rho[2] = 0.0;
            return;
        }
        const double inverse = 1.0 / (c2_ + s);
        rho[0] = c2_ * (3.0 * s - c2_) * inverse;
        rho[1] = 4.0 * c2_ * c2_ * inverse * inverse;
        rho[2] = -2.0 * rho[1] * inverse;
    }

private:
    double c2_;
};

struct Outcome {
    std::vector<Pose> poses;
    double initialCost = 0, finalCost = 0, seconds = 0;
    int iterations = 0;
    std::string reason;
};

Outcome runPosegraph(const Graph& graph, bool robust, double tolerance) {
    GraphOptions options;
    options.kernel = robust ? RobustKernel::dcs : RobustKernel::none;
    options.tolerance = tolerance;
    options.maxIterations = 500;
    InterruptCheck interrupts;
    const auto begin = std::chrono::steady_clock::now();
    const GraphResult result = optimisePoseGraph(graph.start, graph.edges, options, interrupts);
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    out.poses = result.poses;
    out.initialCost = result.initialCost;
    out.finalCost = result.finalCost;
    out.iterations = result.iterations;
    out.reason = graphOutcomeName(result.outcome);
    return out;
}

Outcome runCeres(const Graph& graph, bool robust, double tolerance) {
    const auto begin = std::chrono::steady_clock::now();
    std::vector<double> values(3 * graph.start.size());
    for (std::size_t i = 0; i < graph.start.size(); ++i) {
        values[3 * i] = graph.start[i].x;
        values[3 * i + 1] = graph.start[i].y;
        values[3 * i + 2] = graph.start[i].phi;
    }
    ceres::Problem problem;
    for (const GraphEdge& e : graph.edges) {
        problem.AddResidualBlock(new EdgeCost(e), robust ? new DcsLoss(3.0) : nullptr,
                                 &values[3 * e.from], &values[3 * e.to]);
    }
    problem.SetParameterBlockConstant(&values[0]);
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::SPARSE_NORMAL_CHOLESKY;
    options.max_num_iterations = 500;
    options.function_tolerance = tolerance;
    options.gradient_tolerance = tolerance * 1e-4;
    options.parameter_tolerance = tolerance;
    options.num_threads = 1;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (std::size_t i = 0; i < graph.start.size(); ++i) {
        out.poses.push_back({values[3 * i], values[3 * i + 1], wrapAngle(values[3 * i + 2])});
    }
    out.initialCost = summary.initial_cost;
    out.finalCost = summary.final_cost;
    out.iterations = static_cast<int>(summary.iterations.size()) - 1;
    out.reason = summary.termination_type == ceres::CONVERGENCE ? "converged" : "not converged";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: posegraph_ceres_bench GRAPH posegraph|ceres none|dcs POSES_OUT "
                     "[TOLERANCE]\n");
        return 2;
    }
    try {
        const Graph graph = readGraph(argv[1]);
        const std::string solver = argv[2];
        const bool robust = std::string(argv[3]) == "dcs";
        const double tolerance = argc == 6 ? std::stod(argv[5]) : 1e-12;
        const long before = peakKilobytes();
        const Outcome out = solver == "ceres" ? runCeres(graph, robust, tolerance)
                                              : runPosegraph(graph, robust, tolerance);
        const long grown = peakKilobytes() - before;
        std::FILE* poses = std::fopen(argv[4], "w");
        if (poses == nullptr) throw std::runtime_error(std::string("cannot write ") + argv[4]);
        for (const Pose& p : out.poses) std::fprintf(poses, "%.17g %.17g %.17g\n", p.x, p.y, p.phi);
        std::fclose(poses);
        std::printf(
            "nodes %zu edges %zu initial_cost %.17g final_cost %.17g iterations %d "
            "seconds %.6f memory_kb %ld reason %s\n",
            graph.start.size(), graph.edges.size(), out.initialCost, out.finalCost, out.iterations,
            out.seconds, grown, out.reason == "converged" ? "converged" : out.reason.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "posegraph_ceres_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
