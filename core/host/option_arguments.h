// Name/value options after a plug-in's positional arguments: the names, and
// checked values, with the messages every plug-in shares.
#pragma once

#include <string>
#include <vector>

#include "mex.h"

namespace scanalign {

// One name/value pair as given; the value is the host's, valid for the call.
struct OptionPair {
    std::string name;
    const mxArray* value;
};

// The pairs in args[0 .. count), each name read whole whatever its length.
// Refuses a name that is not a character row ("Error: option names must be
// character strings."), a name holding a NUL character ("Error: option
// names must not hold a NUL character.") and a last name without a value
// ("Error: option 'Foo' has no value."). Messages show a name of more than
// 100 characters as its first 100 and "...".
std::vector<OptionPair> optionPairs(int count, const mxArray* const* args);

// Whether the pair's name is `name`, regardless of case.
bool isOption(const OptionPair& pair, const char* name);

// Refuses the pair as "Error: unknown option 'Foo'.", in the caller's
// spelling.
[[noreturn]] void refuseUnknownOption(const OptionPair& pair);

// A finite real number within [low, high] given as one non-sparse numeric
// or logical value; else "Error: option 'Name' must be a number between
// LOW and HIGH." (%g formatting).
double optionNumber(const OptionPair& pair, const char* name, double low, double high);

// An integral value within [1, high]; else "Error: option 'Name' must be a
// positive integer." (and ", at most HIGH" when the value is larger).
int optionPositiveInteger(const OptionPair& pair, const char* name, int high);

}  // namespace scanalign
