// The arguments that the scoring plug-ins share.
#include "scoring_arguments.h"

#include "host_interrupt.h"
#include "mex_arguments.h"
#include "mixture_reader.h"

namespace scanalign {

// Validates the scoring arguments, then builds the mixtures and correlator from them. Both
// mixtures are checked before ScoringProblem reads either, because readMixture makes no checks of
// its own.
Pose checkMixturesAndPose(const mxArray* reference, const mxArray* observed, const mxArray* x) {
    if (!mxIsStruct(reference) || !mxIsStruct(observed)) {
        throw ArgumentError("Error: Sr and So must be structures.");
    }
    if (mxGetM(x) != 3) throw ArgumentError("Error: x must be 3 x 1 array.");
    checkMixture(reference, "Sr");
    checkMixture(observed, "So");
    const double* values = realDoubles(x, "x", 3);
    return {values[0], values[1], values[2]};
}

std::int32_t neighbourCount(const mxArray* k) {
    const std::int32_t count = truncatedInteger(k, "k");
    // So 2.7 gives 2, while 0.9 and -5 both give 0.
    return count < 1 ? 0 : count;
}

ScoringProblem::ScoringProblem(const mxArray* reference, const mxArray* observed, std::int32_t k)
    : reference_(readMixture(reference)),
      observed_(readMixture(observed)),
      correlator_(reference_, observed_, k) {
    // Set before the caller can reach the correlator, so its first use already has the check.
    correlator_.setInterruptCheck(hostInterruptCheck());
}

}  // namespace scanalign
