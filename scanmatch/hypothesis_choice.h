// The choice among refined hypotheses: each one's merit, the ambiguity
// between distinct ones, the quality of the one chosen and its covariance.
#pragma once

#include <optional>
#include <vector>

#include "centred_scan.h"
#include "match_options.h"
#include "match_result.h"
#include "point2.h"
#include "pose.h"
#include "range_image.h"
#include "refinement.h"

namespace scanalign {

// Judges refinements of one pair of scans (at least 3 points each), posed
// between the scans' centred frames. Keeps references to the scans and
// copies of the rest; the scans must outlive it.
class HypothesisChoice {
public:
    // start: in the scans' own frames, as the caller gave it. options: as
    // clipped to the scans' reach, the window the hypotheses came from.
    HypothesisChoice(const CentredScan& reference, const CentredScan& observedFrame,
                     const ObservedScan& observed, const std::optional<Pose>& start,
                     const MatchOptions& options);

    // The merit of a refined hypothesis: its range-weighted fit, less the
    // points seen through, less (with a start) a cost that grows with the
    // distance from the start in half-windows (of the observed scan's
    // middle, and in angle), so that of two equally good
    // fits along a corridor the nearer one wins. In observed points.
    double merit(const Refinement& refinement) const;

    // Fills the result's pose, score, quality, covariance, iterations and
    // outcome from the winner, pose and covariance in the scans' own
    // frames; leaves the result as it is when that one matched fewer than 3
    // observed points, or when its pose or covariance is not representable
    // there (coordinates near the largest double). prior: the one the refinements
    // held. With a start, `start` is the start itself, not refined
    // (iterations 0, converged): when it lays at least 3 observed points on
    // the reference it wins unless a refined hypothesis has a higher merit,
    // and one ending beyond the start's own basin (further than the
    // distinctness thresholds) must beat it by a margin. Otherwise (and
    // without a start, when `start` is null) the refinement of the highest
    // merit wins (the first of equal ones).
    void choose(const std::vector<Refinement>& refined, const Refinement* start,
                const WindowPrior& prior, MatchResult& result) const;

private:
    // Points lying where the other scan's sensor saw through, both ways,
    // counted in observed points.
    double seenThrough(const Pose& pose) const;
    // Whether two poses differ by more than the distinctness thresholds.
    static bool distinct(const Pose& a, const Pose& b);

    // The pose in the scans' own frames.
    Pose ownFrames(const Pose& centred) const;

    const std::vector<Point2>& reference_;
    const ObservedScan& observed_;
    Point2 referenceCentre_;
    Point2 observedCentre_;
    std::optional<Pose> start_;
    Pose centredStart_;  // the start between the centred frames
    RangeImage referenceView_;
    RangeImage observedView_;
    double observedCount_;
    double referenceCount_;
    double meanReach_ = 0.0;  // of the observed points, each capped at kFitReach
    double halfXY_;
    double halfPhi_;
};

}  // namespace scanalign
