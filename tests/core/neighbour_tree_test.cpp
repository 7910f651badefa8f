// The tree-backed neighbour index against the plain strip scan, bit for bit.
//
// Every set is indexed three times over the same points: by the strip scan
// alone (the reference), by the tree wherever it applies, and automatically.
// The sort by y is the same in all three, so even the order among entries of
// equal y agrees, and every answer must be identical: indices, distance bit
// patterns, empty slots, lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "double_bits.h"
#include "neighbour_index.h"
#include "neighbour_queries.h"

namespace scanalign {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Fails (and says where) unless both answers are the same bits.
::testing::AssertionResult sameAnswer(const Neighbours& actual, const Neighbours& expected) {
    if (actual.indices != expected.indices) {
        auto r = ::testing::AssertionFailure() << "indices differ:";
        for (std::size_t j = 0; j < std::max(actual.indices.size(), expected.indices.size()); ++j) {
            r << " [" << (j < actual.indices.size() ? actual.indices[j] : -99) << " vs "
              << (j < expected.indices.size() ? expected.indices[j] : -99) << "]";
        }
        return r;
    }
    if (actual.distances.size() != expected.distances.size()) {
        return ::testing::AssertionFailure() << "distance lists differ in length";
    }
    for (std::size_t j = 0; j < actual.distances.size(); ++j) {
        if (bitsOf(actual.distances[j]) != bitsOf(expected.distances[j])) {
            return ::testing::AssertionFailure()
                   << "slot " << j << ": distance " << actual.distances[j] << " vs "
                   << expected.distances[j];
        }
    }
    return ::testing::AssertionSuccess();
}

// The three indices over one set.
struct Indices {
    Indices(const std::vector<Point2>& points, double gate)
        : reference(points, gate, NeighbourSearch::stripScan),
          tree(points, gate, NeighbourSearch::tree),
          automatic(points, gate, NeighbourSearch::automatic) {}
    NeighbourIndex reference;
    NeighbourIndex tree;
    NeighbourIndex automatic;
};

// Asks all three the same query; true when they agree.
bool agree(Indices& x, Point2 q, std::size_t k) {
    const Neighbours expected = queryFor(x.reference, q, k);
    const ::testing::AssertionResult tree = sameAnswer(queryFor(x.tree, q, k), expected);
    EXPECT_TRUE(tree) << "tree, query (" << q.x << ", " << q.y << "), k " << k;
    const ::testing::AssertionResult automatic = sameAnswer(queryFor(x.automatic, q, k), expected);
    EXPECT_TRUE(automatic) << "automatic, query (" << q.x << ", " << q.y << "), k " << k;
    return tree && automatic;
}

// y + steps units in the last place (steps may be negative).
double nudged(double value, int steps) {
    for (; steps > 0; --steps) value = std::nextafter(value, kInf);
    for (; steps < 0; ++steps) value = std::nextafter(value, -kInf);
    return value;
}

template <typename T>
T pick(std::mt19937_64& rng, const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng)];
}

enum class Kind { uniform, walls, levelWalls, integerGrid, tenthGrid, windowEdge };

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::uniform:
            return "uniform";
        case Kind::walls:
            return "walls";
        case Kind::levelWalls:
            return "level walls";
        case Kind::integerGrid:
            return "integer grid";
        case Kind::tenthGrid:
            return "0.1 grid";
        case Kind::windowEdge:
            return "window edge";
    }
    return "?";
}

// Noisy samples of the walls of a room, turned by `tilt`: with tilt 0 the
// walls are exactly level, the strip scan's worst case.
std::vector<Point2> wallPoints(std::mt19937_64& rng, std::size_t n, double tilt, double noise) {
    const double walls[][4] = {{0, 0, 10, 0},    {10, 0, 10, 8},  {10, 8, 0, 8}, {0, 8, 0, 0},
                               {0, 5, 2.8, 5},   {4, 8, 4, 5.8},  {7, 0, 7, 3},  {7.5, 6.5, 9, 5.5},
                               {1, 3.6, 5, 3.6}, {5.5, 6, 9.5, 6}};
    std::uniform_int_distribution<std::size_t> wall(0, std::size(walls) - 1);
    std::uniform_real_distribution<double> along(0, 1);
    std::normal_distribution<double> across(0, noise);
    const double c = std::cos(tilt);
    const double s = std::sin(tilt);
    std::vector<Point2> points(n);
    for (Point2& p : points) {
        const double* w = walls[wall(rng)];
        const double t = along(rng);
        const double x = w[0] + t * (w[2] - w[0]);
        const double y = w[1] + t * (w[3] - w[1]) + (noise > 0 ? across(rng) : 0.0);
        p = {c * x - s * y, s * x + c * y};
    }
    return points;
}

// Points around a centre at a few radii, placed straight above and below it
// and around it, each coordinate nudged by up to two units in the last
// place, many of them twice: the scan's rounded window edge meets entries
// that are nearer than its k-th slot, or tie with it.
std::vector<Point2> windowEdgePoints(std::mt19937_64& rng, std::size_t n, Point2 centre) {
    const std::vector<double> radii = {0.1, 0.3, 1.0 / 3, 0.7, 1e-3, 2.5};
    std::uniform_real_distribution<double> angle(0, 6.283185307179586);
    std::uniform_int_distribution<int> nudge(-2, 2);
    std::vector<Point2> points;
    while (points.size() < n) {
        const double r = pick(rng, radii);
        Point2 p;
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0:
                p = {centre.x, centre.y + r};
                break;
            case 1:
                p = {centre.x, centre.y - r};
                break;
            case 2:
                p = {centre.x + pick<double>(rng, {-r, r, 0.1 * r}), centre.y};
                break;
            default: {
                const double a = angle(rng);
                p = {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
            }
        }
        p = {nudged(p.x, nudge(rng)), nudged(p.y, nudge(rng))};
        points.push_back(p);
        if (points.size() < n && std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
            points.push_back(p);
        }
    }
    return points;
}

std::vector<Point2> pointsOf(Kind kind, std::mt19937_64& rng, std::size_t n, Point2 centre) {
    std::uniform_real_distribution<double> x(0, 10);
    std::uniform_real_distribution<double> y(0, 8);
    std::vector<Point2> points;
    switch (kind) {
        case Kind::uniform:
            for (std::size_t i = 0; i < n; ++i) points.push_back({x(rng), y(rng)});
            return points;
        case Kind::walls:
            return wallPoints(rng, n, 0.02, 0.01);
        case Kind::levelWalls:
            return wallPoints(rng, n, 0.0, pick<double>(rng, {0.0, 0.01}));
        case Kind::integerGrid:
        case Kind::tenthGrid: {
            const double step = kind == Kind::integerGrid ? 1.0 : 0.1;
            std::uniform_int_distribution<int> cell(0, pick<int>(rng, {3, 10, 40}));
            for (std::size_t i = 0; i < n; ++i) {
                points.push_back({step * cell(rng), step * cell(rng)});
            }
            return points;
        }
        case Kind::windowEdge:
            return windowEdgePoints(rng, n, centre);
    }
    return points;
}

// Mixes NaN, infinite and huge (beyond float) coordinates into some sets,
// and duplicates points of others.
void spoil(std::mt19937_64& rng, std::vector<Point2>& points) {
    const int how = std::uniform_int_distribution<int>(0, 5)(rng);
    if (points.empty() || how >= 2) return;
    std::uniform_int_distribution<std::size_t> which(0, points.size() - 1);
    for (std::size_t i = 0; i < points.size() / 10 + 1; ++i) {
        Point2& p = points[which(rng)];
        if (how == 0) {
            const double bad = pick<double>(rng, {kNaN, kInf, -kInf, 1e300, -1e39});
            (std::uniform_int_distribution<int>(0, 1)(rng) ? p.x : p.y) = bad;
        } else {
            p = points[which(rng)];
        }
    }
}

Point2 queryNear(Kind kind, std::mt19937_64& rng, const std::vector<Point2>& points,
                 Point2 centre) {
    std::uniform_int_distribution<int> nudge(-1, 1);
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
        case 0:
            if (!points.empty()) {
                // On a point of the set, or an ulp off it.
                const Point2 p =
                    points[std::uniform_int_distribution<std::size_t>(0, points.size() - 1)(rng)];
                return {nudged(p.x, nudge(rng)), nudged(p.y, nudge(rng))};
            }
            break;
        case 1:
            if (kind == Kind::windowEdge) {
                return {nudged(centre.x, nudge(rng)), nudged(centre.y, nudge(rng))};
            }
            if (kind == Kind::integerGrid || kind == Kind::tenthGrid) {
                const double step = kind == Kind::integerGrid ? 0.5 : 0.05;
                std::uniform_int_distribution<int> half(-2, 40);
                return {step * half(rng), step * half(rng)};
            }
            break;
        case 2:
            return {pick<double>(rng, {kNaN, kInf, 3.0}), pick<double>(rng, {kNaN, -kInf, 2.0})};
        default:
            break;
    }
    if (kind == Kind::windowEdge) {
        std::uniform_real_distribution<double> offset(-1, 1);
        return {centre.x + offset(rng), centre.y + offset(rng)};
    }
    std::uniform_real_distribution<double> x(-1, 11);
    std::uniform_real_distribution<double> y(-1, 9);
    return {x(rng), y(rng)};
}

// Seeded sets of every kind, with ordinary, zero, tiny, huge, infinite,
// negative and NaN gates and k from 1 to 20 (and beyond the points, and
// beyond the tree's largest k), each queried many times through the same
// three indices.
TEST(NeighbourTreeTest, MatchesTheStripScanBitForBit) {
    const std::uint64_t baseSeed = 1300;
    const Kind kinds[] = {Kind::uniform,     Kind::walls,     Kind::levelWalls,
                          Kind::integerGrid, Kind::tenthGrid, Kind::windowEdge};
    for (int c = 0; c < 600; ++c) {
        const std::uint64_t seed = baseSeed + static_cast<std::uint64_t>(c);
        std::mt19937_64 rng(seed);
        const Kind kind = kinds[c % std::size(kinds)];
        const std::size_t n = pick<std::size_t>(rng, {0, 1, 5, 9, 17, 60, 200, 700, 3000});
        const Point2 centre = {std::uniform_real_distribution<double>(-5, 5)(rng),
                               std::uniform_real_distribution<double>(-5, 5)(rng)};
        std::vector<Point2> points = pointsOf(kind, rng, n, centre);
        spoil(rng, points);
        const double gate = pick<double>(
            rng, {0.5, 0.5, 1, 2, 3, 0.05, 9e9, 0, 1e-17, 1e-200, 1e300, kInf, -0.5, kNaN});
        std::ostringstream trace;
        trace << "seed " << seed << ", " << kindName(kind) << ", n " << points.size() << ", gate "
              << std::setprecision(17) << gate;
        SCOPED_TRACE(trace.str());
        Indices indices(points, gate);
        for (int i = 0; i < 150; ++i) {
            const std::size_t k = i % 10 == 9
                                      ? pick<std::size_t>(rng, {0, 40, 65, n, n + 1})
                                      : std::uniform_int_distribution<std::size_t>(1, 20)(rng);
            if (!agree(indices, queryNear(kind, rng, points, centre), k)) return;
        }
    }
}

// The tree must actually answer: on ordinary points nearly every query is
// settled without the strip scan (the window-edge case below shows the
// other path).
TEST(NeighbourTreeTest, AnswersOrdinaryQueriesItself) {
    std::mt19937_64 rng(77);
    const std::vector<Point2> points = pointsOf(Kind::uniform, rng, 2000, {0, 0});
    NeighbourIndex uniform(points, 0.5, NeighbourSearch::tree);
    std::uniform_real_distribution<double> x(0, 10);
    std::uniform_real_distribution<double> y(0, 8);
    for (int i = 0; i < 1000; ++i) queryFor(uniform, {x(rng), y(rng)}, 5);
    EXPECT_LT(uniform.stripScanAnswers(), 10u);
}

// An exactly level wall puts all its points in the strip scan's window of a
// query on it: an automatic index below its threshold turns to the tree
// after some queries there, yet stays with the strip scan on uniform points,
// agreeing bit for bit with the strip scan either way.
TEST(NeighbourTreeTest, TurnsToTheTreeWhenTheWindowIsCrowded) {
    std::mt19937_64 rng(91);
    std::uniform_real_distribution<double> along(0, 10);
    std::vector<Point2> wall(3000);
    for (Point2& p : wall) p = {along(rng), 4.0};
    Indices crowded(wall, 0.5);
    Indices open(pointsOf(Kind::uniform, rng, 3000, {0, 0}), 0.5);
    for (int i = 0; i < 400; ++i) {
        const Point2 q = {along(rng), pick<double>(rng, {4.0, 4.1, 3.95, nudged(4.0, -1)})};
        ASSERT_TRUE(agree(crowded, q, 5));
        ASSERT_TRUE(agree(open, q, 5));
    }
    EXPECT_LT(crowded.automatic.stripScanAnswers(), 100u);
    EXPECT_EQ(open.automatic.stripScanAnswers(), 400u);
}

// Point 0 lies just below the query's y and is offered first downward; once
// it is admitted the bound 0.7 - sqrt(s0) rounds to 0.59999999999999998
// exactly, point 1's y, so the scan stops before point 1 although point 1 is
// nearer. The index keeps the scan's answer, point 0.
TEST(NeighbourTreeTest, KeepsTheScansAnswerAtTheRoundedWindowEdge) {
    const std::vector<Point2> points = {{0.10000000000000002, 0.69999999999999984},
                                        {0.20000000000000007, 0.59999999999999998}};
    const Point2 q = {0.2, 0.7};
    const auto squared = [q](Point2 p) {
        return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
    };
    ASSERT_LT(squared(points[1]), squared(points[0]));
    ASSERT_EQ(q.y - std::sqrt(squared(points[0])), points[1].y);
    Indices indices(points, 2);
    ASSERT_TRUE(agree(indices, q, 1));
    const Neighbours a = queryFor(indices.tree, q, 1);
    EXPECT_EQ(a.indices, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(a.distances, (std::vector<double>{std::sqrt(squared(points[0]))}));
    EXPECT_EQ(indices.tree.stripScanAnswers(), 2u);
}

// Two copies each of a nearer point below the query and a farther one just
// above it, k = 3: the scan admits both farther ones upward, then the first
// nearer copy, after which its bound 0.7 - sqrt(s_far) = 0.59999999999999998
// still lets the second nearer copy in.
TEST(NeighbourTreeTest, AdmitsBothCopiesOfTheNearerPair) {
    const std::vector<Point2> points = {{0.2, 0.6000000000000001},
                                        {0.2, 0.6000000000000001},
                                        {0.1, 0.7000000000000001},
                                        {0.1, 0.7000000000000001}};
    Indices indices(points, 2);
    const Point2 q = {0.2, 0.7};
    ASSERT_TRUE(agree(indices, q, 3));
    const Neighbours a = queryFor(indices.tree, q, 3);
    const double nearer = std::sqrt((0.7 - 0.6000000000000001) * (0.7 - 0.6000000000000001));
    const double farther = std::sqrt((0.2 - 0.1) * (0.2 - 0.1) +
                                     (0.7 - 0.7000000000000001) * (0.7 - 0.7000000000000001));
    ASSERT_LT(nearer, farther);
    EXPECT_EQ(a.distances, (std::vector<double>{nearer, nearer, farther}));
    EXPECT_EQ(std::min(a.indices[0], a.indices[1]), 0);
    EXPECT_EQ(std::max(a.indices[0], a.indices[1]), 1);
    EXPECT_TRUE(a.indices[2] == 2 || a.indices[2] == 3) << a.indices[2];
}

// A gate below the query's unit in the last place: y - gate rounds to y, so
// the downward window is empty and even a point equal to the query is not
// found.
TEST(NeighbourTreeTest, GateBelowTheQuerysUlpFindsNothing) {
    Indices indices({{0, 1}}, 1e-17);
    ASSERT_TRUE(agree(indices, {0, 1}, 1));
    const Neighbours a = queryFor(indices.tree, {0, 1}, 1);
    EXPECT_EQ(a.indices, (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(a.distances, (std::vector<double>{1e-17}));
}

// The tree's buffers are kept between queries: a run with one k leaves the
// returned list where it was.
TEST(NeighbourTreeTest, SameKReusesTheDistanceList) {
    std::mt19937_64 rng(5);
    NeighbourIndex index(pointsOf(Kind::uniform, rng, 1000, {0, 0}), 0.5, NeighbourSearch::tree);
    std::vector<std::int32_t> slots(5);
    const double* storage = index.query({5, 4}, slots).data();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(index.query({0.1 * i, 0.08 * i}, slots).data(), storage);
    }
}

}  // namespace
}  // namespace scanalign
