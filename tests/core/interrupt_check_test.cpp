// Tests of InterruptCheck on a clock of the test's own, and of the core's
// loops that report their work to one: the correlator's evaluation and the
// neighbour index's query.
#include "interrupt_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gaussian_mixture.h"
#include "interrupt_hooks.h"
#include "mixture_correlator.h"
#include "neighbour_index.h"
#include "point2.h"
#include "pose.h"
#include "reference_score.h"

namespace scanalign {
namespace {

using std::chrono::milliseconds;
using testing::clockReads;
using testing::countingHook;
using testing::fakeClock;
using testing::fakeNow;
using testing::gridMixture;
using testing::hastyClock;
using testing::hookCalls;
using testing::Stop;
using testing::stoppingHook;

class InterruptCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = testing::Clock::time_point{};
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
// rule out for observed means on the same row, beyond its end, so each of
// the ten queries visits all 480 (a set the correlator leaves to the strip
// scan), 4800 units in all, although it fills one slot; counted by the
// slots alone they would make 21.
TEST_F(InterruptCheckTest, NeighbourQueriesCountTheEntriesTheyVisit) {
    static_assert(480 < MixtureCorrelator::kTreeFrom, "the strip scan answers these queries");
    const GaussianMixture reference = gridMixture(480, 0.5, true);
    GaussianMixture observed;
    for (int i = 1; i <= 10; ++i) {
        observed.push_back(testing::component(-100.0 * i, 0, {1, 0, 0, 1}, 1));
    }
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
