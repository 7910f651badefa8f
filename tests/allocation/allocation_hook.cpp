// Test-only allocation failure, linked into special copies of the plug-ins.
//
// The copy's entry point is compiled under another name (the build defines
// mexFunction=scanalignEntryUnderTest for its sources) and this file supplies
// the mexFunction that the host calls. It reads the environment variable
// SCANALIGN_FAIL_ALLOCATION = N at the start of every call and makes the
// N-th operator new(std::size_t) of that call throw std::bad_alloc; unset,
// empty, 0 or not a number, nothing fails. The copy is linked with
// -Wl,--wrap=_Znwm, so only the calls of operator new compiled into the
// plug-in (its entry point, the host glue and the core) come here; the
// host's allocations and the C++ runtime's own do not, and every block is
// still allocated and freed by the runtime's operator new and delete.
// _Znwm is operator new(unsigned long): 64-bit Linux with GNU ld.
#undef mexFunction

#include <cstddef>
#include <cstdlib>
#include <new>

#include "mex.h"

extern "C" {
// The plug-in's entry point, renamed for this copy.
void scanalignEntryUnderTest(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// The runtime's operator new, and the wrapper the plug-in's calls reach.
void* __real__Znwm(std::size_t size);
void* __wrap__Znwm(std::size_t size);
}

namespace {

// Allocations of the current call left until the one that fails; 0 when no
// allocation is to fail.
long allocationsUntilFailure = 0;

// Arms the countdown for one call and disarms it however the call ends: the
// host's error call leaves by throwing through this frame.
class FailureWindow {
public:
    FailureWindow() {
        const char* setting = std::getenv("SCANALIGN_FAIL_ALLOCATION");
        const long n = setting == nullptr ? 0 : std::strtol(setting, nullptr, 10);
        allocationsUntilFailure = n > 0 ? n : 0;
    }
    ~FailureWindow() { allocationsUntilFailure = 0; }
    FailureWindow(const FailureWindow&) = delete;
    FailureWindow& operator=(const FailureWindow&) = delete;
};

}  // namespace

void* __wrap__Znwm(std::size_t size) {
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        throw std::bad_alloc();
    }
    return __real__Znwm(size);
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const FailureWindow window;
    scanalignEntryUnderTest(nlhs, plhs, nrhs, prhs);
}
