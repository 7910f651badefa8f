// Gated k-nearest-neighbour index over planar points, sorted by y.
#include "neighbour_index.h"

#include <algorithm>
#include <cmath>

#include "maths.h"

namespace scanalign {

namespace {

// Strict weak order on y: numbers by <, NaN after every number and
// equivalent to every other NaN. A plain < is no strict weak order once NaN
// is present, and std::sort may then run past the array.
bool yBefore(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

// dx * dx + dy * dy with dx = q.x - e.x and dy = q.y - e.y, in double.
double squaredDistance(const NeighbourEntry& e, Point2 q) {
    const double dx = q.x - e.x;
    const double dy = q.y - e.y;
    return dx * dx + dy * dy;
}

}  // namespace

NeighbourIndex::NeighbourIndex(const std::vector<Point2>& points, double gate,
                               NeighbourSearch search)
    : gate_(gate) {
    // The sort moves only each point's y and position, 16 bytes instead of
    // an entry's 24, and without a NaN it compares by a plain <, which
    // orders every pair as yBefore does. std::sort's steps depend only on
    // the outcomes of its comparisons, so the order it leaves, that of
    // equal ys included, is the same as sorting the entries by yBefore.
    struct Key {
        double y;
        std::int32_t index;
    };
    std::vector<Key> keys(points.size());
    bool anyNaN = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        keys[i] = {points[i].y, static_cast<std::int32_t>(i)};
        anyNaN = anyNaN || std::isnan(points[i].y);
    }
    if (anyNaN) {
        std::sort(keys.begin(), keys.end(),
                  [](const Key& a, const Key& b) { return yBefore(a.y, b.y); });
    } else {
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.y < b.y; });
    }
    entries_.reserve(points.size());
    for (const Key& key : keys) {
        entries_.push_back({points[key.index].x, key.y, key.index});
    }

    // The check of a tree answer (scanReachesAll) leans on the scan's
    // windows starting at point.y +/- gate and never widening, which needs
    // sqrt(gate * gate) == gate with the square finite and non-zero. A
    // negative, zero, tiny, huge or NaN gate is left to the strip scan,
    // which meets it in O(log n) or as the gate's rules say.
    const double limit = gate * gate;
    const bool gateFits =
        gate > 0 && std::isfinite(limit) && limit > 0 && maths::sqrt(limit) == gate;
    treeFrom_ = !gateFits || search == NeighbourSearch::stripScan ? kNoTree
                : search == NeighbourSearch::tree                 ? 0
                                                                  : kTreeThreshold;
    // A strip scan visits each entry at most once, and the crowding limit is
    // least at k = 2, so a set no larger than that limit never proves
    // crowded and is not watched.
    watchCrowding_ =
        treeFrom_ == kTreeThreshold && entries_.size() > kCrowdedVisits + 2 * kCrowdedVisitsPerSlot;
    crowdingSaving_ = -static_cast<std::int64_t>(kBuildVisitsPerEntry * entries_.size());
}

// Admission is strict, and the entry goes after every slot with an equal
// squared distance, so among ties the entry offered first stays first. The
// slots are ascending, so walking down from the last one and shifting while
// s is strictly below the slot above finds that place in the same pass.
// Defined inline, ahead of stripScan, its only caller, so that both scans
// get it inlined on their admission path.
inline bool NeighbourIndex::offer(const NeighbourEntry& entry, Point2 point,
                                  std::vector<std::int32_t>& indices) {
    const double s = squaredDistance(entry, point);
    std::size_t i = indices.size() - 1;
    if (!(s < distances_[i])) {
        return false;
    }
    for (; i > 0 && s < distances_[i - 1]; --i) {
        distances_[i] = distances_[i - 1];
        indices[i] = indices[i - 1];
    }
    distances_[i] = s;
    indices[i] = entry.index;
    interrupts_.advance(indices.size() - i);
    return true;
}

// Below the thresholds an automatic index still turns to the tree when the
// strip scan's windows prove crowded, as on a nearly level wall, whose
// window of the query's y holds most of the wall. Queries for a single
// neighbour are not weighed: on level walls of 10,000 points the tree made
// proxmatrix's k = 1 calls 18 % slower, its mispredicted branches
// outweighing the strip scan's longer windows. A query visiting more
// entries than the crowding limit for its k costs the strip scan more than
// the tree's query, and the excess, summed over the queries so far (less
// the shortfall of those below it), is what the tree would have saved them.
// The tree is built once that sum reaches its build's cost, so that a run
// of queries too short to repay the build never pays for it, and a long one
// pays at most twice what the better choice would: crowdingSaving_ starts
// at minus the build's cost. Defined inline, ahead of query, its only
// caller, which calls it after every strip scan watched.
inline void NeighbourIndex::weighCrowding(std::size_t k) {
    const std::size_t crowded = kCrowdedVisits + kCrowdedVisitsPerSlot * k;
    crowdingSaving_ += static_cast<std::int64_t>(visited_) - static_cast<std::int64_t>(crowded);
    if (crowdingSaving_ >= 0) {
        tree_.emplace(entries_);
    }
}

const std::vector<double>& NeighbourIndex::query(Point2 point, std::vector<std::int32_t>& indices) {
    if (indices.size() > entries_.size()) {
        indices.resize(entries_.size());
    }
    const std::size_t k = indices.size();
    visited_ = 0;
    if (k == 0) {
        distances_.clear();
        return distances_;
    }
    if (distances_.size() != k) {
        distances_.resize(k);
    }
    const bool treeApplies = k <= kLargestTreeK && std::isfinite(point.x) && std::isfinite(point.y);
    if (treeApplies) {
        // Built at the first query that wants it: a single nearest
        // neighbour costs the strip scan little, so the tree pays for its
        // build only on larger sets there.
        const std::size_t from =
            k == 1 && treeFrom_ == kTreeThreshold ? kTreeThresholdNearest : treeFrom_;
        if (!tree_ && treeFrom_ != kNoTree && entries_.size() >= from) {
            tree_.emplace(entries_);
        }
        if (tree_ && treeQuery(point, indices)) {
            return distances_;
        }
    }
    ++stripScanAnswers_;
    stripScan(point, indices);
    if (watchCrowding_ && treeApplies && k > 1 && !tree_) {
        weighCrowding(k);
    }
    return distances_;
}

// The strip scan keeps the k smallest keys (squared distance, order of
// offering) among the entries it visits, so it agrees with the tree's k
// smallest among all entries exactly when it visits each of them. Upward,
// it visits the entry t at sorted position p when every entry from the
// split to p lies below the bound in force as it comes, and those entries
// have y <= t.y. That bound is point.y + sqrt(W), W being the k-th slot
// then, or point.y + gate before any admission; with sqrt(gate^2) == gate
// it is never below point.y + sqrt(L) for any L <= W, rounding being
// monotonic. So t.y < point.y + sqrt(L) proves the visit; downward, t.y >
// point.y - sqrt(L) likewise.
//
// W at that moment is the k-th smallest squared distance (or the limit)
// among entries offered before t, so never below L = the k-th smallest
// among all entries ranked before t. With more than k candidates listed, L
// is read from the list: its first k entries ranked before t, if there are
// k; otherwise every such entry not listed lies at or beyond the last
// listed, whose squared distance is then a valid L, as it is when the list
// holds only k (the limit, when the list is not full).
bool NeighbourIndex::scanReachesAll(Point2 point, std::size_t k, std::size_t listed) const {
    const RankedSlot* const slot = ranked_.data();
    const double fallbackBound = listed < k ? gate_ * gate_ : slot[listed - 1].squaredDistance;
    const double fallbackReach = maths::sqrt(fallbackBound);
    const std::size_t filled = std::min(k, listed);
    for (std::size_t j = 0; j < filled && slot[j].index >= 0; ++j) {
        double reach = fallbackReach;
        if (listed > k) {
            std::size_t ranked = 0;
            for (std::size_t i = 0; i < listed && slot[i].index >= 0; ++i) {
                if (slot[i].rank < slot[j].rank && ++ranked == k) {
                    reach = maths::sqrt(slot[i].squaredDistance);
                    break;
                }
            }
        }
        const double y = slot[j].y;
        const bool reached = y > point.y ? y < point.y + reach : y > point.y - reach;
        if (!reached) {
            return false;
        }
    }
    return true;
}

// The first search lists k candidates, which settles almost every query.
// Where it cannot (an answer entry near the window's edge, typically right
// above or below the query), a second lists 4k + 8, whose extra entries
// tighten the bound L for the early-ranked ones; if that still cannot
// settle it, the strip scan answers.
bool NeighbourIndex::treeQuery(Point2 point, std::vector<std::int32_t>& indices) {
    const std::size_t k = indices.size();
    const std::size_t held = tree_->size();
    const std::size_t lists[2] = {std::min(k, held), std::min(4 * k + 8, held)};
    if (ranked_.capacity() < lists[1]) {
        ranked_.reserve(4 * k + 8);
    }
    const double limit = gate_ * gate_;
    for (std::size_t attempt = 0; attempt < 2; ++attempt) {
        const std::size_t listed = lists[attempt];
        if (attempt == 1 && listed == lists[0]) {
            return false;
        }
        ranked_.resize(listed);
        visited_ += tree_->nearest(point, limit, ranked_);
        if (!scanReachesAll(point, k, listed)) {
            continue;
        }
        for (std::size_t j = 0; j < k; ++j) {
            const bool filled = j < listed && ranked_[j].index >= 0;
            indices[j] = filled ? ranked_[j].index : -1;
            distances_[j] = maths::sqrt(filled ? ranked_[j].squaredDistance : limit);
        }
        return true;
    }
    return false;
}

// Slots are kept sorted in distances_ (squared) and indices in parallel. The
// upward scan covers entries with y > point.y, the downward one the rest;
// each stops at the first entry whose y difference alone reaches the bound,
// since no entry beyond it can be strictly nearer than the last slot.
//
// Most visited entries are turned away, so the scans test them inline
// against the last slot's squared distance, held in `worst`, and hand only
// those strictly nearer to offer. offer repeats the same test on the same
// value, so what is admitted, and in which order, is exactly what offering
// every visited entry would give.
void NeighbourIndex::stripScan(Point2 point, std::vector<std::int32_t>& indices) {
    const std::size_t k = indices.size();
    for (std::size_t j = 0; j < k; ++j) {
        indices[j] = -1;
        distances_[j] = gate_ * gate_;
    }

    // First entry with y strictly above point.y in the NaN-last order; a NaN
    // point.y puts it at the end, and the downward bound is then NaN too.
    const NeighbourEntry* const first = entries_.data();
    const NeighbourEntry* const end = first + entries_.size();
    const NeighbourEntry* const split = std::upper_bound(
        first, end, point.y, [](double qy, const NeighbourEntry& e) { return yBefore(qy, e.y); });

    double worst = distances_[k - 1];
    // The gate itself, not |gate|: a negative gate leaves this window empty.
    double bound = point.y + gate_;
    const NeighbourEntry* e = split;
    for (; e != end && e->y < bound; ++e) {
        if (squaredDistance(*e, point) < worst && offer(*e, point, indices)) {
            worst = distances_[k - 1];
            bound = point.y + maths::sqrt(worst);
        }
    }
    visited_ += static_cast<std::size_t>(e - split);

    bound = point.y - maths::sqrt(worst);
    for (e = split; e != first && (e - 1)->y > bound; --e) {
        if (squaredDistance(*(e - 1), point) < worst && offer(*(e - 1), point, indices)) {
            worst = distances_[k - 1];
            bound = point.y - maths::sqrt(worst);
        }
    }
    visited_ += static_cast<std::size_t>(split - e);

    for (std::size_t j = 0; j < k; ++j) {
        distances_[j] = maths::sqrt(distances_[j]);
    }
}

}  // namespace scanalign
