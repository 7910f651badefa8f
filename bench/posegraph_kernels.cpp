// posegraph_kernels: how each robust kernel copes with wrong loop closures.
// On laps of a rectangle with noisy odometry, true closures and a number of
// wrong ones (random far-apart pairs measured as a short step), prints per
// kernel and scale the RMS position error against the truth, the share of
// wrong and of true closures judged outliers, and the iterations, over
// several seeds. The measurement behind posegraph's default kernel.
#include <cmath>
#include <cstdio>
#include <vector>

#include "pose_graph.h"
#include "posegraph/synthetic_graph.h"

using namespace scanalign;

namespace {

struct Tally {
    double squaredError = 0.0;
    double worstError = 0.0;
    std::size_t poses = 0;
    std::size_t wrongFlagged = 0, wrong = 0, trueFlagged = 0, closures = 0;
    long iterations = 0;
    int runs = 0;
};

}  // namespace

int main() {
    struct Setting {
        RobustKernel kernel;
        double scale;
    };
    const Setting settings[] = {{RobustKernel::none, 1.0},   {RobustKernel::cauchy, 1.0},
                                {RobustKernel::cauchy, 3.0}, {RobustKernel::dcs, 1.0},
                                {RobustKernel::dcs, 3.0},    {RobustKernel::dcs, 10.0}};
    std::printf("%-7s %5s %10s %10s %10s %12s %12s %6s\n", "kernel", "scale", "wrong", "rms [m]",
                "worst [m]", "wrong flagged", "true flagged", "iters");
    // Wrong closures far apart (a third of a lap or more), and near: 1 to
    // 4 m, as a match onto the wrong one of two similar doors would be.
    struct Wrong {
        int count;
        double near, far;
    };
    const Wrong wrongs[] = {
        {0, -1.0, 1e300}, {1, -1.0, 1e300}, {20, -1.0, 1e300}, {5, 1.0, 4.0}, {20, 1.0, 4.0}};
    for (const Wrong& w : wrongs) {
        const int wrongCount = w.count;
        for (const Setting& setting : settings) {
            Tally tally;
            for (std::uint32_t seed = 1; seed <= 10; ++seed) {
                const testing::SyntheticGraph graph = testing::lapsOfRectangle(
                    3, 20, 12, 0.5, 3, wrongCount, testing::WalkNoise(), seed, w.near, w.far);
                GraphOptions options;
                options.kernel = setting.kernel;
                options.kernelScale = setting.scale;
                InterruptCheck interrupts;
                const GraphResult result =
                    optimisePoseGraph(graph.start, graph.edges, options, interrupts);
                for (std::size_t i = 0; i < graph.truth.size(); ++i) {
                    const double d = std::hypot(result.poses[i].x - graph.truth[i].x,
                                                result.poses[i].y - graph.truth[i].y);
                    tally.squaredError += d * d;
                    tally.worstError = std::max(tally.worstError, d);
                }
                tally.poses += graph.truth.size();
                const std::size_t odometry = graph.truth.size() - 1;
                for (std::size_t k = odometry; k < graph.edges.size(); ++k) {
                    bool wrong = false;
                    for (std::size_t w : graph.wrongEdges) wrong = wrong || w == k;
                    if (wrong) {
                        ++tally.wrong;
                        tally.wrongFlagged += result.outliers[k];
                    } else {
                        ++tally.closures;
                        tally.trueFlagged += result.outliers[k];
                    }
                }
                tally.iterations += result.iterations;
                ++tally.runs;
            }
            std::printf(
                "%-7s %5g %3d %-6s %10.4f %10.4f %12.3f %12.3f %6.1f\n", kernelName(setting.kernel),
                setting.scale, wrongCount, w.near < 0 ? "far" : "near",
                std::sqrt(tally.squaredError / tally.poses), tally.worstError,
                tally.wrong ? double(tally.wrongFlagged) / tally.wrong : 0.0,
                double(tally.trueFlagged) / tally.closures, double(tally.iterations) / tally.runs);
        }
    }
    return 0;
}
