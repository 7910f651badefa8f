// The arguments that the scoring plug-ins (posefit, mixscore,
// mixscore_variant) share: the mixtures Sr and So, the pose x and the
// neighbour count k.
#pragma once

#include <cstdint>

#include "gaussian_mixture.h"
#include "mex.h"
#include "mixture_correlator.h"
#include "pose.h"

namespace scanalign {

// Checks that Sr and So are structure arrays ("Error: Sr and So must be
// structures.", Sr first) and that x has exactly 3 rows ("Error: x must be
// 3 x 1 array."), then that both mixtures can be read and that x holds three
// real doubles. Returns the pose from the first three values of x.
Pose checkMixturesAndPose(const mxArray* reference, const mxArray* observed, const mxArray* x);

// k truncated toward zero; a value below 1 becomes 0, which pairs every
// observed component with every reference component.
std::int32_t neighbourCount(const mxArray* k);

// The two mixtures of a scoring call, read from arguments that passed
// checkMixturesAndPose, and the correlator over them, whose interrupt check
// hands control to the host (hostInterruptCheck). The members are built in
// the order declared and destroyed in reverse, so the correlator never
// outlives the mixtures it refers to.
class ScoringProblem {
public:
    ScoringProblem(const mxArray* reference, const mxArray* observed, std::int32_t k);

    ScoringProblem(const ScoringProblem&) = delete;
    ScoringProblem& operator=(const ScoringProblem&) = delete;

    MixtureCorrelator& correlator() { return correlator_; }

private:
    GaussianMixture reference_;
    GaussianMixture observed_;
    MixtureCorrelator correlator_;
};

}  // namespace scanalign
