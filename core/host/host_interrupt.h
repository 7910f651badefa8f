// Letting the user interrupt a long call (Ctrl-C) on the MEX host.
#pragma once

#include <exception>
#include <stdexcept>

#include "interrupt_check.h"

namespace scanalign {

// Thrown by the hook when the host asks the call to stop; the entry point
// reports it as "NAME: interrupted".
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

// Whether error is the host's own interrupt, let through by a host call
// other than the interrupt check's. Octave's derives from std::exception and
// is known only by its text, "interrupt exception".
bool isHostInterrupt(const std::exception& error);

// An interrupt check whose hook hands control to the host. In Octave that is
// mexEvalString("") (a few microseconds), inside which a pending SIGINT
// takes effect as an exception; the hook turns any exception from that call
// into Interrupted. MATLAB documents no way for a MEX function to notice
// Ctrl-C, so there the check has no hook and a call runs to its end.
InterruptCheck hostInterruptCheck();

}  // namespace scanalign
