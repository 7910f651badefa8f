// The reference scan: points, normals and the bucket grid for nearest points.
#include "reference_scan.h"

#include <algorithm>
#include <cmath>

#include "maths.h"
#include "planar_geometry.h"

namespace scanalign {

namespace {

// Neighbourhoods for the normals: the points within this radius. About
// three beams apart at 5 m with a 1 degree scanner.
constexpr double kNormalRadius = 0.25;
// Neighbours in beam order count up to this share of the point's range
// away (a wall seen at 10 degrees of incidence by a 1 degree scanner has its
// beams about 0.1 times the range apart).
constexpr double kOrderedReach = 0.25;
// A neighbourhood is a line when its smaller spread is at most this share of
// the larger one (variances, so a thickness ratio of 0.2).
constexpr double kLineRatio = 0.04;
// At most this many buckets; beyond it the buckets grow.
constexpr double kMaxBuckets = 4.0e6;
// A recalled answer holds for moves shorter than the clearance between the
// nearest point and its rivals (or the gate) by this share of the grid's
// largest coordinate (at least 1 m): some million times the rounding of the
// distances and bucket positions compared, so that a recalled answer is the
// one the search would compute, bit for bit.
constexpr double kRecallMargin = 1e-9;

}  // namespace

ReferenceScan::ReferenceScan(const std::vector<Point2>& points, double maxGate, Point2 sensor,
                             InterruptCheck& interrupt)
    : points_(points), normals_(points.size(), Point2{0.0, 0.0}) {
    if (points_.empty()) return;
    const auto [minX, maxX, minY, maxY] = boundsOf(points_);
    bucket_ = std::max(maxGate, kNormalRadius);
    const double area = ((maxX - minX) / bucket_ + 1.0) * ((maxY - minY) / bucket_ + 1.0);
    if (area > kMaxBuckets) bucket_ *= maths::sqrt(area / kMaxBuckets);
    originX_ = minX;
    originY_ = minY;
    recallMargin_ =
        kRecallMargin *
        (std::max({1.0, std::abs(minX), std::abs(maxX), std::abs(minY), std::abs(maxY)}) +
         2.0 * bucket_);
    nx_ = static_cast<std::int64_t>(std::floor((maxX - minX) / bucket_)) + 1;
    ny_ = static_cast<std::int64_t>(std::floor((maxY - minY) / bucket_)) + 1;

    // Counting sort of the points by bucket keeps ascending positions.
    std::vector<std::int64_t> key(points_.size());
    bucketStart_.assign(static_cast<std::size_t>(nx_ * ny_ + 1), 0);
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const std::int64_t ix = std::min<std::int64_t>(
            nx_ - 1, static_cast<std::int64_t>((points_[i].x - originX_) / bucket_));
        const std::int64_t iy = std::min<std::int64_t>(
            ny_ - 1, static_cast<std::int64_t>((points_[i].y - originY_) / bucket_));
        key[i] = bucketOf(ix, iy);
        ++bucketStart_[static_cast<std::size_t>(key[i] + 1)];
    }
    for (std::size_t b = 1; b < bucketStart_.size(); ++b) bucketStart_[b] += bucketStart_[b - 1];
    bucketPoints_.resize(points_.size());
    std::vector<std::int32_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
    for (std::size_t i = 0; i < points_.size(); ++i) {
        bucketPoints_[static_cast<std::size_t>(fill[static_cast<std::size_t>(key[i])]++)] =
            static_cast<std::int32_t>(i);
    }
    bucketed_.reserve(points_.size());
    for (const std::int32_t i : bucketPoints_)
        bucketed_.push_back(points_[static_cast<std::size_t>(i)]);
    fitNormals(sensor, interrupt);
}

std::int32_t ReferenceScan::search(Point2 q, double gate, NearestRecall& recall) const {
    recall.reach = 0.0;
    recall.count = 0;
    if (points_.empty()) return -1;
    double best = gate * gate;
    std::int32_t found = -1;
    const double fx = (q.x - originX_) / bucket_;
    const double fy = (q.y - originY_) / bucket_;
    // Far outside the grid (or not finite): nothing within the gate.
    if (!(fx > -2.0 && fy > -2.0 && fx < static_cast<double>(nx_) + 1.0 &&
          fy < static_cast<double>(ny_) + 1.0)) {
        return -1;
    }
    const std::int64_t cx = static_cast<std::int64_t>(std::floor(fx));
    const std::int64_t cy = static_cast<std::int64_t>(std::floor(fy));
    // Besides the answer, the kCandidates + 1 smallest squared distances of
    // the points looked at, ascending, and the positions of the first
    // kCandidates. The answer's squared distance is the least of the gate's
    // and the first kept.
    constexpr int kKept = NearestRecall::kCandidates;
    double nearestD2[kKept + 1];
    // Where the kept points lie in the bucketed order.
    std::int32_t nearestAt[kKept + 1] = {};
    std::fill(nearestD2, nearestD2 + kKept + 1, HUGE_VAL);
    int count = 0;
    forEachNearby(cx, cy, [&](std::int32_t k) {
        const Point2 p = bucketed_[static_cast<std::size_t>(k)];
        const double dx = p.x - q.x;
        const double dy = p.y - q.y;
        const double d2 = dx * dx + dy * dy;
        // Most points lie beyond the kept ones; one as far as the last kept
        // may still tie with the answer.
        if (!(d2 <= nearestD2[kKept])) return;
        const std::int32_t i = bucketPoints_[static_cast<std::size_t>(k)];
        if (d2 < best || (d2 == best && found >= 0 && i < found)) {
            best = d2;
            found = i;
        }
        int slot = kKept;
        for (; slot > 0 && d2 < nearestD2[slot - 1]; --slot) {
            nearestD2[slot] = nearestD2[slot - 1];
            nearestAt[slot] = nearestAt[slot - 1];
        }
        nearestD2[slot] = d2;
        nearestAt[slot] = k;
        count = std::min(count + 1, kKept);
    });
    // Every point not looked at lies beyond the 3 by 3 buckets around q's.
    const double fringe =
        bucket_ * std::min({fx - static_cast<double>(cx - 1), static_cast<double>(cx + 2) - fx,
                            fy - static_cast<double>(cy - 1), static_cast<double>(cy + 2) - fy});
    const double nearestDistance = std::min(maths::sqrt(nearestD2[0]), fringe);
    const double outsider = std::min(maths::sqrt(nearestD2[kKept]), fringe);
    // Moving q by m changes every distance by at most m. The candidates then
    // hold the nearest point and every point as near, while the nearest
    // stays nearer than every point left out; and while every point stays
    // outside the gate, the candidates give no answer, as the search would.
    const double clearance = std::max(0.5 * (outsider - nearestDistance), nearestDistance - gate);
    recall.at = q;
    recall.reach = clearance - recallMargin_;
    recall.count = count;
    for (int c = 0; c < kKept; ++c) {
        const std::size_t k = static_cast<std::size_t>(nearestAt[c]);
        recall.positions[c] = bucketPoints_[k];
        recall.points[c] = bucketed_[k];
    }
    return found;
}

// For every point, the principal axes of its neighbourhood: the points within
// kNormalRadius, and its neighbours in the given (beam) order up to two
// places away that lie within kOrderedReach of its range, which keeps the
// sparse beams of a wall seen at a grazing angle on their line. The normal
// is the minor axis when the neighbourhood holds at least 3 points and is
// line-like; a corner or a jump between surfaces fails that test.
void ReferenceScan::fitNormals(Point2 sensor, InterruptCheck& interrupt) {
    const double r2 = kNormalRadius * kNormalRadius;
    const std::int64_t count = static_cast<std::int64_t>(points_.size());
    for (std::int64_t i = 0; i < count; ++i) {
        interrupt.advance(1);
        const Point2 c = points_[static_cast<std::size_t>(i)];
        double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
        const auto add = [&](Point2 p) {
            const double dx = p.x - c.x;
            const double dy = p.y - c.y;
            n += 1.0;
            sx += dx;
            sy += dy;
            sxx += dx * dx;
            sxy += dx * dy;
            syy += dy * dy;
        };
        const std::int64_t cx = static_cast<std::int64_t>((c.x - originX_) / bucket_);
        const std::int64_t cy = static_cast<std::int64_t>((c.y - originY_) / bucket_);
        forEachNearby(cx, cy, [&](std::int32_t k) {
            const Point2 p = bucketed_[static_cast<std::size_t>(k)];
            const double dx = p.x - c.x;
            const double dy = p.y - c.y;
            if (dx * dx + dy * dy <= r2) add(p);
        });
        const double reach = kOrderedReach * euclidean(c.x - sensor.x, c.y - sensor.y);
        for (std::int64_t k = std::max<std::int64_t>(i - 2, 0);
             k <= std::min<std::int64_t>(i + 2, count - 1); ++k) {
            const Point2 p = points_[static_cast<std::size_t>(k)];
            const double d = euclidean(p.x - c.x, p.y - c.y);
            if (d > kNormalRadius && d < reach) add(p);
        }
        if (n < 3.0) continue;
        const double mx = sx / n;
        const double my = sy / n;
        const double a = sxx / n - mx * mx;
        const double b = sxy / n - mx * my;
        const double d = syy / n - my * my;
        // Eigenvalues of [[a, b], [b, d]].
        const double half = 0.5 * (a + d);
        const double root = maths::sqrt(0.25 * (a - d) * (a - d) + b * b);
        const double major = half + root;
        const double minor = half - root;
        if (!(major > 0.0) || minor > kLineRatio * major) continue;
        // The major axis is (b, major - a) or (major - d, b), whichever is
        // longer; the normal is perpendicular to it.
        double ux = b, uy = major - a;
        if (ux * ux + uy * uy < (major - d) * (major - d) + b * b) {
            ux = major - d;
            uy = b;
        }
        const double length = maths::sqrt(ux * ux + uy * uy);
        if (!(length > 0.0)) continue;
        normals_[static_cast<std::size_t>(i)] = {-uy / length, ux / length};
    }
}

}  // namespace scanalign
