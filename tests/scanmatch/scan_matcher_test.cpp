// Tests of the scan matcher on simulated scans with known poses, and of its
// parts: the nearest-point buckets and the exactness of the grid search.
#include "scan_matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "likelihood_pyramid.h"
#include "planar_geometry.h"
#include "range_image.h"
#include "reference_scan.h"
#include "refinement.h"
#include "room_simulator.h"
#include "window_search.h"

namespace scanalign {
namespace {

using simulation::corridor;
using simulation::room;
using simulation::Segment;
using simulation::simulateScan;

constexpr double kDegree = kPi / 180.0;

double angleError(double a, double b) { return std::abs(wrappedAngle(a - b)); }

MatchResult match(const std::vector<Point2>& reference, const std::vector<Point2>& observed,
                  const Pose* start) {
    InterruptCheck interrupt;
    const std::optional<Pose> from = start ? std::optional<Pose>(*start) : std::nullopt;
    return matchScans(reference, observed, from, defaultMatchOptions(start != nullptr), interrupt);
}

struct PoseCase {
    const char* name;
    Pose from;
    Pose to;
    bool withStart;
};

TEST(ScanMatcher, RecoversKnownPosesInARoom) {
    const std::vector<Segment> walls = room();
    const PoseCase cases[] = {
        {"small move, from a start", {2, 2, 0.1}, {2.3, 2.1, 0.25}, true},
        {"small move, no start", {2, 2, 0.1}, {2.3, 2.1, 0.25}, false},
        {"large turn, no start", {2, 3, 0.0}, {3.5, 2.5, 1.0}, false},
        {"across the room, no start", {1.5, 1.5, 0.6}, {4.5, 3.5, 0.2}, false},
    };
    for (const PoseCase& c : cases) {
        const Pose truth = relativePose(c.from, c.to);
        const auto reference = simulateScan(walls, c.from, 180, 30, 0.01, 1);
        const auto observed = simulateScan(walls, c.to, 180, 30, 0.01, 2);
        // A start off by 0.2 m and 5 degrees, as odometry might be.
        const Pose start{truth.x + 0.15, truth.y - 0.13, truth.phi + 5 * kDegree};
        const MatchResult r = match(reference, observed, c.withStart ? &start : nullptr);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.outcome, MatchOutcome::converged);
        EXPECT_NEAR(r.pose.x, truth.x, 0.02);
        EXPECT_NEAR(r.pose.y, truth.y, 0.02);
        EXPECT_LT(angleError(r.pose.phi, truth.phi), 0.5 * kDegree);
        EXPECT_GT(r.score, 0.5);
        EXPECT_GT(r.quality, 0.2);
        EXPECT_GT(r.iterations, 0);
        EXPECT_GT(r.evaluations, 0);
    }
}

TEST(ScanMatcher, FindsThePoseAmongClutter) {
    // The room with boxes, chairs' legs and a person that only the
    // observed scan sees: a third of its points have no counterpart.
    std::vector<Segment> walls = room();
    std::vector<Segment> cluttered = walls;
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> where(0.5, 7.5);
    for (int i = 0; i < 25; ++i) {
        const double x = where(generator);
        const double y = 0.8 * where(generator);
        cluttered.push_back({{x, y}, {x + 0.1, y + 0.05}});
    }
    cluttered.push_back({{3.2, 1.2}, {3.2, 2.4}});
    const Pose from{2, 3, 0.3};
    const Pose to{2.6, 2.7, 0.55};
    const auto reference = simulateScan(walls, from, 180, 30, 0.02, 3);
    const auto observed = simulateScan(cluttered, to, 180, 30, 0.02, 4);
    const Pose truth = relativePose(from, to);
    for (bool withStart : {true, false}) {
        SCOPED_TRACE(withStart ? "from a start" : "no start");
        const MatchResult r = match(reference, observed, withStart ? &truth : nullptr);
        EXPECT_NEAR(r.pose.x, truth.x, 0.03);
        EXPECT_NEAR(r.pose.y, truth.y, 0.03);
        EXPECT_LT(angleError(r.pose.phi, truth.phi), 1.0 * kDegree);
    }
}

TEST(ScanMatcher, AlignsScansThatOverlapLittle) {
    // Two rooms joined by a door: the reference sees the first room, the
    // observer stands in the door looking into the second, so only the door
    // frame and a strip of the first room's walls are seen by both.
    const std::vector<Segment> walls = {
        {{0, 0}, {6, 0}},   {{0, 0}, {0, 5}},     {{0, 5}, {6, 5}},  {{6, 0}, {6, 2}},
        {{6, 3}, {6, 5}},   {{6, 0}, {12, 0}},    {{6, 5}, {12, 5}}, {{12, 0}, {12, 5}},
        {{9, 1}, {9.5, 1}}, {{9.5, 1}, {9.5, 4}}, {{1, 3}, {2, 3.5}}};
    const Pose from{2.5, 2.5, 0.0};
    const Pose to{6.3, 2.0, 0.3};
    const auto reference = simulateScan(walls, from, 180, 30, 0.01, 5);
    const auto observed = simulateScan(walls, to, 180, 30, 0.01, 6);
    const Pose truth = relativePose(from, to);
    const Pose start{truth.x - 0.2, truth.y + 0.15, truth.phi - 0.05};
    const MatchResult r = match(reference, observed, &start);
    EXPECT_NEAR(r.pose.x, truth.x, 0.05);
    EXPECT_NEAR(r.pose.y, truth.y, 0.05);
    EXPECT_LT(angleError(r.pose.phi, truth.phi), 1.0 * kDegree);
}

TEST(ScanMatcher, CovarianceIsLongestAlongACorridor) {
    const std::vector<Segment> walls = corridor();
    // Facing along the corridor; the ends lie beyond the range.
    const Pose from{0, 0, 0.0};
    const Pose to{0.2, 0.1, 0.02};
    const auto reference = simulateScan(walls, from, 180, 20, 0.01, 8);
    const auto observed = simulateScan(walls, to, 180, 20, 0.01, 9);
    const Pose truth = relativePose(from, to);
    const MatchResult r = match(reference, observed, &truth);
    // Across the corridor and in angle the walls pin the pose down.
    EXPECT_NEAR(r.pose.y, truth.y, 0.02);
    EXPECT_LT(angleError(r.pose.phi, truth.phi), 0.5 * kDegree);
    const double* c = r.covariance;  // column-major
    // The eigenvector of the largest eigenvalue of the translation block
    // points along x, and that variance dwarfs the one across.
    const double a = c[0], b = c[3], d = c[4];
    const double root = std::sqrt(0.25 * (a - d) * (a - d) + b * b);
    const double major = 0.5 * (a + d) + root;
    const double minor = 0.5 * (a + d) - root;
    const double axis = 0.5 * std::atan2(2.0 * b, a - d);
    EXPECT_LT(std::abs(std::remainder(axis, kPi)), 5 * kDegree);
    EXPECT_GT(major, 100.0 * minor);
    EXPECT_EQ(c[1], c[3]);
    EXPECT_GT(minor, 0.0);
}

TEST(ScanMatcher, QualityFlagsAWrongMatch) {
    // The observed scan comes from another building: a long hall with
    // pillars. The matcher still returns its best pose, but with a low
    // quality; the right match in the room scores high.
    std::vector<Segment> hall = {{{0, 0}, {20, 0}}, {{0, 4}, {20, 4}}, {{20, 0}, {20, 4}}};
    for (int i = 0; i < 6; ++i) {
        const double x = 2.0 + 3.0 * i;
        hall.push_back({{x, 1.8}, {x + 0.3, 2.2}});
    }
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    const auto right = simulateScan(room(), {2.3, 2.1, 0.25}, 180, 30, 0.01, 2);
    const auto wrong = simulateScan(hall, {1, 1.2, 0.2}, 180, 30, 0.01, 3);
    const MatchResult good = match(reference, right, nullptr);
    const MatchResult bad = match(reference, wrong, nullptr);
    EXPECT_GT(good.quality, 0.5);
    EXPECT_LT(bad.quality, 0.25);
    EXPECT_LT(bad.quality, 0.5 * good.quality);
}

TEST(ScanMatcher, ReportsTooFewPointsAndNoOverlap) {
    const auto reference = simulateScan(room(), {2, 2, 0.1});
    const Pose start{1, 2, 0.5};
    const std::vector<Point2> two = {{1, 1}, {2, 2}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Four points, but only two finite ones.
    const std::vector<Point2> mostlyNaN = {{1, 1}, {nan, 2}, {2, inf}, {3, 3}};
    for (const auto* observed : {&two, &mostlyNaN}) {
        for (const Pose* s : {&start, static_cast<const Pose*>(nullptr)}) {
            const MatchResult r = match(reference, *observed, s);
            EXPECT_EQ(r.outcome, MatchOutcome::tooFewPoints);
            EXPECT_EQ(r.pose.x, s ? s->x : 0.0);
            EXPECT_EQ(r.pose.phi, s ? s->phi : 0.0);
            EXPECT_EQ(r.score, 0.0);
            EXPECT_EQ(r.quality, 0.0);
            EXPECT_TRUE(std::isnan(r.covariance[0]) && std::isnan(r.covariance[8]));
        }
    }
    EXPECT_EQ(match(two, reference, nullptr).outcome, MatchOutcome::tooFewPoints);
    // Far beyond the window: nothing to lay the points on.
    std::vector<Point2> far = reference;
    for (Point2& p : far) p.x += 100.0;
    const MatchResult r = match(reference, far, &start);
    EXPECT_EQ(r.outcome, MatchOutcome::noOverlap);
    EXPECT_EQ(r.pose.x, start.x);
    EXPECT_EQ(r.quality, 0.0);
}

TEST(ScanMatcher, DropsNonFinitePointsAndRepeatsItselfExactly) {
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    const auto observed = simulateScan(room(), {2.3, 2.1, 0.25}, 180, 30, 0.01, 2);
    std::vector<Point2> spoilt = observed;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    spoilt.insert(spoilt.begin() + 40, {nan, 1.0});
    spoilt.push_back({std::numeric_limits<double>::infinity(), 0.0});
    const MatchResult a = match(reference, observed, nullptr);
    const MatchResult b = match(reference, spoilt, nullptr);
    const MatchResult c = match(reference, observed, nullptr);
    // The dropped points change the share of fitting points only.
    EXPECT_EQ(a.pose.x, b.pose.x);
    EXPECT_EQ(a.pose.y, b.pose.y);
    EXPECT_EQ(a.pose.phi, b.pose.phi);
    EXPECT_EQ(a.pose.x, c.pose.x);
    EXPECT_EQ(a.pose.phi, c.pose.phi);
    EXPECT_EQ(a.covariance[4], c.covariance[4]);
    EXPECT_EQ(a.evaluations, c.evaluations);
}

TEST(ScanMatcher, AZeroWindowOnlyRefinesAndTheIterationLimitIsReported) {
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    const auto observed = simulateScan(room(), {2.3, 2.1, 0.25}, 180, 30, 0.01, 2);
    const Pose truth = relativePose({2, 2, 0.1}, {2.3, 2.1, 0.25});
    const Pose start{truth.x + 0.05, truth.y - 0.04, truth.phi + 0.02};
    MatchOptions options = defaultMatchOptions(true);
    options.windowXY = 0.0;
    options.windowPhi = 0.0;
    InterruptCheck interrupt;
    const MatchResult refined = matchScans(reference, observed, start, options, interrupt);
    EXPECT_EQ(refined.evaluations, 0);
    EXPECT_EQ(refined.outcome, MatchOutcome::converged);
    EXPECT_NEAR(refined.pose.x, truth.x, 0.02);
    options.maxIterations = 1;
    const MatchResult once = matchScans(reference, observed, start, options, interrupt);
    EXPECT_EQ(once.outcome, MatchOutcome::iterationLimit);
    EXPECT_EQ(once.iterations, 1);
}

// A clock that moves a second on every read, so the check hands control to
// its hook at every read; the hook gives up on its third call.
int hookCalls = 0;
std::chrono::steady_clock::time_point fastClock() {
    static std::chrono::steady_clock::time_point now;
    now += std::chrono::seconds(1);
    return now;
}
void interruptOnThirdCall() {
    if (++hookCalls == 3) throw std::runtime_error("interrupted");
}

TEST(ScanMatcher, AnInterruptEndsTheSearch) {
    const auto reference = simulateScan(room(), {2, 2, 0.1});
    const auto observed = simulateScan(room(), {2.3, 2.1, 0.25});
    hookCalls = 0;
    InterruptCheck interrupt(interruptOnThirdCall, fastClock);
    EXPECT_THROW(
        matchScans(reference, observed, std::nullopt, defaultMatchOptions(false), interrupt),
        std::runtime_error);
    EXPECT_EQ(hookCalls, 3);
}

// A 70 m by 20 m hall with pillars and boxes: far walls, and enough
// features along it to fix the pose.
std::vector<Segment> hall() {
    std::vector<Segment> walls = {
        {{0, 0}, {70, 0}}, {{70, 0}, {70, 20}}, {{70, 20}, {0, 20}}, {{0, 20}, {0, 0}}};
    for (int i = 0; i < 9; ++i) {
        const double x = 4.0 + 7.5 * i;
        const double y = i % 2 ? 6.0 : 13.0;
        walls.push_back({{x, y}, {x + 0.8, y}});
        walls.push_back({{x + 0.8, y}, {x + 0.8, y + 0.5 + 0.1 * i}});
    }
    return walls;
}

TEST(ScanMatcher, FarPointsAndFineCellsDoNotEmptyTheGrid) {
    const Pose from{2, 2, 0.1};
    const Pose to{2.3, 2.1, 0.25};
    const Pose truth = relativePose(from, to);
    const Pose start{truth.x + 0.1, truth.y - 0.08, truth.phi + 3 * kDegree};
    std::vector<Point2> spurious = simulateScan(room(), from, 180, 30, 0.01, 1);
    spurious.push_back({1e4, 1e4});
    const auto observed = simulateScan(room(), to, 180, 30, 0.01, 2);
    const Pose hallFrom{20, 10, 0.0};
    const Pose hallTo{20.4, 10.2, 0.1};
    const Pose hallTruth = relativePose(hallFrom, hallTo);
    const Pose hallStart{hallTruth.x + 0.1, hallTruth.y - 0.1, hallTruth.phi + 2 * kDegree};
    const auto hallReference = simulateScan(hall(), hallFrom, 361, 80, 0.01, 3);
    const auto hallObserved = simulateScan(hall(), hallTo, 361, 80, 0.01, 4);
    struct Case {
        const char* name;
        const std::vector<Point2>* reference;
        const std::vector<Point2>* observed;
        std::optional<Pose> start;
        double resolution;  // 0: the default
        Pose truth;
    };
    const Case cases[] = {
        {"a reading at (1e4, 1e4) in the reference, no start", &spurious, &observed, std::nullopt,
         0.0, truth},
        {"a reading at (1e4, 1e4) in the reference, from a start", &spurious, &observed, start, 0.0,
         truth},
        {"a 70 m hall at 1 cm cells, from a start", &hallReference, &hallObserved, hallStart, 0.01,
         hallTruth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchOptions options = defaultMatchOptions(c.start.has_value());
        if (c.resolution > 0.0) options.resolution = c.resolution;
        InterruptCheck interrupt;
        const MatchResult r = matchScans(*c.reference, *c.observed, c.start, options, interrupt);
        EXPECT_EQ(r.outcome, MatchOutcome::converged);
        EXPECT_NEAR(r.pose.x, c.truth.x, 0.03);
        EXPECT_NEAR(r.pose.y, c.truth.y, 0.03);
        EXPECT_LT(angleError(r.pose.phi, c.truth.phi), 0.5 * kDegree);
    }
}

// The scans' points moved by the same far offset, as in a world frame
// whose origin is far from both sensors: the pose between the frames
// changes with the offset, the fit does not.
TEST(ScanMatcher, FarFramesMatchAsWellAsNearOnes) {
    const Pose from{2, 2, 0.1};
    const Pose to{2.3, 2.1, 0.25};
    const Pose truth = relativePose(from, to);
    const auto reference = simulateScan(room(), from, 180, 30, 0.01, 1);
    const auto observed = simulateScan(room(), to, 180, 30, 0.01, 2);
    for (double offset : {1e5, 1e6, 1e7}) {
        SCOPED_TRACE(offset);
        std::vector<Point2> farReference = reference;
        std::vector<Point2> farObserved = observed;
        for (Point2& p : farReference) p = {p.x + offset, p.y - offset};
        for (Point2& p : farObserved) p = {p.x + offset, p.y - offset};
        // p + d = R (q + d) + t' for the true R, t: t' = t + d - R d.
        const PoseTransform turn(Pose{0.0, 0.0, truth.phi});
        const Point2 turned = turn.transformPoint({offset, -offset});
        const Pose farTruth{truth.x + offset - turned.x, truth.y - offset - turned.y, truth.phi};
        // Off in translation only: a turn about a sensor that far away is a
        // move of kilometres.
        const Pose start{farTruth.x + 0.05, farTruth.y - 0.04, farTruth.phi};
        MatchOptions refineOnly = defaultMatchOptions(true);
        refineOnly.windowXY = 0.0;
        refineOnly.windowPhi = 0.0;
        {
            InterruptCheck interrupt;
            const MatchResult r =
                matchScans(farReference, farObserved, start, refineOnly, interrupt);
            EXPECT_EQ(r.outcome, MatchOutcome::converged);
            // Where the pose puts a point of the scan: a thousandth of a
            // degree about a sensor that far away moves the translation by
            // metres, but not the points.
            const Point2 found = PoseTransform(r.pose).transformPoint(farObserved[90]);
            const Point2 expected = PoseTransform(farTruth).transformPoint(farObserved[90]);
            EXPECT_NEAR(found.x, expected.x, 0.02);
            EXPECT_NEAR(found.y, expected.y, 0.02);
            EXPECT_LT(angleError(r.pose.phi, farTruth.phi), 0.5 * kDegree);
            for (double v : r.covariance) EXPECT_TRUE(std::isfinite(v));
            EXPECT_GT(r.quality, 0.5);
        }
    }
}

// Whatever the magnitudes, the outcome is a documented one, and the
// covariance is NaN exactly when it is a failure.
TEST(ScanMatcher, ExtremeCoordinatesGiveADocumentedOutcome) {
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const auto room1 = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    std::vector<Point2> withHuge = room1;
    withHuge.insert(withHuge.begin() + 10, {big, -big});
    withHuge.push_back({-big, 1e300});
    const std::vector<Point2> spanning = {{-big, -big}, {big, big}, {big, -big},
                                          {-big, big},  {0, 0},     {1, 1}};
    const std::vector<Point2> farCluster = {
        {1e300, 1e300}, {1e300, 1.0000000001e300}, {1.0000000001e300, 1e300}, {1e300, -1e300}};
    const std::vector<Point2> subnormal = {{tiny, 0}, {0, tiny}, {tiny, tiny}, {2 * tiny, 0}};
    const std::vector<Point2> atSensor = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    struct Case {
        const char* name;
        const std::vector<Point2>* reference;
        const std::vector<Point2>* observed;
        std::optional<Pose> start;
    };
    const Case cases[] = {
        {"a room and points at the largest doubles", &withHuge, &withHuge, std::nullopt},
        {"a reference spanning the doubles", &spanning, &room1, std::nullopt},
        {"both spanning the doubles, from a start", &spanning, &spanning, Pose{0, 0, 0}},
        {"a cluster at 1e300", &farCluster, &farCluster, std::nullopt},
        {"a cluster at 1e300, from a far start", &farCluster, &room1, Pose{1e300, -1e300, 1e10}},
        {"a room from a start at the largest double", &room1, &room1, Pose{big, -big, big}},
        {"subnormal points", &subnormal, &subnormal, std::nullopt},
        {"every point at the sensor", &atSensor, &atSensor, Pose{0.1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (MatchOptions options : {defaultMatchOptions(c.start.has_value()),
                                     MatchOptions{1000.0, kPi, 0.005, 3, 0.0, 2, 0.0, 0.0},
                                     MatchOptions{0.0, 0.0, 10.0, 5, 1.0, 1, 0.0, 0.0},
                                     MatchOptions{6.0, kPi, 0.15, 10, 1e-4, 4, 0.5, -0.5}}) {
            InterruptCheck interrupt;
            const MatchResult r =
                matchScans(*c.reference, *c.observed, c.start, options, interrupt);
            const bool failed =
                r.outcome == MatchOutcome::tooFewPoints || r.outcome == MatchOutcome::noOverlap;
            for (double v : r.covariance) EXPECT_EQ(std::isnan(v), failed);
            if (!failed) {
                EXPECT_TRUE(std::isfinite(r.pose.x) && std::isfinite(r.pose.y) &&
                            std::isfinite(r.pose.phi));
                for (double v : r.covariance) EXPECT_TRUE(std::isfinite(v));
            }
            EXPECT_TRUE(r.score >= 0.0 && r.score <= 1.0);
            EXPECT_TRUE(r.quality >= 0.0 && r.quality <= 1.0);
        }
    }
}

// Many readings within a millimetre in the reference, as a scanner stuck on
// one spot gives them: the match is as good as without them, and the
// reference keeps about one of them, so they cost no more than one point's
// lookups (no neighbourhood grows with the density).
TEST(ScanMatcher, ADenseClusterInTheReferenceCountsAsAboutOnePoint) {
    const Pose truth = relativePose({2, 2, 0.1}, {2.3, 2.1, 0.25});
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    const auto observed = simulateScan(room(), {2.3, 2.1, 0.25}, 180, 30, 0.01, 2);
    std::vector<Point2> dense = reference;
    std::mt19937 generator(3);
    std::uniform_real_distribution<double> jitter(0.0, 1e-3);
    const Point2 spot = reference[60];
    std::vector<Point2> cluster(30000);
    for (Point2& p : cluster) p = {spot.x + jitter(generator), spot.y + jitter(generator)};
    dense.insert(dense.begin() + 61, cluster.begin(), cluster.end());
    const Pose start{truth.x + 0.1, truth.y - 0.08, truth.phi + 3 * kDegree};
    for (const std::optional<Pose>& from : {std::optional<Pose>(start), std::optional<Pose>()}) {
        SCOPED_TRACE(from ? "from a start" : "no start");
        InterruptCheck interrupt;
        const MatchOptions options = defaultMatchOptions(from.has_value());
        const MatchResult a = matchScans(dense, observed, from, options, interrupt);
        const MatchResult b = matchScans(reference, observed, from, options, interrupt);
        EXPECT_EQ(a.outcome, MatchOutcome::converged);
        EXPECT_NEAR(a.pose.x, truth.x, 0.02);
        EXPECT_NEAR(a.pose.y, truth.y, 0.02);
        EXPECT_LT(angleError(a.pose.phi, truth.phi), 0.5 * kDegree);
        EXPECT_NEAR(a.pose.x, b.pose.x, 0.005);
        EXPECT_NEAR(a.pose.y, b.pose.y, 0.005);
        EXPECT_LT(angleError(a.pose.phi, b.pose.phi), 0.1 * kDegree);
    }
}

// Every value of two results the same, bit for bit.
bool sameBits(const MatchResult& a, const MatchResult& b) {
    const auto same = [](double u, double v) { return std::memcmp(&u, &v, sizeof u) == 0; };
    bool equal = same(a.pose.x, b.pose.x) && same(a.pose.y, b.pose.y) &&
                 same(a.pose.phi, b.pose.phi) && same(a.score, b.score) &&
                 same(a.quality, b.quality) && a.outcome == b.outcome &&
                 a.iterations == b.iterations && a.evaluations == b.evaluations;
    for (int k = 0; k < 9; ++k) equal = equal && same(a.covariance[k], b.covariance[k]);
    return equal;
}

// One prepared reference shared by matches of several scans, its pyramid
// asked for with changing windows: the same bits as matching afresh.
TEST(ScanMatcher, APreparedReferenceGivesTheResultsOfAFreshOne) {
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    const Pose poses[] = {{2.3, 2.1, 0.25}, {1.8, 2.4, -0.2}, {2.3, 2.1, 0.25}};
    InterruptCheck interrupt;
    PreparedReference prepared(reference, 0.0, interrupt);
    for (int round = 0; round < 2; ++round) {
        for (const Pose& to : poses) {
            const auto observed = simulateScan(room(), to, 180, 30, 0.01, 2);
            const Pose truth = relativePose({2, 2, 0.1}, to);
            for (const std::optional<Pose>& start :
                 {std::optional<Pose>(), std::optional<Pose>(truth)}) {
                const MatchOptions options = defaultMatchOptions(start.has_value());
                const MatchResult shared =
                    matchScans(prepared, observed, start, options, interrupt);
                const MatchResult fresh =
                    matchScans(reference, observed, start, options, interrupt);
                EXPECT_TRUE(sameBits(shared, fresh));
            }
        }
    }
}

void interruptAtOnce() { throw std::runtime_error("interrupted"); }

// Each stage that can take long reports its work: with a hook that gives up
// at its first call and a clock that hands control to it at every read,
// each one ends by the hook's exception.
TEST(ScanMatcher, EveryStageCanBeInterrupted) {
    const auto points = simulateScan(room(), {2, 2, 0.1}, 20000, 30, 0.01, 1);
    const ObservedScan observed{points, std::vector<double>(points.size(), 1.0)};
    struct Stage {
        const char* name;
        void (*run)(const std::vector<Point2>&, const ObservedScan&, InterruptCheck&);
    };
    const Stage stages[] = {
        {"the likelihood pyramid",
         [](const std::vector<Point2>& p, const ObservedScan&, InterruptCheck& interrupt) {
             const LikelihoodPyramid pyramid(p, 0.01, 1.5, 0.5, interrupt);
         }},
        {"the reference's normals",
         [](const std::vector<Point2>& p, const ObservedScan&, InterruptCheck& interrupt) {
             const ReferenceScan scan(p, 0.3, {2.0, 2.0}, interrupt);
         }},
        {"the window search",
         [](const std::vector<Point2>& p, const ObservedScan&, InterruptCheck& interrupt) {
             InterruptCheck quiet;
             const LikelihoodPyramid pyramid(p, 0.1, 1.5, 0.5, quiet);
             SearchStatistics statistics;
             searchWindow(pyramid, p, {{0, 0, 0}, 0.5, 0.3}, {3, 0, 0.2, 0.035}, statistics,
                          interrupt);
         }},
        {"the refinement",
         [](const std::vector<Point2>& p, const ObservedScan& o, InterruptCheck& interrupt) {
             InterruptCheck quiet;
             const ReferenceScan scan(p, 0.3, {2.0, 2.0}, quiet);
             std::vector<NearestRecall> recalls;
             refine(scan, o, {0, 0, 0}, {30, 1e-4, {3.0, 3.0}}, recalls, interrupt);
         }},
    };
    for (const Stage& stage : stages) {
        InterruptCheck interrupt(interruptAtOnce, fastClock);
        EXPECT_THROW(stage.run(points, observed, interrupt), std::runtime_error) << stage.name;
    }
}

// The lowest position among the points nearest to q strictly within gate.
std::int32_t bruteNearest(const std::vector<Point2>& points, Point2 q, double gate) {
    std::int32_t found = -1;
    double best = gate * gate;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double dx = points[i].x - q.x;
        const double dy = points[i].y - q.y;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            found = static_cast<std::int32_t>(i);
        }
    }
    return found;
}

TEST(ReferenceScan, NearestAgreesWithBruteForce) {
    const std::uint32_t seed = 11;
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    std::vector<Point2> points;
    for (int i = 0; i < 400; ++i) points.push_back({coordinate(generator), coordinate(generator)});
    points.push_back(points[10]);  // a duplicate: the lower position wins
    InterruptCheck interrupt;
    const ReferenceScan scan(points, 0.3, {0.0, 0.0}, interrupt);
    for (int q = 0; q < 2000; ++q) {
        const Point2 query =
            q == 0 ? points[10] : Point2{coordinate(generator), coordinate(generator)};
        const double gate = q % 2 ? 0.3 : 0.1;
        NearestRecall fresh;
        ASSERT_EQ(scan.nearest(query, gate, fresh), bruteNearest(points, query, gate))
            << "seed " << seed << ", query " << q;
    }
    NearestRecall fresh;
    EXPECT_EQ(scan.nearest({std::numeric_limits<double>::quiet_NaN(), 0.0}, 0.3, fresh), -1);
}

// A recall answers queries near the one searched for without a search: over
// walks of every step size, from far beyond the gate down to a micrometre,
// among points on walls a beam apart, ties (queries exactly midway between
// two points, and a point given twice) and places with nothing near, each
// answer through one recall kept along the walk is the fresh search's.
TEST(ReferenceScan, RecalledAnswersAreThoseOfAFreshSearch) {
    std::vector<Point2> points;
    for (int i = 0; i < 200; ++i) points.push_back({-2.0 + 0.02 * i, 1.0});  // a wall
    for (int i = 0; i < 100; ++i) points.push_back({2.0, -1.0 + 0.04 * i});  // and another
    points.push_back(points[50]);                                            // a duplicate
    points.push_back({8.0, 8.0});                                            // and a lone point
    InterruptCheck interrupt;
    const ReferenceScan scan(points, 0.3, {0.0, 0.0}, interrupt);
    const std::uint32_t seed = 5;
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double steps[] = {0.5, 0.1, 0.02, 0.005, 1e-3, 1e-6};
    std::vector<Point2> starts = {{points[50].x, 1.0},               // the duplicated point
                                  {-1.99, 1.1},                      // midway between two
                                  {2.02, 0.0},         {8.1, 8.05},  // beside the lone point
                                  {5.0, 5.0},          {0.0, 0.0}};
    for (int k = 0; k < 20; ++k) starts.push_back({3.0 * unit(generator), 3.0 * unit(generator)});
    std::int64_t recalled = 0;
    for (const Point2& start : starts) {
        for (const double step : steps) {
            NearestRecall recall;
            Point2 q = start;
            for (int t = 0; t < 200; ++t) {
                NearestRecall fresh;
                const std::int32_t expected = scan.nearest(q, 0.3, fresh);
                recalled +=
                    std::abs(q.x - recall.at.x) + std::abs(q.y - recall.at.y) < recall.reach;
                ASSERT_EQ(scan.nearest(q, 0.3, recall), expected)
                    << "seed " << seed << ", from (" << start.x << ", " << start.y << "), step "
                    << step << ", query " << t;
                // Every tenth query returns to the start, so ties recur.
                q = t % 10 == 9
                        ? start
                        : Point2{q.x + step * unit(generator), q.y + step * unit(generator)};
            }
        }
    }
    // The walks exercised the recall, not only the search.
    EXPECT_GT(recalled, 10000);
}

// References whose points crowd the buckets of the gate's size (tens to
// thousands a bucket), so that the search grows squares of finer buckets:
// every answer, fresh or recalled along walks of every step size and along
// straight approaches to a lone point, is the brute force's, at queries
// anywhere around the points. Coordinates are multiples of 2^-8 m, so that
// queries midway between points tie exactly, and a query exactly a gate
// from the lone point finds nothing.
TEST(ReferenceScan, CrowdedReferencesGiveTheNearestPoints) {
    const double unit = 1.0 / 256.0;
    const Point2 lone{4.0, 4.0};
    std::vector<Point2> walls;  // two walls a unit apart along them, and a wall's point twice
    for (int i = 0; i < 512; ++i) walls.push_back({-1.0 + unit * i, 0.5});
    for (int i = 0; i < 256; ++i) walls.push_back({1.0, -0.5 + 2.0 * unit * i});
    walls.push_back(walls[100]);
    walls.push_back(lone);
    std::vector<Point2> patch;  // a square of points 2 units apart both ways
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) patch.push_back({2.0 * unit * i, 2.0 * unit * j});
    }
    patch.push_back(lone);
    const std::uint32_t seed = 17;
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> along(-1.0, 1.0);
    std::normal_distribution<double> across(0.0, 0.01);
    std::vector<Point2> band;  // a noisy wall, on a grid of units
    for (int i = 0; i < 3000; ++i) {
        band.push_back({unit * std::round(along(generator) / unit),
                        unit * std::round((0.2 + across(generator)) / unit)});
    }
    band.push_back(lone);
    std::vector<Point2> cluster;  // a small square of points a unit apart, on a small grid
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) cluster.push_back({unit * i, unit * j});
    }
    const Point2 near{0.375, 0.375};
    cluster.push_back(near);
    struct Case {
        const char* name;
        const std::vector<Point2>* points;
        std::vector<Point2> starts;  // a walk from each, and the start itself
    };
    const double half = 0.5 * unit;
    const std::vector<Case> cases = {
        {"walls",
         &walls,
         {walls[100],
          {walls[7].x + half, 0.5},
          {1.0, walls[600].y + unit},
          {0.3, 0.51},
          {0.0, 0.0},
          {0.3, 0.5 - 0.255},  // just beyond the gate of the walls
          {1.0 + 0.26, 0.1},
          {0.95, 0.45},  // near the corner
          {lone.x + 0.255, lone.y + 0.001},
          {lone.x, lone.y - 0.1},
          {lone.x + 0.2, lone.y + 0.15}}},
        {"patch",
         &patch,
         {patch[1000],
          {patch[1000].x + unit, patch[1000].y + unit},
          {-0.05, 0.2},
          {0.5 + unit, 0.5 + unit},
          {0.2, 0.8},
          {-0.255, 0.1},
          {lone.x - 0.3, lone.y}}},
        {"cluster",
         &cluster,
         {cluster[17], {half, unit}, {0.1, 0.02}, {-0.2, -0.2}, {0.2, 0.2}, {0.375, 0.1}}},
        {"band", &band, {band[0], {0.0, 0.2}, {0.5, 0.0}, {0.0, -0.08}, {-0.99, 0.35}, {1.2, 0.2}}},
    };
    // The gate of the buckets' size, and a smaller one; both exact squares.
    const double gates[] = {0.25, 0.125};
    const double steps[] = {0.05, 0.005, 1e-3, 1e-5};
    InterruptCheck interrupt;
    std::int64_t recalled = 0;
    for (const Case& c : cases) {
        const ReferenceScan scan(*c.points, 0.25, {0.0, 0.0}, interrupt);
        for (const double gate : gates) {
            // The last point, a lone one: a query exactly a gate away, and
            // one just within it.
            const Point2 last = c.points->back();
            NearestRecall fresh;
            EXPECT_EQ(scan.nearest({last.x + gate, last.y}, gate, fresh), -1) << c.name;
            const Point2 within{last.x, last.y + (gate - 0x1p-42)};
            EXPECT_EQ(scan.nearest(within, gate, fresh),
                      static_cast<std::int32_t>(c.points->size()) - 1)
                << c.name;
            // Straight approaches to the lone point from where the search
            // may leave it out, through one recall: it must come into the
            // gate exactly where the brute force finds it there.
            for (int a = 0; a < 40; ++a) {
                const double direction = a % 2 ? 0.25 * kPi : 0.0;
                const double from = 0.34 + 0.002 * (a / 2);
                NearestRecall recall;
                for (double d = from; d > 0.1; d -= 1e-3) {
                    const Point2 q{last.x + d * std::cos(direction),
                                   last.y + d * std::sin(direction)};
                    ASSERT_EQ(scan.nearest(q, gate, recall), bruteNearest(*c.points, q, gate))
                        << c.name << ", gate " << gate << ", approach " << a << " at " << d;
                }
            }
            // Queries anywhere near the points, at every distance from them.
            std::uniform_real_distribution<double> around(-1.4, 1.4);
            for (int t = 0; t < 3000; ++t) {
                const Point2 q{around(generator), around(generator)};
                NearestRecall searched;
                ASSERT_EQ(scan.nearest(q, gate, searched), bruteNearest(*c.points, q, gate))
                    << c.name << ", seed " << seed << ", gate " << gate << ", query (" << q.x
                    << ", " << q.y << ")";
            }
            for (const Point2& start : c.starts) {
                for (const double step : steps) {
                    NearestRecall recall;
                    Point2 q = start;
                    for (int t = 0; t < 100; ++t) {
                        const std::int32_t expected = bruteNearest(*c.points, q, gate);
                        NearestRecall searched;
                        ASSERT_EQ(scan.nearest(q, gate, searched), expected)
                            << c.name << ", seed " << seed << ", from (" << start.x << ", "
                            << start.y << "), gate " << gate << ", step " << step << ", query "
                            << t;
                        recalled += std::abs(q.x - recall.at.x) + std::abs(q.y - recall.at.y) <
                                    recall.reach;
                        ASSERT_EQ(scan.nearest(q, gate, recall), expected)
                            << c.name << " recalled, seed " << seed << ", from (" << start.x << ", "
                            << start.y << "), gate " << gate << ", step " << step << ", query "
                            << t;
                        // Every tenth query returns to the start, so ties recur.
                        q = t % 10 == 9 ? start
                                        : Point2{q.x + step * along(generator),
                                                 q.y + step * along(generator)};
                    }
                }
            }
        }
    }
    // The walks exercised the recall, not only the search.
    EXPECT_GT(recalled, 1000);
}

TEST(ReferenceScan, NormalsAreThoseOfTheWall) {
    std::vector<Point2> wall;
    for (int i = 0; i < 50; ++i) wall.push_back({0.05 * i, 0.5 * 0.05 * i + 1.0});
    InterruptCheck interrupt;
    const ReferenceScan scan(wall, 0.3, {0.0, 0.0}, interrupt);
    const double length = std::hypot(1.0, 0.5);
    for (std::int32_t i = 0; i < 50; ++i) {
        const Point2 n = scan.normal(i);
        // Perpendicular to the direction (1, 0.5), of unit length.
        EXPECT_NEAR(std::abs(n.x * 1.0 + n.y * 0.5) / length, 0.0, 1e-9);
        EXPECT_NEAR(std::hypot(n.x, n.y), 1.0, 1e-12);
    }
    // An isolated point has no normal.
    const ReferenceScan lone({{0, 0}, {5, 5}, {10, 0}}, 0.3, {0.0, 0.0}, interrupt);
    EXPECT_EQ(lone.normal(1).x, 0.0);
    EXPECT_EQ(lone.normal(1).y, 0.0);
}

TEST(RangeImage, CountsPointsWhereTheSensorSawThrough) {
    // A wall at x = 5 seen from the origin between bearings of -45 and 45
    // degrees; nothing seen elsewhere.
    std::vector<Point2> wall;
    for (int i = -50; i <= 50; ++i) wall.push_back({5.0, 0.1 * i});
    const RangeImage image(wall, {0.0, 0.0});
    const Pose identity{0, 0, 0};
    const std::vector<Point2> inFront = {{2.0, 0.0}, {3.0, 1.0}, {4.0, -2.0}};
    const std::vector<Point2> notInFront = {{5.0, 0.5},   // on the wall
                                            {4.85, 0.0},  // within the margin of 0.2 m + 5 percent
                                            {8.0, 1.0},   // behind it
                                            {0.0, 3.0},   // where nothing was seen
                                            {0.0, 0.0}};  // at the sensor
    EXPECT_EQ(image.violations(inFront, identity), 3);
    EXPECT_EQ(image.violations(notInFront, identity), 0);
    // Moved by a pose first: (-1, 0) turned by 90 degrees is (0, -1); shifted
    // by (3, 0) it lies in front of the wall, by (9, 0) behind it.
    EXPECT_EQ(image.violations({{-1.0, 0.0}}, Pose{3.0, 0.0, kPi / 2}), 1);
    EXPECT_EQ(image.violations({{-1.0, 0.0}}, Pose{9.0, 0.0, kPi / 2}), 0);
}

TEST(LikelihoodPyramid, EachLevelBoundsTheBlocksBelow) {
    const auto points = simulateScan(room(), {2, 2, 0.1});
    InterruptCheck interrupt;
    const LikelihoodPyramid pyramid(points, 0.1, 1.5, 0.7, interrupt);
    ASSERT_EQ(pyramid.levels(), levelsForWindow(0.7, 0.1));
    ASSERT_EQ(pyramid.levels(), 4);  // 2 * 7 + 1 offsets fit 16
    std::mt19937 generator(5);
    std::uniform_int_distribution<std::int32_t> cell(-20, 120);
    int nonZero = 0;
    for (int t = 0; t < 3000; ++t) {
        const std::int32_t i = cell(generator);
        const std::int32_t j = cell(generator);
        for (int h = 1; h <= pyramid.levels(); ++h) {
            std::uint8_t expected = 0;
            for (std::int32_t di = 0; di < (1 << h); ++di) {
                for (std::int32_t dj = 0; dj < (1 << h); ++dj) {
                    expected = std::max(expected, pyramid.value(0, i + di, j + dj));
                }
            }
            ASSERT_EQ(pyramid.value(h, i, j), expected)
                << "cell " << i << ", " << j << " level " << h;
            nonZero += expected > 0;
        }
    }
    EXPECT_GT(nonZero, 100);
    // The peak of the base level lies on the points.
    const Point2 p = points[30];
    EXPECT_GT(pyramid.value(0, pyramid.cellX(p.x), pyramid.cellY(p.y)), 200);
}

// The best grid score of any placement of the points: every rotation of the
// search, every offset within the window, scored directly.
std::int64_t bestPlacement(const LikelihoodPyramid& pyramid, const std::vector<Point2>& observed,
                           const SearchWindow& window) {
    std::int64_t best = -1;
    const std::int32_t w = pyramid.windowCells();
    for (const double phi : searchAngles(observed, pyramid.resolution(), window)) {
        const PoseTransform transform({window.centre.x, window.centre.y, phi});
        std::vector<std::int32_t> xs, ys;
        for (const Point2& p : observed) {
            const Point2 q = transform.transformPoint(p);
            xs.push_back(pyramid.cellX(q.x));
            ys.push_back(pyramid.cellY(q.y));
        }
        for (std::int32_t ox = -w; ox <= w; ++ox) {
            for (std::int32_t oy = -w; oy <= w; ++oy) {
                std::int64_t sum = 0;
                for (std::size_t p = 0; p < xs.size(); ++p) {
                    sum += pyramid.value(0, xs[p] + ox, ys[p] + oy);
                }
                best = std::max(best, sum);
            }
        }
    }
    return best;
}

TEST(SearchWindow, BestHypothesisIsTheBestPlacementOnTheGrid) {
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    std::vector<Point2> observed = simulateScan(room(), {2.3, 2.1, 0.25}, 180, 30, 0.01, 2);
    observed.resize(60);
    const double resolution = 0.1;
    const SearchWindow window{{0.2, 0.1, 0.1}, 0.5, 0.2};
    InterruptCheck interrupt;
    const LikelihoodPyramid pyramid(reference, resolution, 1.5, window.windowXY, interrupt);
    SearchStatistics statistics;
    const auto found =
        searchWindow(pyramid, observed, window, {3, 0, 0.2, 0.035}, statistics, interrupt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].score, bestPlacement(pyramid, observed, window));
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i].score, found[i - 1].score);
}

// So many points under so many rotations that the search keeps the cells of
// only the first rotations and moves the points again for the others: it
// is exact all the same. The true turn, 0.15, lies among the last rotations.
TEST(SearchWindow, ASearchTooLargeToKeepEveryRotationIsExact) {
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 720, 30, 0.01, 1);
    const auto observed = simulateScan(room(), {2.3, 2.1, 0.25}, 20000, 30, 0.01, 2);
    const SearchWindow window{{0.3, 0.1, 0.15 - 3.0}, 0.1, kPi};
    InterruptCheck interrupt;
    const LikelihoodPyramid pyramid(reference, 0.1, 1.5, window.windowXY, interrupt);
    const std::size_t rotations = searchAngles(observed, pyramid.resolution(), window).size();
    ASSERT_GT(rotations * observed.size(), kKeptCells);
    SearchStatistics statistics;
    const auto found =
        searchWindow(pyramid, observed, window, {3, 0, 0.2, 0.035}, statistics, interrupt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].score, bestPlacement(pyramid, observed, window));
}

TEST(SearchWindow, AGridCutToTheSearchReadsFindsWhatTheWholeGridFinds) {
    const auto reference = simulateScan(room(), {2, 2, 0.1}, 180, 30, 0.01, 1);
    std::vector<Point2> observed = simulateScan(room(), {2.3, 2.1, 0.25}, 180, 30, 0.01, 2);
    observed.resize(50);  // a part of the room, so the reads leave much of it out
    const struct {
        const char* name;
        SearchWindow window;
        double resolution;
    } cases[] = {
        {"a small window", {{0.2, 0.1, 0.1}, 0.5, 0.35}, 0.1},
        {"a window about a far pivot", {{0.2, 0.1, 0.1}, 0.3, 0.2, {1.5, -1.0}}, 0.05},
        {"no translation", {{0.3, 0.0, 0.2}, 0.0, 0.1}, 0.1},
        {"a wide turn, whose arcs bulge beyond their chords", {{0.3, 0.2, 0.0}, 0.1, 1.2}, 0.05},
        {"every rotation", {{0.0, 0.0, 0.0}, 1.0, kPi}, 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterruptCheck interrupt;
        const double windowXY = c.window.windowXY;
        const LikelihoodPyramid whole(reference, c.resolution, 1.5, windowXY, interrupt);
        const Bounds reads = searchReads(observed, c.window, c.resolution);
        const LikelihoodPyramid cut(reference, c.resolution, 1.5, windowXY, interrupt, reads);
        const SearchCriteria criteria{4, 0, 0.2, 0.035};
        SearchStatistics wholeStatistics, cutStatistics;
        const auto expected =
            searchWindow(whole, observed, c.window, criteria, wholeStatistics, interrupt);
        const auto found =
            searchWindow(cut, observed, c.window, criteria, cutStatistics, interrupt);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].score, expected[i].score);
            EXPECT_EQ(found[i].pose.x, expected[i].pose.x);
            EXPECT_EQ(found[i].pose.y, expected[i].pose.y);
            EXPECT_EQ(found[i].pose.phi, expected[i].pose.phi);
        }
        EXPECT_EQ(cutStatistics.evaluations, wholeStatistics.evaluations);
        // Within the box the cells are those of the whole grid; the cut
        // left out some of the room (all of the room lies on the whole grid).
        int leftOut = 0;
        for (const Point2& p : reference) {
            const std::int32_t i = whole.cellX(p.x);
            const std::int32_t j = whole.cellY(p.y);
            const bool inside =
                p.x >= reads.minX && p.x <= reads.maxX && p.y >= reads.minY && p.y <= reads.maxY;
            if (inside) {
                EXPECT_EQ(cut.value(0, i, j), whole.value(0, i, j));
            } else {
                leftOut += cut.value(0, i, j) == 0 && whole.value(0, i, j) > 0;
            }
        }
        if (c.window.windowPhi < kPi) {
            EXPECT_GT(leftOut, 0);
        }
    }
}

}  // namespace
}  // namespace scanalign
