// The scan matcher's steps: finite points, each scan in its centred frame,
// the window cut to the scans' reach, the window search, the refinement of
// each hypothesis, the choice.
#include "scan_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "centred_scan.h"
#include "hypothesis_choice.h"
#include "planar_geometry.h"
#include "reference_scan.h"
#include "refinement.h"
#include "sweep_correction.h"
#include "window_search.h"

namespace scanalign {

namespace {

// The reference keeps one point in each square of this side (the first in
// the given order), so that no neighbourhood of the nearest-point search or
// of the normals holds more than a bounded number of points, however dense
// the scan: a 1 degree scanner's beams are this far apart at 0.3 m, so real
// scans lose only their points nearest to the sensor.
constexpr double kReferenceSpacing = 0.005;

std::vector<Point2> finitePoints(const std::vector<Point2>& points) {
    std::vector<Point2> kept;
    kept.reserve(points.size());
    for (const Point2& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) kept.push_back(p);
    }
    return kept;
}

// The first point in each square of the given side, in the given order.
// Points within kMaxSpread of the origin, so the squares' indices are small.
std::vector<Point2> onePerSquare(const std::vector<Point2>& points, double side) {
    std::unordered_set<std::int64_t> taken;
    taken.reserve(points.size());
    std::vector<Point2> kept;
    kept.reserve(points.size());
    for (const Point2& p : points) {
        const std::int64_t i = static_cast<std::int64_t>(std::floor(p.x / side));
        const std::int64_t j = static_cast<std::int64_t>(std::floor(p.y / side));
        if (taken.insert(i * (std::int64_t{1} << 32) + j).second) kept.push_back(p);
    }
    return kept;
}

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
    MatchResult result;
    const Pose centre = start.value_or(Pose{0.0, 0.0, 0.0});
    result.pose = centre;
    std::fill(result.covariance, result.covariance + 9, std::numeric_limits<double>::quiet_NaN());

    // A turn of extreme coordinates can leave a point not finite.
    const std::vector<Point2> finiteReference =
        finitePoints(sweepCorrected(finitePoints(referencePoints), options.sweepTurnRef));
    const std::vector<Point2> finiteObserved =
        finitePoints(sweepCorrected(finitePoints(observedPoints), options.sweepTurnObs));
    if (finiteReference.size() < 3 || finiteObserved.size() < 3) {
        result.outcome = MatchOutcome::tooFewPoints;
        return result;
    }
    CentredScan reference = centredScan(finiteReference);
    reference.points = onePerSquare(reference.points, kReferenceSpacing);
    const CentredScan observedFrame = centredScan(finiteObserved);
    if (reference.points.size() < 3 || observedFrame.points.size() < 3) {
        result.outcome = MatchOutcome::tooFewPoints;
        return result;
    }
    const ObservedScan observed = observedScan(observedFrame);

    // The window between the centred frames: the same poses, the
    // rotations turning the observed points about their middle.
    const Pose centred = toCentred(centre, observedFrame.centre, reference.centre);
    if (!finitePose(centred)) return result;
    const SearchWindow frame{centred, options.windowXY, options.windowPhi, observedFrame.centre};
    const MatchOptions clipped = clippedToReach(options, reference.points, observed.points, frame);

    SearchStatistics statistics;
    const std::vector<Hypothesis> hypotheses =
        windowHypotheses(reference.points, observed.points, frame, clipped, statistics, interrupt);
    result.evaluations = statistics.evaluations;
    if (hypotheses.empty()) return result;

    const ReferenceScan model(reference.points, kRefinementGate, reference.sensor(), interrupt);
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
        interrupt.advance(observed.points.size());
        startAsIs = Refinement{centred, accumulate(model, observed, centred), 0, true};
    }
    const HypothesisChoice choice(reference, observedFrame, observed, start, clipped);
    choice.choose(refined, startAsIs ? &*startAsIs : nullptr, refinement.prior, result);
    return result;
}

}  // namespace scanalign
