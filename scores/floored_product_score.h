// The floored product of per-observation scores.
#pragma once

#include <vector>

#include "mixture_correlator.h"
#include "pose.h"

namespace scanalign {

// Scores every observed component of the correlator on its own against its
// candidates, H_i = sum of g * w_r (the observed weight is not read), and
// returns the product over i of F_i, formed as exp(sum of ln F_i). F_i is
// H_i unless H_i < scoreFloor strictly; then it is 1.0 with ignoreFloored,
// else scoreFloor. A NaN score is never below the floor.
//
// Leaves H_i, unfloored, as entry i of observationScores, which is resized
// only when its length differs from the number of observed components, so
// repeated calls with the same vector allocate nothing. With no observed
// components the result is 1.0. Writes the correlator's candidates and
// reports its work to the correlator's interrupt check, as evaluate does;
// one caller at a time.
double flooredProductScore(MixtureCorrelator& correlator, const Pose& pose, double scoreFloor,
                           bool ignoreFloored, std::vector<double>& observationScores);

}  // namespace scanalign
