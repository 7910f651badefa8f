// The pose search (optimisePose over a correlator) per call and per cost evaluation.
//
// Benchmark names read posefit/call/scan/k:K/nits:I/n:N: one optimisePose of
// I iterations over two N-component scan mixtures, the correlator built
// beforehand, as posefit's core does after reading its arguments; and
// posefit/evaluate/scan/k:K/n:N: one evaluate of that correlator alone. The
// counters of a call give its cost evaluations (counted on a twin search that
// must land on the same pose bit for bit) and how far the pose found lies
// from the true one. Time per call / evaluations, held against evaluate
// alone, shows the optimiser's own overhead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "bench_data.h"
#include "mixture_correlator.h"
#include "pose.h"
#include "pose_cost.h"
#include "registration.h"
#include "simplex_optimiser.h"

namespace scanalign {
namespace bench {
namespace {

const Pose kTruth{0.3, -0.2, 0.05};
// A start 0.14 m and 0.03 rad off, inside the basin of the true pose.
const Pose kStart{kTruth.x - 0.1, kTruth.y + 0.1, kTruth.phi - 0.03};

// optimisePose's search run by hand, to read its evaluation count. Steps and
// tolerance are optimisePose's; the caller checks the pose agrees.
std::int64_t evaluationsOf(MixtureCorrelator& correlator, Pose& pose, int iterations) {
    PoseCost cost(correlator);
    SimplexOptimiser optimiser({pose.x, pose.y, pose.phi}, {0.1, 0.1, 0.01}, 0.001, cost);
    optimiser.run(iterations);
    pose = {optimiser.bestPoint()[0], optimiser.bestPoint()[1], optimiser.bestPoint()[2]};
    return optimiser.evaluations();
}

struct Scene {
    explicit Scene(std::size_t n, int k)
        : reference(scanMixture(n, 31, Pose{0.0, 0.0, 0.0})),
          observed(scanMixture(n, 32, kTruth)),
          correlator(reference, observed, k) {}
    GaussianMixture reference;
    GaussianMixture observed;
    MixtureCorrelator correlator;
};

void benchmarkCall(benchmark::State& state, std::size_t n, int iterations, int k) {
    Scene scene(n, k);
    Pose found = kStart;
    for (auto _ : state) {
        found = kStart;
        benchmark::DoNotOptimize(optimisePose(scene.correlator, found, iterations));
    }
    // Google Benchmark enters this function several times per case; the
    // counting search runs once.
    static std::map<std::tuple<std::size_t, int, int>, std::pair<std::int64_t, Pose>> counted;
    auto known = counted.find({n, iterations, k});
    if (known == counted.end()) {
        Pose twin = kStart;
        const std::int64_t evaluations = evaluationsOf(scene.correlator, twin, iterations);
        known =
            counted.emplace(std::make_tuple(n, iterations, k), std::make_pair(evaluations, twin))
                .first;
    }
    const Pose& twin = known->second.second;
    if (twin.x != found.x || twin.y != found.y || twin.phi != found.phi) {
        state.SkipWithError("the counting search ended elsewhere than optimisePose");
        return;
    }
    state.counters["evaluations"] = static_cast<double>(known->second.first);
    state.counters["error_m"] = std::hypot(found.x - kTruth.x, found.y - kTruth.y);
    state.counters["error_rad"] = std::abs(found.phi - kTruth.phi);
}

// One evaluate at the true pose, near which the searches end and make most
// of their evaluations.
void benchmarkEvaluate(benchmark::State& state, std::size_t n, int k) {
    Scene scene(n, k);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.correlator.evaluate(kTruth));
    }
}

void registerAll() {
    for (const int k : {0, 5}) {
        for (const std::size_t n : {100, 200, 500}) {
            add("posefit/evaluate/scan/k:" + std::to_string(k) + "/n:" + std::to_string(n),
                benchmarkEvaluate, n, k);
        }
        for (const int iterations : {50, 100, 200}) {
            for (const std::size_t n : {100, 200, 500}) {
                add("posefit/call/scan/k:" + std::to_string(k) +
                        "/nits:" + std::to_string(iterations) + "/n:" + std::to_string(n),
                    benchmarkCall, n, iterations, k);
            }
        }
    }
}

}  // namespace
}  // namespace bench
}  // namespace scanalign

int main(int argc, char** argv) {
    return scanalign::bench::runBenchmarks(argc, argv, scanalign::bench::registerAll);
}
