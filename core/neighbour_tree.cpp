// A k-d tree over the y-sorted entries of a NeighbourIndex.
#include "neighbour_tree.h"

#include <algorithm>
#include <cmath>

#include "neighbour_index.h"

namespace scanalign {

namespace {

// Distance from q to the interval [low, high] along one axis, 0 inside. For
// any entry coordinate c in the interval, |q - c| rounded is at least this
// rounded, because rounding is monotonic; so the box's bound below is never
// above an entry's squared distance computed the strip scan's way.
double gap(double q, double low, double high) {
    return q < low ? low - q : (q > high ? q - high : 0.0);
}

// Key order: squared distance, then rank. Empty slots carry rank -1, so an
// entry at exactly the limit never displaces one.
bool before(double s, std::int64_t rank, const RankedSlot& slot) {
    return s < slot.squaredDistance || (s == slot.squaredDistance && rank < slot.rank);
}

}  // namespace

NeighbourTree::NeighbourTree(const std::vector<NeighbourEntry>& sorted)
    : downwardRankBase_(2 * static_cast<std::int64_t>(sorted.size())) {
    std::size_t finite = 0;
    for (const NeighbourEntry& e : sorted) {
        finite += std::isfinite(e.x) && std::isfinite(e.y);
    }
    entries_.reserve(finite);
    for (std::size_t p = 0; p < sorted.size(); ++p) {
        const NeighbourEntry& e = sorted[p];
        if (std::isfinite(e.x) && std::isfinite(e.y)) {
            entries_.push_back({e.x, e.y, static_cast<std::uint32_t>(p), e.index});
        }
    }
    const std::size_t n = entries_.size();
    if (n == 0) {
        return;
    }
    while (((n - 1) >> leafLevel_) + 1 > kLeafSize) {
        ++leafLevel_;
    }
    boxes_.resize((std::size_t{2} << leafLevel_) - 1);
    splits_.resize((std::size_t{1} << leafLevel_) - 1);
    stack_.reserve(leafLevel_ + 1);
    Box all{entries_[0].x, entries_[0].x, entries_.front().y, entries_.back().y};
    for (const TreeEntry& e : entries_) {
        all.minX = std::min(all.minX, e.x);
        all.maxX = std::max(all.maxX, e.x);
    }
    build(0, 0, static_cast<std::uint32_t>(n), 0, true, all);
    gatherBoxes();
}

// Every node at one level holds floor or ceil of n / 2^level entries, and
// the leaf level is the first at which that is at most kLeafSize, so no
// node is empty and the ranges need not be stored: a search halves them as
// the build did.
//
// How a range is split affects only the speed of a search, never its
// answer, which rests on the boxes alone. So the side to split along is
// chosen from `box`, a cheap box that contains the range (the parent's, cut
// at the split), and the exact boxes are gathered afterwards, bottom up.
void NeighbourTree::build(std::uint32_t node, std::uint32_t begin, std::uint32_t end,
                          unsigned level, bool sortedByY, Box box) {
    if (level == leafLevel_) {
        return;
    }
    TreeEntry* const first = entries_.data() + begin;
    TreeEntry* const last = entries_.data() + end;
    const std::uint32_t middle = begin + (end - begin) / 2;
    TreeEntry* const cut = entries_.data() + middle;
    const bool alongX = box.maxX - box.minX >= box.maxY - box.minY;
    if (alongX) {
        std::nth_element(first, cut, last,
                         [](const TreeEntry& a, const TreeEntry& b) { return a.x < b.x; });
        sortedByY = false;
    } else if (!sortedByY) {
        std::nth_element(first, cut, last,
                         [](const TreeEntry& a, const TreeEntry& b) { return a.y < b.y; });
    }
    const double at = alongX ? cut->x : cut->y;
    splits_[node] = {at, alongX};
    Box lower = box;
    Box upper = box;
    (alongX ? lower.maxX : lower.maxY) = at;
    (alongX ? upper.minX : upper.minY) = at;
    build(2 * node + 1, begin, middle, level + 1, sortedByY, lower);
    build(2 * node + 2, middle, end, level + 1, sortedByY, upper);
}

// Boxes of the leaves from their entries, then of every inner node as the
// union of its children's, from the deepest level up.
void NeighbourTree::gatherBoxes() {
    const std::size_t firstLeaf = (std::size_t{1} << leafLevel_) - 1;
    const std::size_t leaves = std::size_t{1} << leafLevel_;
    const std::size_t n = entries_.size();
    for (std::size_t leaf = 0; leaf < leaves; ++leaf) {
        // The range of a leaf, halving from the root as build did.
        std::size_t begin = 0;
        std::size_t end = n;
        for (unsigned l = leafLevel_; l > 0; --l) {
            const std::size_t middle = begin + (end - begin) / 2;
            if ((leaf >> (l - 1)) & 1) {
                begin = middle;
            } else {
                end = middle;
            }
        }
        Box b{entries_[begin].x, entries_[begin].x, entries_[begin].y, entries_[begin].y};
        for (std::size_t i = begin + 1; i < end; ++i) {
            b.minX = std::min(b.minX, entries_[i].x);
            b.maxX = std::max(b.maxX, entries_[i].x);
            b.minY = std::min(b.minY, entries_[i].y);
            b.maxY = std::max(b.maxY, entries_[i].y);
        }
        boxes_[firstLeaf + leaf] = b;
    }
    for (std::size_t node = firstLeaf; node-- > 0;) {
        const Box& l = boxes_[2 * node + 1];
        const Box& r = boxes_[2 * node + 2];
        boxes_[node] = {std::min(l.minX, r.minX), std::max(l.maxX, r.maxX),
                        std::min(l.minY, r.minY), std::max(l.maxY, r.maxY)};
    }
}

// Depth first, the child on the query's side of the split first; a node is
// skipped only when its box's bound is strictly above the last slot, since
// an entry at exactly that squared distance may still come first by rank.
std::size_t NeighbourTree::nearest(Point2 q, double limit, std::vector<RankedSlot>& slots) {
    const std::size_t count = slots.size();
    for (RankedSlot& slot : slots) {
        slot = {limit, -1, nullptr};
    }
    if (entries_.empty() || count == 0) {
        return 0;
    }
    std::size_t examined = 0;
    const auto bound = [q](const Box& b) {
        const double gx = gap(q.x, b.minX, b.maxX);
        const double gy = gap(q.y, b.minY, b.maxY);
        return gx * gx + gy * gy;
    };
    RankedSlot* const slot = slots.data();
    double worst = limit;
    stack_.clear();
    stack_.push_back({bound(boxes_[0]), 0, 0, static_cast<std::uint32_t>(entries_.size()), 0});
    while (!stack_.empty()) {
        Pending p = stack_.back();
        stack_.pop_back();
        if (p.lowerBound > worst) {
            continue;
        }
        while (p.level < leafLevel_) {
            const std::uint32_t middle = p.begin + (p.end - p.begin) / 2;
            const Split split = splits_[p.node];
            const bool lowerFirst = (split.alongX ? q.x : q.y) < split.at;
            const std::uint32_t lower = 2 * p.node + 1;
            const std::uint32_t farther = lowerFirst ? lower + 1 : lower;
            const double farBound = bound(boxes_[farther]);
            if (farBound <= worst) {
                stack_.push_back({farBound, farther, lowerFirst ? middle : p.begin,
                                  lowerFirst ? p.end : middle, p.level + 1});
            }
            p = {0.0, lowerFirst ? lower : lower + 1, lowerFirst ? p.begin : middle,
                 lowerFirst ? middle : p.end, p.level + 1};
        }
        examined += p.end - p.begin;
        const TreeEntry* const last = entries_.data() + p.end;
        for (const TreeEntry* e = entries_.data() + p.begin; e != last; ++e) {
            const double dx = q.x - e->x;
            const double dy = q.y - e->y;
            const double s = dx * dx + dy * dy;
            if (!(s <= worst)) {
                continue;
            }
            const std::int64_t rank =
                e->y > q.y ? std::int64_t{e->sortedPosition} : downwardRankBase_ - e->sortedPosition;
            if (!before(s, rank, slot[count - 1])) {
                continue;
            }
            std::size_t i = count - 1;
            for (; i > 0 && before(s, rank, slot[i - 1]); --i) {
                slot[i] = slot[i - 1];
            }
            slot[i] = {s, rank, e};
            worst = slot[count - 1].squaredDistance;
        }
    }
    return examined;
}

}  // namespace scanalign
