// Tests of NeighbourIndex: worked cases, NaN input and a brute-force cross-check.
#include "neighbour_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "neighbour_queries.h"

namespace scanalign {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Exact comparison, with NaN equal to NaN.
void expectSameDistances(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t j = 0; j < actual.size(); ++j) {
        if (std::isnan(expected[j])) {
            EXPECT_TRUE(std::isnan(actual[j])) << "slot " << j << ": " << actual[j];
        } else {
            EXPECT_EQ(actual[j], expected[j]) << "slot " << j;
        }
    }
}

void expectNeighbours(const Neighbours& actual, const Neighbours& expected) {
    EXPECT_EQ(actual.indices, expected.indices);
    expectSameDistances(actual.distances, expected.distances);
}

// All at distance 5 from the origin, with distinct y: offered upward as
// 4, 3, 1 and downward as 0, 2.
const std::vector<Point2> kFiveAtDistanceFive = {{5, 0}, {0, 5}, {4, -3}, {3, 4}, {4, 3}};

struct WorkedCase {
    const char* name;
    std::vector<Point2> points;
    double gate;
    Point2 query;
    std::size_t k;
    Neighbours expected;
};

void PrintTo(const WorkedCase& c, std::ostream* os) { *os << c.name; }

class WorkedCaseTest : public testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedCaseTest, GivesTheExpectedSlots) {
    const WorkedCase& c = GetParam();
    NeighbourIndex index(c.points, c.gate);
    EXPECT_EQ(index.size(), c.points.size());
    expectNeighbours(queryFor(index, c.query, c.k), c.expected);
}

const WorkedCase kWorkedCases[] = {
    {"TiesFollowTheOrderOfOffering",
     kFiveAtDistanceFive,
     10,
     {0, 0},
     5,
     {{4, 3, 1, 0, 2}, {5, 5, 5, 5, 5}}},
    {"EntryEqualToTheLastSlotIsNotAdmitted", kFiveAtDistanceFive, 10, {0, 0}, 2, {{4, 3}, {5, 5}}},
    {"KBeyondTheEntriesClipsBothArrays",
     {{1, 0}, {0, 2}, {0, -3}},
     10,
     {0, 0},
     5,
     {{0, 1, 2}, {1, 2, 3}}},
    {"NoPointWithinTheGate", {{20, 0}, {0, -30}, {0, 11}}, 10, {0, 0}, 2, {{-1, -1}, {10, 10}}},
    {"PointsAtExactlyTheGateAreNotReturned",
     {{3, 4}, {5, 0}, {0, -5}, {0, 5}, {-4, -3}},
     5,
     {0, 0},
     3,
     {{-1, -1, -1}, {5, 5, 5}}},
    {"GateZeroReturnsNothing", {{0, 0}, {1, 1}}, 0, {0, 0}, 2, {{-1, -1}, {0, 0}}},
    // (0, 3) lies within |gate| but above the query, where the window is empty.
    {"NegativeGateFindsOnlyPointsAtOrBelow",
     {{0, 3}, {2, 0}, {0, -4}},
     -10,
     {0, 0},
     3,
     {{1, 2, -1}, {2, 4, 10}}},
    // Point 0 has the query's y, so it is offered downward, after point 1.
    {"EqualYIsReachedDownward", {{1, 2}, {0, 3}}, 10, {0, 2}, 2, {{1, 0}, {1, 1}}},
    {"PointEqualToTheQueryComesFirst",
     {{1, 2}, {1, 1}, {3, 0}},
     10,
     {1, 1},
     3,
     {{1, 0, 2}, {0, 1, std::sqrt(5.0)}}},
    {"InfiniteGateAdmitsEveryFinitePoint",
     {{0, -7}, {2, 0}, {0, 9}},
     kInf,
     {0, 0},
     4,
     {{1, 0, 2}, {2, 7, 9}}},
};

INSTANTIATE_TEST_SUITE_P(NeighbourIndex, WorkedCaseTest, testing::ValuesIn(kWorkedCases),
                         [](const testing::TestParamInfo<WorkedCase>& info) {
                             return std::string(info.param.name);
                         });

struct EmptyCase {
    const char* name;
    std::vector<Point2> points;
    std::size_t k;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class EmptyResultTest : public testing::TestWithParam<EmptyCase> {};

// A full query first, so a distance list left over from it would show.
TEST_P(EmptyResultTest, EmptiesBothArrays) {
    const EmptyCase& c = GetParam();
    NeighbourIndex index(c.points, 10);
    queryFor(index, {0, 0}, 2);
    std::vector<std::int32_t> indices(c.k, 7);
    const std::vector<double>& distances = index.query({0, 0}, indices);
    EXPECT_TRUE(indices.empty());
    EXPECT_TRUE(distances.empty());
}

const EmptyCase kEmptyCases[] = {
    {"KZero", {{1, 0}, {0, 2}, {0, -3}}, 0},
    {"NoEntries", {}, 3},
    {"NoEntriesAndKZero", {}, 0},
};

INSTANTIATE_TEST_SUITE_P(NeighbourIndex, EmptyResultTest, testing::ValuesIn(kEmptyCases),
                         [](const testing::TestParamInfo<EmptyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(NeighbourIndexTest, SameKReusesTheDistanceList) {
    NeighbourIndex index(kFiveAtDistanceFive, 10);
    std::vector<std::int32_t> indices(2);
    const std::vector<double>& first = index.query({0, 0}, indices);
    expectSameDistances(first, {5, 5});
    const double* storage = first.data();

    const std::vector<double>& second = index.query({0, 1}, indices);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(first.data(), storage);
    EXPECT_EQ(indices, (std::vector<std::int32_t>{1, 3}));
    expectSameDistances(first, {4, std::sqrt(18.0)});
}

struct NaNCase {
    const char* name;
    double gate;
    Point2 query;
    Neighbours expected;
};

void PrintTo(const NaNCase& c, std::ostream* os) { *os << c.name; }

class NaNTest : public testing::TestWithParam<NaNCase> {};

// Points 3 (distance 5) and 4 (distance 1) are the only ones without NaN.
TEST_P(NaNTest, NeverReturnsNaNPoints) {
    const NaNCase& c = GetParam();
    const std::vector<Point2> points = {{kNaN, 0.5}, {0.5, kNaN}, {kNaN, kNaN},
                                        {3, 4},      {0, -1},     {kNaN, -2}};
    NeighbourIndex index(points, c.gate);
    expectNeighbours(queryFor(index, c.query, 6), c.expected);
}

const std::vector<std::int32_t> kSixEmpty(6, -1);

const NaNCase kNaNCases[] = {
    {"FinitePointsStillFound", 10, {0, 0}, {{4, 3, -1, -1, -1, -1}, {1, 5, 10, 10, 10, 10}}},
    {"QueryXNaN", 10, {kNaN, 0}, {kSixEmpty, std::vector<double>(6, 10)}},
    {"QueryYNaN", 10, {0, kNaN}, {kSixEmpty, std::vector<double>(6, 10)}},
    {"QueryBothNaN", 10, {kNaN, kNaN}, {kSixEmpty, std::vector<double>(6, 10)}},
    {"GateNaN", kNaN, {0, 0}, {kSixEmpty, std::vector<double>(6, kNaN)}},
};

INSTANTIATE_TEST_SUITE_P(NeighbourIndex, NaNTest, testing::ValuesIn(kNaNCases),
                         [](const testing::TestParamInfo<NaNCase>& info) {
                             return std::string(info.param.name);
                         });

// Exhaustive reference: every point whose squared distance is below
// gate * gate, nearest first. Equal squared distances keep the index's order
// of offering (above the query's y by ascending y, then the rest by
// descending y), which is fixed when all y differ. A negative gate leaves
// the upward window empty, so only points at or below the query's y count.
Neighbours bruteForce(const std::vector<Point2>& points, double gate, Point2 q, std::size_t k) {
    struct Candidate {
        double s;
        bool above;
        double y;
        std::int32_t index;
    };
    const double limit = gate * gate;
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double dx = q.x - points[i].x;
        const double dy = q.y - points[i].y;
        const double s = dx * dx + dy * dy;
        const bool above = points[i].y > q.y;
        if (s < limit && !(above && gate < 0)) {
            candidates.push_back({s, above, points[i].y, static_cast<std::int32_t>(i)});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.s != b.s) {
            return a.s < b.s;
        }
        if (a.above != b.above) {
            return a.above;
        }
        return a.above ? a.y < b.y : a.y > b.y;
    });
    const std::size_t slots = std::min(k, points.size());
    Neighbours result{std::vector<std::int32_t>(slots, -1),
                      std::vector<double>(slots, std::sqrt(limit))};
    for (std::size_t j = 0; j < std::min(slots, candidates.size()); ++j) {
        result.indices[j] = candidates[j].index;
        result.distances[j] = std::sqrt(candidates[j].s);
    }
    return result;
}

template <typename T>
T pick(std::mt19937_64& rng, const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng)];
}

// Random real coordinates (distinct y and distances almost surely), with NaN
// in some coordinates of some sets, and gates from underflowing to infinite.
void makeRealCase(std::mt19937_64& rng, std::size_t n, std::vector<Point2>& points, double& gate,
                  std::vector<Point2>& queries) {
    std::uniform_real_distribution<double> coordinate(-10, 10);
    std::uniform_real_distribution<double> unit(0, 1);
    const double nanShare = pick<double>(rng, {0, 0, 0.1, 0.5});
    const auto value = [&](double share) { return unit(rng) < share ? kNaN : coordinate(rng); };
    for (std::size_t i = 0; i < n; ++i) {
        points.push_back({value(nanShare), value(nanShare)});
    }
    gate = pick<double>(rng, {1e-200, 1e-3, 0.5, 2, 5, 30, 1e300, kInf, 0, -0.5, -5, kNaN});
    for (Point2& q : queries) {
        q = {1.2 * value(0.05), 1.2 * value(0.05)};
    }
}

// Small integer coordinates with distinct y: many exact ties in squared
// distance, and every bound is decided exactly, so the order of offering
// shows. Queries sit on integers or half-integers.
void makeGridCase(std::mt19937_64& rng, std::size_t n, std::vector<Point2>& points, double& gate,
                  std::vector<Point2>& queries) {
    std::vector<int> ys(2 * n + 1);
    std::iota(ys.begin(), ys.end(), -static_cast<int>(n));
    std::shuffle(ys.begin(), ys.end(), rng);
    std::uniform_int_distribution<int> x(-3, 3);
    for (std::size_t i = 0; i < n; ++i) {
        points.push_back({static_cast<double>(x(rng)), static_cast<double>(ys[i])});
    }
    gate = pick<double>(rng, {0, 1, 2.5, 3, 7, 100, -2.5, -3});
    const int reach = static_cast<int>(n) + 2;
    std::uniform_int_distribution<int> halvesX(-8, 8);
    std::uniform_int_distribution<int> halvesY(-2 * reach, 2 * reach);
    for (Point2& q : queries) {
        q = {halvesX(rng) / 2.0, halvesY(rng) / 2.0};
    }
}

// Each set is queried several times with varying k through one index, so
// the distance list also grows, shrinks and keeps its length in between.
TEST(NeighbourIndexTest, MatchesBruteForceOnRandomSets) {
    const std::uint64_t baseSeed = 20240611;
    const int sets = 4000;
    for (int c = 0; c < sets; ++c) {
        const std::uint64_t seed = baseSeed + static_cast<std::uint64_t>(c);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(seed);
        const std::size_t n = pick<std::size_t>(rng, {0, 1, 2, 3, 4, 7, 16, 17, 50, 200});
        std::vector<Point2> points;
        double gate = 0;
        std::vector<Point2> queries(4);
        if (seed % 2 == 0) {
            makeRealCase(rng, n, points, gate, queries);
        } else {
            makeGridCase(rng, n, points, gate, queries);
        }
        NeighbourIndex index(points, gate);
        for (const Point2& q : queries) {
            const std::size_t k =
                pick<std::size_t>(rng, {0, 1, 2, 3, n > 0 ? n - 1 : 0, n, n + 1, n + 7, 40});
            SCOPED_TRACE("k " + std::to_string(k));
            expectNeighbours(queryFor(index, q, k), bruteForce(points, gate, q, k));
            if (HasFailure()) {
                return;
            }
        }
    }
}

// The window narrows: on a column of 1000 points one unit apart, a query
// for the nearest point needs to look at the two around it, and a scan that
// never narrowed would look at all of them. On a row, with every y equal,
// nothing can be ruled out by y and every point is looked at.
TEST(NeighbourIndexTest, CountsTheEntriesItVisits) {
    std::vector<Point2> column;
    std::vector<Point2> row;
    for (int i = 0; i < 1000; ++i) {
        column.push_back({0.0, static_cast<double>(i)});
        row.push_back({static_cast<double>(i), 0.0});
    }
    NeighbourIndex columnIndex(column, kInf);
    const Neighbours nearest = queryFor(columnIndex, {0.0, 500.2}, 1);
    expectNeighbours(nearest, {{500}, {0.19999999999998863}});
    EXPECT_LE(columnIndex.visited(), 4u);

    queryFor(columnIndex, {0.0, 500.2}, 0);
    EXPECT_EQ(columnIndex.visited(), 0u);

    NeighbourIndex rowIndex(row, kInf);
    expectNeighbours(queryFor(rowIndex, {-1.0, 0.0}, 1), {{0}, {1.0}});
    EXPECT_EQ(rowIndex.visited(), 1000u);
}

}  // namespace
}  // namespace scanalign
