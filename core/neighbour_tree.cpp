// A k-d tree over the y-sorted entries of a NeighbourIndex.
#include "neighbour_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scanalign {

namespace {

// Distance from q to the interval [low, high] along one axis, 0 inside (at
// most one of below and above is positive, since low <= high). For any entry
// coordinate c in the interval, |q - c| rounded is at least this, because
// rounding is monotonic; so the box's bound below is never above an entry's
// squared distance computed the strip scan's way.
double gap(double q, double low, double high) {
    const double below = low - q;
    const double above = q - high;
    // One maximum picks the side the query lies beyond, rather than a test
    // per side: which side that is varies from node to node with the data.
    const double outside = below > above ? below : above;
    return outside > 0.0 ? outside : 0.0;
}

// Key order: squared distance, then rank. Empty slots carry rank -1, so an
// entry at exactly the limit never displaces one.
bool before(double s, std::int64_t rank, const RankedSlot& slot) {
    return s < slot.squaredDistance || (s == slot.squaredDistance && rank < slot.rank);
}

// The float nearest below and above a double, so that a float box contains
// every coordinate its entries have.
float floatBelow(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity())
                                      : f;
}

float floatAbove(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity())
                                      : f;
}

}  // namespace

NeighbourTree::NeighbourTree(const std::vector<NeighbourEntry>& sorted)
    : downwardRankBase_(2 * static_cast<std::int64_t>(sorted.size())) {
    std::vector<BuildEntry> entries;
    entries.reserve(sorted.size());
    for (std::size_t p = 0; p < sorted.size(); ++p) {
        const NeighbourEntry& e = sorted[p];
        if (std::isfinite(e.x) && std::isfinite(e.y)) {
            entries.push_back({e.x, e.y, static_cast<std::uint32_t>(p), e.index});
        }
    }
    const std::size_t n = entries.size();
    if (n == 0) {
        return;
    }
    while (((n - 1) >> leafLevel_) + 1 > kLeafSize) {
        ++leafLevel_;
    }
    nodes_.resize((std::size_t{2} << leafLevel_) - 1);
    stack_.resize(leafLevel_ + 1);
    build(entries, 0, 0, static_cast<std::uint32_t>(n), 0, true);
    points_.reserve(n);
    sortedPosition_.reserve(n);
    index_.reserve(n);
    for (const BuildEntry& e : entries) {
        points_.push_back({e.x, e.y});
        sortedPosition_.push_back(e.sortedPosition);
        index_.push_back(e.index);
    }
}

// Every node at one level holds floor or ceil of n / 2^level entries, and
// the leaf level is the first at which that is at most kLeafSize, so no
// node is empty and the ranges need not be stored: a search halves them as
// the build did. Nodes are stored in preorder, so a subtree is one
// contiguous run of nodes, its lower child right after it.
//
// How a range is split affects only the speed of a search, never its
// answer, which rests on the boxes alone; the exact box of every node is
// gathered on the way back up.
Bounds NeighbourTree::build(std::vector<BuildEntry>& entries, std::uint32_t node,
                            std::uint32_t begin, std::uint32_t end, unsigned level,
                            bool sortedByY) {
    BuildEntry* const first = entries.data() + begin;
    BuildEntry* const last = entries.data() + end;
    Node& here = nodes_[node];
    Bounds box;
    if (level == leafLevel_) {
        box = {first->x, first->x, first->y, first->y};
        for (const BuildEntry* e = first + 1; e != last; ++e) {
            box.minX = std::min(box.minX, e->x);
            box.maxX = std::max(box.maxX, e->x);
            box.minY = std::min(box.minY, e->y);
            box.maxY = std::max(box.maxY, e->y);
        }
    } else {
        const std::uint32_t middle = begin + (end - begin) / 2;
        BuildEntry* const cut = entries.data() + middle;
        // The side is chosen from the extents of up to 64 entries spread
        // over the range: the split's quality needs no more, and a full pass
        // per level would cost as much as the partition.
        const std::uint32_t stride = std::max<std::uint32_t>(1, (end - begin) / 64);
        Bounds sample{first->x, first->x, first->y, first->y};
        for (const BuildEntry* e = first; e < last; e += stride) {
            sample.minX = std::min(sample.minX, e->x);
            sample.maxX = std::max(sample.maxX, e->x);
            sample.minY = std::min(sample.minY, e->y);
            sample.maxY = std::max(sample.maxY, e->y);
        }
        const bool alongX = sample.maxX - sample.minX >= sample.maxY - sample.minY;
        if (alongX) {
            std::nth_element(first, cut, last,
                             [](const BuildEntry& a, const BuildEntry& b) { return a.x < b.x; });
            sortedByY = false;
        } else if (!sortedByY) {
            std::nth_element(first, cut, last,
                             [](const BuildEntry& a, const BuildEntry& b) { return a.y < b.y; });
        }
        const double at = alongX ? cut->x : cut->y;
        const Bounds l = build(entries, node + 1, begin, middle, level + 1, sortedByY);
        const Bounds u = build(entries, upperChild(node, level), middle, end, level + 1, sortedByY);
        box = {std::min(l.minX, u.minX), std::max(l.maxX, u.maxX), std::min(l.minY, u.minY),
               std::max(l.maxY, u.maxY)};
        here.at = static_cast<float>(at);
        here.alongX = alongX;
    }
    here.minX = floatBelow(box.minX);
    here.maxX = floatAbove(box.maxX);
    here.minY = floatBelow(box.minY);
    here.maxY = floatAbove(box.maxY);
    return box;
}

// Depth first, the child on the query's side of the split first; a node is
// skipped only when its box's bound is strictly above the last slot, since
// an entry at exactly that squared distance may still come first by rank.
std::size_t NeighbourTree::nearest(Point2 q, double limit, std::vector<RankedSlot>& slots) {
    const std::size_t count = slots.size();
    for (RankedSlot& slot : slots) {
        slot = {limit, -1, 0.0, -1};
    }
    if (points_.empty() || count == 0) {
        return 0;
    }
    const auto bound = [q](const Node& b) {
        const double gx = gap(q.x, b.minX, b.maxX);
        const double gy = gap(q.y, b.minY, b.maxY);
        return gx * gx + gy * gy;
    };
    // Above q.y entries rank by ascending position, the others after all of
    // them by descending position; chosen by a mask, since the side an
    // entry lies on is as unpredictable as the data.
    const std::int64_t downwardRankBase = downwardRankBase_;
    const auto rankOf = [q, downwardRankBase](double y, std::uint32_t position) {
        const std::int64_t above = -static_cast<std::int64_t>(y > q.y);
        const std::int64_t p = position;
        return (p & above) | ((downwardRankBase - p) & ~above);
    };
    std::size_t examined = 0;
    RankedSlot* const slot = slots.data();
    double worst = limit;
    // At most one pending node per level, and the root: leafLevel_ + 1
    // entries, held in place.
    Pending* const bottom = stack_.data();
    Pending* top = bottom;
    *top++ = {bound(nodes_[0]), 0, 0, static_cast<std::uint32_t>(points_.size()), 0};
    while (top != bottom) {
        Pending p = *--top;
        if (p.lowerBound > worst) {
            continue;
        }
        while (p.level < leafLevel_) {
            const std::uint32_t middle = p.begin + (p.end - p.begin) / 2;
            const Node& node = nodes_[p.node];
            const bool lowerFirst = (node.alongX ? q.x : q.y) < node.at;
            const std::uint32_t lower = p.node + 1;
            const std::uint32_t upper = upperChild(p.node, p.level);
            const std::uint32_t farther = lowerFirst ? upper : lower;
            const double farBound = bound(nodes_[farther]);
            if (farBound <= worst) {
                *top++ = {farBound, farther, lowerFirst ? middle : p.begin,
                          lowerFirst ? p.end : middle, p.level + 1};
            }
            p = {0.0, lowerFirst ? lower : upper, lowerFirst ? p.begin : middle,
                 lowerFirst ? middle : p.end, p.level + 1};
        }
        examined += p.end - p.begin;
        for (std::uint32_t e = p.begin; e != p.end; ++e) {
            const double dx = q.x - points_[e].x;
            const double dy = q.y - points_[e].y;
            const double s = dx * dx + dy * dy;
            if (!(s <= worst)) {
                continue;
            }
            const double y = points_[e].y;
            const std::int64_t rank = rankOf(y, sortedPosition_[e]);
            if (!before(s, rank, slot[count - 1])) {
                continue;
            }
            std::size_t i = count - 1;
            for (; i > 0 && before(s, rank, slot[i - 1]); --i) {
                slot[i] = slot[i - 1];
            }
            slot[i] = {s, rank, y, index_[e]};
            worst = slot[count - 1].squaredDistance;
        }
    }
    return examined;
}

}  // namespace scanalign
