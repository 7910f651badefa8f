// Gated k-nearest-neighbour index over planar points, sorted by y.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "point2.h"

namespace scanalign {

// One indexed point and its 0-based position in the list the index was
// built from.
struct NeighbourEntry {
    double x;
    double y;
    std::int32_t index;
};

// Answers "which k points lie nearest to q, closer than the gate?" many
// times over one fixed point set.
//
// Construction sorts the points by y once: O(n log n). A query bisects for
// the query's y and scans outward in both directions, stopping in each as
// soon as the difference in y alone reaches the current k-th best distance.
// Distances inside are squared; a square root is taken only to move a scan
// bound and once per slot at the end.
//
// Ties: entries are offered above the query's y by ascending y, then at or
// below it by descending y; among equal squared distances the one offered
// first comes first, and an entry that only equals the k-th is not admitted.
//
// NaN coordinates never crash or hang a query: they sort after every
// number, and a NaN point or query point is never admitted.
//
// The index owns its entries and its distance list. It keeps no reference
// to the points it was built from, nor to any query point or index array.
// One query at a time: every query rewrites the distance list.
class NeighbourIndex {
public:
    // Copies the points, which must number fewer than 2^31 (entries carry
    // 32-bit positions). The gate is kept as given: it is neither squared
    // nor made positive here. O(n log n).
    NeighbourIndex(const std::vector<Point2>& points, double gate);

    NeighbourIndex(const NeighbourIndex&) = delete;
    NeighbourIndex& operator=(const NeighbourIndex&) = delete;

    // Finds the indices.size() nearest entries to point whose squared
    // distance is below gate * gate, nearest first.
    //
    // On entry indices holds k slots (their values do not matter). It is
    // shortened to the number of entries when k exceeds it. On return slot
    // j holds the 0-based position of the j-th nearest point, or -1 when
    // empty; the returned distance list has the same length and holds the
    // Euclidean distances, with sqrt(gate * gate) (that is |gate|) in empty
    // slots. The reference stays
    // valid until the next query or the index's destruction. A run of
    // queries with the same k allocates nothing. A negative gate leaves the
    // upward window empty, so only points with y <= point.y can be found.
    const std::vector<double>& query(Point2 point, std::vector<std::int32_t>& indices);

    std::size_t size() const { return entries_.size(); }

    // Entries whose distance the latest query examined: a measure of its
    // work, and what shows that the scans stop early.
    std::size_t visited() const { return visited_; }

private:
    // Inserts entry into the sorted slots when its squared distance to point
    // is strictly below the last slot's; returns whether it was admitted.
    bool offer(const NeighbourEntry& entry, Point2 point, std::vector<std::int32_t>& indices);

    double gate_;
    std::vector<NeighbourEntry> entries_;  // ascending by y, fixed after construction
    std::vector<double> distances_;        // squared during a query, rooted on return
    std::size_t visited_ = 0;
};

}  // namespace scanalign
