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

// Points sorted into square buckets over their bounding box by a counting
// sort, so that the points of a bucket lie in ascending position and the
// points of a run of buckets side by side in a row lie side by side too.
struct BucketGrid {
    double originX = 0.0;
    double originY = 0.0;
    double side = 1.0;
    std::int64_t nx = 0;
    std::int64_t ny = 0;
    // The mean over the points of the number of points in their bucket.
    double crowding = 0.0;
    std::vector<std::int32_t> starts;     // nx * ny + 1 offsets into positions
    std::vector<std::int32_t> positions;  // point positions, ascending within a bucket
    std::vector<Point2> points;           // the points in that order

    // Calls visit(k) for the place k in the bucketed order of every point in
    // buckets lowX to highX of row iy, those off the grid skipped, by bucket
    // and by position within a bucket.
    template <typename Visit>
    void forEachInRow(std::int64_t iy, std::int64_t lowX, std::int64_t highX, Visit&& visit) const {
        lowX = std::max<std::int64_t>(lowX, 0);
        highX = std::min<std::int64_t>(highX, nx - 1);
        if (iy < 0 || iy >= ny || lowX > highX) return;
        const std::int32_t begin = starts[static_cast<std::size_t>(iy * nx + lowX)];
        const std::int32_t end = starts[static_cast<std::size_t>(iy * nx + highX) + 1];
        for (std::int32_t k = begin; k < end; ++k) visit(k);
    }

    // The same for the buckets next to and at bucket (cx, cy), row by row of
    // buckets.
    template <typename Visit>
    void forEachNearby(std::int64_t cx, std::int64_t cy, Visit&& visit) const {
        const std::int64_t lowX = std::max<std::int64_t>(cx - 1, 0);
        const std::int64_t highX = std::min<std::int64_t>(cx + 1, nx - 1);
        if (lowX > highX) return;
        // The buckets of a row lie side by side in the bucketed order.
        for (std::int64_t iy = std::max<std::int64_t>(cy - 1, 0);
             iy <= std::min<std::int64_t>(cy + 1, ny - 1); ++iy) {
            const std::int32_t begin = starts[static_cast<std::size_t>(iy * nx + lowX)];
            const std::int32_t end = starts[static_cast<std::size_t>(iy * nx + highX) + 1];
            for (std::int32_t k = begin; k < end; ++k) visit(k);
        }
    }
};

// Built once per call from the finite reference points, O(n) plus one
// neighbourhood fit per point (a few hundred points at most on the thinned
// scans the matcher gives, whose points lie at least a few millimetres
// apart). A nearest-point query looks at the points of the 3 by 3 buckets of
// the gate's size around q's. Where the points crowd those buckets, it
// searches squares of finer buckets instead, grown around q until they hold
// the answer and the recall's candidates: its cost is then that of the
// points and rows of buckets within about the distance of the fourth nearest
// point (or of the gate), however dense the scan. Owns copies of everything;
// keeps no reference to its input.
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
    // The same in the fine buckets.
    std::int32_t searchFine(Point2 q, double gate, NearestRecall& recall) const;

    void fitNormals(Point2 sensor, InterruptCheck& interrupt);

    std::vector<Point2> points_;
    std::vector<Point2> normals_;
    double recallMargin_ = 0.0;  // see kRecallMargin
    // Buckets of a side at least maxGate (and kNormalRadius), for the
    // normals, and for the search unless the points crowd them.
    BucketGrid buckets_;
    // Where they crowd, finer buckets for the search; else none (nx 0).
    BucketGrid fine_;
    bool searchesBuckets_ = false;  // there are points, and no fine buckets
    // A query farther than this many of the searched buckets outside the
    // grid has no point within the gate: two buckets of the gate's size.
    double farOutside_ = 2.0;
};

}  // namespace scanalign
