// Rigid planar poses and the transform that moves a Gaussian by one.
#pragma once

#include "gaussian_mixture.h"
#include "maths.h"
#include "point2.h"

namespace scanalign {

// A translation (x, y) and a rotation angle phi in radians.
struct Pose {
    double x;
    double y;
    double phi;
};

// A pose with the cosine and sine of its angle computed once, at
// construction. With c = cosPhi and s = sinPhi the rotation is
// R = [[c, -s], [s, c]]. The sine and cosine are those of the stored angle:
// no special angle is snapped to an exact value.
//
// Both operations are inline because the correlator calls them once per
// observed component on every evaluation.
class PoseTransform {
public:
    explicit PoseTransform(const Pose& pose) : x_(pose.x), y_(pose.y), phi_(pose.phi) {
        maths::sincos(pose.phi, sinPhi_, cosPhi_);
    }

    double x() const { return x_; }
    double y() const { return y_; }
    double phi() const { return phi_; }
    double cosPhi() const { return cosPhi_; }
    double sinPhi() const { return sinPhi_; }

    // Rotates p about the origin, then translates: (c*px - s*py) + x and
    // (s*px + c*py) + y, grouped as written.
    Point2 transformPoint(Point2 p) const {
        return {cosPhi_ * p.x - sinPhi_ * p.y + x_, sinPhi_ * p.x + cosPhi_ * p.y + y_};
    }

    // R*P*R^T in two products, first A = R*P, then A*R^T, element by element
    // as written, so an asymmetric P stays asymmetric.
    Matrix2 transformCovariance(const Matrix2& p) const {
        const double c = cosPhi_;
        const double s = sinPhi_;
        const double a00 = c * p.c00 - s * p.c10;
        const double a01 = c * p.c01 - s * p.c11;
        const double a10 = s * p.c00 + c * p.c10;
        const double a11 = s * p.c01 + c * p.c11;
        return {c * a00 - s * a01, s * a00 + c * a01, c * a10 - s * a11, s * a10 + c * a11};
    }

private:
    double x_;
    double y_;
    double phi_;
    double cosPhi_;
    double sinPhi_;
};

}  // namespace scanalign
