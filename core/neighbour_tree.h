// A k-d tree over the y-sorted entries of a NeighbourIndex, searched by the
// strip scan's own ranking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "point2.h"

namespace scanalign {

struct NeighbourEntry;

// One entry of the tree: a point with finite coordinates, its place in the
// index's y-sorted entries and its position in the list the index was built
// from.
struct TreeEntry {
    double x;
    double y;
    std::uint32_t sortedPosition;
    std::int32_t index;
};

// A candidate found by a search: squared distance, rank, and the entry.
// An empty slot holds the limit and rank -1, which no entry can beat.
struct RankedSlot {
    double squaredDistance;
    std::int64_t rank;
    const TreeEntry* entry;
};

// Finds the entries nearest to a query under the key (squared distance,
// rank), where the rank is the order in which the strip scan offers entries
// to a query at y = q.y: those with y > q.y by ascending sorted position,
// then the others by descending sorted position. The squared distance is
// computed as the strip scan computes it, (qx - x)^2 + (qy - y)^2 in double,
// so equal keys mean exactly what they mean there.
//
// Only entries with finite coordinates are held: for a finite query and a
// finite limit the others are never nearer than the limit. Built in
// O(n log n): each level partitions its ranges at the median along the
// wider side of their box, for free along y while a range is still in the
// index's order. Leaves are contiguous runs of at
// most kLeafSize entries, so a search reads them in place.
class NeighbourTree {
public:
    static constexpr std::size_t kLeafSize = 8;

    // sorted must be ascending by y (the index's entries).
    explicit NeighbourTree(const std::vector<NeighbourEntry>& sorted);

    NeighbourTree(const NeighbourTree&) = delete;
    NeighbourTree& operator=(const NeighbourTree&) = delete;

    // Fills slots (its size is the number wanted, at most size()) with the
    // entries of smallest key whose squared distance to q is strictly below
    // limit, smallest first; slots left over are empty. q must be finite,
    // limit positive. Returns the number of entries whose distance it
    // computed. Allocates nothing.
    std::size_t nearest(Point2 q, double limit, std::vector<RankedSlot>& slots);

    std::size_t size() const { return entries_.size(); }

private:
    struct Box {
        double minX;
        double maxX;
        double minY;
        double maxY;
    };
    struct Pending {
        double lowerBound;
        std::uint32_t node;
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t level;
    };

    struct Split {
        double at;    // the first entry of the upper child has this coordinate
        bool alongX;  // split along x, else along y
    };

    void build(std::uint32_t node, std::uint32_t begin, std::uint32_t end, unsigned level,
               bool sortedByY, Box box);
    void gatherBoxes();

    std::vector<TreeEntry> entries_;  // leaves in order, each a contiguous run
    std::vector<Box> boxes_;          // implicit binary tree: children of i are 2i+1, 2i+2
    std::vector<Split> splits_;       // one per inner node
    unsigned leafLevel_ = 0;          // every leaf lies at this depth
    std::int64_t downwardRankBase_ = 0;
    std::vector<Pending> stack_;  // search stack, sized once: depth + 1 entries
};

}  // namespace scanalign
