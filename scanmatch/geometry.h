// Small geometric helpers the matcher's parts share.
#pragma once

#include <algorithm>
#include <vector>

#include "maths.h"
#include "point2.h"

namespace scanalign {

// The length of (dx, dy), as sqrt(dx * dx + dy * dy): correctly rounded
// arithmetic throughout, so the same bits on every platform (hypot is not
// held to that).
inline double euclidean(double dx, double dy) { return maths::sqrt(dx * dx + dy * dy); }

// The smallest axis-aligned box holding a non-empty set of finite points.
struct Bounds {
    double minX, maxX, minY, maxY;
};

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
