// Planar point sets given as 2-by-N host matrices.
#pragma once

#include <vector>

#include "mex.h"
#include "point2.h"

namespace scanalign {

// The columns of a 2-by-N real, non-sparse double matrix (N may be 0), as
// points, copied. Anything else is refused as "Error: NAME must be a 2-by-N
// real double matrix."; more columns than a signed 32-bit count holds, as
// checkedCount does.
std::vector<Point2> readPoints(const mxArray* array, const char* name);

}  // namespace scanalign
