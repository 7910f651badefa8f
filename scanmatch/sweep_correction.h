// The correction of a scan taken while the robot turned: a scanner that
// sweeps its beams one after another sees each one from a heading turned
// by the robot's rotation since the sweep's middle.
#pragma once

#include <vector>

#include "point2.h"

namespace scanalign {

// The points with each one turned about the sensor (the frame's origin) by
// turnPerRadian times its bearing b (-pi to pi): where it lay from the
// heading at bearing 0 when the robot turned by turnPerRadian radians for
// every radian the sweep advanced counterclockwise (turnPerRadian = turn
// rate times the sensor's time per radian of sweep; positive for a
// counterclockwise turn). A point at the origin stays. The same bits on
// every platform: the bearing is found by Newton's method on the core's
// sine and cosine. O(n).
std::vector<Point2> sweepCorrected(const std::vector<Point2>& points, double turnPerRadian);

}  // namespace scanalign
