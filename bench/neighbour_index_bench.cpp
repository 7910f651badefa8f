// Neighbour index against a k-d tree and a brute-force search: build, query, whole call.
//
// Benchmark names read nn/PHASE/SET[/k:K]/n:N, where PHASE is build (an
// index over N points and its first query), query (queries on an index
// built beforehand) or call (what proxlist does: build over N points, then N
// queries whose answers are copied out), and SET is uniform, scan (walls
// turned by 0.02 rad) or level (the same walls exactly level). Each case
// runs our index as proxlist uses it (the tree above its threshold, a large
// batch in Morton order), the same index held to the strip scan alone with
// the queries in their given order (proxlist before the tree), a k-d tree
// (nanoflann, default leaf size) and, for the smaller sizes, a brute-force
// search, and reports each one's time in the counters ours_ns, strip_ns,
// kdtree_ns and brute_ns; fallback is the share of our queries that the
// strip scan answered. All of them answer the same gated question, the k
// nearest points strictly closer than the gate: their distances are checked
// against a brute force, and ours must equal the strip scan's bit for bit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_data.h"
#include "kdtree_peer.h"
#include "neighbour_index.h"
#include "query_order.h"
#include "registration.h"

namespace scanalign {
namespace bench {
namespace {

// proxlist's gate as used to pair the points of two scans.
constexpr double kGate = 0.5;

enum class PointSet { uniform, scan, level };

const char* setName(PointSet set) {
    return set == PointSet::uniform ? "uniform" : set == PointSet::scan ? "scan" : "level";
}

// Sets are made once per size and kept: the largest takes a while to draw.
const std::vector<Point2>& pointSet(PointSet set, std::size_t n, bool queries) {
    static std::map<std::pair<int, std::size_t>, std::vector<Point2>> cache[2];
    std::vector<Point2>& points = cache[queries][{static_cast<int>(set), n}];
    if (points.empty()) {
        const std::uint64_t seed = 1000 * n + (queries ? 2 : 1);
        points = set == PointSet::uniform ? uniformPoints(n, seed)
                 : set == PointSet::scan  ? scanPoints(n, seed)
                                          : scanPoints(n, seed, 0.0);
    }
    return points;
}

// The answers of a whole call: k slots per query, index then distance, -1
// and |gate| in empty slots, as proxlist hands them over.
struct Answers {
    Answers(std::size_t queries, std::size_t k) : indices(queries * k), distances(queries * k) {}
    std::vector<std::int32_t> indices;
    std::vector<double> distances;
};

// Every point offered in list order to sorted slots, the same strict
// admission as the index.
void bruteQuery(const std::vector<Point2>& points, Point2 q, std::size_t k, std::int32_t* indices,
                double* distances) {
    for (std::size_t j = 0; j < k; ++j) {
        indices[j] = -1;
        distances[j] = kGate * kGate;
    }
    for (std::size_t p = 0; p < points.size(); ++p) {
        const double dx = q.x - points[p].x;
        const double dy = q.y - points[p].y;
        const double s = dx * dx + dy * dy;
        if (!(s < distances[k - 1])) {
            continue;
        }
        std::size_t i = k - 1;
        for (; i > 0 && s < distances[i - 1]; --i) {
            distances[i] = distances[i - 1];
            indices[i] = indices[i - 1];
        }
        distances[i] = s;
        indices[i] = static_cast<std::int32_t>(p);
    }
    for (std::size_t j = 0; j < k; ++j) {
        distances[j] = std::sqrt(distances[j]);
    }
}

// The queries our index left to the strip scan in its latest whole call.
std::size_t lastFallbacks = 0;

// Our index as proxlist uses it: a large batch in Morton order.
void oursCall(const std::vector<Point2>& points, const std::vector<Point2>& queries, std::size_t k,
              Answers& out) {
    NeighbourIndex index(points, kGate);
    std::vector<std::int32_t> slots(k);
    queryBatch(index, queries, slots,
               [&](std::size_t i, const std::vector<std::int32_t>& found,
                   const std::vector<double>& distances) {
                   for (std::size_t j = 0; j < k; ++j) {
                       out.indices[i * k + j] = found[j];
                       out.distances[i * k + j] = distances[j];
                   }
               });
    lastFallbacks = index.stripScanAnswers();
}

// The strip scan alone, queries in the caller's order: proxlist before the
// tree.
void stripCall(const std::vector<Point2>& points, const std::vector<Point2>& queries, std::size_t k,
               Answers& out) {
    NeighbourIndex index(points, kGate, NeighbourSearch::stripScan);
    std::vector<std::int32_t> slots(k);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const std::vector<double>& distances = index.query(queries[i], slots);
        for (std::size_t j = 0; j < k; ++j) {
            out.indices[i * k + j] = slots[j];
            out.distances[i * k + j] = distances[j];
        }
    }
}

void kdTreeCall(const std::vector<Point2>& points, const std::vector<Point2>& queries,
                std::size_t k, Answers& out) {
    const PointCloud cloud{points};
    const KdTree tree(2, cloud);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        kdTreeQuery(tree, queries[i], k, kGate, &out.indices[i * k], &out.distances[i * k]);
    }
}

void bruteCall(const std::vector<Point2>& points, const std::vector<Point2>& queries, std::size_t k,
               Answers& out) {
    for (std::size_t i = 0; i < queries.size(); ++i) {
        bruteQuery(points, queries[i], k, &out.indices[i * k], &out.distances[i * k]);
    }
}

// The slots' distances must agree exactly with a brute-force search (the
// indices may differ among equal distances). Checks the first queries only,
// to keep the largest sets quick.
bool agreesWithBruteForce(const std::vector<Point2>& points, const std::vector<Point2>& queries,
                          std::size_t k, const Answers& answers) {
    const std::size_t checked = std::min<std::size_t>(queries.size(), 200);
    std::vector<std::int32_t> indices(k);
    std::vector<double> distances(k);
    for (std::size_t i = 0; i < checked; ++i) {
        bruteQuery(points, queries[i], k, indices.data(), distances.data());
        for (std::size_t j = 0; j < k; ++j) {
            if (distances[j] != answers.distances[i * k + j]) {
                return false;
            }
        }
    }
    return true;
}

using CallFunction = void (*)(const std::vector<Point2>&, const std::vector<Point2>&, std::size_t,
                              Answers&);

using Clock = std::chrono::steady_clock;

// Times f() and keeps the fastest time seen in `fastest`.
template <typename F>
void timeInto(Clock::duration& fastest, F&& f) {
    const Clock::time_point begin = Clock::now();
    f();
    fastest = std::min(fastest, Clock::now() - begin);
}

// Times f() and adds the time to `total`.
template <typename F>
void timeAdded(Clock::duration& total, F&& f) {
    const Clock::time_point begin = Clock::now();
    f();
    total += Clock::now() - begin;
}

double nanoseconds(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

// Brute force is O(n) per query: its whole call runs up to this size, its
// queries up to ten times more.
constexpr std::size_t kLargestBruteCall = 10000;

// The implementations of a case take turns within every iteration, so that
// all of them meet the same conditions on a shared machine. The counters
// keep the fastest time of each (0 for one that does not run at this size),
// except where noted.

// Ours and the strip scan: construction and one query with k = 5.
void benchmarkBuild(benchmark::State& state, PointSet set, std::size_t n) {
    const std::vector<Point2>& points = pointSet(set, n, false);
    std::vector<std::int32_t> firstSlots(5);
    const PointCloud cloud{points};
    Clock::duration fastest[3] = {Clock::duration::max(), Clock::duration::max(),
                                  Clock::duration::max()};
    for (auto _ : state) {
        for (std::size_t i = 0; i < 2; ++i) {
            timeInto(fastest[i], [&] {
                NeighbourIndex index(
                    points, kGate,
                    i == 0 ? NeighbourSearch::automatic : NeighbourSearch::stripScan);
                // The first query with k > 1 builds the tree, where there is one.
                benchmark::DoNotOptimize(index.query(points[0], firstSlots).data());
                benchmark::ClobberMemory();
            });
        }
        timeInto(fastest[2], [&] {
            KdTree tree(2, cloud);
            benchmark::DoNotOptimize(&tree);
            benchmark::ClobberMemory();
        });
    }
    state.counters["ours_ns"] = nanoseconds(fastest[0]);
    state.counters["strip_ns"] = nanoseconds(fastest[1]);
    state.counters["kdtree_ns"] = nanoseconds(fastest[2]);
}

// The per-query cases share one index of each kind and one tree per set and
// size: Google Benchmark enters a case several times, and the largest take a
// while to build.
NeighbourIndex& builtIndex(PointSet set, std::size_t n, NeighbourSearch search) {
    static std::map<std::tuple<int, std::size_t, int>, NeighbourIndex> cache;
    return cache
        .try_emplace({static_cast<int>(set), n, static_cast<int>(search)}, pointSet(set, n, false),
                     kGate, search)
        .first->second;
}

struct BuiltTree {
    explicit BuiltTree(const std::vector<Point2>& points) : cloud{points}, tree(2, cloud) {}
    PointCloud cloud;
    KdTree tree;
};

const KdTree& builtTree(PointSet set, std::size_t n) {
    static std::map<std::pair<int, std::size_t>, BuiltTree> cache;
    return cache.try_emplace({static_cast<int>(set), n}, pointSet(set, n, false))
        .first->second.tree;
}

// Each iteration runs the next batch of queries, in the query set's order,
// through our index, the strip scan and the tree. Batches differ in cost, so
// the counters are the mean time per query over all the batches of the run.
void benchmarkQuery(benchmark::State& state, PointSet set, std::size_t n, std::size_t k) {
    constexpr std::size_t batch = 256;
    const std::vector<Point2>& queries = pointSet(set, n, true);
    NeighbourIndex* indices[2] = {&builtIndex(set, n, NeighbourSearch::automatic),
                                  &builtIndex(set, n, NeighbourSearch::stripScan)};
    const KdTree& tree = builtTree(set, n);
    std::vector<std::int32_t> slots(k);
    std::vector<double> distances(k);
    Clock::duration total[3] = {};
    std::size_t first = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        const auto query = [&](std::size_t j) { return queries[(first + j) % queries.size()]; };
        // Each takes its turn first, as in the whole calls below.
        for (std::size_t turn = 0; turn < 3; ++turn) {
            const std::size_t i = (turn + round) % 3;
            timeAdded(total[i], [&] {
                for (std::size_t j = 0; j < batch; ++j) {
                    if (i < 2) {
                        benchmark::DoNotOptimize(indices[i]->query(query(j), slots).data());
                    } else {
                        kdTreeQuery(tree, query(j), k, kGate, slots.data(), distances.data());
                        benchmark::DoNotOptimize(distances.data());
                    }
                    benchmark::ClobberMemory();
                }
            });
        }
        first = (first + batch) % queries.size();
        ++round;
    }
    const double count = static_cast<double>(state.iterations() * batch);
    state.counters["ours_ns"] = nanoseconds(total[0]) / count;
    state.counters["strip_ns"] = nanoseconds(total[1]) / count;
    state.counters["kdtree_ns"] = nanoseconds(total[2]) / count;
}

// The brute-force search's queries on their own, one per iteration: between
// the others, its sweeps over all the points would evict their structures
// from the caches.
void benchmarkBruteQuery(benchmark::State& state, PointSet set, std::size_t n, std::size_t k) {
    const std::vector<Point2>& points = pointSet(set, n, false);
    const std::vector<Point2>& queries = pointSet(set, n, true);
    std::vector<std::int32_t> indices(k);
    std::vector<double> distances(k);
    std::size_t i = 0;
    for (auto _ : state) {
        bruteQuery(points, queries[i], k, indices.data(), distances.data());
        benchmark::DoNotOptimize(distances.data());
        benchmark::ClobberMemory();
        i = i + 1 == queries.size() ? 0 : i + 1;
    }
}

// Our answers must equal the strip scan's bit for bit, indices and
// distances; the others' distances are checked against a brute force.
void benchmarkCall(benchmark::State& state, PointSet set, std::size_t n, std::size_t k) {
    const std::vector<Point2>& points = pointSet(set, n, false);
    const std::vector<Point2>& queries = pointSet(set, n, true);
    const CallFunction calls[4] = {&oursCall, &stripCall, &kdTreeCall, &bruteCall};
    const std::size_t implementations = n <= kLargestBruteCall ? 4 : 3;
    std::vector<Answers> answers(implementations, Answers(queries.size(), k));
    Clock::duration fastest[4] = {Clock::duration::max(), Clock::duration::max(),
                                  Clock::duration::max(), Clock::duration::max()};
    std::size_t fallbacks = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        // Each takes its turn first: the one that follows another through the
        // same code would find the branch predictor trained for it.
        for (std::size_t turn = 0; turn < implementations; ++turn) {
            const std::size_t i = (turn + round) % implementations;
            timeInto(fastest[i], [&] {
                calls[i](points, queries, k, answers[i]);
                benchmark::DoNotOptimize(answers[i].indices.data());
                benchmark::DoNotOptimize(answers[i].distances.data());
                benchmark::ClobberMemory();
            });
            if (i == 0) {
                fallbacks = lastFallbacks;
            }
        }
        ++round;
    }
    for (const Answers& a : answers) {
        if (!agreesWithBruteForce(points, queries, k, a)) {
            state.SkipWithError("answers differ from the brute-force search");
            return;
        }
    }
    if (answers[0].indices != answers[1].indices ||
        std::memcmp(answers[0].distances.data(), answers[1].distances.data(),
                    answers[0].distances.size() * sizeof(double)) != 0) {
        state.SkipWithError("answers differ from the strip scan's");
        return;
    }
    state.counters["ours_ns"] = nanoseconds(fastest[0]);
    state.counters["strip_ns"] = nanoseconds(fastest[1]);
    state.counters["kdtree_ns"] = nanoseconds(fastest[2]);
    state.counters["brute_ns"] = implementations == 4 ? nanoseconds(fastest[3]) : 0.0;
    state.counters["fallback"] =
        static_cast<double>(fallbacks) / static_cast<double>(queries.size());
}

void registerAll() {
    const std::size_t sizes[] = {100, 1000, 10000, 100000, 1000000};
    for (const PointSet set : {PointSet::uniform, PointSet::scan, PointSet::level}) {
        const std::string s = setName(set);
        for (const std::size_t n : sizes) {
            const std::string size = "/n:" + std::to_string(n);
            add("nn/build/" + s + size, benchmarkBuild, set, n);
            for (const std::size_t k : {1, 5, 20}) {
                const std::string tail = s + "/k:" + std::to_string(k) + size;
                add("nn/query/" + tail, benchmarkQuery, set, n, k);
                if (n <= 10 * kLargestBruteCall) {
                    add("nn/brutequery/" + tail, benchmarkBruteQuery, set, n, k);
                }
                benchmark::internal::Benchmark* call =
                    add("nn/call/" + tail, benchmarkCall, set, n, k);
                // A whole call over 1e5 points or more takes long enough
                // for three repetitions to do.
                if (n >= 100000) {
                    call->Repetitions(3);
                }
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
