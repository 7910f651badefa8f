// What a scan's sensor saw as free: the nearest return per bearing, seen
// from the sensor, against which another scan's points can be
// checked for lying where this sensor saw through.
#pragma once

#include <cstdint>
#include <vector>

#include "point2.h"
#include "pose.h"

namespace scanalign {

// Bearings are binned by the diamond angle (a monotonic, exactly computed
// stand-in for atan2 with values in [0, 4)), kBins bins over the circle, so
// the binning is the same on every platform. Built in O(n); a check costs
// O(1) per point.
class RangeImage {
public:
    // Points and sensor in one frame.
    RangeImage(const std::vector<Point2>& points, Point2 sensor);

    // How many of the points, moved by pose into this frame, lie clearly in
    // front of this scan's returns: nearer to the sensor, by more than
    // 0.2 m plus 5 percent of the range, than every return in their own bin
    // and the two neighbouring ones (at least one of which must hold a
    // return). Near a jump in range the nearer surface counts, so an edge
    // seen from two places is not taken for a contradiction.
    std::int64_t violations(const std::vector<Point2>& points, const Pose& pose) const;

private:
    static std::int32_t binOf(double x, double y);

    Point2 sensor_;
    std::vector<double> nearest_;  // per bin; +infinity without a return
};

}  // namespace scanalign
