// Dense 3 x 3 linear systems, for the refinement's steps and the pose
// covariance.
#pragma once

namespace scanalign {

// Solves the symmetric 3 x 3 system a * x = b (a row-major) by Gaussian
// elimination with partial pivoting, overwriting a and b; false when a pivot
// is not above tiny * the largest diagonal element, tiny = 1e-12.
bool solve3(double a[9], double b[3], double x[3]);

// The inverse of a (one solve per column); false when a solve fails.
bool invert3(const double a[9], double inverse[9]);

}  // namespace scanalign
