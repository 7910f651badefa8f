// The scan matcher: windowed search, refinement of the hypotheses, choice.
#include "scan_matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry.h"
#include "maths.h"
#include "range_image.h"
#include "reference_scan.h"

namespace scanalign {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Observed points look for a reference point within this distance.
constexpr double kGate = 0.3;
// Scale of the residuals: the Cauchy weight's and the fit's, metres.
constexpr double kScale = 0.05;
// The likelihood grid is smoothed by this many cells.
constexpr double kSigmaCells = 1.5;
// Refined hypotheses closer than this are one pose.
constexpr double kDistinctXY = 0.1;
constexpr double kDistinctPhi = 2.0 * kPi / 180.0;
// The search keeps hypotheses at least this share of its window apart (and
// at least 0.2 m or 2 degrees), so that they do not crowd on one ridge of
// the grid, such as the axis of a corridor.
constexpr double kSearchSpacing = 1.0 / 6.0;
// In the choice among hypotheses, the fit of a point counts in proportion
// to its range, up to this many metres: a point stands for a stretch of
// surface that grows with the range, so the few far points that fix a
// corridor's axis weigh as much as the many near ones on its walls.
constexpr double kFitReach = 5.0;
// Each observed (or reference) point that lies where the other scan's
// sensor saw through costs this many points of fit in the choice.
constexpr double kSeenThroughCost = 0.5;
// With a start, a hypothesis at one half-window from it costs this share of
// the observed points in the choice.
constexpr double kStartCost = 0.02;
// In the quality, the share of points seen through counts this many times.
constexpr double kSeenThroughQuality = 4.0;
// A refinement step is at most this long, so one bad association cannot
// throw the pose far.
constexpr double kMaxStepXY = 0.2;
constexpr double kMaxStepPhi = 0.1;
// The search keeps a placement only when its points score at least this
// share of the largest possible grid score.
constexpr double kMinGridShare = 0.05;
// The residuals' variance in the covariance is at least this (1 mm squared).
constexpr double kMinVariance = 1e-6;

// Solves the symmetric 3 x 3 system a * x = b by Gaussian elimination with
// partial pivoting; false when a pivot is not above tiny * the largest
// diagonal element.
bool solve3(double a[9], double b[3], double x[3]) {
    const double scale = std::max({std::abs(a[0]), std::abs(a[4]), std::abs(a[8])});
    const double tiny = 1e-12 * scale;
    int row[3] = {0, 1, 2};
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r) {
            if (std::abs(a[row[r] * 3 + c]) > std::abs(a[row[pivot] * 3 + c])) pivot = r;
        }
        std::swap(row[c], row[pivot]);
        const double p = a[row[c] * 3 + c];
        if (!(std::abs(p) > tiny)) return false;
        for (int r = c + 1; r < 3; ++r) {
            const double f = a[row[r] * 3 + c] / p;
            for (int k = c; k < 3; ++k) a[row[r] * 3 + k] -= f * a[row[c] * 3 + k];
            b[row[r]] -= f * b[row[c]];
        }
    }
    for (int c = 2; c >= 0; --c) {
        double s = b[row[c]];
        for (int k = c + 1; k < 3; ++k) s -= a[row[c] * 3 + k] * x[k];
        x[c] = s / a[row[c] * 3 + c];
    }
    return true;
}

bool invert3(const double a[9], double inverse[9]) {
    for (int c = 0; c < 3; ++c) {
        double m[9];
        std::copy(a, a + 9, m);
        double e[3] = {0.0, 0.0, 0.0};
        e[c] = 1.0;
        double x[3];
        if (!solve3(m, e, x)) return false;
        for (int r = 0; r < 3; ++r) inverse[c * 3 + r] = x[r];
    }
    return true;
}

// The normal equations and the fit of the observed points at one pose.
struct Accumulation {
    double hessian[9];       // sum of w * J * J^T, row-major
    double gradient[3];      // sum of w * J * r
    double weights;          // sum of w over the residual rows
    double weightedSquares;  // sum of w * r^2
    double fit;              // sum of exp(-r^2 / (2 s^2)) over the observed points
    double reachFit;         // the same, each times min(range, kFitReach)
    std::int64_t inliers;    // observed points with |r| < 2 s
    std::int64_t matched;    // observed points with a reference neighbour
};

void addRow(Accumulation& a, const double j[3], double r, double w) {
    for (int u = 0; u < 3; ++u) {
        for (int v = 0; v < 3; ++v) a.hessian[u * 3 + v] += w * j[u] * j[v];
        a.gradient[u] += w * j[u] * r;
    }
    a.weights += w;
    a.weightedSquares += w * r * r;
}

Accumulation accumulate(const ReferenceScan& reference, const std::vector<Point2>& observed,
                        const Pose& pose) {
    Accumulation a{};
    const PoseTransform transform(pose);
    for (const Point2& p : observed) {
        const Point2 q = transform.transformPoint(p);
        const std::int32_t k = reference.nearest(q, kGate);
        if (k < 0) continue;
        ++a.matched;
        const Point2 m = reference.points()[static_cast<std::size_t>(k)];
        const Point2 n = reference.normal(k);
        // d(q)/d(phi): the moved point's offset from the translation, turned
        // by a right angle.
        const double tx = -(q.y - pose.y);
        const double ty = q.x - pose.x;
        double r;
        if (n.x != 0.0 || n.y != 0.0) {
            r = n.x * (q.x - m.x) + n.y * (q.y - m.y);
            const double j[3] = {n.x, n.y, n.x * tx + n.y * ty};
            addRow(a, j, r, 1.0 / (1.0 + (r / kScale) * (r / kScale)));
        } else {
            const double ex = q.x - m.x;
            const double ey = q.y - m.y;
            r = maths::sqrt(ex * ex + ey * ey);
            const double w = 1.0 / (1.0 + (r / kScale) * (r / kScale));
            const double jx[3] = {1.0, 0.0, tx};
            const double jy[3] = {0.0, 1.0, ty};
            addRow(a, jx, ex, w);
            addRow(a, jy, ey, w);
        }
        const double fit = maths::exp(-(r * r) / (2.0 * kScale * kScale));
        a.fit += fit;
        a.reachFit += std::min(euclidean(p.x, p.y), kFitReach) * fit;
        if (std::abs(r) < 2.0 * kScale) ++a.inliers;
    }
    return a;
}

struct Refinement {
    Pose pose;
    Accumulation final;
    std::int64_t iterations = 0;
    bool converged = false;
};

// The information of the window taken as a uniform prior: a uniform
// distribution of half-width h has variance h^2 / 3. Half-widths are floored
// at a cell and at 0.01 rad, so a zero window still leaves a finite prior.
struct Prior {
    double xy;
    double phi;
};

Prior windowPrior(double windowXY, const MatchOptions& options) {
    const double h = std::max(windowXY, options.resolution);
    const double a = std::max(options.windowPhi, 0.01);
    return {3.0 / (h * h), 3.0 / (a * a)};
}

// Gauss-Newton on the Cauchy-weighted residuals, the neighbours found anew
// at every iteration, with the window's prior (at the nominal residual
// variance kScale^2) held around the hypothesis, so that a direction the
// points leave free, such as a corridor's axis, stays where the search put
// it. Stops when both |step in x, y| and |step in phi| are below the
// tolerance, or after maxIterations.
Refinement refine(const ReferenceScan& reference, const std::vector<Point2>& observed,
                  const Pose& hypothesis, const Prior& prior, const MatchOptions& options,
                  InterruptCheck& interrupt) {
    Refinement result;
    Pose pose = hypothesis;
    const double priorXY = kScale * kScale * prior.xy;
    const double priorPhi = kScale * kScale * prior.phi;
    for (int it = 0; it < options.maxIterations; ++it) {
        interrupt.advance(observed.size());
        Accumulation a = accumulate(reference, observed, pose);
        if (a.matched < 3) break;
        ++result.iterations;
        a.hessian[0] += priorXY;
        a.hessian[4] += priorXY;
        a.hessian[8] += priorPhi;
        double b[3] = {-(a.gradient[0] + priorXY * (pose.x - hypothesis.x)),
                       -(a.gradient[1] + priorXY * (pose.y - hypothesis.y)),
                       -(a.gradient[2] + priorPhi * (pose.phi - hypothesis.phi))};
        double step[3];
        if (!solve3(a.hessian, b, step)) break;
        const double length = euclidean(step[0], step[1]);
        const double shrink = std::min({1.0, kMaxStepXY / std::max(length, 1e-300),
                                        kMaxStepPhi / std::max(std::abs(step[2]), 1e-300)});
        pose.x += shrink * step[0];
        pose.y += shrink * step[1];
        pose.phi += shrink * step[2];
        if (length < options.tolerance && std::abs(step[2]) < options.tolerance) {
            result.converged = true;
            break;
        }
    }
    result.pose = pose;
    result.final = accumulate(reference, observed, pose);
    return result;
}

std::vector<Point2> finitePoints(const std::vector<Point2>& points) {
    std::vector<Point2> kept;
    kept.reserve(points.size());
    for (const Point2& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) kept.push_back(p);
    }
    return kept;
}

// Every point at least `spacing` from the last one kept, in the given order:
// a scan's beams thinned to about one per cell.
std::vector<Point2> thinned(const std::vector<Point2>& points, double spacing) {
    std::vector<Point2> kept;
    for (const Point2& p : points) {
        if (kept.empty() || euclidean(p.x - kept.back().x, p.y - kept.back().y) >= spacing) {
            kept.push_back(p);
        }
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

MatchOptions defaultMatchOptions(bool hasStart) {
    if (hasStart) return {0.5, 20.0 * kPi / 180.0, 0.1, 30, 1e-4, 3};
    return {6.0, kPi, 0.15, 30, 1e-4, 8};
}

MatchResult matchScans(const std::vector<Point2>& referencePoints,
                       const std::vector<Point2>& observedPoints, const Pose* start,
                       const MatchOptions& options, InterruptCheck& interrupt) {
    MatchResult result;
    const Pose centre = start ? *start : Pose{0.0, 0.0, 0.0};
    result.pose = centre;
    std::fill(result.covariance, result.covariance + 9, std::numeric_limits<double>::quiet_NaN());

    const std::vector<Point2> reference = finitePoints(referencePoints);
    const std::vector<Point2> observed = finitePoints(observedPoints);
    if (reference.size() < 3 || observed.size() < 3) {
        result.outcome = MatchOutcome::tooFewPoints;
        return result;
    }

    // No placement further out than this can lay an observed point on the
    // reference, so the window need not reach beyond it.
    double reach = 0.0;
    for (const Point2& p : reference) {
        reach = std::max(reach, euclidean(p.x - centre.x, p.y - centre.y));
    }
    double observedReach = 0.0;
    for (const Point2& p : observed) observedReach = std::max(observedReach, euclidean(p.x, p.y));
    const double windowXY = std::min(options.windowXY, reach + observedReach + options.resolution);

    std::vector<Hypothesis> hypotheses;
    if (windowXY > 0.0 || options.windowPhi > 0.0) {
        const LikelihoodPyramid pyramid(reference, options.resolution,
                                        kSigmaCells * options.resolution, windowXY);
        const std::vector<Point2> sparse = thinned(observed, pyramid.resolution());
        SearchStatistics statistics;
        const std::int64_t minScore =
            static_cast<std::int64_t>(kMinGridShare * 255.0 * static_cast<double>(sparse.size()));
        hypotheses = searchWindow(
            pyramid, sparse, SearchWindow{centre, windowXY, options.windowPhi}, options.hypotheses,
            minScore, std::max(0.2, kSearchSpacing * windowXY),
            std::max(kDistinctPhi, kSearchSpacing * options.windowPhi), statistics, interrupt);
        result.evaluations = statistics.evaluations;
        if (hypotheses.empty()) return result;
    } else {
        hypotheses.push_back({centre, 0});
    }

    const ReferenceScan model(reference, kGate);
    const Prior prior = windowPrior(windowXY, options);
    const double n = static_cast<double>(observed.size());
    const double nr = static_cast<double>(reference.size());
    double meanReach = 0.0;
    for (const Point2& p : observed) meanReach += std::min(euclidean(p.x, p.y), kFitReach);
    meanReach /= n;
    // Points lying where the other scan's sensor saw through, both ways,
    // counted in observed points.
    const RangeImage referenceView(reference);
    const RangeImage observedView(observed);
    const auto seenThrough = [&](const Pose& pose) {
        const double c = maths::cos(pose.phi);
        const double s = maths::sin(pose.phi);
        const Pose inverse{-(c * pose.x + s * pose.y), -(-s * pose.x + c * pose.y), -pose.phi};
        return static_cast<double>(referenceView.violations(observed, pose)) +
               static_cast<double>(observedView.violations(reference, inverse)) * (n / nr);
    };
    // The merit of a refined hypothesis: its range-weighted fit, less the
    // points seen through, less (with a start) a cost that grows with the
    // distance from the start in half-windows, so that of two equally good
    // fits along a corridor the nearer one wins.
    const double halfXY = 0.5 * std::max(windowXY, options.resolution);
    const double halfPhi = 0.5 * std::max(options.windowPhi, 0.01);
    const auto merit = [&](const Refinement& r) {
        double m = r.final.reachFit / meanReach - kSeenThroughCost * seenThrough(r.pose);
        if (start) {
            const double dx = (r.pose.x - centre.x) / halfXY;
            const double dy = (r.pose.y - centre.y) / halfXY;
            const double dphi = std::remainder(r.pose.phi - centre.phi, 2.0 * kPi) / halfPhi;
            m -= kStartCost * n * (dx * dx + dy * dy + dphi * dphi);
        }
        return m;
    };
    std::vector<Refinement> refined;
    std::vector<double> merits;
    refined.reserve(hypotheses.size());
    merits.reserve(hypotheses.size());
    std::size_t best = 0;
    for (const Hypothesis& h : hypotheses) {
        refined.push_back(refine(model, observed, h.pose, prior, options, interrupt));
        merits.push_back(merit(refined.back()));
        if (merits.back() > merits[best]) best = refined.size() - 1;
    }
    const Refinement& chosen = refined[best];
    if (chosen.final.matched < 3) return result;

    double second = 0.0;
    for (std::size_t k = 0; k < refined.size(); ++k) {
        const Refinement& other = refined[k];
        if (euclidean(other.pose.x - chosen.pose.x, other.pose.y - chosen.pose.y) > kDistinctXY ||
            std::abs(std::remainder(other.pose.phi - chosen.pose.phi, 2.0 * kPi)) > kDistinctPhi) {
            second = std::max(second, merits[k]);
        }
    }
    // 1 when a distinct pose is as good; a merit of 0 or less is no match.
    const double ambiguity = merits[best] > 0.0 ? std::min(second / merits[best], 1.0) : 1.0;
    const double inlierShare = static_cast<double>(chosen.final.inliers) / n;
    const double seenShare = seenThrough(chosen.pose) / (2.0 * n);
    result.pose = chosen.pose;
    result.score = chosen.final.fit / n;
    result.quality = inlierShare * (1.0 - ambiguity * ambiguity) *
                     std::max(0.0, 1.0 - kSeenThroughQuality * seenShare);
    result.iterations = chosen.iterations;
    result.outcome = chosen.converged ? MatchOutcome::converged : MatchOutcome::iterationLimit;

    const Accumulation& a = chosen.final;
    const double variance =
        std::max(a.weightedSquares / std::max(a.weights - 3.0, 1.0), kMinVariance);
    double information[9];
    for (int k = 0; k < 9; ++k) information[k] = a.hessian[k] / variance;
    information[0] += prior.xy;
    information[4] += prior.xy;
    information[8] += prior.phi;
    double covariance[9];
    if (invert3(information, covariance)) {
        // Symmetric by construction; rounding in the inversion is evened out.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                result.covariance[c * 3 + r] =
                    0.5 * (covariance[c * 3 + r] + covariance[r * 3 + c]);
            }
        }
    }
    return result;
}

}  // namespace scanalign
