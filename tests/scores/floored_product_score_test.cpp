// Tests of the floored product of per-observation scores, and of its
// interrupt checks.
#include "floored_product_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gaussian_mixture.h"
#include "interrupt_check.h"
#include "interrupt_hooks.h"
#include "maths.h"
#include "mixture_correlator.h"
#include "pose.h"
#include "reference_score.h"

namespace scanalign {
namespace {

using testing::component;
using testing::CorrelatedCovariances;
using testing::gridMixture;
using testing::hastyClock;
using testing::identity;
using testing::Stop;
using testing::stoppingHook;
using testing::twoPiLiteral;

const double identityPairScore = 1.0 / (2.0 * twoPiLiteral);

// The score of one observed component against every reference component,
// from the formulas alone: the sum of g * w_r.
double allPairsObservationScore(const GaussianMixture& reference, const Gaussian& o,
                                const Pose& pose) {
    const testing::MovedComponent moved =
        testing::movedComponent(o, maths::cos(pose.phi), maths::sin(pose.phi), pose);
    double score = 0.0;
    for (const Gaussian& r : reference) {
        score = score + testing::pairTerm(moved, r).density * r.weight;
    }
    return score;
}

// Means in [-6, 6) x [-6, 6), covariances [[a, b], [b, d]] with
// |b| < sqrt(a * d), positive weights.
GaussianMixture randomMixture(std::mt19937& rng, std::size_t n) {
    return testing::randomMixture(rng, n, 6.0, CorrelatedCovariances{});
}

const int ks[] = {0, 2};

// A correlator with the floor and flag of one floored score, and the scores
// that score leaves; the call reuses them as a caller evaluating a pose
// repeatedly would.
struct FlooredScore {
    FlooredScore(const GaussianMixture& reference, const GaussianMixture& observed, int k,
                 double scoreFloor, bool ignoreFloored)
        : correlator(reference, observed, k),
          scoreFloor(scoreFloor),
          ignoreFloored(ignoreFloored) {}

    double operator()(const Pose& pose) {
        return flooredProductScore(correlator, pose, scoreFloor, ignoreFloored, observationScores);
    }

    MixtureCorrelator correlator;
    double scoreFloor;
    bool ignoreFloored;
    std::vector<double> observationScores;
};

TEST(FlooredProductScore, NoObservedComponentsGivesOne) {
    const GaussianMixture reference{component(0, 0, identity, 1)};
    const GaussianMixture observed;
    for (const int k : ks) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        FlooredScore correlator(reference, observed, k, 0.5, false);
        EXPECT_EQ(correlator({1, 2, 3}), 1.0);
        EXPECT_TRUE(correlator.observationScores.empty());
    }
}

struct EmptyReferenceCase {
    double scoreFloor;
    bool ignoreFloored;
    double expected;
};

TEST(FlooredProductScore, NoReferenceComponentsScoresEveryObservationZero) {
    // exp of a sum of seven logs: 0.3^7 only up to rounding.
    const EmptyReferenceCase cases[] = {
        {0.3, false, std::pow(0.3, 7)},
        {0.3, true, 1.0},
        {0.0, false, 0.0},
        {0.0, true, 0.0},
        {-0.5, false, 0.0},
        {-0.5, true, 0.0},
    };
    const GaussianMixture reference;
    const GaussianMixture observed(7, component(1, 1, identity, 1));
    for (const EmptyReferenceCase& c : cases) {
        for (const int k : ks) {
            SCOPED_TRACE(::testing::Message() << "floor " << c.scoreFloor << ", ignore "
                                              << c.ignoreFloored << ", k " << k);
            FlooredScore correlator(reference, observed, k, c.scoreFloor, c.ignoreFloored);
            EXPECT_NEAR(correlator({0, 0, 0}), c.expected, 1e-14 * c.expected);
            EXPECT_EQ(correlator.observationScores, std::vector<double>(7, 0.0));
        }
    }
}

TEST(FlooredProductScore, SinglePairIgnoresTheObservedWeight) {
    const GaussianMixture reference{component(0, 0, identity, 1)};
    for (const double observedWeight : {1.0, 5.0}) {
        SCOPED_TRACE(::testing::Message() << "observed weight " << observedWeight);
        const GaussianMixture observed{component(0, 0, identity, observedWeight)};
        FlooredScore correlator(reference, observed, 0, 0.0, false);
        const double product = correlator({0, 0, 0});
        EXPECT_EQ(correlator.observationScores, std::vector<double>{identityPairScore});
        EXPECT_EQ(product, maths::exp(maths::log(identityPairScore)));
        EXPECT_NEAR(product, identityPairScore, 1e-15 * identityPairScore);
    }
}

TEST(FlooredProductScore, ScoreEqualToTheFloorIsKept) {
    // Were the equal score replaced, ignoreFloored would make the result 1.
    const GaussianMixture reference{component(0, 0, identity, 1)};
    const GaussianMixture observed{component(0, 0, identity, 1)};
    for (const bool ignoreFloored : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "ignore " << ignoreFloored);
        FlooredScore correlator(reference, observed, 0, identityPairScore, ignoreFloored);
        EXPECT_EQ(correlator({0, 0, 0}), maths::exp(maths::log(identityPairScore)));
    }
}

TEST(FlooredProductScore, ScoreBelowTheFloorIsStoredUnfloored) {
    // Observed component 1 lies 30 from the only reference mean.
    const GaussianMixture reference{component(0, 0, identity, 1)};
    const GaussianMixture observed{component(0, 0, identity, 1), component(30, 0, identity, 1)};
    const double farScore = maths::exp(-225.0) / (2.0 * twoPiLiteral);
    const double floor = 1e-3;
    for (const int k : ks) {
        for (const bool ignoreFloored : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "k " << k << ", ignore " << ignoreFloored);
            FlooredScore correlator(reference, observed, k, floor, ignoreFloored);
            const double product = correlator({0, 0, 0});
            EXPECT_EQ(correlator.observationScores,
                      (std::vector<double>{identityPairScore, farScore}));
            const double replacement = ignoreFloored ? 1.0 : floor;
            EXPECT_EQ(product,
                      maths::exp((0.0 + maths::log(identityPairScore)) + maths::log(replacement)));
        }
    }
}

TEST(FlooredProductScore, NegativeFloorLetsANegativeScoreMakeNaN) {
    const GaussianMixture reference{component(0, 0, identity, -1)};
    const GaussianMixture observed{component(0, 0, identity, 1)};
    FlooredScore correlator(reference, observed, 0, -1.0, false);
    EXPECT_TRUE(std::isnan(correlator({0, 0, 0})));
    EXPECT_EQ(correlator.observationScores, std::vector<double>{-identityPairScore});
}

TEST(FlooredProductScore, NaNScoreIsNeverFloored) {
    // Zero covariances make the score NaN; floored with ignoreFloored it
    // would count as 1.
    const GaussianMixture reference{component(0, 0, {0, 0, 0, 0}, 1)};
    const GaussianMixture observed{component(0, 0, {0, 0, 0, 0}, 1), component(0, 0, identity, 1)};
    for (const int k : ks) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        FlooredScore correlator(reference, observed, k, 0.5, true);
        EXPECT_TRUE(std::isnan(correlator({0, 0, 0})));
        ASSERT_EQ(correlator.observationScores.size(), 2u);
        EXPECT_TRUE(std::isnan(correlator.observationScores[0]));
    }
}

// k = 0 adds each observation's terms in reference order, so the scores
// and the sum of logs must match the plain computation bit for bit; with
// floor 0 and positive weights nothing is floored and the result is the
// product of the scores up to rounding.
TEST(FlooredProductScore, MatchesAllPairsOnRandomMixtures) {
    const std::uint32_t baseSeed = 4455;
    for (std::uint32_t trial = 0; trial < 100; ++trial) {
        const std::uint32_t seed = baseSeed + trial;
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> count(1, 8);
        const GaussianMixture reference = randomMixture(rng, static_cast<std::size_t>(count(rng)));
        const GaussianMixture observed = randomMixture(rng, static_cast<std::size_t>(count(rng)));
        const Pose pose{0.4, -0.3, 0.25};
        std::vector<double> expectedScores;
        for (const Gaussian& o : observed) {
            expectedScores.push_back(allPairsObservationScore(reference, o, pose));
        }

        FlooredScore unfloored(reference, observed, 0, 0.0, false);
        const double product = unfloored(pose);
        EXPECT_EQ(unfloored.observationScores, expectedScores);
        double plainProduct = 1.0;
        for (const double h : expectedScores) {
            plainProduct *= h;
        }
        EXPECT_NEAR(product, plainProduct, 1e-12 * plainProduct);

        const double floor = expectedScores[expectedScores.size() / 2];
        for (const bool ignoreFloored : {false, true}) {
            FlooredScore floored(reference, observed, 0, floor, ignoreFloored);
            double logProduct = 0.0;
            for (const double h : expectedScores) {
                logProduct = logProduct + maths::log(h < floor ? (ignoreFloored ? 1.0 : floor) : h);
            }
            EXPECT_EQ(floored(pose), maths::exp(logProduct));
            EXPECT_EQ(floored.observationScores, expectedScores);
        }
    }
}

TEST(FlooredProductScore, WeightScalingActsThroughTheReferenceOnly) {
    const std::uint32_t seed = 8080;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const GaussianMixture reference = randomMixture(rng, 6);
    const GaussianMixture observed = randomMixture(rng, 5);
    const Pose pose{-0.2, 0.6, -1.1};
    FlooredScore base(reference, observed, 0, 1e-4, false);
    const double baseProduct = base(pose);
    const std::vector<double>& baseScores = base.observationScores;

    GaussianMixture heavyObserved = observed;
    for (Gaussian& g : heavyObserved) {
        g.weight *= 7.0;
    }
    FlooredScore observedScaled(reference, heavyObserved, 0, 1e-4, false);
    EXPECT_EQ(observedScaled(pose), baseProduct);
    EXPECT_EQ(observedScaled.observationScores, baseScores);

    GaussianMixture heavyReference = reference;
    for (Gaussian& g : heavyReference) {
        g.weight *= 3.0;
    }
    FlooredScore referenceScaled(heavyReference, observed, 0, 1e-4, false);
    referenceScaled(pose);
    const std::vector<double>& scaledScores = referenceScaled.observationScores;
    ASSERT_EQ(scaledScores.size(), baseScores.size());
    for (std::size_t i = 0; i < baseScores.size(); ++i) {
        EXPECT_NEAR(scaledScores[i], 3.0 * baseScores[i], 1e-14 * 3.0 * baseScores[i]) << i;
    }
}

TEST(FlooredProductScore, RepeatedCallsOverwriteTheScoresInPlace) {
    const std::uint32_t seed = 1234;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const GaussianMixture reference = randomMixture(rng, 8);
    const GaussianMixture observed = randomMixture(rng, 6);
    const Pose first{0.1, 0.2, 0.3};
    const Pose second{-2.0, 1.5, -0.8};
    FlooredScore correlator(reference, observed, 2, 1e-3, false);
    const double firstProduct = correlator(first);
    const std::vector<double> firstScores = correlator.observationScores;
    const double* storage = correlator.observationScores.data();

    EXPECT_EQ(correlator(first), firstProduct);
    EXPECT_EQ(correlator.observationScores, firstScores);

    correlator(second);
    EXPECT_NE(correlator.observationScores, firstScores);
    correlator.correlator.evaluate(first);
    EXPECT_EQ(correlator(first), firstProduct);
    EXPECT_EQ(correlator.observationScores, firstScores);
    EXPECT_EQ(correlator.observationScores.data(), storage);
}

// Both scores report their work to the correlator's interrupt check: 100
// observed components against 100 reference ones are 100 * 101 units of
// work per score for k = 0, more than two batches.
TEST(FlooredProductScore, StopsLikeTheSumWhenTheHookThrowsAndCanBeRunAgain) {
    const GaussianMixture reference = gridMixture(100, 0.7, false);
    const GaussianMixture observed = gridMixture(100, 0.69, false);
    const Pose pose{0.05, -0.02, 0.01};
    for (const int k : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        std::vector<double> scores;
        MixtureCorrelator plain(reference, observed, k);
        const double expectedSum = plain.evaluate(pose);
        const double expectedProduct = flooredProductScore(plain, pose, 1e-3, false, scores);

        MixtureCorrelator watched(reference, observed, k);
        watched.setInterruptCheck(InterruptCheck(stoppingHook, hastyClock));
        // k = 3 forms 100 * 4 units per score, so it takes repeated calls.
        bool stopped = false;
        for (int i = 0; i < 20 && !stopped; ++i) {
            try {
                watched.evaluate(pose);
                flooredProductScore(watched, pose, 1e-3, false, scores);
            } catch (const Stop&) {
                stopped = true;
            }
        }
        EXPECT_TRUE(stopped);
        watched.setInterruptCheck(InterruptCheck());
        EXPECT_EQ(watched.evaluate(pose), expectedSum);
        EXPECT_EQ(flooredProductScore(watched, pose, 1e-3, false, scores), expectedProduct);
    }
}

}  // namespace
}  // namespace scanalign
