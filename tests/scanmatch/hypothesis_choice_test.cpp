// Tests of the choice among refined hypotheses: a start that lays the scans
// onto each other as well as any candidate is kept, a candidate within the
// start's own basin wins by any amount, one beyond it only by the margin.
#include "hypothesis_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "planar_geometry.h"
#include "room_simulator.h"
#include "scan_matcher.h"
#include "sweep_correction.h"

namespace scanalign {
namespace {

constexpr double kDegree = kPi / 180.0;
constexpr int kPoints = 200;

// Both scans: a round room of radius 3 m around the sensor, so that no pose
// used below lays a point where the other sensor saw through, and every
// merit is the range-weighted fit less the start cost.
std::vector<Point2> roundRoom() {
    std::vector<Point2> points;
    for (int k = 0; k < kPoints; ++k) {
        const double a = 2.0 * kPi * k / kPoints;
        points.push_back({3.0 * std::cos(a), 3.0 * std::sin(a)});
    }
    return points;
}

// The round room as the choice receives it: in a frame centred on the
// sensor (its median lies there to rounding; taken as exactly the origin,
// so the poses below are those of the scans' own frames, bit for bit), each
// point's capped range 3 m.
const CentredScan& centredRoom() {
    static const CentredScan room{roundRoom(), {0.0, 0.0}};
    return room;
}
const ObservedScan& observedRoom() {
    static const ObservedScan room{roundRoom(), std::vector<double>(kPoints, 3.0)};
    return room;
}

// A refinement ending at pose whose range-weighted fit is `fit` observed
// points of the mean reach (3 m here), all of them matched.
Refinement refinementAt(const Pose& pose, double fit, std::int64_t iterations) {
    Refinement r;
    r.pose = pose;
    r.final = Accumulation{};
    for (int k = 0; k < 3; ++k) r.final.hessian[k * 4] = 100.0;
    r.final.weights = kPoints;
    r.final.weightedSquares = 0.01;
    r.final.fit = fit;
    r.final.reachFit = 3.0 * fit;
    r.final.inliers = static_cast<std::int64_t>(fit);
    r.final.matched = kPoints;
    r.iterations = iterations;
    r.converged = true;
    return r;
}

struct ChoiceCase {
    const char* name;
    Pose candidate;
    // The candidate's merit above the start's, in observed points.
    double lead;
    bool candidateWins;
    // A distinct candidate left behind with a higher merit: quality 0.
    bool doubtful;
};

TEST(HypothesisChoice, KeepsAGoodStartAgainstAFarCandidateWithinTheMargin) {
    const Pose start{0.0, 0.0, 0.0};
    MatchOptions options = defaultMatchOptions(true);
    // A whole turn searched: the start cost of a few degrees is tiny.
    options.windowPhi = kPi;
    const HypothesisChoice choice(centredRoom(), centredRoom(), observedRoom(),
                                  std::optional<Pose>(start), options);
    const Refinement startAsIs = refinementAt(start, 120.0, 0);
    const double startMerit = choice.merit(startAsIs);
    // The margin beyond the start's basin is 2 percent of the observed points.
    const double margin = 0.02 * kPoints;
    const ChoiceCase cases[] = {
        {"near, a little better", {0.0, 0.0, 1.0 * kDegree}, 0.5, true, false},
        {"near, a little worse", {0.0, 0.0, 1.0 * kDegree}, -0.5, false, false},
        {"far, better within the margin", {0.0, 0.0, 5.0 * kDegree}, 0.5 * margin, false, true},
        {"far, better by more than the margin",
         {0.0, 0.0, 5.0 * kDegree},
         1.5 * margin,
         true,
         false},
        {"far in translation, within the margin", {0.2, 0.0, 0.0}, 0.5 * margin, false, true},
        {"far, worse", {0.0, 0.0, 5.0 * kDegree}, -1.0, false, false},
    };
    for (const ChoiceCase& c : cases) {
        // The fit that gives the candidate the wanted lead over the start.
        Refinement candidate = refinementAt(c.candidate, 0.0, 7);
        const double cost = -choice.merit(candidate);
        candidate = refinementAt(c.candidate, startMerit + c.lead + cost, 7);
        ASSERT_NEAR(choice.merit(candidate) - startMerit, c.lead, 1e-9) << c.name;

        MatchResult result;
        choice.choose({candidate}, &startAsIs,
                      windowPrior(options.windowXY, options.windowPhi, options.resolution), result);
        const Pose expected = c.candidateWins ? c.candidate : start;
        EXPECT_EQ(result.pose.x, expected.x) << c.name;
        EXPECT_EQ(result.pose.y, expected.y) << c.name;
        EXPECT_EQ(result.pose.phi, expected.phi) << c.name;
        EXPECT_EQ(result.iterations, c.candidateWins ? 7 : 0) << c.name;
        EXPECT_EQ(result.outcome, MatchOutcome::converged) << c.name;
        if (c.doubtful) {
            EXPECT_EQ(result.quality, 0.0) << c.name;
        } else {
            EXPECT_GT(result.quality, 0.0) << c.name;
        }
    }
}

TEST(HypothesisChoice, WithoutAStartTheBestRefinementWins) {
    const MatchOptions options = defaultMatchOptions(false);
    const HypothesisChoice choice(centredRoom(), centredRoom(), observedRoom(), std::nullopt,
                                  options);
    const std::vector<Refinement> refined = {refinementAt({0.0, 0.0, 0.3}, 100.0, 3),
                                             refinementAt({0.0, 0.0, -1.0}, 150.0, 4),
                                             refinementAt({0.0, 0.0, 1.0}, 150.0, 5)};
    MatchResult result;
    choice.choose(refined, nullptr,
                  windowPrior(options.windowXY, options.windowPhi, options.resolution), result);
    // The first of the two equal best ones.
    EXPECT_EQ(result.pose.phi, -1.0);
    EXPECT_EQ(result.iterations, 4);
    // A distinct pose as good as the chosen one: quality 0.
    EXPECT_EQ(result.quality, 0.0);
}

TEST(HypothesisChoice, AStartLayingTooFewPointsIsNoCandidate) {
    const Pose start{0.0, 0.0, 0.0};
    const MatchOptions options = defaultMatchOptions(true);
    const HypothesisChoice choice(centredRoom(), centredRoom(), observedRoom(),
                                  std::optional<Pose>(start), options);
    Refinement startAsIs = refinementAt(start, 150.0, 0);
    startAsIs.final.matched = 2;
    const Pose far{0.0, 0.0, 10.0 * kDegree};
    MatchResult result;
    choice.choose({refinementAt(far, 1.0, 6)}, &startAsIs,
                  windowPrior(options.windowXY, options.windowPhi, options.resolution), result);
    EXPECT_EQ(result.pose.phi, far.phi);
    EXPECT_EQ(result.iterations, 6);
}

TEST(SweepCorrection, TurnsEachPointByItsBearingTimesTheTurn) {
    const double bearings[] = {0.0, 0.3, -0.3, kPi / 2, -kPi / 2, 3 * kPi / 4, -3 * kPi / 4, 3.1};
    for (const double k : {0.0, 0.004, -0.02}) {
        std::vector<Point2> points;
        for (const double b : bearings) points.push_back({4.0 * std::cos(b), 4.0 * std::sin(b)});
        points.push_back({0.0, 0.0});
        const std::vector<Point2> corrected = sweepCorrected(points, k);
        ASSERT_EQ(corrected.size(), points.size());
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const double b = bearings[i] * (1.0 + k);
            EXPECT_NEAR(corrected[i].x, 4.0 * std::cos(b), 1e-12) << "k " << k << " point " << i;
            EXPECT_NEAR(corrected[i].y, 4.0 * std::sin(b), 1e-12) << "k " << k << " point " << i;
        }
        EXPECT_EQ(corrected.back().x, 0.0);
        EXPECT_EQ(corrected.back().y, 0.0);
    }
}

// Both scans swept while the robot turned at the same rate: uncorrected, the
// match errs clockwise by about the turn between them times the turn per
// radian of sweep; the options undo it.
TEST(SweepCorrection, TheMatchOfScansSweptWhileTurningIsCorrectedByTheOptions) {
    const std::vector<simulation::Segment> walls = simulation::room();
    const Pose from{3.0, 3.0, 0.1};
    const Pose to{3.2, 3.1, 0.6};
    const Pose truth = relativePose(from, to);
    // A turn of 0.03 rad of heading per radian of sweep: the distorted scan
    // is the true one with each bearing b moved to about b (1 - 0.03).
    const double turn = 0.03;
    const auto reference =
        sweepCorrected(simulation::simulateScan(walls, from, 360, 30, 0.0, 1), -turn);
    const auto observed =
        sweepCorrected(simulation::simulateScan(walls, to, 360, 30, 0.0, 2), -turn);
    InterruptCheck interrupt;
    MatchOptions options = defaultMatchOptions(true);
    const MatchResult plain = matchScans(reference, observed, truth, options, interrupt);
    options.sweepTurnRef = turn;
    options.sweepTurnObs = turn;
    const MatchResult corrected = matchScans(reference, observed, truth, options, interrupt);
    const double plainError = wrappedAngle(plain.pose.phi - truth.phi);
    const double correctedError = wrappedAngle(corrected.pose.phi - truth.phi);
    // The fixture distorts: 0.5 rad of turn times 0.03 is 0.015 rad.
    EXPECT_LT(plainError, -0.005);
    // Undone up to the distortion's second order, turn^2 b, and the fit.
    EXPECT_LT(std::abs(correctedError), 0.002);
}

}  // namespace
}  // namespace scanalign
