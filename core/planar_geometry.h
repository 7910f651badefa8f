// Planar geometry shared by every capability and the tests: pi, angle
// wrapping, pose algebra, lengths and bounding boxes.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "maths.h"
#include "point2.h"
#include "pose.h"

namespace scanalign {

constexpr double kPi = 3.14159265358979323846;

// The angle a wrapped into [-pi, pi], as std::remainder(a, 2 pi): exact, so
// the same bits on every platform.
inline double wrappedAngle(double a) { return std::remainder(a, 2.0 * kPi); }

// The length of (dx, dy), as sqrt(dx * dx + dy * dy): correctly rounded
// arithmetic throughout, so the same bits on every platform (hypot is not
// held to that).
inline double euclidean(double dx, double dy) { return maths::sqrt(dx * dx + dy * dy); }

// The pose that undoes p: with R the rotation by phi, (-R^T t, -phi), each
// component grouped as written.
inline Pose inversePose(const Pose& p) {
    const double c = maths::cos(p.phi);
    const double s = maths::sin(p.phi);
    return {-(c * p.x + s * p.y), -(-s * p.x + c * p.y), -p.phi};
}

// The pose of b in a's frame, both given in one frame: R_a^T (t_b - t_a) and
// the wrapped difference of the angles.
inline Pose relativePose(const Pose& a, const Pose& b) {
    const double c = maths::cos(a.phi);
    const double s = maths::sin(a.phi);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return {c * dx + s * dy, -s * dx + c * dy, wrappedAngle(b.phi - a.phi)};
}

// An axis-aligned box; for points, the smallest one holding them.
struct Bounds {
    double minX, maxX, minY, maxY;
};

// Precondition: points non-empty. NaN coordinates are passed over by
// std::min and std::max only where they come second, so callers give finite
// points.
inline Bounds boundsOf(const std::vector<Point2>& points) {
    Bounds b{points[0].x, points[0].x, points[0].y, points[0].y};
    for (const Point2& p : points) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

}  // namespace scanalign
