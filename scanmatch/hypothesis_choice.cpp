// The choice among refined hypotheses, its quality and covariance.
#include "hypothesis_choice.h"

#include <algorithm>
#include <cmath>

#include "planar_geometry.h"
#include "small_systems.h"

namespace scanalign {

namespace {

// Refined hypotheses closer than this are one pose.
constexpr double kDistinctXY = 0.1;
constexpr double kDistinctPhi = 2.0 * kPi / 180.0;
// Each observed (or reference) point that lies where the other scan's
// sensor saw through costs this many points of fit in the choice.
constexpr double kSeenThroughCost = 0.5;
// With a start, a hypothesis at one half-window from it costs this share of
// the observed points in the choice.
constexpr double kStartCost = 0.02;
// With a start, a refined hypothesis further from it than the distinctness
// thresholds has left the start's own basin: it wins over the start itself
// only when its merit exceeds the start's by this share of the observed
// points. A start that lays the scans onto each other as well as such a
// candidate is kept. Measured on the real logs from the odometry: keeping
// the start whenever no refined hypothesis has a higher merit turns 5 pairs
// in 100 of the 5-scan gaps from failures into successes; margins from 0
// to 3 percent change the successes by at most one pair in 400 and 5
// percent loses pairs, so 2 percent lies inside the flat range, about the
// fit of a few far points, not of a wall.
constexpr double kFarMargin = 0.02;
// In the quality, the share of points seen through counts this many times.
constexpr double kSeenThroughQuality = 4.0;
// The residuals' variance in the covariance is at least this (1 mm squared).
constexpr double kMinVariance = 1e-6;

// The inverse of the refinement's normal matrix over the residuals'
// variance, plus the window's prior, so a direction the scans do not
// constrain gets about the window's variance; the prior's alone when that
// sum is numerically singular (which takes residuals of extreme size).
void poseCovariance(const Accumulation& a, const WindowPrior& prior, double out[9]) {
    const double variance =
        std::max(a.weightedSquares / std::max(a.weights - 3.0, 1.0), kMinVariance);
    double information[9];
    for (int k = 0; k < 9; ++k) information[k] = a.hessian[k] / variance;
    information[0] += prior.xy;
    information[4] += prior.xy;
    information[8] += prior.phi;
    double covariance[9];
    if (!invert3(information, covariance) ||
        !std::all_of(covariance, covariance + 9, [](double v) { return std::isfinite(v); })) {
        std::fill(out, out + 9, 0.0);
        out[0] = 1.0 / prior.xy;
        out[4] = 1.0 / prior.xy;
        out[8] = 1.0 / prior.phi;
        return;
    }
    // Symmetric by construction; rounding in the inversion is evened out.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[c * 3 + r] = 0.5 * (covariance[c * 3 + r] + covariance[r * 3 + c]);
        }
    }
}

}  // namespace

HypothesisChoice::HypothesisChoice(const CentredScan& reference, const CentredScan& observedFrame,
                                   const ObservedScan& observed, const std::optional<Pose>& start,
                                   const MatchOptions& options)
    : reference_(reference.points),
      observed_(observed),
      referenceCentre_(reference.centre),
      observedCentre_(observedFrame.centre),
      start_(start),
      centredStart_(start ? toCentred(*start, observedFrame.centre, reference.centre) : Pose{}),
      referenceView_(reference.points, reference.sensor()),
      observedView_(observed.points, observedFrame.sensor()),
      observedCount_(static_cast<double>(observed.points.size())),
      referenceCount_(static_cast<double>(reference.points.size())),
      halfXY_(0.5 * std::max(options.windowXY, options.resolution)),
      halfPhi_(0.5 * std::max(options.windowPhi, 0.01)) {
    for (double r : observed.reach) meanReach_ += r;
    meanReach_ /= observedCount_;
}

Pose HypothesisChoice::ownFrames(const Pose& centred) const {
    return fromCentred(centred, observedCentre_, referenceCentre_);
}

double HypothesisChoice::seenThrough(const Pose& pose) const {
    return static_cast<double>(referenceView_.violations(observed_.points, pose)) +
           static_cast<double>(observedView_.violations(reference_, inversePose(pose))) *
               (observedCount_ / referenceCount_);
}

double HypothesisChoice::merit(const Refinement& r) const {
    // With every observed point at its sensor, every reach is 0: the plain
    // fit stands in.
    const double fit = meanReach_ > 0.0 ? r.final.reachFit / meanReach_ : r.final.fit;
    double m = fit - kSeenThroughCost * seenThrough(r.pose);
    if (start_) {
        // Between the centred frames: how far the observed scan's middle
        // moves from where the start puts it, which a turn about a distant
        // sensor does not inflate.
        const double dx = (r.pose.x - centredStart_.x) / halfXY_;
        const double dy = (r.pose.y - centredStart_.y) / halfXY_;
        const double dphi = wrappedAngle(r.pose.phi - centredStart_.phi) / halfPhi_;
        m -= kStartCost * observedCount_ * (dx * dx + dy * dy + dphi * dphi);
    }
    return m;
}

bool HypothesisChoice::distinct(const Pose& a, const Pose& b) {
    return euclidean(a.x - b.x, a.y - b.y) > kDistinctXY ||
           std::abs(wrappedAngle(a.phi - b.phi)) > kDistinctPhi;
}

void HypothesisChoice::choose(const std::vector<Refinement>& refined, const Refinement* start,
                              const WindowPrior& prior, MatchResult& result) const {
    const double n = observedCount_;
    // A start that lays fewer than 3 points on the reference is no candidate.
    const Refinement* startAsIs = start && start->final.matched >= 3 ? start : nullptr;
    std::vector<double> merits;
    merits.reserve(refined.size());
    for (const Refinement& r : refined) merits.push_back(merit(r));
    // The start itself stands unless a refined hypothesis beats it: by any
    // amount within its own basin, by the margin beyond.
    const Refinement* chosen = startAsIs;
    const double startMerit = startAsIs ? merit(*startAsIs) : 0.0;
    double best = startMerit;
    for (std::size_t k = 0; k < refined.size(); ++k) {
        if (startAsIs) {
            const double margin = distinct(refined[k].pose, startAsIs->pose) ? kFarMargin * n : 0.0;
            if (!(merits[k] > startMerit + margin)) continue;
        }
        if (chosen == startAsIs || merits[k] > best) {
            chosen = &refined[k];
            best = merits[k];
        }
    }
    if (!chosen || chosen->final.matched < 3) return;
    // The start kept is the caller's own, bit for bit.
    const Pose pose = chosen == startAsIs ? *start_ : ownFrames(chosen->pose);
    double centred[9];
    poseCovariance(chosen->final, prior, centred);
    double covariance[9];
    covarianceFromCentred(centred, chosen->pose.phi, observedCentre_, covariance);
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!(finite(pose.x) && finite(pose.y) && finite(pose.phi)) ||
        !std::all_of(covariance, covariance + 9, finite)) {
        return;
    }

    double second = 0.0;
    const auto compete = [&](const Refinement& other, double m) {
        if (distinct(other.pose, chosen->pose)) second = std::max(second, m);
    };
    for (std::size_t k = 0; k < refined.size(); ++k) compete(refined[k], merits[k]);
    if (startAsIs) compete(*startAsIs, startMerit);
    // 1 when a distinct pose is as good; a merit of 0 or less is no match.
    const double ambiguity = best > 0.0 ? std::min(second / best, 1.0) : 1.0;
    const double inlierShare = static_cast<double>(chosen->final.inliers) / n;
    const double seenShare = seenThrough(chosen->pose) / (2.0 * n);
    result.pose = pose;
    result.score = chosen->final.fit / n;
    result.quality = inlierShare * (1.0 - ambiguity * ambiguity) *
                     std::max(0.0, 1.0 - kSeenThroughQuality * seenShare);
    result.iterations = chosen->iterations;
    result.outcome = chosen->converged ? MatchOutcome::converged : MatchOutcome::iterationLimit;
    std::copy(covariance, covariance + 9, result.covariance);
}

}  // namespace scanalign
