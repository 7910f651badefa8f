// The scan matcher: the pose that lays one raw 2-D scan onto another.
#pragma once

#include <optional>
#include <vector>

#include "interrupt_check.h"
#include "match_options.h"
#include "match_result.h"
#include "point2.h"
#include "pose.h"
#include "prepared_reference.h"

namespace scanalign {

// Matches the observed scan against the reference one: a branch and bound
// search over the window around start (the origin without one) on a
// likelihood grid of the reference, keeping the best distinct hypotheses;
// a robust point-to-line Gauss-Newton refinement of each; the refined
// hypothesis of the best merit wins (see hypothesis_choice.h: range-weighted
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
                       const std::optional<Pose>& start, const MatchOptions& options,
                       InterruptCheck& interrupt);

// The same against a prepared reference, which later matches may share: the
// same bits as the call above with the reference's points, when the
// reference was prepared with options.sweepTurnRef.
MatchResult matchScans(PreparedReference& reference, const std::vector<Point2>& observed,
                       const std::optional<Pose>& start, const MatchOptions& options,
                       InterruptCheck& interrupt);

}  // namespace scanalign
