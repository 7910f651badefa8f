// The scan matcher: the pose that lays one raw 2-D scan onto another.
#pragma once

#include <cstdint>
#include <vector>

#include "correlative_search.h"
#include "point2.h"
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

struct MatchOptions {
    double windowXY;    // half-width of the translation window, metres, >= 0
    double windowPhi;   // half-width of the rotation window, radians, >= 0
    double resolution;  // cell side of the search grid, metres, > 0
    int maxIterations;  // refinement iterations per hypothesis, >= 1
    double tolerance;   // refinement stops when a step is below this (m and rad)
    int hypotheses;     // candidate poses kept by the search and refined, >= 1
};

// Defaults for indoor laser scans: around a start such as odometry, or
// searching the whole window when there is none.
MatchOptions defaultMatchOptions(bool hasStart);

struct MatchResult {
    Pose pose;             // obs's points moved by it lie on ref's
    double score = 0.0;    // mean fit of the observed points, in [0, 1]
    double quality = 0.0;  // in [0, 1]; low for a doubtful match
    double covariance[9];  // of the pose, column-major 3 x 3
    MatchOutcome outcome = MatchOutcome::noOverlap;
    std::int64_t iterations = 0;   // refinement iterations of the pose chosen
    std::int64_t evaluations = 0;  // grid scores of the search
};

// Matches the observed scan against the reference one: a branch and bound
// search over the window around start (the origin when start is null) on a
// likelihood grid of the reference, keeping the best distinct hypotheses;
// a robust point-to-line Gauss-Newton refinement of each; the refined
// hypothesis of the best merit wins (see scan_matcher.cpp: range-weighted
// fit, less the points seen through by the other scan's sensor, less a cost
// of the distance from the start). Points that are not finite are dropped
// first; each scan's sensor is taken to sit at its frame's origin.
//
// The fit of an observed point is exp(-r^2 / (2 s^2)), r its residual to the
// nearest reference point's line (or point) within the gate, s = 5 cm, and
// 0 without a neighbour; score is the mean over the observed points.
// quality multiplies the share of observed points with |r| < 2 s by
// 1 - (second / best)^2, the merits of the chosen hypothesis and of the
// best one ending more than 0.1 m or 2 degrees from it, and by 1 - 4 v
// (at least 0), v the share of both scans' points seen through. The
// covariance is the inverse of the refinement's normal matrix over the
// residuals' variance, plus a prior of the window's own spread, so a
// direction the scans do not constrain gets about the window's variance.
//
// Preconditions: options within the ranges stated beside them. Results do
// not depend on the build. Every point scored by the search and every
// observed point looked up by the refinement is a unit of work for the
// interrupt check.
MatchResult matchScans(const std::vector<Point2>& reference, const std::vector<Point2>& observed,
                       const Pose* start, const MatchOptions& options, InterruptCheck& interrupt);

}  // namespace scanalign
