// Eigen's sparse matrices as the pose-graph optimiser uses them. Every file
// that includes Eigen includes it through here, so that all of them see the
// same configuration.
#pragma once

// Vectorised Eigen code sums in an order that depends on the alignment of
// the data, which differs between platforms; scalar code gives the same
// bits everywhere.
#ifndef EIGEN_DONT_VECTORIZE
#define EIGEN_DONT_VECTORIZE
#endif
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace scanalign {

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

}  // namespace scanalign
