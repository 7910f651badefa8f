// Name/value options after a plug-in's positional arguments.
#include "option_arguments.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "mex_arguments.h"

namespace scanalign {

namespace {

// A scalar option value: exactly one real, non-sparse, numeric or logical
// element, read converted to double.
bool scalarValue(const mxArray* value, double& out) {
    if (!isRealNumeric(value) || mxGetNumberOfElements(value) != 1) {
        return false;
    }
    out = mxGetScalar(value);
    return true;
}

std::string quoted(const char* name) { return std::string("'") + name + "'"; }

}  // namespace

std::vector<OptionPair> optionPairs(int count, const mxArray* const* args) {
    std::vector<OptionPair> pairs;
    for (int i = 0; i < count; i += 2) {
        const mxArray* name = args[i];
        if (!mxIsChar(name) || mxGetM(name) != 1 || mxGetN(name) == 0) {
            throw ArgumentError("Error: option names must be character strings.");
        }
        char buffer[64];
        if (mxGetString(name, buffer, sizeof buffer) != 0) {
            // Longer than any option: only ever unknown, shown shortened.
            buffer[sizeof buffer - 1] = '\0';
        }
        if (i + 1 >= count) {
            throw ArgumentError("Error: option " + quoted(buffer) + " has no value.");
        }
        pairs.push_back({buffer, args[i + 1]});
    }
    return pairs;
}

bool isOption(const OptionPair& pair, const char* name) {
    std::size_t k = 0;
    for (; name[k] != '\0'; ++k) {
        if (k >= pair.name.size() || std::tolower(static_cast<unsigned char>(pair.name[k])) !=
                                         std::tolower(static_cast<unsigned char>(name[k]))) {
            return false;
        }
    }
    return k == pair.name.size();
}

void refuseUnknownOption(const OptionPair& pair) {
    throw ArgumentError("Error: unknown option " + quoted(pair.name.c_str()) + ".");
}

double optionNumber(const OptionPair& pair, const char* name, double low, double high) {
    double value = 0.0;
    if (!scalarValue(pair.value, value) || !(value >= low && value <= high)) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "Error: option '%s' must be a number between %g and %g.", name, low, high);
        throw ArgumentError(message);
    }
    return value;
}

int optionPositiveInteger(const OptionPair& pair, const char* name, int high) {
    double value = 0.0;
    if (!scalarValue(pair.value, value) || !std::isfinite(value) || !(value >= 1.0) ||
        value != std::floor(value)) {
        throw ArgumentError("Error: option " + quoted(name) + " must be a positive integer.");
    }
    if (value > high) {
        throw ArgumentError("Error: option " + quoted(name) +
                            " must be a positive integer, at most " + std::to_string(high) + ".");
    }
    return static_cast<int>(value);
}

}  // namespace scanalign
