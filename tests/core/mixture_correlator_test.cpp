// Tests of the mixture correlator's summed score, against worked examples
// and a plain all-pairs evaluation of the reference pair term.
#include "mixture_correlator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "gaussian_mixture.h"
#include "maths.h"
#include "pose.h"
#include "reference_score.h"

namespace scanalign {
namespace {

using testing::component;
using testing::identity;
using testing::nearestHalfPi;
using testing::randomMixture;
using testing::RotatedCovariances;
using testing::twoPiLiteral;

// The score over every (observed, reference) pair, observed-major, from
// the formulas alone. Counts into farExponents the pairs whose exponent
// lies below the bound the correlator skips exp for.
double allPairsScore(const GaussianMixture& reference, const GaussianMixture& observed,
                     const Pose& pose, int& farExponents) {
    const double c = maths::cos(pose.phi);
    const double s = maths::sin(pose.phi);
    double total = 0.0;
    for (const Gaussian& o : observed) {
        // The moved component depends on the observed component and the pose alone, so one serves
        // the whole inner loop.
        const testing::MovedComponent moved = testing::movedComponent(o, c, s, pose);
        for (const Gaussian& r : reference) {
            const testing::PairTerm term = testing::pairTerm(moved, r);
            // The comparison is strict, and false for a NaN exponent, so neither an exponent equal
            // to the bound nor a NaN is counted. The counter is added to, never reset, which lets
            // a caller total it over many calls.
            if (term.exponent < MixtureCorrelator::expUnderflowBound) {
                ++farExponents;
            }
            // The grouping of the products and the order of the additions are part of the expected
            // value: floating-point arithmetic is not associative, and some tests compare this
            // total with the correlator's by EXPECT_EQ.
            total = total + (term.density * r.weight) * o.weight;
        }
    }
    return total;
}

double allPairsScore(const GaussianMixture& reference, const GaussianMixture& observed,
                     const Pose& pose) {
    int ignored = 0;
    return allPairsScore(reference, observed, pose, ignored);
}

// Draws x, then y, then the angle; another order would give different poses for the same seed. The
// angle range reaches slightly past half a turn on both sides.
Pose randomPose(std::mt19937& rng) {
    std::uniform_real_distribution<double> shift(-3.0, 3.0);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    const double x = shift(rng);
    const double y = shift(rng);
    return Pose{x, y, angle(rng)};
}

// 0 pairs with every reference component, 1 with the nearest alone. 3 exceeds the reference count
// in the small tests below, but selects a real subset of the nine components in the translation
// test.
const int ks[] = {0, 1, 3};

struct SinglePairCase {
    const char* name;
    Gaussian observed;
    Gaussian reference;
    Pose pose;
    double expected;
    double relativeTolerance;  // 0: exact
};

// There is a single reference component, close to the observed one, so each k selects the same
// pair and one expected value holds for all of them.
TEST(MixtureCorrelator, SinglePairWorkedExamples) {
    // Two identity covariances sum to 2I, whose determinant has root 2, hence the peak 1 / (2 * 2
    // pi), about 0.0796; at distance 1 the exponent is -0.5 * 1 / 2 = -0.25. The quarter turn
    // takes the mean (1, 0) to (0, 1) and diag(4, 1) to diag(1, 4), so the sum is diag(5, 5) with
    // root 5. Its angle is only the double nearest to half pi, so that case needs a tolerance.
    const SinglePairCase cases[] = {
        {"coincident means",
         component(0, 0, identity, 1),
         component(0, 0, identity, 1),
         {0, 0, 0},
         1.0 / (2.0 * twoPiLiteral),
         0.0},
        {"unit distance",
         component(1, 0, identity, 1),
         component(0, 0, identity, 1),
         {0, 0, 0},
         maths::exp(-0.25) / (2.0 * twoPiLiteral),
         0.0},
        {"weights multiply",
         component(0, 0, identity, 2),
         component(0, 0, identity, 0.5),
         {0, 0, 0},
         1.0 / (2.0 * twoPiLiteral),
         0.0},
        {"quarter turn",
         component(1, 0, {4, 0, 0, 1}, 1),
         component(0, 1, {4, 0, 0, 1}, 1),
         {0, 0, nearestHalfPi},
         1.0 / (5.0 * twoPiLiteral),
         1e-14},
    };
    for (const SinglePairCase& c : cases) {
        for (const int k : ks) {
            SCOPED_TRACE(::testing::Message() << c.name << ", k " << k);
            const GaussianMixture reference{c.reference};
            const GaussianMixture observed{c.observed};
            MixtureCorrelator correlator(reference, observed, k);
            const double score = correlator.evaluate(c.pose);
            if (c.relativeTolerance == 0.0) {
                EXPECT_EQ(score, c.expected);
            } else {
                // EXPECT_NEAR takes an absolute bound, so the relative tolerance is scaled by the
                // expected value.
                EXPECT_NEAR(score, c.expected, c.relativeTolerance * c.expected);
            }
        }
    }
}

TEST(MixtureCorrelator, EmptyMixturesScoreZero) {
    const GaussianMixture some{component(0, 0, identity, 1), component(2, 1, identity, 3)};
    const GaussianMixture none;
    for (const int k : ks) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        MixtureCorrelator noObserved(some, none, k);
        EXPECT_EQ(noObserved.evaluate({0.5, -1, 0.3}), 0.0);
        MixtureCorrelator noReference(none, some, k);
        EXPECT_EQ(noReference.evaluate({0.5, -1, 0.3}), 0.0);
        // Without reference components there are no slots at all, even for k = 3, rather than
        // slots holding -1.
        EXPECT_TRUE(noReference.candidates().empty());
    }
}

// The distances from the observed mean are 1, 9 and about 5.4, so an order by nearness would be 0,
// 2, 1; the list 0, 1, 2 shows that k = 0 keeps index order. It is checked before and after
// evaluating because the evaluation must leave it unchanged.
TEST(MixtureCorrelator, ZeroKPairsWithEveryReferenceInOrder) {
    const GaussianMixture reference{component(0, 0, identity, 1), component(10, 0, identity, 1),
                                    component(-4, 2, identity, 1)};
    const GaussianMixture observed{component(1, 0, identity, 1)};
    MixtureCorrelator correlator(reference, observed, 0);
    const std::vector<std::int32_t> all{0, 1, 2};
    EXPECT_EQ(correlator.candidates(), all);
    EXPECT_EQ(correlator.evaluate({0, 0, 0}), allPairsScore(reference, observed, {0, 0, 0}));
    EXPECT_EQ(correlator.candidates(), all);
}

TEST(MixtureCorrelator, OneNearestPairsOnlyWithTheNearestMean) {
    // The far component's weight would make its term visible if it were
    // summed: with k = 0 it dominates.
    const GaussianMixture reference{component(0, 0, identity, 1), component(10, 0, identity, 1e12)};
    const GaussianMixture observed{component(0, 0, identity, 1)};
    // The shift moves the observed mean to (1, 0), at distance 1 from the near component and 9
    // from the far one.
    const Pose pose{1, 0, 0};
    MixtureCorrelator nearest(reference, observed, 1);
    EXPECT_EQ(nearest.evaluate(pose), maths::exp(-0.25) / (2.0 * twoPiLiteral));
    EXPECT_EQ(nearest.candidates(), std::vector<std::int32_t>{0});

    MixtureCorrelator all(reference, observed, 0);
    // The far exponent is -0.25 * 81 = -20.25, so its term is about 1.6e-9 * 0.0796 * 1e12, near
    // 128, while the near term stays below 0.08.
    EXPECT_GT(all.evaluate(pose), 1.0);
}

TEST(MixtureCorrelator, MeanAtTheGateIsNeverACandidate) {
    // A vast covariance and weight give the far pair a term near 1e4 when it
    // is summed, so its absence shows.
    const Point2 farMeans[] = {{9e9, 0}, {-9e9, 0}, {0, 9e9}, {0, -9e9}, {1e10, 1e10}};
    // Both directions of each axis are tried, then a mean that is far out on both axes at once.
    for (const Point2 far : farMeans) {
        SCOPED_TRACE(::testing::Message() << "far mean " << far.x << ", " << far.y);
        const GaussianMixture reference{component(0, 0, identity, 1),
                                        component(far.x, far.y, {1e20, 0, 0, 1e20}, 1e25)};
        const GaussianMixture observed{component(0, 0, identity, 1)};
        MixtureCorrelator limited(reference, observed, 2);
        // Exact equality with the near pair's own term shows that the unfilled slot, marked -1,
        // contributes nothing.
        EXPECT_EQ(limited.evaluate({0, 0, 0}), 1.0 / (2.0 * twoPiLiteral));
        EXPECT_EQ(limited.candidates(), (std::vector<std::int32_t>{0, -1}));

        MixtureCorrelator all(reference, observed, 0);
        const double everyPair = all.evaluate({0, 0, 0});
        EXPECT_EQ(everyPair, allPairsScore(reference, observed, {0, 0, 0}));
        // The diagonal mean gives the smallest far term: its exponent is about -1, so the term is
        // near 5.9e3, still well above this limit.
        EXPECT_GT(everyPair, 1e3);
    }
}

// Carries no expected value, since the score must be NaN for each case.
struct NonFiniteCase {
    const char* name;
    Gaussian observed;
    Gaussian reference;
};

TEST(MixtureCorrelator, DegenerateCovarianceSumGivesNaN) {
    // The last three have exponents far below the skipped-exp bound (or
    // -inf, or NaN): the term must still be NaN.
    const NonFiniteCase cases[] = {
        {"zero covariances, same mean", component(0, 0, {0, 0, 0, 0}, 1),
         component(0, 0, {0, 0, 0, 0}, 1)},
        {"zero covariances, apart", component(3, -1, {0, 0, 0, 0}, 1),
         component(0, 0, {0, 0, 0, 0}, 1)},
        {"indefinite sum, far apart", component(0, 100, {0.5, 0, 0, 0.5}, 1),
         component(0, 0, {-1.5, 0, 0, 0.5}, 1)},
        {"singular sum, far apart", component(10, -10, {0.5, 0.5, 0.5, 0.5}, 1),
         component(0, 0, {0.5, 0.5, 0.5, 0.5}, 1)},
        {"NaN covariance", component(0, 0, {NAN, 0, 0, 1}, 1), component(0, 0, identity, 1)},
    };
    // The indefinite pair sums to diag(-1, 1), whose determinant -1 has no real root. The singular
    // pair sums to a matrix of ones with determinant 0, so its density is 0 / 0. In both, a zero
    // in place of exp must still be divided by the denominator for the NaN to appear.
    for (const NonFiniteCase& c : cases) {
        for (const int k : ks) {
            SCOPED_TRACE(::testing::Message() << c.name << ", k " << k);
            // The second component gives k = 1 a real choice. It lies farther away than the
            // degenerate one in each case, so the degenerate pair is still the one selected.
            const GaussianMixture reference{c.reference, component(1e3, 1e3, identity, 1)};
            const GaussianMixture observed{c.observed};
            MixtureCorrelator correlator(reference, observed, k);
            EXPECT_TRUE(std::isnan(correlator.evaluate({0, 0, 0})));
        }
    }
}

TEST(MixtureCorrelator, NaNMeanGivesNaNWhenPairedWithEveryReference) {
    // A NaN exponent over a finite denominator: exp must see it.
    const GaussianMixture reference{component(0, 0, identity, 1)};
    const GaussianMixture observed{component(NAN, 0, identity, 1)};
    // k = 0 pairs without regard to distance, which would itself be NaN here.
    MixtureCorrelator correlator(reference, observed, 0);
    EXPECT_TRUE(std::isnan(correlator.evaluate({0, 0, 0})));
}

TEST(MixtureCorrelator, ExpIsExactlyZeroBelowTheSkippedBound) {
    // The correlator replaces exp by +0.0 below the bound; that is exact
    // only if this library's exp agrees.
    std::vector<double> arguments{-std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::max(), -1e300, -1024.0,
                                  -1023.9999999999999};
    double x = MixtureCorrelator::expUnderflowBound;
    // Steps through the 100000 doubles directly beneath the bound, where a wrong bound would show
    // first. The bound itself is left out.
    for (int i = 0; i < 100000; ++i) {
        x = std::nextafter(x, -std::numeric_limits<double>::infinity());
        arguments.push_back(x);
    }
    std::mt19937 rng(20240611);
    // The neighbouring doubles above cover only a tiny interval, so random arguments sample the
    // wider range down to -1100.
    std::uniform_real_distribution<double> below(-1100.0, MixtureCorrelator::expUnderflowBound);
    for (int i = 0; i < 100000; ++i) {
        arguments.push_back(below(rng));
    }
    for (const double a : arguments) {
        const double e = maths::exp(a);
        // -0.0 == 0.0 is true, so the sign bit is checked separately. ASSERT ends the test at the
        // first failure instead of reporting up to 200005 of them.
        ASSERT_TRUE(e == 0.0 && !std::signbit(e)) << "exp(" << a << ") = " << e;
    }
}

// Moving the reference means and the pose by the same vector leaves the differences between means
// unchanged, and with them the nearest neighbours and the score, apart from rounding.
TEST(MixtureCorrelator, TranslationEntersOnlyThroughTheMovedMeans) {
    const std::uint32_t seed = 7321;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const RotatedCovariances covariances{0.5, 3.0};
    const GaussianMixture reference = randomMixture(rng, 9, 6.0, covariances);
    const GaussianMixture observed = randomMixture(rng, 7, 6.0, covariances);
    const Pose pose{0.7, -1.2, 0.4};
    const double tx = 12.5;
    const double ty = -7.25;
    // A copy is shifted because the unshifted mixture is still needed for the original correlator.
    GaussianMixture shifted = reference;
    for (Gaussian& g : shifted) {
        g.mean = {g.mean.x + tx, g.mean.y + ty};
    }
    for (const int k : ks) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        MixtureCorrelator original(reference, observed, k);
        MixtureCorrelator moved(shifted, observed, k);
        const double expected = original.evaluate(pose);
        // A zero score would make the comparison below hold trivially, with a tolerance of zero.
        EXPECT_GT(expected, 0.0);
        EXPECT_NEAR(moved.evaluate({pose.x + tx, pose.y + ty, pose.phi}), expected,
                    1e-10 * expected);
    }
}

// Random symmetric positive definite mixtures, some components narrow and
// far apart so that many exponents fall below the skipped-exp bound. k = 0
// adds in the same order as the all-pairs loop and must agree bit for bit;
// k >= n_ref adds the same terms nearest first.
TEST(MixtureCorrelator, MatchesAllPairsOnRandomMixtures) {
    const std::uint32_t baseSeed = 90210;
    const RotatedCovariances covariances{0.005, 2.0};
    int farExponents = 0;
    int positiveTotals = 0;
    for (std::uint32_t trial = 0; trial < 300; ++trial) {
        // A seed for each trial lets a failing trial be rerun alone from the traced value.
        const std::uint32_t seed = baseSeed + trial;
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // The range starts at 0, so empty mixtures on either side occur among the trials.
        std::uniform_int_distribution<int> count(0, 12);
        std::uniform_int_distribution<int> extra(0, 3);
        const std::size_t nRef = static_cast<std::size_t>(count(rng));
        const std::size_t nObs = static_cast<std::size_t>(count(rng));
        const GaussianMixture reference = randomMixture(rng, nRef, 40.0, covariances);
        const GaussianMixture observed = randomMixture(rng, nObs, 40.0, covariances);
        // With no reference components and extra 0 the sum would be 0, which selects the
        // every-pair mode instead of the neighbour search; max keeps it at 1. Five components and
        // extra 2 give k = 7.
        const int kLarge = std::max(1, static_cast<int>(nRef) + extra(rng));
        MixtureCorrelator all(reference, observed, 0);
        MixtureCorrelator nearest(reference, observed, kLarge);
        // The candidate list is capped at the number of reference components, however large k is.
        EXPECT_EQ(nearest.candidates().size(), nRef);
        // The second pose reuses both correlators, so anything left over from the first evaluation
        // would show as a wrong score.
        for (int evaluation = 0; evaluation < 2; ++evaluation) {
            const Pose pose = randomPose(rng);
            const double expected = allPairsScore(reference, observed, pose, farExponents);
            if (expected > 0.0) {
                ++positiveTotals;
            }
            EXPECT_EQ(all.evaluate(pose), expected);
            EXPECT_EQ(all.candidates().size(), nRef);
            // The tolerance allows for the different order of addition. When the expected score is
            // 0 it is 0 too, so the match must then be exact.
            EXPECT_NEAR(nearest.evaluate(pose), expected, 1e-13 * expected);
            EXPECT_EQ(nearest.candidates().size(), nRef);
        }
    }
    // These totals guard the test itself: over its 600 evaluations, enough pairs must reach the
    // skipped-exp range and enough scores must be positive for the comparisons to mean something.
    EXPECT_GT(farExponents, 1000);
    EXPECT_GT(positiveTotals, 400);
}

}  // namespace
}  // namespace scanalign
