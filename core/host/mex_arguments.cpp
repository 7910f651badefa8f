// Argument reading and checking shared by every plug-in's mexFunction.
#include "mex_arguments.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace scanalign {

namespace {

[[noreturn]] void refuse(const std::string& message) { throw ArgumentError(message); }

}  // namespace

const double* realDoubles(const mxArray* array, const char* name, std::size_t needed) {
    if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) ||
        mxGetNumberOfElements(array) < needed) {
        refuse(std::string("Error: ") + name + " must be a real double array with at least " +
               std::to_string(needed) + (needed == 1 ? " value." : " values."));
    }
    return mxGetPr(array);
}

double realScalar(const mxArray* array, const char* name) {
    // Sparse is refused: the host's scalar read of a sparse array gives its
    // first stored non-zero, not its first element.
    if (!(mxIsNumeric(array) || mxIsLogical(array)) || mxIsComplex(array) ||
        mxIsSparse(array) || mxIsEmpty(array)) {
        refuse(std::string("Error: ") + name + " must be a real numeric scalar.");
    }
    return mxGetScalar(array);
}

std::int32_t truncatedInteger(const mxArray* array, const char* name) {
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
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        refuse(std::string("Error: ") + what + " has more than 2147483647 elements.");
    }
    return static_cast<std::int32_t>(count);
}

void describeCurrentException(char* message, std::size_t size) {
    try {
        throw;
    } catch (const ArgumentError& error) {
        std::snprintf(message, size, "%s", error.what());
    } catch (const std::bad_alloc&) {
        std::snprintf(message, size, "Error: out of memory.");
    } catch (const std::exception& error) {
        std::snprintf(message, size, "Error: internal failure: %s", error.what());
    } catch (...) {
        std::snprintf(message, size, "Error: internal failure.");
    }
}

}  // namespace scanalign
