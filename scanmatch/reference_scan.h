// The reference scan as the matcher's refinement sees it: its points, a
// surface normal where the neighbourhood is a line, and a bucket grid that
// finds the nearest point within a gate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "interrupt_check.h"
#include "point2.h"

namespace scanalign {

// What one nearest-point search saw, for the next query of a point that
// moves little: the refinement asks for the nearest point of each observed
// point at every iteration, and late iterations move the points by far less
// than the spacing of the reference's points.
struct NearestRecall {
    // Candidates kept: the reference points nearest to the query searched.
    // Three hold the answer over moves of about a point spacing on a wall;
    // more cost more at every search than they save.
    static constexpr int kCandidates = 3;

    Point2 at{0.0, 0.0};  // the query searched for
    // For a query whose |dx| + |dy| from `at` is below this, the candidates
    // hold the answer; at most 0 when nothing is recalled.
    double reach = 0.0;
    std::int32_t count = 0;  // candidates held
    std::int32_t positions[kCandidates];
    Point2 points[kCandidates];
};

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
    // The answer is taken from recall's candidates when q lies within its
    // reach, else searched for and recorded there: the same either way. A
    // recall serves one reference scan only; a fresh one (default) recalls
    // nothing.
    // Inline: the refinement asks once per observed point and iteration,
    // and most answers are recalled.
    std::int32_t nearest(Point2 q, double gate, NearestRecall& recall) const {
        const double moved = std::abs(q.x - recall.at.x) + std::abs(q.y - recall.at.y);
        if (!(moved < recall.reach)) return search(q, gate, recall);
        double best = gate * gate;
        std::int32_t found = -1;
        for (std::int32_t c = 0; c < recall.count; ++c) {
            const double dx = recall.points[c].x - q.x;
            const double dy = recall.points[c].y - q.y;
            const double d2 = dx * dx + dy * dy;
            const std::int32_t i = recall.positions[c];
            if (d2 < best || (d2 == best && found >= 0 && i < found)) {
                best = d2;
                found = i;
            }
        }
        return found;
    }

    const std::vector<Point2>& points() const { return points_; }
    // The unit normal of the line through point i's neighbourhood, or (0, 0)
    // when the neighbourhood is too small or not line-like.
    Point2 normal(std::int32_t i) const { return normals_[static_cast<std::size_t>(i)]; }

private:
    // nearest() by a search of the buckets around q, recorded in recall.
    std::int32_t search(Point2 q, double gate, NearestRecall& recall) const;

    std::int64_t bucketOf(std::int64_t ix, std::int64_t iy) const { return iy * nx_ + ix; }

    // Calls visit(k) for the place k in the bucketed order of every point in
    // the buckets next to and at bucket (cx, cy), those off the grid
    // skipped, row by row of buckets, by bucket within a row and by position
    // within a bucket.
    template <typename Visit>
    void forEachNearby(std::int64_t cx, std::int64_t cy, Visit&& visit) const {
        const std::int64_t lowX = std::max<std::int64_t>(cx - 1, 0);
        const std::int64_t highX = std::min<std::int64_t>(cx + 1, nx_ - 1);
        if (lowX > highX) return;
        // The buckets of a row lie side by side in the bucketed order.
        for (std::int64_t iy = std::max<std::int64_t>(cy - 1, 0);
             iy <= std::min<std::int64_t>(cy + 1, ny_ - 1); ++iy) {
            const std::int32_t begin = bucketStart_[static_cast<std::size_t>(bucketOf(lowX, iy))];
            const std::int32_t end =
                bucketStart_[static_cast<std::size_t>(bucketOf(highX, iy)) + 1];
            for (std::int32_t k = begin; k < end; ++k) visit(k);
        }
    }
    void fitNormals(Point2 sensor, InterruptCheck& interrupt);

    std::vector<Point2> points_;
    std::vector<Point2> normals_;
    double originX_ = 0.0;
    double originY_ = 0.0;
    double bucket_ = 1.0;        // side of a bucket; at least maxGate
    double recallMargin_ = 0.0;  // see kRecallMargin
    std::int64_t nx_ = 0;
    std::int64_t ny_ = 0;
    std::vector<std::int32_t> bucketStart_;   // nx * ny + 1 offsets into bucketPoints_
    std::vector<std::int32_t> bucketPoints_;  // point positions, ascending within a bucket
    std::vector<Point2> bucketed_;            // the points in that order
};

}  // namespace scanalign
