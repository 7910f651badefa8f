// The test host's call library (libmex): the guarded call of a plug-in and
// its error exit.
//
// mexErrMsgTxt leaves the plug-in by a long jump to testhostCall's frame,
// not by an exception: a plug-in with its own (static) unwinder could not
// unwind an exception thrown here. The plug-ins call it only once every
// object of the call is destroyed, so skipping their frames is safe.
#include "mex.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "testhost.h"

namespace {

std::jmp_buf* activeCall = nullptr;
char errorMessage[4096];

}  // namespace

extern "C" {

void mexErrMsgTxt(const char* message) {
    std::snprintf(errorMessage, sizeof errorMessage, "%s", message);
    if (activeCall == nullptr) {
        std::fprintf(stderr, "mexErrMsgTxt outside a call: %s\n", errorMessage);
        std::abort();
    }
    std::longjmp(*activeCall, 1);
}

int testhostCall(TesthostEntryPoint entry, int nlhs, mxArray* plhs[], int nrhs,
                 const mxArray* prhs[]) {
    std::jmp_buf here;
    std::jmp_buf* volatile outer = activeCall;
    activeCall = &here;
    if (setjmp(here) != 0) {
        activeCall = outer;
        return 1;
    }
    entry(nlhs, plhs, nrhs, prhs);
    activeCall = outer;
    errorMessage[0] = '\0';
    return 0;
}

const char* testhostErrorMessage(void) { return errorMessage; }
}
