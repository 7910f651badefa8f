// The mixture correlator's evaluate against a bare loop over the same terms.
//
// Benchmark names read corr/pair/CASE/k:K/n:N: both mixtures have N
// components, and CASE is compact (every pair near, so every term calls exp
// on an ordinary argument) or scan (walls of a room, where most far pairs
// underflow and skip exp). Each iteration times evaluate, the bare loop, the
// vector limit and, for K > 0, the evaluation's neighbour queries alone, one
// after the other, then the same queries through a k-d tree (nanoflann); the
// counters ours_ns, limit_ns, vector_ns, queries_ns and kdtree_ns hold the
// fastest of each.
//
// The bare loop computes exactly the terms evaluate computes, one at a
// time, with the same operations in the same order and the same exp skip,
// on data already moved by the pose and laid out as one contiguous array per
// field, in cache, with no candidate list, no empty-slot test and no pose
// transform. The vector limit runs the fastest term kernel this CPU has
// (mixture_terms.h) on the same data: the same arithmetic on the widest
// vector unit, exp included where the build uses the own maths. Both totals
// must equal evaluate's bit for bit, which the benchmark checks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_data.h"
#include "gaussian_mixture.h"
#include "kdtree_peer.h"
#include "maths.h"
#include "mixture_correlator.h"
#include "mixture_terms.h"
#include "neighbour_index.h"
#include "pose.h"
#include "registration.h"

namespace scanalign {
namespace bench {
namespace {

enum class Case { compact, scan };

struct Scene {
    GaussianMixture reference;
    GaussianMixture observed;
    Pose pose;
};

Scene makeScene(Case c, std::size_t n) {
    if (c == Case::compact) {
        return {compactMixture(n, 11), compactMixture(n, 12), Pose{0.01, -0.01, 0.02}};
    }
    const Pose truth{0.3, -0.2, 0.05};
    return {scanMixture(n, 21, Pose{0.0, 0.0, 0.0}), scanMixture(n, 22, truth),
            Pose{truth.x + 0.02, truth.y - 0.01, truth.phi + 0.005}};
}

// One field per array, as the term kernels read them.
using Components = TermColumns;

// The inputs of the bare loop: the observed components already moved, and
// for observed component i the references base + j, j < count, with base =
// i * stride. k = 0 uses the reference mixture itself (stride 0, count
// n_ref); k > 0 a copy of each observed component's candidates in slot
// order (stride = count = k).
struct TermInputs {
    Components moved;
    Components references;
    std::size_t stride;
    std::size_t count;
};

TermInputs makeTermInputs(const Scene& scene, std::size_t k) {
    const PoseTransform transform(scene.pose);
    const std::size_t n = scene.observed.size();
    TermInputs inputs{Components(n), Components(0), 0, scene.reference.size()};
    for (std::size_t i = 0; i < n; ++i) {
        const Gaussian& g = scene.observed[i];
        inputs.moved.set(i, Gaussian{transform.transformPoint(g.mean),
                                     transform.transformCovariance(g.covariance), g.weight});
    }
    if (k == 0) {
        inputs.references = Components(scene.reference.size());
        for (std::size_t r = 0; r < scene.reference.size(); ++r) {
            const Gaussian& g = scene.reference[r];
            inputs.references.set(r, g);
        }
        return inputs;
    }
    // The correlator's own candidate search: the same index over the
    // reference means with its gate, queried at each moved mean.
    std::vector<Point2> means;
    for (const Gaussian& g : scene.reference) {
        means.push_back(g.mean);
    }
    NeighbourIndex index(means, 9e9);
    std::vector<std::int32_t> slots(k);
    index.query(Point2{inputs.moved.x[0], inputs.moved.y[0]}, slots);
    inputs.stride = inputs.count = slots.size();
    inputs.references = Components(n * slots.size());
    for (std::size_t i = 0; i < n; ++i) {
        index.query(Point2{inputs.moved.x[i], inputs.moved.y[i]}, slots);
        for (std::size_t j = 0; j < slots.size(); ++j) {
            const Gaussian& g = scene.reference[static_cast<std::size_t>(slots[j])];
            inputs.references.set(i * slots.size() + j, g);
        }
    }
    return inputs;
}

// Calls term(i, j, det, exponent) for every term of one evaluation: moved
// observation i against reference slot j, with evaluate's operations in its
// order up to the exponent.
template <typename Term>
void forEachTerm(const TermInputs& in, Term&& term) {
    const Components& m = in.moved;
    const Components& r = in.references;
    for (std::size_t i = 0; i < m.x.size(); ++i) {
        const std::size_t base = i * in.stride;
        for (std::size_t j = base; j < base + in.count; ++j) {
            const double dx = m.x[i] - r.x[j];
            const double dy = m.y[i] - r.y[j];
            const double s00 = m.c00[i] + r.c00[j];
            const double s01 = m.c01[i] + r.c01[j];
            const double s10 = m.c10[i] + r.c10[j];
            const double s11 = m.c11[i] + r.c11[j];
            const double det = s00 * s11 - s01 * s10;
            const double q = dx * (s11 * dx - s10 * dy) + dy * (s00 * dy - s01 * dx);
            term(i, j, det, -0.5 * q / det);
        }
    }
}

// evaluate's terms, operation for operation, in one running total.
double limitTotal(const TermInputs& in) {
    const Components& m = in.moved;
    const Components& r = in.references;
    double total = 0.0;
    forEachTerm(in, [&](std::size_t i, std::size_t j, double det, double exponent) {
        const double e =
            exponent < MixtureCorrelator::expUnderflowBound ? 0.0 : maths::exp(exponent);
        const double g = e / (maths::sqrt(det) * 6.28318530717958);
        total = total + g * r.weight[j] * m.weight[i];
    });
    return total;
}

// The same terms through a term kernel on the same inputs, in runs of at
// most kTermRun, summed in the same order: the vector limit, which the
// correlator adds its pose transform, candidate gathering and calls to.
double kernelTotal(const TermInputs& in, TermKernel kernel) {
    const Components& m = in.moved;
    std::vector<double> products(kTermRun);
    double total = 0.0;
    for (std::size_t i = 0; i < m.x.size(); ++i) {
        const Point2 mean{m.x[i], m.y[i]};
        const Matrix2 covariance{m.c00[i], m.c01[i], m.c10[i], m.c11[i]};
        const std::size_t base = i * in.stride;
        for (std::size_t first = 0; first < in.count; first += kTermRun) {
            const std::size_t run = std::min(kTermRun, in.count - first);
            kernel(in.references.from(base + first), run, mean, covariance, products.data());
            for (std::size_t r = 0; r < run; ++r) {
                total = total + products[r] * m.weight[i];
            }
        }
    }
    return total;
}

// Terms of one evaluation, and the share of them that call exp.
void countTerms(const TermInputs& in, benchmark::State& state) {
    double terms = 0;
    double exps = 0;
    forEachTerm(in, [&](std::size_t, std::size_t, double, double exponent) {
        terms += 1;
        exps += exponent < MixtureCorrelator::expUnderflowBound ? 0 : 1;
    });
    state.counters["terms"] = terms;
    state.counters["exp_share"] = terms > 0 ? exps / terms : 0.0;
}

// One round per iteration: evaluate, then the bare loop, then the vector
// limit (the fastest term kernel on the bare loop's inputs), then (k > 0)
// the evaluation's queries alone, each timed on its own. Alternating them puts
// both under the same conditions on a shared machine; the counters keep the
// fastest round of each, in ns.
void benchmarkPair(benchmark::State& state, Case c, std::size_t n, int k) {
    using Clock = std::chrono::steady_clock;
    const Scene scene = makeScene(c, n);
    TermInputs inputs = makeTermInputs(scene, static_cast<std::size_t>(k));
    MixtureCorrelator correlator(scene.reference, scene.observed, k);
    const TermKernel kernel = fastestTermKernel();
    const double expected = correlator.evaluate(scene.pose);
    if (limitTotal(inputs) != expected || kernelTotal(inputs, kernel) != expected) {
        state.SkipWithError("a bare loop's total differs from evaluate's");
        return;
    }
    std::vector<Point2> means;
    for (const Gaussian& g : scene.reference) {
        means.push_back(g.mean);
    }
    // The correlator's own choice of search, so that the queries timed alone
    // are the ones an evaluation makes.
    NeighbourIndex queries(means, 9e9,
                           scene.reference.size() >= MixtureCorrelator::kTreeFrom
                               ? NeighbourSearch::tree
                               : NeighbourSearch::automatic);
    std::vector<std::int32_t> slots(static_cast<std::size_t>(k));
    // The fastest exact structure measured here for the same queries: a k-d
    // tree (nanoflann) over the same means with the same gate.
    const PointCloud cloud{means};
    const KdTree kdTree(2, cloud);
    std::vector<double> kdDistances(slots.size());
    Clock::duration fastest[5] = {Clock::duration::max(), Clock::duration::max(),
                                  Clock::duration::max(), Clock::duration::max(),
                                  Clock::duration::max()};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(correlator.evaluate(scene.pose));
        const Clock::time_point t1 = Clock::now();
        // The inputs count as rewritten, so nothing is hoisted out of the loop.
        benchmark::DoNotOptimize(inputs.moved.x.data());
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(limitTotal(inputs));
        const Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(kernelTotal(inputs, kernel));
        const Clock::time_point t2v = Clock::now();
        if (k > 0) {
            for (std::size_t i = 0; i < n; ++i) {
                benchmark::DoNotOptimize(
                    queries.query(Point2{inputs.moved.x[i], inputs.moved.y[i]}, slots).data());
            }
            benchmark::ClobberMemory();
        }
        const Clock::time_point t3 = Clock::now();
        if (k > 0) {
            for (std::size_t i = 0; i < n; ++i) {
                kdTreeQuery(kdTree, Point2{inputs.moved.x[i], inputs.moved.y[i]}, slots.size(), 9e9,
                            slots.data(), kdDistances.data());
                benchmark::DoNotOptimize(kdDistances.data());
            }
            benchmark::ClobberMemory();
        }
        const Clock::time_point t4 = Clock::now();
        fastest[0] = std::min(fastest[0], t1 - t0);
        fastest[1] = std::min(fastest[1], t2 - t1);
        fastest[2] = std::min(fastest[2], t3 - t2v);
        fastest[3] = std::min(fastest[3], t2v - t2);
        fastest[4] = std::min(fastest[4], t4 - t3);
    }
    const auto ns = [](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count();
    };
    state.counters["ours_ns"] = ns(fastest[0]);
    state.counters["limit_ns"] = ns(fastest[1]);
    state.counters["queries_ns"] = k > 0 ? ns(fastest[2]) : 0.0;
    state.counters["vector_ns"] = ns(fastest[3]);
    state.counters["kdtree_ns"] = k > 0 ? ns(fastest[4]) : 0.0;
    countTerms(inputs, state);
}

void registerAll() {
    const std::size_t sizes[] = {50, 100, 200, 500, 1000, 2000};
    for (const Case c : {Case::compact, Case::scan}) {
        const std::string name = c == Case::compact ? "compact" : "scan";
        for (const int k : {0, 5}) {
            for (const std::size_t n : sizes) {
                add("corr/pair/" + name + "/k:" + std::to_string(k) + "/n:" + std::to_string(n),
                    benchmarkPair, c, n, k);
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
