// A cheap, host-free way for long loops to let the user interrupt them.
#pragma once

#include <chrono>
#include <cstddef>

namespace scanalign {

// Long loops report their work to an InterruptCheck, which now and then
// hands control to a hook that the host supplies (core/host's
// hostInterruptCheck). The hook ends the computation by throwing when the
// user has asked for it to stop; every object of the computation is then
// destroyed as the exception passes. Nothing else in the check throws, and
// counting changes no result.
//
// Cost: advance() is a subtraction and a test. Every workPerClockRead units
// of work it reads the clock once, and it calls the hook only when at least
// hookInterval has passed since the last call (or since construction), so a
// host call of a few microseconds costs well under a thousandth of the run.
// A unit of work is one term or one query slot, tens of nanoseconds at most,
// so the clock is read every hundred microseconds or so.
class InterruptCheck {
public:
    using Hook = void (*)();
    using Clock = std::chrono::steady_clock::time_point (*)();

    static constexpr std::size_t workPerClockRead = 4096;
    static constexpr std::chrono::milliseconds hookInterval{10};

    // A check without a hook does nothing but count. The clock is the
    // steady clock unless a test gives its own.
    explicit InterruptCheck(Hook hook = nullptr, Clock clock = std::chrono::steady_clock::now)
        : hook_(hook), clock_(clock), lastHook_(clock()) {}

    // Records `work` more units of work since the last call.
    void advance(std::size_t work) {
        if (work < remaining_) {
            remaining_ -= work;
            return;
        }
        readClock();
    }

private:
    void readClock();

    Hook hook_;
    Clock clock_;
    // Units of work left until the next clock read.
    std::size_t remaining_ = workPerClockRead;
    // When the hook last ran, or construction.
    std::chrono::steady_clock::time_point lastHook_;
};

}  // namespace scanalign
