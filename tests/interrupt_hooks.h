// Clocks and hooks that drive an InterruptCheck from a test, and work for the
// loops that report to one: mixtures of components on a grid.
#pragma once

#include <chrono>
#include <stdexcept>

#include "gaussian_mixture.h"
#include "reference_score.h"

namespace scanalign::testing {

using Clock = std::chrono::steady_clock;

// A clock that moves only when a test moves it, and that counts its reads;
// hooks that count their calls. A test resets all three before it starts.
inline Clock::time_point fakeNow;
inline int clockReads = 0;
inline int hookCalls = 0;

inline Clock::time_point fakeClock() {
    ++clockReads;
    return fakeNow;
}

inline void countingHook() { ++hookCalls; }

// What stoppingHook throws, as the host's interrupt would.
struct Stop : std::runtime_error {
    Stop() : std::runtime_error("stop") {}
};

inline void stoppingHook() {
    ++hookCalls;
    throw Stop();
}

// A second passes at every read, so every clock read calls the hook.
inline Clock::time_point hastyClock() {
    fakeNow += std::chrono::seconds(1);
    return fakeNow;
}

// n components ten to a row, or all on one row.
inline GaussianMixture gridMixture(int n, double spacing, bool onOneRow) {
    GaussianMixture mixture;
    for (int i = 0; i < n; ++i) {
        const double y = onOneRow ? 0.0 : spacing * (i / 10);
        mixture.push_back(
            component(spacing * (i % 10) + 0.01 * i, y, {0.2, 0.01, 0.01, 0.3}, 1.0 + 0.001 * i));
    }
    return mixture;
}

}  // namespace scanalign::testing
