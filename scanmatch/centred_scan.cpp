// Scans in frames centred on their points, and poses between such frames.
#include "centred_scan.h"

#include <algorithm>
#include <cmath>

#include "maths.h"
#include "planar_geometry.h"

namespace scanalign {

namespace {

double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

CentredScan centredScan(const std::vector<Point2>& points) {
    std::vector<double> xs, ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const Point2& p : points) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    CentredScan scan;
    scan.centre = {median(std::move(xs)), median(std::move(ys))};
    scan.points.reserve(points.size());
    for (const Point2& p : points) {
        // An offset that overflows is infinite and fails the test.
        const Point2 offset{p.x - scan.centre.x, p.y - scan.centre.y};
        if (std::abs(offset.x) <= kMaxSpread && std::abs(offset.y) <= kMaxSpread) {
            scan.points.push_back(offset);
        }
    }
    return scan;
}

Pose toCentred(const Pose& pose, Point2 co, Point2 cr) {
    const double c = maths::cos(pose.phi);
    const double s = maths::sin(pose.phi);
    return {((c * co.x - s * co.y) + pose.x) - cr.x, ((s * co.x + c * co.y) + pose.y) - cr.y,
            pose.phi};
}

Pose fromCentred(const Pose& pose, Point2 co, Point2 cr) {
    const double c = maths::cos(pose.phi);
    const double s = maths::sin(pose.phi);
    return {(pose.x - (c * co.x - s * co.y)) + cr.x, (pose.y - (s * co.x + c * co.y)) + cr.y,
            pose.phi};
}

void covarianceFromCentred(const double centred[9], double phi, Point2 co, double out[9]) {
    const double c = maths::cos(phi);
    const double s = maths::sin(phi);
    // t = t' - R co + cr: dt/dphi = -(dR/dphi) co.
    const double j[9] = {1.0, 0.0, s * co.x + c * co.y, 0.0, 1.0, -(c * co.x - s * co.y), 0.0,
                         0.0, 1.0};  // row-major
    double a[9];                     // J C, row-major; C is symmetric
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            a[r * 3 + k] = j[r * 3 + 0] * centred[0 * 3 + k] + j[r * 3 + 1] * centred[1 * 3 + k] +
                           j[r * 3 + 2] * centred[2 * 3 + k];
        }
    }
    double b[9];  // J C J^T, row-major
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            b[r * 3 + k] = a[r * 3 + 0] * j[k * 3 + 0] + a[r * 3 + 1] * j[k * 3 + 1] +
                           a[r * 3 + 2] * j[k * 3 + 2];
        }
    }
    // Symmetric by construction; rounding is evened out.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) out[k * 3 + r] = 0.5 * (b[r * 3 + k] + b[k * 3 + r]);
    }
}

}  // namespace scanalign
