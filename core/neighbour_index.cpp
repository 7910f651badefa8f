// Gated k-nearest-neighbour index over planar points, sorted by y.
#include "neighbour_index.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace scanalign {

namespace {

// Strict weak order on y: numbers by <, NaN after every number and
// equivalent to every other NaN. A plain < is no strict weak order once NaN
// is present, and std::sort may then run past the array.
bool yBefore(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

}  // namespace

NeighbourIndex::NeighbourIndex(const std::vector<Point2>& points, double gate) : gate_(gate) {
    entries_.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        entries_.push_back({points[i].x, points[i].y, static_cast<std::int32_t>(i)});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const NeighbourEntry& a, const NeighbourEntry& b) { return yBefore(a.y, b.y); });
}

// Slots are kept sorted in distances_ (squared) and indices in parallel. The
// upward scan covers entries with y > point.y, the downward one the rest;
// each stops at the first entry whose y difference alone reaches the bound,
// since no entry beyond it can be strictly nearer than the last slot.
const std::vector<double>& NeighbourIndex::query(Point2 point, std::vector<std::int32_t>& indices) {
    if (indices.size() > entries_.size()) {
        indices.resize(entries_.size());
    }
    const std::size_t k = indices.size();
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
    const auto split =
        std::upper_bound(entries_.begin(), entries_.end(), point.y,
                         [](double qy, const NeighbourEntry& e) { return yBefore(qy, e.y); });

    // The gate itself, not |gate|: a negative gate leaves this window empty.
    double bound = point.y + gate_;
    for (auto e = split; e != entries_.end() && e->y < bound; ++e) {
        if (offer(*e, point, indices)) {
            bound = point.y + std::sqrt(distances_[k - 1]);
        }
    }

    bound = point.y - std::sqrt(distances_[k - 1]);
    for (auto e = std::make_reverse_iterator(split); e != entries_.rend() && e->y > bound; ++e) {
        if (offer(*e, point, indices)) {
            bound = point.y - std::sqrt(distances_[k - 1]);
        }
    }

    for (std::size_t j = 0; j < k; ++j) {
        distances_[j] = std::sqrt(distances_[j]);
    }
    return distances_;
}

// Admission is strict, and the entry goes after every slot with an equal
// squared distance, so among ties the entry offered first stays first.
bool NeighbourIndex::offer(const NeighbourEntry& entry, Point2 point,
                           std::vector<std::int32_t>& indices) {
    const double dx = point.x - entry.x;
    const double dy = point.y - entry.y;
    const double s = dx * dx + dy * dy;
    const std::size_t last = indices.size() - 1;
    if (!(s < distances_[last])) {
        return false;
    }
    std::size_t i = 0;
    while (!(s < distances_[i])) {
        ++i;
    }
    for (std::size_t j = last; j > i; --j) {
        distances_[j] = distances_[j - 1];
        indices[j] = indices[j - 1];
    }
    distances_[i] = s;
    indices[i] = entry.index;
    return true;
}

}  // namespace scanalign
