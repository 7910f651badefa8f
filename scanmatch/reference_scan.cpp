// The reference scan: points, normals and the bucket grid for nearest points.
#include "reference_scan.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
// Where the points crowd the buckets of the gate's size, more than this many
// in a point's bucket on average over the points, the search gets buckets
// finer by that average over kFinePoints, for about kFinePoints points a
// bucket along a line of points; at most kFineBucketsPerPoint buckets a
// point, so that a crowded patch of a wide scan does not ask for a huge grid.
constexpr double kCrowdedBucket = 32.0;
constexpr double kFinePoints = 2.0;
constexpr double kFineBucketsPerPoint = 64.0;

// The points sorted into buckets of the given side from the bounds' lower
// corner; larger buckets when they would number more than maxBuckets.
BucketGrid bucketGrid(const std::vector<Point2>& points, const Bounds& bounds, double side,
                      double maxBuckets) {
    BucketGrid grid;
    const double area =
        ((bounds.maxX - bounds.minX) / side + 1.0) * ((bounds.maxY - bounds.minY) / side + 1.0);
    if (area > maxBuckets) side *= maths::sqrt(area / maxBuckets);
    grid.originX = bounds.minX;
    grid.originY = bounds.minY;
    grid.side = side;
    grid.nx = static_cast<std::int64_t>(std::floor((bounds.maxX - bounds.minX) / side)) + 1;
    grid.ny = static_cast<std::int64_t>(std::floor((bounds.maxY - bounds.minY) / side)) + 1;

    // Counting sort of the points by bucket keeps ascending positions.
    std::vector<std::int64_t> key(points.size());
    std::vector<std::int32_t>& starts = grid.starts;
    starts.assign(static_cast<std::size_t>(grid.nx * grid.ny + 1), 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::int64_t ix = std::min<std::int64_t>(
            grid.nx - 1, static_cast<std::int64_t>((points[i].x - grid.originX) / side));
        const std::int64_t iy = std::min<std::int64_t>(
            grid.ny - 1, static_cast<std::int64_t>((points[i].y - grid.originY) / side));
        key[i] = iy * grid.nx + ix;
        ++starts[static_cast<std::size_t>(key[i] + 1)];
    }
    double crowding = 0.0;
    for (const std::int64_t k : key) crowding += starts[static_cast<std::size_t>(k + 1)];
    grid.crowding = crowding / static_cast<double>(points.size());
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    grid.positions.resize(points.size());
    std::vector<std::int32_t> fill(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        grid.positions[static_cast<std::size_t>(fill[static_cast<std::size_t>(key[i])]++)] =
            static_cast<std::int32_t>(i);
    }
    grid.points.reserve(points.size());
    for (const std::int32_t i : grid.positions)
        grid.points.push_back(points[static_cast<std::size_t>(i)]);
    return grid;
}

// The distance from q, at (fx, fy) in bucket (cx, cy) of grid, to the edge
// of the square of buckets of half-side r around it.
double squareEdge(const BucketGrid& grid, double fx, double fy, std::int64_t cx, std::int64_t cy,
                  std::int64_t r) {
    return grid.side *
           std::min({fx - static_cast<double>(cx - r), static_cast<double>(cx + r + 1) - fx,
                     fy - static_cast<double>(cy - r), static_cast<double>(cy + r + 1) - fy});
}

// ReferenceScan::nearest() by a search of grid's buckets around q, recorded
// in recall (whose reach is left 0 for a query farther than `far` buckets
// outside the grid). With kGrow, squares of buckets grown until they hold the
// answer and the candidates, or reach `wide` (at least the gate); else the 3
// by 3 buckets around q's, which must hold every point within the gate.
// margin: ReferenceScan's recall margin.
template <bool kGrow>
std::int32_t searchGrid(const BucketGrid& grid, Point2 q, double gate, double far, double wide,
                        double margin, NearestRecall& recall) {
    double best = gate * gate;
    std::int32_t found = -1;
    const double fx = (q.x - grid.originX) / grid.side;
    const double fy = (q.y - grid.originY) / grid.side;
    // Far outside the grid (or not finite): nothing within the gate.
    if (!(fx > -far && fy > -far && fx < static_cast<double>(grid.nx) + far - 1.0 &&
          fy < static_cast<double>(grid.ny) + far - 1.0)) {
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
    const auto visit = [&](std::int32_t k) {
        const Point2 p = grid.points[static_cast<std::size_t>(k)];
        const double dx = p.x - q.x;
        const double dy = p.y - q.y;
        const double d2 = dx * dx + dy * dy;
        // Most points lie beyond the kept ones; one as far as the last kept
        // may still tie with the answer.
        if (!(d2 <= nearestD2[kKept])) return;
        const std::int32_t i = grid.positions[static_cast<std::size_t>(k)];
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
    };
    std::int64_t r = 1;
    if constexpr (!kGrow) {
        grid.forEachNearby(cx, cy, visit);
    } else {
        // The squares around q's bucket of half-side r = 1 and up; the points
        // of the square of half-side `done` have been looked at.
        for (std::int64_t done = -1;;) {
            for (std::int64_t iy = std::max<std::int64_t>(cy - r, 0);
                 iy <= std::min<std::int64_t>(cy + r, grid.ny - 1); ++iy) {
                if (iy < cy - done || iy > cy + done) {
                    grid.forEachInRow(iy, cx - r, cx + r, visit);
                } else {
                    grid.forEachInRow(iy, cx - r, cx - done - 1, visit);
                    grid.forEachInRow(iy, cx + done + 1, cx + r, visit);
                }
            }
            done = r;
            if (cx - r <= 0 && cy - r <= 0 && cx + r >= grid.nx - 1 && cy + r >= grid.ny - 1) {
                break;
            }
            // Every point not looked at lies beyond the square's edge. The
            // answer stands once every point left out lies farther than it
            // (by the margin of the rounding of bucket positions), or beyond
            // the gate when there is none. The candidates and the edge give
            // the recall its reach once every point left out lies beyond the
            // last kept, or `wide` away.
            const double edge = squareEdge(grid, fx, fy, cx, cy, r);
            const double answer = found < 0 ? gate : maths::sqrt(best);
            const double candidates = std::min(maths::sqrt(nearestD2[kKept]), wide);
            const bool answered = found < 0 ? edge - margin >= gate : edge - margin > answer;
            if (answered && edge >= candidates) break;
            // The edge of the square of half-side r lies at least r buckets
            // from q. The squares at most double, so that a search that
            // wants more than the first stops soon after the points it needs.
            const double wanted = std::floor((std::max(answer, candidates) + margin) / grid.side);
            const std::int64_t widest = 2 * r + 1;
            r = wanted + 1.0 < static_cast<double>(widest)
                    ? std::max<std::int64_t>(static_cast<std::int64_t>(wanted) + 1, r + 1)
                    : widest;
        }
    }
    // Every point not looked at lies beyond the square of half-side r.
    const double fringe = squareEdge(grid, fx, fy, cx, cy, r);
    const double nearestDistance = std::min(maths::sqrt(nearestD2[0]), fringe);
    const double outsider = std::min(maths::sqrt(nearestD2[kKept]), fringe);
    // Moving q by m changes every distance by at most m. The candidates then
    // hold the nearest point and every point as near, while the nearest
    // stays nearer than every point left out; and while every point stays
    // outside the gate, the candidates give no answer, as the search would.
    const double clearance = std::max(0.5 * (outsider - nearestDistance), nearestDistance - gate);
    recall.at = q;
    recall.reach = clearance - margin;
    recall.count = count;
    for (int c = 0; c < kKept; ++c) {
        const std::size_t k = static_cast<std::size_t>(nearestAt[c]);
        recall.positions[c] = grid.positions[k];
        recall.points[c] = grid.points[k];
    }
    return found;
}

}  // namespace

ReferenceScan::ReferenceScan(const std::vector<Point2>& points, double maxGate, Point2 sensor,
                             InterruptCheck& interrupt)
    : points_(points), normals_(points.size(), Point2{0.0, 0.0}) {
    if (points_.empty()) return;
    const Bounds bounds = boundsOf(points_);
    buckets_ = bucketGrid(points_, bounds, std::max(maxGate, kNormalRadius), kMaxBuckets);
    recallMargin_ = kRecallMargin * (std::max({1.0, std::abs(bounds.minX), std::abs(bounds.maxX),
                                               std::abs(bounds.minY), std::abs(bounds.maxY)}) +
                                     2.0 * buckets_.side);
    if (buckets_.crowding > kCrowdedBucket) {
        BucketGrid fine = bucketGrid(
            points_, bounds, buckets_.side * kFinePoints / buckets_.crowding,
            std::min(kMaxBuckets, kFineBucketsPerPoint * static_cast<double>(points_.size())));
        if (fine.side < buckets_.side) {
            fine_ = std::move(fine);
            farOutside_ = 2.0 * buckets_.side / fine_.side;
        }
    }
    searchesBuckets_ = fine_.nx == 0;
    fitNormals(sensor, interrupt);
}

std::int32_t ReferenceScan::search(Point2 q, double gate, NearestRecall& recall) const {
    recall.reach = 0.0;
    recall.count = 0;
    if (!searchesBuckets_) return points_.empty() ? -1 : searchFine(q, gate, recall);
    return searchGrid<false>(buckets_, q, gate, 2.0, buckets_.side, recallMargin_, recall);
}

std::int32_t ReferenceScan::searchFine(Point2 q, double gate, NearestRecall& recall) const {
    // Grown as far as the 3 by 3 buckets of the gate's size reach on average
    // (1 to 2 buckets from q), so that a point with no reference point
    // within the gate keeps a recall of about the same reach.
    return searchGrid<true>(fine_, q, gate, farOutside_, 1.5 * buckets_.side, recallMargin_,
                            recall);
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
        const std::int64_t cx = static_cast<std::int64_t>((c.x - buckets_.originX) / buckets_.side);
        const std::int64_t cy = static_cast<std::int64_t>((c.y - buckets_.originY) / buckets_.side);
        buckets_.forEachNearby(cx, cy, [&](std::int32_t k) {
            const Point2 p = buckets_.points[static_cast<std::size_t>(k)];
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
