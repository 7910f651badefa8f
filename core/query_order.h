// Large batches of neighbour queries, answered in an order that keeps
// consecutive queries near each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neighbour_index.h"
#include "point2.h"

namespace scanalign {

// From this many queries on, answering them in spaceFillingOrder pays for
// the ordering (measured, docs/benchmarks.md): consecutive queries then
// reuse the parts of the index that the previous one brought into the
// caches. A NeighbourIndex's answers do not depend on the order in which it
// is queried, so the order changes no result.
constexpr std::size_t kSpaceFillingBatch = 200000;

// Fills order with 0, 1, ..., n - 1 arranged by the Morton (Z-order) code of
// each point on a 65536 by 65536 grid over the finite points' bounding box;
// points with a NaN or infinite coordinate come last. Ties keep input
// order. O(n): a radix sort of 64-bit keys. n must be below 2^31.
void spaceFillingOrder(const std::vector<Point2>& points, std::vector<std::uint32_t>& order);

// Queries index with every point of queries, passing slots (sized to the k
// wanted), and calls answer(i, slots, distances) after query i, in
// spaceFillingOrder from kSpaceFillingBatch queries on, else in input
// order. The answers are those of the plain loop.
template <typename Answer>
void queryBatch(NeighbourIndex& index, const std::vector<Point2>& queries,
                std::vector<std::int32_t>& slots, Answer&& answer) {
    std::vector<std::uint32_t> order;
    if (queries.size() >= kSpaceFillingBatch) spaceFillingOrder(queries, order);
    for (std::size_t n = 0; n < queries.size(); ++n) {
        const std::size_t i = order.empty() ? n : order[n];
        const std::vector<double>& distances = index.query(queries[i], slots);
        answer(i, slots, distances);
    }
}

}  // namespace scanalign
