// Each scan in a frame of its own centred on its points, so that the
// matcher's work and precision depend on the scans' extent, not on how far
// their points lie from the sensor or from the origin.
#pragma once

#include <vector>

#include "point2.h"
#include "pose.h"

namespace scanalign {

// Points farther than this from the median of their scan's points are
// dropped as spurious readings: no 2-D laser scanner of the field sees
// farther (most reach 30 to 80 m), and such a point would only stretch the
// grids. It caps every grid's extent at twice this in x and in y.
constexpr double kMaxSpread = 250.0;

// A scan's finite points, less those beyond kMaxSpread of their median, as
// offsets from that median (centre, in the scan's own frame), in the given
// order.
struct CentredScan {
    std::vector<Point2> points;
    Point2 centre{0.0, 0.0};
    // The sensor, at the scan frame's origin, in the centred frame.
    Point2 sensor() const { return {-centre.x, -centre.y}; }
};

// The centre is the median of x and of y separately (the upper one of an
// even count). Points non-empty and finite.
CentredScan centredScan(const std::vector<Point2>& points);

// A pose p that moves observed points onto the reference, q = R p + t, as
// the pose between the centred frames: R (p - co) + t' = q - cr with
// t' = R co + t - cr; and back. Each formula is grouped as written.
Pose toCentred(const Pose& pose, Point2 observedCentre, Point2 referenceCentre);
Pose fromCentred(const Pose& pose, Point2 observedCentre, Point2 referenceCentre);

// The covariance (column-major 3 x 3) of a centred pose as that of the pose
// fromCentred gives: J C J^T with J the derivative of that map, whose
// translation moves with the angle by -dR/dphi co.
void covarianceFromCentred(const double centred[9], double phi, Point2 observedCentre,
                           double out[9]);

}  // namespace scanalign
