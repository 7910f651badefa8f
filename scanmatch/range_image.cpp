// The nearest return per bearing, for the free-space check.
#include "range_image.h"

#include <algorithm>
#include <limits>

#include "planar_geometry.h"

namespace scanalign {

namespace {

// About half a degree per bin on average.
constexpr std::int32_t kBins = 720;
// A point is in front of a return by more than this, plus kRelativeMargin
// times its range.
constexpr double kMargin = 0.2;
constexpr double kRelativeMargin = 0.05;

}  // namespace

std::int32_t RangeImage::binOf(double x, double y) {
    const double ax = x < 0.0 ? -x : x;
    const double ay = y < 0.0 ? -y : y;
    const double sum = ax + ay;
    if (!(sum > 0.0)) return -1;
    // Diamond angle: 0 along +x, 1 along +y, 2 along -x, 3 along -y.
    double d;
    if (y >= 0.0) {
        d = x >= 0.0 ? y / sum : 1.0 - x / sum;
    } else {
        d = x < 0.0 ? 2.0 - y / sum : 3.0 + x / sum;
    }
    // Infinite coordinates leave no bearing (inf / inf is NaN).
    if (!(d >= 0.0 && d <= 4.0)) return -1;
    const std::int32_t bin = static_cast<std::int32_t>(d * (kBins / 4));
    return std::min(bin, kBins - 1);
}

RangeImage::RangeImage(const std::vector<Point2>& points, Point2 sensor)
    : sensor_(sensor), nearest_(kBins, std::numeric_limits<double>::infinity()) {
    for (const Point2& p : points) {
        const double x = p.x - sensor_.x;
        const double y = p.y - sensor_.y;
        const std::int32_t bin = binOf(x, y);
        if (bin < 0) continue;
        double& range = nearest_[static_cast<std::size_t>(bin)];
        range = std::min(range, euclidean(x, y));
    }
}

std::int64_t RangeImage::violations(const std::vector<Point2>& points, const Pose& pose) const {
    const PoseTransform transform(pose);
    std::int64_t count = 0;
    for (const Point2& p : points) {
        const Point2 moved = transform.transformPoint(p);
        const Point2 q{moved.x - sensor_.x, moved.y - sensor_.y};
        const std::int32_t bin = binOf(q.x, q.y);
        if (bin < 0) continue;
        const double below = nearest_[static_cast<std::size_t>((bin + kBins - 1) % kBins)];
        const double at = nearest_[static_cast<std::size_t>(bin)];
        const double above = nearest_[static_cast<std::size_t>((bin + 1) % kBins)];
        const double wall = std::min({below, at, above});
        const double range = euclidean(q.x, q.y);
        // Empty bins hold infinity: with all three empty nothing is known.
        if (wall < std::numeric_limits<double>::infinity() &&
            range < wall - (kMargin + kRelativeMargin * range)) {
            ++count;
        }
    }
    return count;
}

}  // namespace scanalign
