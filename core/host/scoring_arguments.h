// The arguments that the scoring plug-ins (posefit, mixscore,
// mixscore_variant) share: the mixtures Sr and So, the pose x and the
// neighbour count k.
#pragma once

#include <cstdint>

#include "mex.h"
#include "pose.h"

namespace scanalign {

// Checks that Sr and So are structure arrays ("Error: Sr and So must be
// structures.", Sr first) and that x has exactly 3 rows ("Error: x must be
// 3 x 1 array."), then that both mixtures can be read and that x holds three
// real doubles. Returns the pose from the first three values of x.
Pose checkMixturesAndPose(const mxArray* reference, const mxArray* observed, const mxArray* x);

// k truncated toward zero; a value below 1 becomes 0, which pairs every
// observed component with every reference component.
std::int32_t neighbourCount(const mxArray* k);

}  // namespace scanalign
