// Unit tests of the downhill simplex optimiser.
#include "simplex_optimiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cost_function.h"

namespace scanalign {

// Reads the ranking, which is private to the optimiser; only its lowest
// vertex shows through bestPoint().
class SimplexOptimiserProbe {
public:
    struct Ranking {
        std::size_t lowest;
        std::size_t highest;
        std::size_t nextHighest;
    };
    static Ranking ranking(const SimplexOptimiser& optimiser) {
        return {optimiser.lowest_, optimiser.highest_, optimiser.nextHighest_};
    }
};

namespace {

using Point = std::vector<double>;
using Function = std::function<double(const Point&)>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// posefit may ask for 2^31 - 1 iterations of up to 5 evaluations each.
static_assert(
    std::numeric_limits<decltype(std::declval<SimplexOptimiser>().evaluations())>::max() >=
        std::int64_t{5} * std::numeric_limits<std::int32_t>::max() + 4,
    "the evaluation count must not overflow");

// Records every point it is asked about and answers with a given function.
class RecordingCost : public CostFunction {
public:
    explicit RecordingCost(Function function) : function_(std::move(function)) {}

    double evaluate(const Point& point) override {
        points.push_back(point);
        return function_(point);
    }

    std::vector<Point> points;

private:
    Function function_;
};

// Answers the i-th evaluation with script[i], whatever the point; an
// evaluation beyond the script fails the test.
RecordingCost scriptedCost(std::vector<double> script) {
    return RecordingCost([script = std::move(script), next = std::size_t{0}](const Point&) mutable {
        if (next == script.size()) {
            throw std::logic_error("more evaluations than scripted");
        }
        return script[next++];
    });
}

double quadratic(const Point& p) {
    const double dx = p[0] - 3.0;
    const double dy = p[1] - 2.0;
    return dx * dx + dy * dy;
}

TEST(SimplexOptimiserConstruction, EvaluatesStartThenOneStepPerCoordinate) {
    RecordingCost cost([](const Point& p) { return (p[0] + p[1]) + p[2]; });
    const SimplexOptimiser optimiser({1.0, 2.0, 3.0}, {0.5, -0.25, 4.0}, 0.001, cost);

    const std::vector<Point> expected = {
        {1.0, 2.0, 3.0}, {1.5, 2.0, 3.0}, {1.0, 1.75, 3.0}, {1.0, 2.0, 7.0}};
    EXPECT_EQ(cost.points, expected);
    EXPECT_EQ(optimiser.evaluations(), 4);
    EXPECT_EQ(optimiser.bestPoint(), (Point{1.0, 1.75, 3.0}));
    EXPECT_EQ(optimiser.bestValue(), 5.75);
}

struct RankingCase {
    std::vector<double> values;
    std::size_t lowest;
    std::size_t highest;
    std::size_t nextHighest;
};

TEST(SimplexOptimiserRanking, FollowsStrictTestsAndTheFirstPairRule) {
    const std::vector<RankingCase> cases = {
        {{1, 2, 3, 4}, 0, 3, 2},     // each later vertex takes highest over
        {{4, 3, 2, 1}, 3, 0, 1},     // each later vertex takes lowest over
        {{1, 4, 3, 2}, 0, 1, 0},     // nextHighest is not the second largest
        {{5, 5, 5, 5}, 1, 0, 1},     // a tie makes vertex 1 the lowest
        {{kNaN, 1, 2, 3}, 1, 0, 1},  // NaN compares false both ways
        {{1, 2}, 0, 1, 0},           // one coordinate
        {{2, 2}, 1, 0, 1},           // one coordinate, tied
        {{3, 1, 2, 5, 4}, 1, 3, 0},  // 4 < 5 does not take nextHighest over
        {{1, 4, 3, 2, 5}, 0, 4, 1},  // the old highest becomes nextHighest
    };
    for (const RankingCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        const std::size_t n = c.values.size() - 1;
        RecordingCost cost = scriptedCost(c.values);
        const SimplexOptimiser optimiser(Point(n, 0.0), Point(n, 1.0), 0.001, cost);

        const auto ranking = SimplexOptimiserProbe::ranking(optimiser);
        EXPECT_EQ(ranking.lowest, c.lowest);
        EXPECT_EQ(ranking.highest, c.highest);
        EXPECT_EQ(ranking.nextHighest, c.nextHighest);
        EXPECT_EQ(optimiser.bestPoint(), cost.points[c.lowest]);
        EXPECT_EQ(optimiser.bestValue(), c.values[c.lowest]);
    }
}

TEST(SimplexOptimiserRun, ConstantCostAcceptsNothingAndReturnsVertexOne) {
    RecordingCost cost([](const Point&) { return 7.0; });
    SimplexOptimiser optimiser({1.0, 2.0, 3.0}, {0.5, 0.25, 0.125}, 0.001, cost);

    EXPECT_TRUE(optimiser.run(5));
    EXPECT_EQ(optimiser.bestPoint(), (Point{1.5, 2.0, 3.0}));
    EXPECT_EQ(optimiser.bestValue(), 7.0);
    // Each iteration: a refused reflection that ties the lowest, hence an
    // expansion, also refused.
    EXPECT_EQ(optimiser.evaluations(), 4 + 5 * 2);
    const auto ranking = SimplexOptimiserProbe::ranking(optimiser);
    EXPECT_EQ(ranking.lowest, 1u);
    EXPECT_EQ(ranking.highest, 0u);
    EXPECT_EQ(ranking.nextHighest, 1u);
}

TEST(SimplexOptimiserRun, NonPositiveCountMakesNoIteration) {
    for (const int iterations : {0, -1, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(iterations);
        // Values 0, -1, -2, -3: vertex 3 is the lowest, the spread is 3.
        RecordingCost cost([](const Point& p) { return -((p[0] + 2.0 * p[1]) + 3.0 * p[2]); });
        SimplexOptimiser wide({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 3.5, cost);
        SimplexOptimiser narrow({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 2.5, cost);

        EXPECT_TRUE(wide.run(iterations));
        EXPECT_FALSE(narrow.run(iterations));
        EXPECT_EQ(cost.points.size(), 8u);
        EXPECT_EQ(wide.evaluations(), 4);
        EXPECT_EQ(wide.bestPoint(), (Point{0.0, 0.0, 1.0}));
        EXPECT_EQ(wide.bestValue(), -3.0);
    }
}

TEST(SimplexOptimiserRun, SpreadEqualToToleranceIsNotConverged) {
    RecordingCost linear([](const Point& p) { return (p[0] + 2.0 * p[1]) + 3.0 * p[2]; });
    SimplexOptimiser atSpread({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 3.0, linear);
    SimplexOptimiser aboveSpread({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, std::nextafter(3.0, kInf),
                                 linear);
    EXPECT_FALSE(atSpread.run(0));
    EXPECT_TRUE(aboveSpread.run(0));

    RecordingCost constant([](const Point&) { return 7.0; });
    SimplexOptimiser zeroTolerance({1.0}, {1.0}, 0.0, constant);
    EXPECT_FALSE(zeroTolerance.run(3));
}

// One iteration from the simplex (0, 0), (2, 0), (0, 4) with scripted values
// 1, 2, 3: lowest 0, highest 2, nextHighest 1. The centroid of the others is
// m = (1, 0) and the highest vertex h = (0, 4), so the reflection is
// 2m - h = (2, -4). After an accepted reflection r, the expansion is
// 2r - m = (3, -8) and the contraction (m + r) / 2 = (1.5, -2); after a
// refused one the contraction is (m + h) / 2 = (0.5, 2). A shrink moves
// vertex 1 to (1, 0), then vertex 2 halfway to the origin.
struct DecisionCase {
    std::string behaviour;
    std::vector<double> trialValues;
    std::vector<Point> trialPoints;
};

TEST(SimplexOptimiserRun, DecisionRulesAndTheirTies) {
    const Point reflection = {2.0, -4.0};
    const Point expansion = {3.0, -8.0};
    const Point contractionOfReflection = {1.5, -2.0};
    const Point contractionOfHighest = {0.5, 2.0};
    const Point shrunkVertex1 = {1.0, 0.0};
    const std::vector<DecisionCase> cases = {
        {"reflection equal to the lowest value expands", {1.0, 10.0}, {reflection, expansion}},
        {"reflection just above the lowest value ends the iteration",
         {std::nextafter(1.0, kInf)},
         {reflection}},
        {"reflection just below the next-highest value ends the iteration",
         {std::nextafter(2.0, 0.0)},
         {reflection}},
        {"NaN reflection ends the iteration", {kNaN}, {reflection}},
        {"reflection equal to the next-highest value contracts",
         {2.0, 1.5},
         {reflection, contractionOfReflection}},
        {"reflection equal to the highest value is refused",
         {3.0, 1.5},
         {reflection, contractionOfHighest}},
        {"reflection just below the highest value is accepted",
         {std::nextafter(3.0, 0.0), 1.5},
         {reflection, contractionOfReflection}},
        {"contraction equal to the saved next-highest value shrinks",
         {2.5, 2.0, 9.0, 9.0},
         {reflection, contractionOfReflection, shrunkVertex1, {0.75, -1.0}}},
        {"contraction below the accepted reflection but above the "
         "next-highest value shrinks",
         {2.5, 2.25, 9.0, 9.0},
         {reflection, contractionOfReflection, shrunkVertex1, {0.75, -1.0}}},
        {"contraction just below the next-highest value does not shrink",
         {2.5, std::nextafter(2.0, 0.0)},
         {reflection, contractionOfReflection}},
        {"refused contraction shrinks the unchanged highest vertex",
         {3.0, 3.0, 9.0, 9.0},
         {reflection, contractionOfHighest, shrunkVertex1, {0.0, 2.0}}},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        std::vector<double> script = {1.0, 2.0, 3.0};
        script.insert(script.end(), c.trialValues.begin(), c.trialValues.end());
        RecordingCost cost = scriptedCost(script);
        SimplexOptimiser optimiser({0.0, 0.0}, {2.0, 4.0}, 0.001, cost);
        optimiser.run(1);

        std::vector<Point> expected = {{0.0, 0.0}, {2.0, 0.0}, {0.0, 4.0}};
        expected.insert(expected.end(), c.trialPoints.begin(), c.trialPoints.end());
        EXPECT_EQ(cost.points, expected);
        EXPECT_EQ(optimiser.evaluations(), static_cast<std::int64_t>(expected.size()));
    }
}

// Four iterations on (x - 3)^2 + (y - 2)^2 from (0, 0) with steps (1, 1),
// worked out by hand in exact binary fractions:
//   simplex (0, 0) 13, (1, 0) 8, (0, 1) 10; sums (1, 1).
//   1: ranked lowest 1, highest 0, nextHighest 1. Reflection (1, 1) = 5,
//      accepted, and <= 8: expansion (1.5, 1.5) = 2.5, accepted; sums
//      (2.5, 2.5).
//   2: values (2.5, 8, 10): lowest 0, highest 2, nextHighest 1. Reflection
//      (2.5, 0.5) = 2.5 is accepted and equals the lowest value: expansion
//      (3.75, 0.25) = 3.625, refused; sums (5, 2).
//   3: values (2.5, 8, 2.5): lowest 0, highest 1, nextHighest 0. Reflection
//      (3, 2) = 0, accepted: expansion (4, 3) = 2, refused; sums (7, 4).
//   4: values (2.5, 0, 2.5): lowest 1, highest 0, nextHighest 1. Reflection
//      (4, 1) = 2, accepted; not <= 0 but >= 0, the value of nextHighest
//      (which is the lowest vertex): contraction (3.375, 1.125) = 0.90625,
//      accepted, and >= 0: shrink towards (3, 2), giving (3.1875, 1.5625)
//      and (2.75, 1.25).
//   Final values (0.2265625, 0, 0.625): best (3, 2) = 0, spread 0.625.
TEST(SimplexOptimiserRun, EvaluatesTheHandWorkedSequence) {
    const std::vector<Point> expected = {
        {0.0, 0.0},       {1.0, 0.0},     {0.0, 1.0},  // initial simplex
        {1.0, 1.0},       {1.5, 1.5},                  // 1: reflection, expansion
        {2.5, 0.5},       {3.75, 0.25},                // 2: reflection, expansion
        {3.0, 2.0},       {4.0, 3.0},                  // 3: reflection, expansion
        {4.0, 1.0},       {3.375, 1.125},              // 4: reflection, contraction,
        {3.1875, 1.5625}, {2.75, 1.25},                //    shrink
    };
    // Later runs continue from the current simplex, so splitting the
    // iterations over several runs changes nothing.
    const std::vector<std::vector<int>> splits = {{4}, {1, 1, 1, 1}, {3, 0, 1}};
    for (const std::vector<int>& split : splits) {
        SCOPED_TRACE(::testing::PrintToString(split));
        RecordingCost cost(quadratic);
        SimplexOptimiser optimiser({0.0, 0.0}, {1.0, 1.0}, 1.0, cost);
        EXPECT_EQ(optimiser.bestPoint(), (Point{1.0, 0.0}));
        EXPECT_EQ(optimiser.bestValue(), 8.0);
        bool converged = false;
        for (const int iterations : split) {
            converged = optimiser.run(iterations);
        }

        EXPECT_EQ(cost.points, expected);
        EXPECT_EQ(optimiser.evaluations(), 13);
        EXPECT_EQ(optimiser.bestPoint(), (Point{3.0, 2.0}));
        EXPECT_EQ(optimiser.bestValue(), 0.0);
        EXPECT_TRUE(converged);
    }
}

// A plain transcription of the method, kept apart from the optimiser: it
// returns every point evaluated and the final lowest vertex and value.
struct ReferenceRun {
    std::vector<Point> points;
    Point bestPoint;
    double bestValue;
};

ReferenceRun referenceRun(const Function& f, const Point& start, const Point& steps,
                          int iterations) {
    ReferenceRun run;
    const auto evaluate = [&](const Point& p) {
        run.points.push_back(p);
        return f(p);
    };
    const std::size_t n = start.size();
    std::vector<Point> v(n + 1, start);
    std::vector<double> y(n + 1);
    y[0] = evaluate(v[0]);
    for (std::size_t i = 0; i < n; ++i) {
        v[i + 1][i] += steps[i];
        y[i + 1] = evaluate(v[i + 1]);
    }
    Point s(n);
    const auto sumVertices = [&] {
        for (std::size_t j = 0; j < n; ++j) {
            s[j] = 0.0;
            for (std::size_t i = 0; i <= n; ++i) s[j] += v[i][j];
        }
    };
    sumVertices();
    std::size_t lo = 0, hi = 0, nh = 0;
    const auto rankVertices = [&] {
        const bool firstLower = y[0] < y[1];
        lo = firstLower ? 0 : 1;
        hi = firstLower ? 1 : 0;
        nh = lo;
        for (std::size_t i = 2; i <= n; ++i) {
            if (y[i] < y[lo]) {
                lo = i;
            } else if (y[i] > y[hi]) {
                nh = hi;
                hi = i;
            }
        }
    };
    const auto trial = [&](double factor) {
        const double a = (1.0 - factor) / static_cast<double>(n);
        const double b = a - factor;
        Point t(n);
        for (std::size_t j = 0; j < n; ++j) t[j] = s[j] * a - v[hi][j] * b;
        const double yt = evaluate(t);
        if (yt < y[hi]) {
            y[hi] = yt;
            for (std::size_t j = 0; j < n; ++j) {
                s[j] = (t[j] - v[hi][j]) + s[j];
                v[hi][j] = t[j];
            }
        }
        return yt;
    };
    for (int it = 0; it < iterations; ++it) {
        rankVertices();
        const double yr = trial(-1.0);
        if (yr <= y[lo]) {
            trial(2.0);
        } else if (yr >= y[nh]) {
            const double ys = y[nh];
            if (trial(0.5) >= ys) {
                for (std::size_t j = 0; j <= n; ++j) {
                    if (j == lo) continue;
                    for (std::size_t k = 0; k < n; ++k) {
                        s[k] = (v[j][k] + v[lo][k]) * 0.5;
                        v[j][k] = s[k];
                    }
                    y[j] = evaluate(s);
                }
                sumVertices();
            }
        }
    }
    rankVertices();
    run.bestPoint = v[lo];
    run.bestValue = y[lo];
    return run;
}

struct ReferenceCase {
    std::string name;
    Function f;
    Point start;
    Point steps;
    int iterations;
};

// Inexact arithmetic over many iterations: the incremental sums, the order
// of every formula and every decision must match to the last bit.
TEST(SimplexOptimiserRun, MatchesAStraightforwardReferenceBitForBit) {
    const std::vector<ReferenceCase> cases = {
        {"Rosenbrock in three coordinates",
         [](const Point& p) {
             double sum = 0.0;
             for (std::size_t i = 0; i + 1 < p.size(); ++i) {
                 const double a = p[i + 1] - p[i] * p[i];
                 const double b = 1.0 - p[i];
                 sum += 100.0 * a * a + b * b;
             }
             return sum;
         },
         {-1.2, 1.0, 0.7},
         {0.1, 0.1, 0.01},
         150},
        {"one coordinate",
         [](const Point& p) { return std::cos(3.0 * p[0]) + p[0] * p[0] / 10.0; },
         {0.3},
         {0.7},
         40},
        {"NaN where the first coordinate is negative",
         [](const Point& p) {
             const double d = p[1] - 0.3;
             return std::sqrt(p[0]) + d * d;
         },
         {0.05, 0.0},
         {0.1, 0.1},
         40},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReferenceRun reference = referenceRun(c.f, c.start, c.steps, c.iterations);
        RecordingCost cost(c.f);
        SimplexOptimiser optimiser(c.start, c.steps, 0.001, cost);
        optimiser.run(c.iterations);

        EXPECT_EQ(cost.points, reference.points);
        EXPECT_EQ(optimiser.evaluations(), static_cast<std::int64_t>(reference.points.size()));
        EXPECT_EQ(optimiser.bestPoint(), reference.bestPoint);
        EXPECT_EQ(optimiser.bestValue(), reference.bestValue);
    }
}

TEST(SimplexOptimiserRun, ConvergesOnAQuadratic) {
    const Function f = [](const Point& p) {
        const double dx = p[0] - 1.0;
        const double dy = p[1] + 2.0;
        const double dz = p[2] - 0.5;
        return ((dx * dx + 2.0 * dy * dy) + 3.0 * dz * dz) + 0.5;
    };
    RecordingCost cost(f);
    SimplexOptimiser optimiser({0.0, 0.0, 0.0}, {0.1, 0.1, 0.1}, 1e-12, cost);

    EXPECT_TRUE(optimiser.run(500));
    const Point& best = optimiser.bestPoint();
    ASSERT_EQ(best.size(), 3u);
    EXPECT_NEAR(best[0], 1.0, 1e-5);
    EXPECT_NEAR(best[1], -2.0, 1e-5);
    EXPECT_NEAR(best[2], 0.5, 1e-5);
    EXPECT_NEAR(optimiser.bestValue(), 0.5, 1e-10);
    EXPECT_EQ(optimiser.bestValue(), f(best));
}

}  // namespace
}  // namespace scanalign
