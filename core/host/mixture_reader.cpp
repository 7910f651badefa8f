// Reading a Gaussian mixture from a host structure array.
#include "mixture_reader.h"

#include <string>

#include "mex_arguments.h"

namespace scanalign {

namespace {

// What each field position must hold: its name and how many values are read.
struct FieldRule {
    const char* description;
    std::size_t needed;
};

// The order is the field order: checkMixture uses the position here as the host's field number,
// counted from 0, while the texts count from 1 as the user does.
constexpr FieldRule fieldRules[] = {
    {"the mean (field 1)", 2},
    {"the covariance (field 2)", 4},
    {"the weight (field 3)", 1},
};

}  // namespace

void checkMixture(const mxArray* array, const char* name) {
    const std::size_t count = checkedCount(mxGetNumberOfElements(array), name);
    // An empty array passes whatever its fields, since no element will be read from it.
    if (count > 0 && mxGetNumberOfFields(array) < 3) {
        throw ArgumentError(std::string("Error: ") + name +
                            " must have at least three fields: mean, covariance and weight.");
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (int f = 0; f < 3; ++f) {
            const FieldRule& rule = fieldRules[f];
            // A field that was never set comes back as null, which holdsRealDoubles reports as
            // false.
            if (!holdsRealDoubles(mxGetFieldByNumber(array, i, f), rule.needed)) {
                // The second element with a short covariance gives "Error: Sr(2): the covariance
                // (field 2) must be a real double array with at least 4 values."
                throw ArgumentError(realDoublesRefusal(
                    std::string(name) + "(" + std::to_string(i + 1) + "): " + rule.description,
                    rule.needed));
            }
        }
    }
}

GaussianMixture readMixture(const mxArray* array) {
    const std::size_t count = mxGetNumberOfElements(array);
    GaussianMixture mixture(count);
    for (std::size_t i = 0; i < count; ++i) {
        // These pointers are used without a test, which relies on checkMixture having accepted
        // this same array.
        const double* mean = mxGetPr(mxGetFieldByNumber(array, i, 0));
        // For [1 2; 3 4] the host holds 1, 3, 2, 4, so elements 1 and 2 swap below to give c01 = 2
        // and c10 = 3.
        const double* covariance = mxGetPr(mxGetFieldByNumber(array, i, 1));
        const double* weight = mxGetPr(mxGetFieldByNumber(array, i, 2));
        Gaussian& component = mixture[i];
        component.mean = {mean[0], mean[1]};
        // The host stores the 2-by-2 matrix by columns: (1,1), (2,1), (1,2), (2,2).
        component.covariance = {covariance[0], covariance[2], covariance[1], covariance[3]};
        component.weight = weight[0];
    }
    return mixture;
}

}  // namespace scanalign
