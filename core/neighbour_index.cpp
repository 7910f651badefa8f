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

NeighbourIndex::NeighbourIndex(const std::vector<Point2>& points, double gate) : gate_(gate) {
    entries_.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        entries_.push_back({points[i].x, points[i].y, static_cast<std::int32_t>(i)});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const NeighbourEntry& a, const NeighbourEntry& b) { return yBefore(a.y, b.y); });
}

// Admission is strict, and the entry goes after every slot with an equal
// squared distance, so among ties the entry offered first stays first. The
// slots are ascending, so walking down from the last one and shifting while
// s is strictly below the slot above finds that place in the same pass.
// Defined inline, ahead of query, its only caller, so that both scans get it
// inlined on their admission path.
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
    return true;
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
    visited_ = static_cast<std::size_t>(e - split);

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
    return distances_;
}

}  // namespace scanalign
