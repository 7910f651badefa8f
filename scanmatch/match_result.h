// What the scan matcher returns, and why a match ended.
#pragma once

#include <cstdint>

#include "pose.h"

namespace scanalign {

// How a match ended.
enum class MatchOutcome {
    converged,       // the refinement's last step was below the tolerance
    iterationLimit,  // the refinement used every iteration allowed
    tooFewPoints,    // fewer than 3 finite points in one of the scans
    noOverlap,       // no placement in the window lays points on the reference
};

// The text of an outcome as the plug-in reports it ("converged", ...).
const char* outcomeName(MatchOutcome outcome);

struct MatchResult {
    Pose pose;             // obs's points moved by it lie on ref's
    double score = 0.0;    // mean fit of the observed points, in [0, 1]
    double quality = 0.0;  // in [0, 1]; low for a doubtful match
    double covariance[9];  // of the pose, column-major 3 x 3
    MatchOutcome outcome = MatchOutcome::noOverlap;
    std::int64_t iterations = 0;   // refinement iterations of the pose chosen
    std::int64_t evaluations = 0;  // grid scores of the search
};

}  // namespace scanalign
