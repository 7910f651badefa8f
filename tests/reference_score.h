// Shared by the score tests: the pair term written out from its formulas, and random mixtures.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>

#include "gaussian_mixture.h"
#include "maths.h"
#include "planar_geometry.h"
#include "point2.h"
#include "pose.h"

namespace scanalign::testing {

// The literal the density divides by; the exact expected values depend on it.
inline constexpr double twoPiLiteral = 6.28318530717958;
// The double nearest pi/2, whose cosine is about 6.1e-17 rather than 0.
inline constexpr double nearestHalfPi = 1.5707963267948966;
inline constexpr Matrix2 identity{1.0, 0.0, 0.0, 1.0};

inline Gaussian component(double x, double y, Matrix2 covariance, double weight) {
    return Gaussian{{x, y}, covariance, weight};
}

// With c = cos(phi) and s = sin(phi) of the pose: p rotated, then
// translated, each coordinate grouped as (c*px - s*py) + x.
inline Point2 movedPoint(Point2 p, double c, double s, const Pose& pose) {
    return {(c * p.x - s * p.y) + pose.x, (s * p.x + c * p.y) + pose.y};
}

// R*P*R^T as two products, A = R*P and then A*R^T, element by element, so an
// asymmetric P stays asymmetric.
inline Matrix2 rotatedCovariance(const Matrix2& p, double c, double s) {
    const double a00 = c * p.c00 - s * p.c10;
    const double a01 = c * p.c01 - s * p.c11;
    const double a10 = s * p.c00 + c * p.c10;
    const double a11 = s * p.c01 + c * p.c11;
    return {c * a00 - s * a01, s * a00 + c * a01, c * a10 - s * a11, s * a10 + c * a11};
}

// An observed component moved by the pose whose angle has cosine c and sine
// s; the weight is not needed by the pair term and is left out.
struct MovedComponent {
    Point2 mean;
    Matrix2 covariance;
};

inline MovedComponent movedComponent(const Gaussian& o, double c, double s, const Pose& pose) {
    return {movedPoint(o.mean, c, s, pose), rotatedCovariance(o.covariance, c, s)};
}

// The term of one pair, weights left out: with d = m - mu_r and
// S = P' + Q_r, the exponent (-0.5 * q) / det and the density
// exp(exponent) / (sqrt(det) * twoPiLiteral), where det = S00*S11 - S01*S10
// and q = dx*(S11*dx - S10*dy) + dy*(S00*dy - S01*dx), both off-diagonal
// elements of S taken as they are.
struct PairTerm {
    double exponent;
    double density;
};

inline PairTerm pairTerm(const MovedComponent& o, const Gaussian& r) {
    const double dx = o.mean.x - r.mean.x;
    const double dy = o.mean.y - r.mean.y;
    const double s00 = o.covariance.c00 + r.covariance.c00;
    const double s01 = o.covariance.c01 + r.covariance.c01;
    const double s10 = o.covariance.c10 + r.covariance.c10;
    const double s11 = o.covariance.c11 + r.covariance.c11;
    const double det = s00 * s11 - s01 * s10;
    const double q = dx * (s11 * dx - s10 * dy) + dy * (s00 * dy - s01 * dx);
    const double exponent = (-0.5 * q) / det;
    return {exponent, maths::exp(exponent) / (maths::sqrt(det) * twoPiLiteral)};
}

// Symmetric positive definite R(theta) * diag(l1, l2) * R(theta)^T, the
// eigenvalues l1 and l2 uniform in [smallest, largest), theta in [0, pi).
struct RotatedCovariances {
    double smallest;
    double largest;

    Matrix2 operator()(std::mt19937& rng) const {
        std::uniform_real_distribution<double> eigenvalue(smallest, largest);
        std::uniform_real_distribution<double> angle(0.0, kPi);
        const double l1 = eigenvalue(rng);
        const double l2 = eigenvalue(rng);
        const double theta = angle(rng);
        const double c = maths::cos(theta);
        const double s = maths::sin(theta);
        const double off = (l1 - l2) * c * s;
        return {l1 * c * c + l2 * s * s, off, off, l1 * s * s + l2 * c * c};
    }
};

// Symmetric positive definite [[a, b], [b, d]]: a and d uniform in
// [0.2, 3), b = rho * sqrt(a * d) with rho in [-0.9, 0.9).
struct CorrelatedCovariances {
    Matrix2 operator()(std::mt19937& rng) const {
        std::uniform_real_distribution<double> variance(0.2, 3.0);
        std::uniform_real_distribution<double> correlation(-0.9, 0.9);
        const double a = variance(rng);
        const double d = variance(rng);
        const double b = correlation(rng) * maths::sqrt(a * d);
        return {a, b, b, d};
    }
};

// n components, each drawn in this order: x and y uniform in
// [-spread, spread), the covariance from drawCovariance(rng), the weight
// uniform in [0.1, 2).
template <typename CovarianceDraw>
GaussianMixture randomMixture(std::mt19937& rng, std::size_t n, double spread,
                              const CovarianceDraw& drawCovariance) {
    std::uniform_real_distribution<double> coordinate(-spread, spread);
    std::uniform_real_distribution<double> weight(0.1, 2.0);
    GaussianMixture mixture;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = coordinate(rng);
        const double y = coordinate(rng);
        const Matrix2 covariance = drawCovariance(rng);
        mixture.push_back(component(x, y, covariance, weight(rng)));
    }
    return mixture;
}

}  // namespace scanalign::testing
