// The refinement: normal equations of the robust residuals, and the steps.
#include "refinement.h"

#include <algorithm>
#include <cmath>

#include "maths.h"
#include "planar_geometry.h"
#include "small_systems.h"

namespace scanalign {

namespace {

// A refinement step is at most this long, so one bad association cannot
// throw the pose far.
constexpr double kMaxStepXY = 0.2;
constexpr double kMaxStepPhi = 0.1;

// Adds one residual row to the normal equations, and with the fit wanted
// to the sums of weights and squares as well.
template <bool kWithFit>
void addRow(Accumulation& a, const double row[3], double r, double w) {
    // A copy of the row: the stores into a could alias it, which would have
    // it read again after each of them.
    const double j[3] = {row[0], row[1], row[2]};
    for (int u = 0; u < 3; ++u) {
        for (int v = 0; v < 3; ++v) a.hessian[u * 3 + v] += w * j[u] * j[v];
        a.gradient[u] += w * j[u] * r;
    }
    if (kWithFit) {
        a.weights += w;
        a.weightedSquares += w * r * r;
    }
}

// accumulate(), or with kWithFit false only its normal equations and
// matched count, the rest left 0: the refinement's iterations need no more.
template <bool kWithFit>
Accumulation accumulateRows(const ReferenceScan& reference, const ObservedScan& observed,
                            const Pose& pose, std::vector<NearestRecall>& recalls) {
    constexpr double kScale = kResidualScale;
    Accumulation a{};
    const PoseTransform transform(pose);
    if (recalls.size() != observed.points.size()) recalls.assign(observed.points.size(), {});
    for (std::size_t i = 0; i < observed.points.size(); ++i) {
        const Point2 q = transform.transformPoint(observed.points[i]);
        const std::int32_t k = reference.nearest(q, kRefinementGate, recalls[i]);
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
            addRow<kWithFit>(a, j, r, 1.0 / (1.0 + (r / kScale) * (r / kScale)));
        } else {
            const double ex = q.x - m.x;
            const double ey = q.y - m.y;
            r = maths::sqrt(ex * ex + ey * ey);
            const double w = 1.0 / (1.0 + (r / kScale) * (r / kScale));
            const double jx[3] = {1.0, 0.0, tx};
            const double jy[3] = {0.0, 1.0, ty};
            addRow<kWithFit>(a, jx, ex, w);
            addRow<kWithFit>(a, jy, ey, w);
        }
        if (kWithFit) {
            const double fit = maths::exp(-(r * r) / (2.0 * kScale * kScale));
            a.fit += fit;
            a.reachFit += observed.reach[i] * fit;
            if (std::abs(r) < 2.0 * kScale) ++a.inliers;
        }
    }
    return a;
}

}  // namespace

WindowPrior windowPrior(double windowXY, double windowPhi, double resolution) {
    const double h = std::max(windowXY, resolution);
    const double a = std::max(windowPhi, 0.01);
    return {3.0 / (h * h), 3.0 / (a * a)};
}

Accumulation accumulate(const ReferenceScan& reference, const ObservedScan& observed,
                        const Pose& pose, std::vector<NearestRecall>& recalls) {
    return accumulateRows<true>(reference, observed, pose, recalls);
}

Refinement refine(const ReferenceScan& reference, const ObservedScan& observed,
                  const Pose& hypothesis, const RefinementOptions& options,
                  std::vector<NearestRecall>& recalls, InterruptCheck& interrupt) {
    Refinement result;
    Pose pose = hypothesis;
    const double priorXY = kResidualScale * kResidualScale * options.prior.xy;
    const double priorPhi = kResidualScale * kResidualScale * options.prior.phi;
    for (int it = 0; it < options.maxIterations; ++it) {
        interrupt.advance(observed.points.size());
        Accumulation a = accumulateRows<false>(reference, observed, pose, recalls);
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
    result.final = accumulate(reference, observed, pose, recalls);
    return result;
}

}  // namespace scanalign
