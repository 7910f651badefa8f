// Letting the user interrupt a long call (Ctrl-C) on the MEX host.
#include "host_interrupt.h"

#include <cstring>

#include "mex.h"

namespace scanalign {

namespace {

#ifdef SCANALIGN_HOST_OCTAVE
// Evaluating the empty string does nothing but let the host act on a pending
// interrupt, so whatever it throws is the host asking the call to stop. It is
// turned into our own exception, so that the entry point knows it for an
// interrupt whatever type the host gives its own.
void askHost() {
    bool interrupted = false;
    try {
        mexEvalString("");
    } catch (...) {
        interrupted = true;
    }
    if (interrupted) {
        throw Interrupted();
    }
}
#endif

}  // namespace

bool isHostInterrupt(const std::exception& error) {
    return std::strcmp(error.what(), "interrupt exception") == 0;
}

InterruptCheck hostInterruptCheck() {
#ifdef SCANALIGN_HOST_OCTAVE
    return InterruptCheck(askHost);
#else
    return InterruptCheck();
#endif
}

}  // namespace scanalign
