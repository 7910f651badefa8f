// Tests of the pose transform: rotation then translation, and R*P*R^T.
#include "pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "gaussian_mixture.h"
#include "maths.h"
#include "reference_score.h"

namespace scanalign {
namespace {

using testing::nearestHalfPi;

// Each test builds a PoseTransform from a Pose, moves a point or a covariance with it and compares
// the result with values worked out by hand or by the reference formulas. Comparisons are exact
// wherever the same operations in the same order must give the same doubles, and use a tolerance
// only where the expected value is an idealised one. The covariances are mostly asymmetric, so
// exchanged off-diagonal elements or a transposed rotation would show.
void expectMatrixEq(const Matrix2& actual, const Matrix2& expected) {
    EXPECT_EQ(actual.c00, expected.c00);
    EXPECT_EQ(actual.c01, expected.c01);
    EXPECT_EQ(actual.c10, expected.c10);
    EXPECT_EQ(actual.c11, expected.c11);
}

TEST(PoseTransform, CachesCosineAndSineOfTheStoredAngle) {
    const PoseTransform transform(Pose{1.5, -2.5, 0.7});
    EXPECT_EQ(transform.x(), 1.5);
    EXPECT_EQ(transform.y(), -2.5);
    EXPECT_EQ(transform.phi(), 0.7);
    // The grouping test below computes its own cosine and sine with these same functions, so its
    // exact comparisons depend on this equality.
    EXPECT_EQ(transform.cosPhi(), maths::cos(0.7));
    EXPECT_EQ(transform.sinPhi(), maths::sin(0.7));
}

// With a cosine of 1 and a sine of 0 the rotation adds only zero terms, so exact equality holds
// even for an element as small as 1e-300 beside 2.9.
TEST(PoseTransform, ZeroAngleOnlyTranslates) {
    const PoseTransform transform(Pose{0.1, -3.7, 0.0});
    const Point2 moved = transform.transformPoint({2.3, 1e-300});
    EXPECT_EQ(moved.x, 2.3 + 0.1);
    EXPECT_EQ(moved.y, 1e-300 + -3.7);
    const Matrix2 asymmetric{0.3, -1.7, 2.9, 1e-300};
    expectMatrixEq(transform.transformCovariance(asymmetric), asymmetric);
}

TEST(PoseTransform, NearestHalfPiKeepsItsTinyCosine) {
    // The x translation is 0 because adding an ordinary number would absorb a cosine of 6.1e-17.
    // In y, the sine rounds to 1 and the translation adds 2, giving 3.
    const PoseTransform transform(Pose{0.0, 2.0, nearestHalfPi});
    const Point2 moved = transform.transformPoint({1.0, 0.0});
    // cos of the double just below pi/2 is about 6.1e-17, not 0.
    EXPECT_EQ(moved.x, maths::cos(nearestHalfPi));
    EXPECT_NEAR(moved.x, 6.123233995736766e-17, 1e-31);
    EXPECT_EQ(moved.y, 3.0);
}

TEST(PoseTransform, QuarterTurnSwapsAndNegatesAsymmetricCovariance) {
    const PoseTransform transform(Pose{5.0, 6.0, nearestHalfPi});
    const Matrix2 moved = transform.transformCovariance({1.0, 2.0, 3.0, 4.0});
    // With R = [[0, -1], [1, 0]], R*P*R^T = [[P11, -P10], [-P01, P00]].
    EXPECT_NEAR(moved.c00, 4.0, 1e-15);
    EXPECT_NEAR(moved.c01, -3.0, 1e-15);
    EXPECT_NEAR(moved.c10, -2.0, 1e-15);
    EXPECT_NEAR(moved.c11, 1.0, 1e-15);
}

// Each case is checked against the reference formulas, their grouping spelled
// out, so a regrouped sum or a different product order fails.
struct GroupingCase {
    const char* name;
    Pose pose;
    Point2 point;
    Matrix2 covariance;
};

// The test framework finds this function by argument-dependent lookup and prints the case's name.
void PrintTo(const GroupingCase& c, std::ostream* os) { *os << c.name; }

class PoseTransformGrouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(PoseTransformGrouping, FollowsTheWrittenOrderOfOperations) {
    const GroupingCase& param = GetParam();
    const PoseTransform transform(param.pose);
    const double c = maths::cos(param.pose.phi);
    const double s = maths::sin(param.pose.phi);
    const Point2 p = param.point;

    const Point2 moved = transform.transformPoint(p);
    const Point2 expectedPoint = testing::movedPoint(p, c, s, param.pose);
    EXPECT_EQ(moved.x, expectedPoint.x);
    EXPECT_EQ(moved.y, expectedPoint.y);

    const Matrix2& m = param.covariance;
    const Matrix2 movedCovariance = transform.transformCovariance(m);
    expectMatrixEq(movedCovariance, testing::rotatedCovariance(m, c, s));
    // A rotation preserves the difference between the off-diagonal elements: 2 and 3 still differ
    // by -1 afterwards. Equal results would mean that the transform had symmetrised the matrix.
    if (m.c01 != m.c10) {
        EXPECT_NE(movedCovariance.c01, movedCovariance.c10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoseTransformGrouping,
    ::testing::Values(
        GroupingCase{"Ordinary", {0.3, -7.1, 0.7}, {1.1, 2.9}, {2.0, 0.3, 0.3, 1.5}},
        GroupingCase{"FarAndNearlyUnturned", {1e8, 1e-8, -2.4}, {-0.1, 1e5}, {1.0, 2.0, 3.0, 4.0}},
        GroupingCase{
            "AsymmetricCovariance", {-0.5, 0.25, 3.0}, {7.7, -3.3}, {0.01, -0.7, 0.2, 9.0}},
        GroupingCase{"TinyAngleWideScales", {0.0, 0.0, 1e-9}, {1e9, 1.0}, {1e-6, 5.0, -5.0, 1e6}}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) {
        return std::string(info.param.name);
    });

TEST(PoseTransform, NonFiniteAngleGivesNonFiniteResults) {
    // A NaN angle makes both cosine and sine NaN, and these pass through the products and sums
    // into the results.
    const PoseTransform transform(Pose{0.0, 0.0, NAN});
    const Point2 moved = transform.transformPoint({1.0, 1.0});
    EXPECT_TRUE(std::isnan(moved.x));
    EXPECT_TRUE(std::isnan(transform.transformCovariance({1.0, 0.0, 0.0, 1.0}).c11));
}

}  // namespace
}  // namespace scanalign
