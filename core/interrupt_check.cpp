// The slow path of the interrupt check: the clock read and the hook call.
#include "interrupt_check.h"

namespace scanalign {

void InterruptCheck::readClock() {
    remaining_ = workPerClockRead;
    if (hook_ == nullptr) {
        return;
    }
    const std::chrono::steady_clock::time_point now = clock_();
    if (now - lastHook_ < hookInterval) {
        return;
    }
    lastHook_ = now;
    hook_();
}

}  // namespace scanalign
