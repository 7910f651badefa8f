// The scan matcher's steps: finite points, each scan in its centred frame,
// the window cut to the scans' reach, the window search, the refinement of
// each hypothesis, the choice.
#include "scan_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "centred_scan.h"
#include "hypothesis_choice.h"
#include "planar_geometry.h"
#include "prepared_reference.h"
#include "reference_scan.h"
#include "refinement.h"
#include "window_search.h"

namespace scanalign {

namespace {

// The observed points and their capped ranges from the sensor.
ObservedScan observedScan(const CentredScan& scan) {
    ObservedScan observed{scan.points, {}};
    observed.reach.reserve(scan.points.size());
    const Point2 sensor = scan.sensor();
    for (const Point2& p : scan.points) {
        observed.reach.push_back(std::min(euclidean(p.x - sensor.x, p.y - sensor.y), kFitReach));
    }
    return observed;
}

bool finitePose(const Pose& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.phi);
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
    PreparedReference reference(referencePoints, options.sweepTurnRef, interrupt);
    return matchScans(reference, observedPoints, start, options, interrupt);
}

MatchResult matchScans(PreparedReference& reference, const std::vector<Point2>& observedPoints,
                       const std::optional<Pose>& start, const MatchOptions& options,
                       InterruptCheck& interrupt) {
    MatchResult result;
    const Pose centre = start.value_or(Pose{0.0, 0.0, 0.0});
    result.pose = centre;
    std::fill(result.covariance, result.covariance + 9, std::numeric_limits<double>::quiet_NaN());

    const std::vector<Point2> finiteObserved =
        finiteScanPoints(observedPoints, options.sweepTurnObs);
    if (reference.tooFewPoints() || finiteObserved.size() < 3) {
        result.outcome = MatchOutcome::tooFewPoints;
        return result;
    }
    const CentredScan observedFrame = centredScan(finiteObserved);
    if (observedFrame.points.size() < 3) {
        result.outcome = MatchOutcome::tooFewPoints;
        return result;
    }
    const ObservedScan observed = observedScan(observedFrame);
    const CentredScan& referenceFrame = reference.scan();

    // The window between the centred frames: the same poses, the
    // rotations turning the observed points about their middle.
    const Pose centred = toCentred(centre, observedFrame.centre, referenceFrame.centre);
    if (!finitePose(centred)) return result;
    const SearchWindow frame{centred, options.windowXY, options.windowPhi, observedFrame.centre};
    const MatchOptions clipped =
        clippedToReach(options, referenceFrame.points, observed.points, frame);

    std::vector<Hypothesis> hypotheses{{centred, 0}};
    if (searchesWindow(clipped)) {
        SearchStatistics statistics;
        // The grid is built only where the observed points can land.
        const Bounds reads = searchReads(
            observed.points,
            SearchWindow{frame.centre, clipped.windowXY, clipped.windowPhi, frame.pivot},
            clipped.resolution);
        hypotheses = windowHypotheses(
            reference.pyramid(clipped.resolution, kSigmaCells, clipped.windowXY, reads, interrupt),
            observed.points, frame, clipped, statistics, interrupt);
        result.evaluations = statistics.evaluations;
        if (hypotheses.empty()) return result;
    }

    const ReferenceScan& model = reference.model();
    const RefinementOptions refinement{
        clipped.maxIterations, clipped.tolerance,
        windowPrior(clipped.windowXY, clipped.windowPhi, clipped.resolution)};
    std::vector<Refinement> refined;
    refined.reserve(hypotheses.size());
    // The nearest reference points of the observed ones, recalled from one
    // iteration and hypothesis to the next; they change no bit.
    std::vector<NearestRecall> recalls(observed.points.size());
    for (const Hypothesis& h : hypotheses) {
        refined.push_back(refine(model, observed, h.pose, refinement, recalls, interrupt));
    }

    // The start itself, as it lies, competes with the refined hypotheses
    // of a search; a zero window asks for the refinement alone.
    std::optional<Refinement> startAsIs;
    if (start && searchesWindow(clipped)) {
        interrupt.advance(observed.points.size());
        startAsIs = Refinement{centred, accumulate(model, observed, centred, recalls), 0, true};
    }
    const HypothesisChoice choice(referenceFrame, observedFrame, observed, start, clipped);
    choice.choose(refined, startAsIs ? &*startAsIs : nullptr, refinement.prior, result);
    return result;
}

}  // namespace scanalign
