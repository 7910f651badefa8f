// The scan matcher's steps: finite points, the window cut to the scans'
// reach, the window search, the refinement of each hypothesis, the choice.
#include "scan_matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hypothesis_choice.h"
#include "reference_scan.h"
#include "refinement.h"
#include "sweep_correction.h"
#include "window_search.h"

namespace scanalign {

namespace {

std::vector<Point2> finitePoints(const std::vector<Point2>& points) {
    std::vector<Point2> kept;
    kept.reserve(points.size());
    for (const Point2& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) kept.push_back(p);
    }
    return kept;
}

}  // namespace

const char* outcomeName(MatchOutcome outcome) {
    switch (outcome) {
        case MatchOutcome::converged:
            return "converged";
        case MatchOutcome::iterationLimit:
            return "iteration limit";
        case MatchOutcome::tooFewPoints:
            return "too few points";
        case MatchOutcome::noOverlap:
            return "no overlap";
    }
    return "";
}

MatchResult matchScans(const std::vector<Point2>& referencePoints,
                       const std::vector<Point2>& observedPoints, const std::optional<Pose>& start,
                       const MatchOptions& options, InterruptCheck& interrupt) {
    MatchResult result;
    const Pose centre = start.value_or(Pose{0.0, 0.0, 0.0});
    result.pose = centre;
    std::fill(result.covariance, result.covariance + 9, std::numeric_limits<double>::quiet_NaN());

    const std::vector<Point2> reference =
        sweepCorrected(finitePoints(referencePoints), options.sweepTurnRef);
    const std::vector<Point2> observed =
        sweepCorrected(finitePoints(observedPoints), options.sweepTurnObs);
    if (reference.size() < 3 || observed.size() < 3) {
        result.outcome = MatchOutcome::tooFewPoints;
        return result;
    }
    const MatchOptions clipped = clippedToReach(options, reference, observed, centre);

    SearchStatistics statistics;
    const std::vector<Hypothesis> hypotheses =
        windowHypotheses(reference, observed, centre, clipped, statistics, interrupt);
    result.evaluations = statistics.evaluations;
    if (hypotheses.empty()) return result;

    const ReferenceScan model(reference, kRefinementGate);
    const RefinementOptions refinement{
        clipped.maxIterations, clipped.tolerance,
        windowPrior(clipped.windowXY, clipped.windowPhi, clipped.resolution)};
    std::vector<Refinement> refined;
    refined.reserve(hypotheses.size());
    for (const Hypothesis& h : hypotheses) {
        refined.push_back(refine(model, observed, h.pose, refinement, interrupt));
    }

    // The start itself, as it lies, competes with the refined hypotheses
    // of a search; a zero window asks for the refinement alone.
    std::optional<Refinement> startAsIs;
    if (start && (clipped.windowXY > 0.0 || clipped.windowPhi > 0.0)) {
        interrupt.advance(observed.size());
        startAsIs = Refinement{*start, accumulate(model, observed, *start), 0, true};
    }
    const HypothesisChoice choice(reference, observed, start, clipped);
    choice.choose(refined, startAsIs ? &*startAsIs : nullptr, refinement.prior, result);
    return result;
}

}  // namespace scanalign
