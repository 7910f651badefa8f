// Tests of the order for large query batches and of queryBatch.
#include "query_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "neighbour_index.h"

namespace scanalign {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A permutation, non-finite points last in input order, equal points in
// input order, and the four quadrants of the box one after the other.
TEST(QueryOrderTest, VisitsQuadrantsInTurnAndPutsNonFinitePointsLast) {
    const std::vector<Point2> points = {{9, 9},    {kNaN, 0}, {1, 1}, {9, 1},  {1, 9},
                                        {0, kInf}, {1, 1},    {0, 0}, {10, 10}};
    std::vector<std::uint32_t> order;
    spaceFillingOrder(points, order);
    // Lower left (7, then 2 and 6 equal), lower right (3), upper left (4),
    // upper right (0, 8), then the non-finite 1 and 5.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 2, 6, 3, 4, 0, 8, 1, 5}));

    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    std::vector<Point2> many(5000);
    for (Point2& p : many) p = {coordinate(rng), coordinate(rng)};
    spaceFillingOrder(many, order);
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> identity(many.size());
    std::iota(identity.begin(), identity.end(), 0u);
    EXPECT_EQ(sorted, identity);
}

// A batch large enough to be reordered gets, query by query, the answers
// of the plain loop, bit for bit, through the strip scan and the tree.
TEST(QueryOrderTest, BatchAnswersEqualThePlainLoop) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> x(0, 10);
    std::uniform_real_distribution<double> y(0, 8);
    std::vector<Point2> points(3000);
    for (Point2& p : points) p = {x(rng), std::round(4 * y(rng)) / 4};
    std::vector<Point2> queries(kSpaceFillingBatch + 7);
    for (Point2& q : queries) q = {x(rng), y(rng)};
    queries[5] = {kNaN, 1};
    for (const NeighbourSearch search : {NeighbourSearch::stripScan, NeighbourSearch::tree}) {
        const std::size_t k = 3;
        NeighbourIndex plain(points, 0.5, search);
        std::vector<std::int32_t> expectedIndices(queries.size() * k);
        std::vector<double> expectedDistances(queries.size() * k);
        std::vector<std::int32_t> slots(k);
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const std::vector<double>& d = plain.query(queries[i], slots);
            std::copy(slots.begin(), slots.end(), expectedIndices.begin() + i * k);
            std::copy(d.begin(), d.end(), expectedDistances.begin() + i * k);
        }
        NeighbourIndex batched(points, 0.5, search);
        std::vector<std::int32_t> indices(queries.size() * k, 99);
        std::vector<double> distances(queries.size() * k, -1);
        std::vector<std::size_t> seen(queries.size(), 0);
        queryBatch(batched, queries, slots,
                   [&](std::size_t i, const std::vector<std::int32_t>& found,
                       const std::vector<double>& d) {
                       ++seen[i];
                       std::copy(found.begin(), found.end(), indices.begin() + i * k);
                       std::copy(d.begin(), d.end(), distances.begin() + i * k);
                   });
        EXPECT_EQ(seen, std::vector<std::size_t>(queries.size(), 1));
        EXPECT_EQ(indices, expectedIndices);
        EXPECT_EQ(std::memcmp(distances.data(), expectedDistances.data(),
                              distances.size() * sizeof(double)),
                  0);
    }
}

}  // namespace
}  // namespace scanalign
