// The correction of a scan for the robot's turn during its sweep.
#include "sweep_correction.h"

#include "maths.h"
#include "planar_geometry.h"

namespace scanalign {

namespace {

// The bearing of (x, y), not the origin, from -pi to pi: the diamond angle
// taken as linear in the angle lies within 0.07 rad of it, and from there
// four Newton steps on x sin b - y cos b = 0 reach the rounding error.
double bearing(double x, double y) {
    const double t = y / ((x < 0.0 ? -x : x) + (y < 0.0 ? -y : y));
    double b;
    if (x >= 0.0) {
        b = 0.5 * kPi * t;
    } else if (y >= 0.0) {
        b = 0.5 * kPi * (2.0 - t);
    } else {
        b = -0.5 * kPi * (2.0 + t);
    }
    for (int k = 0; k < 4; ++k) {
        const double s = maths::sin(b);
        const double c = maths::cos(b);
        b -= (x * s - y * c) / (x * c + y * s);
    }
    return b;
}

}  // namespace

std::vector<Point2> sweepCorrected(const std::vector<Point2>& points, double turnPerRadian) {
    if (turnPerRadian == 0.0) return points;
    std::vector<Point2> corrected;
    corrected.reserve(points.size());
    for (const Point2& p : points) {
        if (p.x == 0.0 && p.y == 0.0) {
            corrected.push_back(p);
            continue;
        }
        const double a = turnPerRadian * bearing(p.x, p.y);
        const double c = maths::cos(a);
        const double s = maths::sin(a);
        corrected.push_back({c * p.x - s * p.y, s * p.x + c * p.y});
    }
    return corrected;
}

}  // namespace scanalign
