// Argument reading and checking shared by every plug-in's mexFunction.
#include "mex_arguments.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "host_interrupt.h"

namespace scanalign {

namespace {

// Turns host arrays into checked C++ values, and creates host arrays with failures reported as C++
// exceptions. A refused argument leaves through one throw of ArgumentError, whose text
// describeCurrentException later copies out unchanged. The readers build on each other:
// truncatedInteger reads through realScalar, and both the scalar and the matrix checks rest on
// isRealNumeric. Host allocations share one wrapper, which ends in a usable array, Interrupted or
// std::bad_alloc.
[[noreturn]] void refuse(const std::string& message) { throw ArgumentError(message); }

// Calls create(), which allocates inside the host; anything it throws but
// the host's interrupt is the host failing to allocate, and so is a null
// result.
template <typename Create>
mxArray* hostAllocation(Create&& create) {
    mxArray* array = nullptr;
    bool interrupted = false;
    try {
        array = create();
    } catch (const std::exception& error) {
        interrupted = isHostInterrupt(error);
    } catch (...) {
        // Any other exception: the allocation failed, and array stays null.
    }
    // Both throws wait until the handlers have ended, so the host's exception is finished with
    // before ours starts. The interrupt is tested first because array is null in that case too,
    // and would otherwise be reported as out of memory.
    if (interrupted) throw Interrupted();
    if (array == nullptr) throw std::bad_alloc();
    return array;
}

}  // namespace

bool isRealNumeric(const mxArray* array) {
    return (mxIsNumeric(array) || mxIsLogical(array)) && !mxIsComplex(array) && !mxIsSparse(array);
}

bool holdsRealDoubles(const mxArray* array, std::size_t needed) {
    // The null test must come first, since the later calls inspect the array. mxIsDouble narrows
    // isRealNumeric, which also accepts single, integer and logical arrays, whose storage cannot
    // be read as doubles.
    return array != nullptr && mxIsDouble(array) && isRealNumeric(array) &&
           mxGetNumberOfElements(array) >= needed;
}

std::string realDoublesRefusal(const std::string& name, std::size_t needed) {
    return "Error: " + name + " must be a real double array with at least " +
           std::to_string(needed) + (needed == 1 ? " value." : " values.");
}

const double* realDoubles(const mxArray* array, const char* name, std::size_t needed) {
    if (!holdsRealDoubles(array, needed)) refuse(realDoublesRefusal(name, needed));
    return mxGetPr(array);
}

double realScalar(const mxArray* array, const char* name) {
    if (!isRealNumeric(array) || mxIsEmpty(array)) {
        refuse(std::string("Error: ") + name + " must be a real numeric scalar.");
    }
    return mxGetScalar(array);
}

std::int32_t truncatedInteger(const mxArray* array, const char* name) {
    // Truncating before the range test lets 2147483647.9 pass as 2147483647, and -0.9 become 0.
    // Infinities fail the test below.
    const double value = std::trunc(realScalar(array, name));
    // Written so that NaN fails the test as well.
    if (!(value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max())) {
        refuse(std::string("Error: ") + name +
               " must be a number whose integer part lies between -2147483648 and 2147483647.");
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t checkedCount(std::size_t count, const char* what) {
    // Compared as std::size_t, before the narrowing cast, so a huge count cannot wrap into a
    // plausible one.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        refuse(std::string("Error: ") + what + " has more than 2147483647 elements.");
    }
    return static_cast<std::int32_t>(count);
}

mxArray* createDoubleMatrix(mwSize rows, mwSize columns) {
    return hostAllocation([&] { return mxCreateDoubleMatrix(rows, columns, mxREAL); });
}

mxArray* createStructArray(mwSize count, int fieldCount, const char** fieldNames) {
    const mwSize dimensions[] = {count};
    return hostAllocation(
        [&] { return mxCreateStructArray(1, dimensions, fieldCount, fieldNames); });
}

mxArray* createLogicalScalar(bool value) {
    return hostAllocation([&] { return mxCreateLogicalScalar(value); });
}

mxArray* createString(const char* text) {
    return hostAllocation([&] { return mxCreateString(text); });
}

mxArray* createLogicalMatrix(mwSize rows, mwSize columns) {
    return hostAllocation([&] { return mxCreateLogicalMatrix(rows, columns); });
}

void describeCurrentException(char* message, std::size_t size) {
    try {
        // Rethrows the exception the caller is handling, to sort it by type. The specific handlers
        // must stay ahead of std::exception, their base, which would otherwise catch them and
        // label them internal failures. snprintf cuts a message that exceeds the buffer and still
        // terminates it.
        throw;
    } catch (const ArgumentError& error) {
        std::snprintf(message, size, "%s", error.what());
    } catch (const Interrupted&) {
        std::snprintf(message, size, "interrupted");
    } catch (const std::bad_alloc&) {
        std::snprintf(message, size, "Error: out of memory.");
    } catch (const std::exception& error) {
        if (isHostInterrupt(error)) {
            std::snprintf(message, size, "interrupted");
            return;
        }
        std::snprintf(message, size, "Error: internal failure: %s", error.what());
    } catch (...) {
        std::snprintf(message, size, "Error: internal failure.");
    }
}

}  // namespace scanalign
