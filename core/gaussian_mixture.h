// Weighted two-dimensional Gaussian components and the mixtures made of them.
#pragma once

#include <vector>

#include "point2.h"

namespace scanalign {

// A 2x2 matrix by rows: c01 is row 0, column 1; c10 is row 1, column 0.
// Nothing requires it to be symmetric: both off-diagonal elements are kept
// and used as they are.
struct Matrix2 {
    double c00;
    double c01;
    double c10;
    double c11;
};

// One weighted component, seven doubles in this order. No invariant is
// imposed: the covariance need not be symmetric or definite, and the weight
// may be any value.
struct Gaussian {
    Point2 mean;
    Matrix2 covariance;
    double weight;
};

static_assert(sizeof(Gaussian) == 7 * sizeof(double), "a Gaussian is seven packed doubles");

// Components held contiguously; a component's index is its position from 0,
// so reaching one by index takes constant time.
using GaussianMixture = std::vector<Gaussian>;

}  // namespace scanalign
