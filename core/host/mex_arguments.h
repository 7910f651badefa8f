// Argument reading and checking shared by every plug-in's mexFunction.
//
// Each plug-in runs its whole body inside runEntryPoint. The checks here
// refuse an argument by throwing ArgumentError; runEntryPoint turns that, or
// any other exception, into one host error raised after every object of the
// call has been destroyed. So nothing leaks, and no C++ exception ever
// reaches the host, which would end the user's session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "mex.h"
#include "own_unwinder.h"

namespace scanalign {

// An argument refused at the boundary. The message is shown as it stands,
// so it is a whole sentence ("Error: k must be a real numeric scalar.").
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The test every numeric argument passes: a real, non-sparse, numeric or
// logical array, of any size. Sparse is refused because the host stores it
// compressed, and its scalar read gives the first stored non-zero, not the
// first element.
bool isRealNumeric(const mxArray* array);

// The values of a matrix argument: a real, non-sparse double array holding
// at least `needed` values. The pointer is the host's own storage,
// column-major, valid for the call.
const double* realDoubles(const mxArray* array, const char* name, std::size_t needed);

// The test realDoubles makes, false for a missing (null) array too.
bool holdsRealDoubles(const mxArray* array, std::size_t needed);

// The message realDoubles refuses with: "Error: NAME must be a real double
// array with at least N values."
std::string realDoublesRefusal(const std::string& name, std::size_t needed);

// A scalar argument: a non-empty, real, non-sparse, numeric or logical
// array; its first element converted to double.
double realScalar(const mxArray* array, const char* name);

// An integer argument: a scalar argument truncated toward zero. A NaN, or a
// value whose truncation lies outside the signed 32-bit range, is refused:
// converting it would be undefined.
std::int32_t truncatedInteger(const mxArray* array, const char* name);

// A count of components or columns, refused when it does not fit a signed
// 32-bit index.
std::int32_t checkedCount(std::size_t count, const char* what);

// mxCreateDoubleMatrix (real), mxCreateStructArray (one dimension),
// mxCreateLogicalScalar, mxCreateLogicalMatrix and mxCreateString that report a failed allocation,
// whether the host returns null or throws from inside, as std::bad_alloc, so that it reaches the
// user as "Error: out of memory." rather than as whatever the host's own exception says.
mxArray* createDoubleMatrix(mwSize rows, mwSize columns);
mxArray* createStructArray(mwSize count, int fieldCount, const char** fieldNames);
mxArray* createLogicalScalar(bool value);
mxArray* createLogicalMatrix(mwSize rows, mwSize columns);
mxArray* createString(const char* text);

// Fills the message buffer from the exception being handled. Only to be
// called from inside a catch block.
void describeCurrentException(char* message, std::size_t size);

// Runs body(), reporting anything it throws through mexErrMsgTxt. The host's
// error call leaves the function by throwing (Octave) or by a long jump, so it
// is made only once the try block, and everything body built, is gone; the
// message lives on the stack for that reason.
template <typename Body>
void runEntryPoint(Body&& body) {
    keepOwnUnwinder();
    char message[512];
    bool failed = false;
    try {
        body();
    } catch (...) {
        describeCurrentException(message, sizeof message);
        failed = true;
    }
    if (failed) mexErrMsgTxt(message);
}

}  // namespace scanalign
