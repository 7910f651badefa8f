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

// The sums of the normal equations over residual rows, in locals that the
// compiler can keep in registers: stores into the Accumulation could alias
// the rows and each other, which would have every sum stored and read
// again at every row.
template <bool kWithFit>
struct RowSums {
    double hessian[9] = {};
    double gradient[3] = {};
    double weights = 0.0;
    double weightedSquares = 0.0;

    // One row j with residual r and weight w: each product (w j[u]) j[v] and
    // (w j[u]) r as the sums have always been formed; with the fit wanted,
    // the weights and squares too.
    void add(double j0, double j1, double j2, double r, double w) {
        const double j[3] = {j0, j1, j2};
        for (int u = 0; u < 3; ++u) {
            const double wj = w * j[u];
            for (int v = 0; v < 3; ++v) hessian[u * 3 + v] += wj * j[v];
            gradient[u] += wj * r;
        }
        if (kWithFit) {
            weights += w;
            weightedSquares += w * r * r;
        }
    }

    void into(Accumulation& a) const {
        std::copy(hessian, hessian + 9, a.hessian);
        std::copy(gradient, gradient + 3, a.gradient);
        a.weights = weights;
        a.weightedSquares = weightedSquares;
    }
};

// accumulate(), or with kWithFit false only its normal equations and
// matched count, the rest left 0: the refinement's iterations need no more.
template <bool kWithFit>
Accumulation accumulateRows(const ReferenceScan& reference, const ObservedScan& observed,
                            const Pose& pose, std::vector<NearestRecall>& recalls) {
    constexpr double kScale = kResidualScale;
    RowSums<kWithFit> sums;
    double fits = 0.0;
    double reachFits = 0.0;
    std::int64_t inliers = 0;
    std::int64_t matched = 0;
    const PoseTransform transform(pose);
    if (recalls.size() != observed.points.size()) recalls.assign(observed.points.size(), {});
    for (std::size_t i = 0; i < observed.points.size(); ++i) {
        const Point2 q = transform.transformPoint(observed.points[i]);
        const std::int32_t k = reference.nearest(q, kRefinementGate, recalls[i]);
        if (k < 0) continue;
        ++matched;
        const Point2 m = reference.points()[static_cast<std::size_t>(k)];
        const Point2 n = reference.normal(k);
        // d(q)/d(phi): the moved point's offset from the translation, turned
        // by a right angle.
        const double tx = -(q.y - pose.y);
        const double ty = q.x - pose.x;
        double r;
        if (n.x != 0.0 || n.y != 0.0) {
            r = n.x * (q.x - m.x) + n.y * (q.y - m.y);
            sums.add(n.x, n.y, n.x * tx + n.y * ty, r, 1.0 / (1.0 + (r / kScale) * (r / kScale)));
        } else {
            const double ex = q.x - m.x;
            const double ey = q.y - m.y;
            r = maths::sqrt(ex * ex + ey * ey);
            const double w = 1.0 / (1.0 + (r / kScale) * (r / kScale));
            sums.add(1.0, 0.0, tx, ex, w);
            sums.add(0.0, 1.0, ty, ey, w);
        }
        if (kWithFit) {
            const double fit = maths::exp(-(r * r) / (2.0 * kScale * kScale));
            fits += fit;
            reachFits += observed.reach[i] * fit;
            if (std::abs(r) < 2.0 * kScale) ++inliers;
        }
    }
    Accumulation a{};
    sums.into(a);
    a.fit = fits;
    a.reachFit = reachFits;
    a.inliers = inliers;
    a.matched = matched;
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
