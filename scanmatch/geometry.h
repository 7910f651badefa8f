// Small geometric helpers the matcher's parts share.
#pragma once

#include "maths.h"

namespace scanalign {

// The length of (dx, dy), as sqrt(dx * dx + dy * dy): correctly rounded
// arithmetic throughout, so the same bits on every platform (hypot is not
// held to that).
inline double euclidean(double dx, double dy) { return maths::sqrt(dx * dx + dy * dy); }

}  // namespace scanalign
