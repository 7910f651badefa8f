// Gated k-nearest-neighbour index over planar points, sorted by y.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "interrupt_check.h"
#include "neighbour_entry.h"
#include "neighbour_tree.h"
#include "point2.h"

namespace scanalign {

// How an index answers its queries. Every choice gives the same answers,
// bit for bit; they differ only in speed.
enum class NeighbourSearch {
    automatic,  // the strip scan for small sets, the tree above kTreeThreshold entries
    stripScan,  // the strip scan alone: the reference the tree is held to
    tree,       // the tree wherever it applies, whatever the size
};

// Answers "which k points lie nearest to q, closer than the gate?" many
// times over one fixed point set.
//
// Construction sorts the points by y once: O(n log n). The strip scan
// bisects for the query's y and scans outward in both directions, stopping
// in each as soon as the difference in y alone reaches the current k-th
// best distance. Distances inside are squared; a square root is taken only
// to move a scan bound and once per slot at the end. Its answers define the
// index's, tie order, window edge and all.
//
// On larger sets a k-d tree over the same sorted entries (NeighbourTree)
// finds the entries the strip scan would keep, in O(log n + k) per query
// on ordinary data: the k smallest under the key (squared distance, order
// of offering). That equals the strip scan's answer whenever the scan
// reaches every one of them; the scan can miss one only at the rounded edge
// of its window, or under the gate's own rules. Each answer is therefore
// checked (see treeQuery) and, when the check cannot vouch for it, the
// query goes to the strip scan instead.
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
    NeighbourIndex(const std::vector<Point2>& points, double gate,
                   NeighbourSearch search = NeighbourSearch::automatic);

    // From this many entries on, an automatic index builds the tree (at its
    // first query with k > 1), and from kTreeThresholdNearest on for k = 1:
    // below, the tree's build costs more than it saves a proxlist call
    // (measured, docs/benchmarks.md). A tree index builds it whatever the
    // size.
    static constexpr std::size_t kTreeThreshold = 10000;
    static constexpr std::size_t kTreeThresholdNearest = 50000;

    // Where an automatic index below its thresholds turns to the tree (see
    // weighCrowding), in entries visited by one strip scan for k > 1: from
    // kCrowdedVisits + kCrowdedVisitsPerSlot * k on, the strip scan's query
    // costs more than the tree's (measured on uniform points and walls,
    // 2,000 to 20,000 points, k = 5 and 20; docs/benchmarks.md).
    // kBuildVisitsPerEntry is the tree's build in the same unit, per entry:
    // about 17 at 1,000 points, more on larger sets, whose nodes no longer
    // stay in the caches.
    static constexpr std::size_t kCrowdedVisits = 200;
    static constexpr std::size_t kCrowdedVisitsPerSlot = 6;
    static constexpr std::size_t kBuildVisitsPerEntry = 16;

    // The tree is tried for k up to this; beyond, the window is wide anyway
    // and checking the tree's answer would cost O(k^2).
    static constexpr std::size_t kLargestTreeK = 64;

    NeighbourIndex(const NeighbourIndex&) = delete;
    NeighbourIndex& operator=(const NeighbourIndex&) = delete;

    // Finds the indices.size() nearest entries to point whose squared
    // distance is below gate * gate, nearest first.
    //
    // On entry indices holds k slots (their values do not matter). It is
    // shortened to the number of entries when k exceeds it. On return slot
    // j holds the 0-based position of the j-th nearest point, or -1 when
    // empty; the returned distance list has the same length and holds the
    // Euclidean distances, with sqrt(gate * gate) in empty slots (|gate|
    // while the square neither overflows nor underflows). The reference stays
    // valid until the next query or the index's destruction. A run of
    // queries with the same k allocates nothing after its first (which may
    // build the tree). A negative gate leaves the
    // upward window empty, so only points with y <= point.y can be found.
    const std::vector<double>& query(Point2 point, std::vector<std::int32_t>& indices);

    std::size_t size() const { return entries_.size(); }

    // Replaces the interrupt check, which has no hook until this is called.
    // A query reports each admission's shifting of the slots to it, so
    // that even a single query with a huge k can be stopped; the check's
    // hook may throw out of query, which leaves the index usable.
    void setInterruptCheck(const InterruptCheck& check) { interrupts_ = check; }

    // Entries whose distance the latest query examined, in the tree and in
    // the strip scan: a measure of its work, and what shows that the scans
    // stop early.
    std::size_t visited() const { return visited_; }

    // Queries with k > 0 that the strip scan answered, since construction.
    std::size_t stripScanAnswers() const { return stripScanAnswers_; }

private:
    // The strip scan: fills the k = indices.size() slots (k > 0,
    // distances_ sized k). The reference for every answer.
    void stripScan(Point2 point, std::vector<std::int32_t>& indices);

    // Answers from the tree when it can show that the strip scan would give
    // the same; returns false, having written nothing, when it cannot.
    bool treeQuery(Point2 point, std::vector<std::int32_t>& indices);

    // Whether the strip scan would reach every one of the first k entries of
    // the tree's ranked_ list, which holds the `listed` smallest keys.
    bool scanReachesAll(Point2 point, std::size_t k, std::size_t listed) const;

    // Adds the latest strip scan's visits to the evidence for a crowded
    // window, and builds the tree once they would have repaid it.
    void weighCrowding(std::size_t k);

    // Inserts entry into the sorted slots when its squared distance to point
    // is strictly below the last slot's; returns whether it was admitted.
    bool offer(const NeighbourEntry& entry, Point2 point, std::vector<std::int32_t>& indices);

    double gate_;
    std::vector<NeighbourEntry> entries_;  // ascending by y, fixed after construction
    std::vector<double> distances_;        // squared during a query, rooted on return
    std::size_t visited_ = 0;
    static constexpr std::size_t kNoTree = static_cast<std::size_t>(-1);
    std::size_t treeFrom_;               // entries needed to build the tree; kNoTree: never
    std::optional<NeighbourTree> tree_;  // built by the first query that wants it
    std::vector<RankedSlot> ranked_;     // the tree's candidates for one query
    std::size_t stripScanAnswers_ = 0;
    bool watchCrowding_;           // an automatic index that may turn to the tree
    std::int64_t crowdingSaving_;  // in entries visited, less the build's cost
    InterruptCheck interrupts_;
};

}  // namespace scanalign
