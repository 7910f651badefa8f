// interrupt_probe(): a test-only plug-in that hands control to the host in
// a loop of its own for up to a minute, bypassing the interrupt check, so
// that the host's own interrupt exception reaches runEntryPoint as the host
// throws it. interrupt_test.sh interrupts it and expects
// "interrupt_probe: interrupted".
#include <chrono>

#include "mex.h"
#include "mex_arguments.h"

namespace {

void spin() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        mexEvalString("");
    }
}

}  // namespace

void mexFunction(int, mxArray*[], int, const mxArray*[]) { scanalign::runEntryPoint(spin); }
