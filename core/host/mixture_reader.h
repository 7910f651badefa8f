// Reading a Gaussian mixture from a host structure array.
#pragma once

#include "gaussian_mixture.h"
#include "mex.h"

namespace scanalign {

// Refuses, with an ArgumentError naming the argument, a structure array that
// readMixture could not read safely: fewer than three fields, or an element
// whose mean, covariance or weight is not a real double array holding at
// least 2, 4 and 1 values. Call it for every mixture before reading any, so
// that a refusal leaves nothing built. The array must be a structure array.
void checkMixture(const mxArray* array, const char* name);

// One component per element of the structure array, in the host's linear
// element order, taking the fields by position: mean, covariance (2-by-2,
// stored by columns on the host, by rows in the record) and weight. Values
// beyond those read are ignored. The array must have passed checkMixture.
GaussianMixture readMixture(const mxArray* array);

}  // namespace scanalign
