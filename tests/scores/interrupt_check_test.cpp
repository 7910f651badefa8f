// Tests of InterruptCheck on a clock of the test's own, and of the loops
// that report their work to one.
#include "interrupt_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "floored_product_score.h"
#include "gaussian_mixture.h"
#include "mixture_correlator.h"
#include "neighbour_index.h"
#include "pose.h"
#include "reference_score.h"

namespace scanalign {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A clock that moves only when a test moves it, and that counts its reads.
Clock::time_point fakeNow;
int clockReads = 0;
int hookCalls = 0;

Clock::time_point fakeClock() {
    ++clockReads;
    return fakeNow;
}

void countingHook() { ++hookCalls; }

struct Stop : std::runtime_error {
    Stop() : std::runtime_error("stop") {}
};

void stoppingHook() {
    ++hookCalls;
    throw Stop();
}

// A second passes at every read, so every clock read calls the hook.
Clock::time_point hastyClock() {
    fakeNow += std::chrono::seconds(1);
    return fakeNow;
}

class InterruptCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = Clock::time_point{};
        clockReads = 0;
        hookCalls = 0;
    }
};

TEST_F(InterruptCheckTest, ReadsTheClockOncePerBatchOfWork) {
    InterruptCheck check(countingHook, fakeClock);
    EXPECT_EQ(clockReads, 1);  // the start of the first interval
    for (std::size_t i = 1; i < InterruptCheck::workPerClockRead; ++i) check.advance(1);
    EXPECT_EQ(clockReads, 1);
    check.advance(1);
    EXPECT_EQ(clockReads, 2);
    // A large piece of work is one batch, however large.
    check.advance(100 * InterruptCheck::workPerClockRead);
    EXPECT_EQ(clockReads, 3);
    EXPECT_EQ(hookCalls, 0);  // the clock never moved
}

TEST_F(InterruptCheckTest, CallsTheHookOncePerIntervalAtMost) {
    InterruptCheck check(countingHook, fakeClock);
    const std::size_t batch = InterruptCheck::workPerClockRead;
    fakeNow += InterruptCheck::hookInterval - milliseconds(1);
    check.advance(batch);
    EXPECT_EQ(hookCalls, 0);
    fakeNow += milliseconds(1);
    check.advance(batch);
    EXPECT_EQ(hookCalls, 1);
    // The interval starts again at that call.
    check.advance(batch);
    EXPECT_EQ(hookCalls, 1);
    fakeNow += InterruptCheck::hookInterval;
    check.advance(batch);
    EXPECT_EQ(hookCalls, 2);
}

TEST_F(InterruptCheckTest, WithoutAHookNeverReadsTheClockAgain) {
    InterruptCheck check(nullptr, fakeClock);
    fakeNow += std::chrono::hours(1);
    check.advance(10 * InterruptCheck::workPerClockRead);
    EXPECT_EQ(clockReads, 1);
}

TEST_F(InterruptCheckTest, AnExceptionFromTheHookLeavesAdvance) {
    InterruptCheck check(stoppingHook, hastyClock);
    EXPECT_THROW(check.advance(InterruptCheck::workPerClockRead), Stop);
    EXPECT_EQ(hookCalls, 1);
}

// n components ten to a row, or all on one row.
GaussianMixture gridMixture(int n, double spacing, bool onOneRow) {
    GaussianMixture mixture;
    for (int i = 0; i < n; ++i) {
        const double y = onOneRow ? 0.0 : spacing * (i / 10);
        mixture.push_back(testing::component(spacing * (i % 10) + 0.01 * i, y,
                                             {0.2, 0.01, 0.01, 0.3}, 1.0 + 0.001 * i));
    }
    return mixture;
}

// 100 observed components against 100 reference ones: 100 * 101 units of
// work per score for k = 0, more than two batches.
TEST_F(InterruptCheckTest, BothScoresStopWhenTheHookThrowsAndCanBeRunAgain) {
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

// An evaluation over empty mixtures still counts, so a long run of them,
// as a search of many iterations makes, can be stopped.
TEST_F(InterruptCheckTest, EvaluationsOfEmptyMixturesCount) {
    const GaussianMixture none;
    MixtureCorrelator correlator(none, none, 0);
    correlator.setInterruptCheck(InterruptCheck(stoppingHook, hastyClock));
    EXPECT_THROW(
        for (std::size_t i = 0; i < InterruptCheck::workPerClockRead; ++i) correlator.evaluate({}),
        Stop);
}

// With k > 0 the neighbour queries are counted by the entries they visit:
// reference means all on one row leave nothing for the y-sorted window to
// rule out for observed means on the same row, beyond its end, so each
// query visits all 5000, although it fills one slot.
TEST_F(InterruptCheckTest, NeighbourQueriesCountTheEntriesTheyVisit) {
    const GaussianMixture reference = gridMixture(5000, 0.5, true);
    const GaussianMixture observed = {testing::component(-100, 0, {1, 0, 0, 1}, 1),
                                      testing::component(-200, 0, {1, 0, 0, 1}, 1)};
    MixtureCorrelator correlator(reference, observed, 1);
    correlator.setInterruptCheck(InterruptCheck(stoppingHook, hastyClock));
    EXPECT_THROW(correlator.evaluate({}), Stop);
}

// One query can be long by itself: with k as large as the set and every
// point nearer than the one before it, each admission shifts every filled
// slot, n^2 / 2 moves in all. Points above the query, offered by ascending
// y, come ever nearer, so the query counts its shifting and stops; after the
// hook is taken away the same index answers as a fresh one.
TEST_F(InterruptCheckTest, ASingleLargeNeighbourQueryStops) {
    const int n = 3000;
    std::vector<Point2> points;
    for (int i = 0; i < n; ++i) points.push_back({static_cast<double>(n - i), 1e-3 * i});
    const Point2 query{0.0, -1.0};
    std::vector<std::int32_t> expected(n);
    NeighbourIndex fresh(points, 1e4, NeighbourSearch::stripScan);
    const std::vector<double> expectedDistances = fresh.query(query, expected);

    NeighbourIndex watched(points, 1e4, NeighbourSearch::stripScan);
    watched.setInterruptCheck(InterruptCheck(stoppingHook, hastyClock));
    std::vector<std::int32_t> slots(n);
    EXPECT_THROW(watched.query(query, slots), Stop);
    watched.setInterruptCheck(InterruptCheck());
    EXPECT_EQ(watched.query(query, slots), expectedDistances);
    EXPECT_EQ(slots, expected);
    EXPECT_EQ(expected.front(), n - 1);
}

}  // namespace
}  // namespace scanalign
