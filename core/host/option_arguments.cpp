// Name/value options after a plug-in's positional arguments.
#include "option_arguments.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

// A name is shown whole in messages up to this many characters, then cut
// with "...", so that a message always fits the entry point's buffer.
constexpr std::size_t kShownNameLength = 100;

std::string quoted(const std::string& name) {
    if (name.size() <= kShownNameLength) return "'" + name + "'";
    return "'" + name.substr(0, kShownNameLength) + "...'";
}

// The whole name: the buffer is sized from the name's own length first (a
// host may write a character as several bytes, at most 4), so nothing is cut
// and no byte is left unwritten.
std::string optionName(const mxArray* name) {
    const std::size_t length = mxGetN(name);
    std::vector<char> buffer(4 * length + 1, '\0');
    if (mxGetString(name, buffer.data(), buffer.size()) != 0) {
        throw ArgumentError("Error: option names must be character strings.");
    }
    // Every character but NUL gives at least one non-NUL byte.
    const std::string text(buffer.data());
    if (text.size() < length) {
        throw ArgumentError("Error: option names must not hold a NUL character.");
    }
    return text;
}

}  // namespace

std::vector<OptionPair> optionPairs(int count, const mxArray* const* args) {
    std::vector<OptionPair> pairs;
    for (int i = 0; i < count; i += 2) {
        const mxArray* name = args[i];
        if (!mxIsChar(name) || mxGetM(name) != 1 || mxGetN(name) == 0) {
            throw ArgumentError("Error: option names must be character strings.");
        }
        std::string text = optionName(name);
        if (i + 1 >= count) {
            throw ArgumentError("Error: option " + quoted(text) + " has no value.");
        }
        pairs.push_back({std::move(text), args[i + 1]});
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
    throw ArgumentError("Error: unknown option " + quoted(pair.name) + ".");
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
