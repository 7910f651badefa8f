// Pose algebra for the matcher's tests.
#pragma once

#include <cmath>

#include "pose.h"

namespace scanalign {
namespace testing {

// The pose of b seen from a: what matching b's scan onto a's finds.
inline Pose relativePose(const Pose& a, const Pose& b) {
    const double c = std::cos(a.phi);
    const double s = std::sin(a.phi);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return {c * dx + s * dy, -s * dx + c * dy,
            std::remainder(b.phi - a.phi, 2 * 3.14159265358979323846)};
}

}  // namespace testing
}  // namespace scanalign
