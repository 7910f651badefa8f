// The reference scan as the matcher's refinement sees it: its points, a
// surface normal where the neighbourhood is a line, and a bucket grid that
// finds the nearest point within a gate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "interrupt_check.h"
#include "point2.h"

namespace scanalign {

// Built once per call from the finite reference points, O(n) plus one
// neighbourhood fit per point; a nearest-point query then looks at the
// buckets within the gate only, so it costs a few point tests on scan data.
// Both are linear in the points as long as no bucket holds more than a
// bounded number of them: the matcher gives points at least a few
// millimetres apart. Owns copies of everything; keeps no reference to its
// input.
class ReferenceScan {
public:
    // Points must be finite. maxGate is the largest gate nearest() will be
    // asked with; it fixes the bucket size (made larger when the points
    // spread so far that the buckets would be too many). sensor: where the
    // scan was seen from, in the points' frame. Each point's normal is a
    // unit of work for the interrupt check.
    ReferenceScan(const std::vector<Point2>& points, double maxGate, Point2 sensor,
                  InterruptCheck& interrupt);

    ReferenceScan(const ReferenceScan&) = delete;
    ReferenceScan& operator=(const ReferenceScan&) = delete;

    // The 0-based position of the point nearest to q whose distance is
    // strictly below gate (gate <= maxGate), or -1. Among equal distances the
    // lowest position wins, so the answer does not depend on bucket order.
    std::int32_t nearest(Point2 q, double gate) const;

    const std::vector<Point2>& points() const { return points_; }
    // The unit normal of the line through point i's neighbourhood, or (0, 0)
    // when the neighbourhood is too small or not line-like.
    Point2 normal(std::int32_t i) const { return normals_[static_cast<std::size_t>(i)]; }

private:
    std::int64_t bucketOf(std::int64_t ix, std::int64_t iy) const { return iy * nx_ + ix; }

    // Calls visit(position, point) for every point in the buckets next to
    // and at bucket (cx, cy), those off the grid skipped.
    template <typename Visit>
    void forEachNearby(std::int64_t cx, std::int64_t cy, Visit&& visit) const {
        for (std::int64_t iy = std::max<std::int64_t>(cy - 1, 0);
             iy <= std::min<std::int64_t>(cy + 1, ny_ - 1); ++iy) {
            for (std::int64_t ix = std::max<std::int64_t>(cx - 1, 0);
                 ix <= std::min<std::int64_t>(cx + 1, nx_ - 1); ++ix) {
                const std::size_t b = static_cast<std::size_t>(bucketOf(ix, iy));
                for (std::int32_t k = bucketStart_[b]; k < bucketStart_[b + 1]; ++k) {
                    const std::int32_t i = bucketPoints_[static_cast<std::size_t>(k)];
                    visit(i, points_[static_cast<std::size_t>(i)]);
                }
            }
        }
    }
    void fitNormals(Point2 sensor, InterruptCheck& interrupt);

    std::vector<Point2> points_;
    std::vector<Point2> normals_;
    double originX_ = 0.0;
    double originY_ = 0.0;
    double bucket_ = 1.0;  // side of a bucket; at least maxGate
    std::int64_t nx_ = 0;
    std::int64_t ny_ = 0;
    std::vector<std::int32_t> bucketStart_;   // nx * ny + 1 offsets into bucketPoints_
    std::vector<std::int32_t> bucketPoints_;  // point positions, ascending within a bucket
};

}  // namespace scanalign
