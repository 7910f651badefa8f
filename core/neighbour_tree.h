// A k-d tree over the y-sorted entries of a NeighbourIndex, searched by the
// strip scan's own ranking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neighbour_entry.h"
#include "planar_geometry.h"
#include "point2.h"

namespace scanalign {

// A candidate found by a search: squared distance, rank, and the entry's y
// and position in the list the index was built from. An empty slot holds
// the limit, rank -1 (which no entry can beat) and index -1.
struct RankedSlot {
    double squaredDistance;
    std::int64_t rank;
    double y;
    std::int32_t index;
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
// index's order (the side is chosen from a sample of the range). Leaves
// are contiguous runs of at most kLeafSize entries, whose coordinates a
// search reads in place; boxes are held in float, rounded outward, so that
// a node takes 24 bytes.
class NeighbourTree {
public:
    static constexpr std::size_t kLeafSize = 20;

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

    std::size_t size() const { return points_.size(); }

private:
    // One entry while the tree is built.
    struct BuildEntry {
        double x;
        double y;
        std::uint32_t sortedPosition;
        std::int32_t index;
    };
    struct Node {
        float minX;  // the box of the node's entries, rounded outward
        float maxX;
        float minY;
        float maxY;
        float at;     // inner nodes: where the split lies along its side
        bool alongX;  // inner nodes: split along x, else along y
    };
    struct Pending {
        double lowerBound;
        std::uint32_t node;
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t level;
    };

    // The upper child of an inner node at `level`: past the lower child's
    // subtree, which holds 2^(leafLevel_ - level) - 1 nodes.
    std::uint32_t upperChild(std::uint32_t node, unsigned level) const {
        return node + (std::uint32_t{1} << (leafLevel_ - level));
    }

    Bounds build(std::vector<BuildEntry>& entries, std::uint32_t node, std::uint32_t begin,
                 std::uint32_t end, unsigned level, bool sortedByY);

    std::vector<Point2> points_;                 // leaves in order, each a contiguous run
    std::vector<std::uint32_t> sortedPosition_;  // of each point, in the index's entries
    std::vector<std::int32_t> index_;            // of each point, in the index's input
    std::vector<Node> nodes_;                    // complete binary tree in preorder
    unsigned leafLevel_ = 0;                     // every leaf lies at this depth
    std::int64_t downwardRankBase_ = 0;
    std::vector<Pending> stack_;  // search stack, sized once: depth + 1 entries
};

}  // namespace scanalign
