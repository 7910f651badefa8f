// The refinement of a hypothesis: robust point-to-line Gauss-Newton of the
// observed points against the reference scan, with the window as a prior.
#pragma once

#include <cstdint>
#include <vector>

#include "interrupt_check.h"
#include "point2.h"
#include "pose.h"
#include "reference_scan.h"

namespace scanalign {

// Observed points look for a reference point within this distance.
constexpr double kRefinementGate = 0.3;
// Scale of the residuals: the Cauchy weight's and the fit's, metres.
constexpr double kResidualScale = 0.05;
// The range-weighted fit counts a point's fit in proportion to its range,
// up to this many metres: a point stands for a stretch of surface that
// grows with the range, so the few far points that fix a corridor's axis
// weigh as much as the many near ones on its walls.
constexpr double kFitReach = 5.0;

// The observed points and, for each, its range from the sensor capped at
// kFitReach: its weight in the range-weighted fit.
struct ObservedScan {
    std::vector<Point2> points;
    std::vector<double> reach;
};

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

// The information of the window taken as a uniform prior: a uniform
// distribution of half-width h has variance h^2 / 3. Half-widths are floored
// at a cell and at 0.01 rad, so a zero window still leaves a finite prior.
struct WindowPrior {
    double xy;
    double phi;
};

WindowPrior windowPrior(double windowXY, double windowPhi, double resolution);

struct RefinementOptions {
    int maxIterations;  // >= 1
    double tolerance;   // a step below this in x, y and in phi ends the refinement
    WindowPrior prior;  // held around the hypothesis
};

struct Refinement {
    Pose pose;
    Accumulation final;  // at the refined pose
    std::int64_t iterations = 0;
    bool converged = false;
};

// The residuals of the observed points moved by pose: to the nearest
// reference point's line, or to the point where it has no normal.
// recalls: one per observed point (resized to them when they do not match),
// kept between calls against the same reference: results are the same bits
// whatever they recall of it (see ReferenceScan::nearest).
Accumulation accumulate(const ReferenceScan& reference, const ObservedScan& observed,
                        const Pose& pose, std::vector<NearestRecall>& recalls);

// Gauss-Newton on the Cauchy-weighted residuals, the neighbours found anew
// at every iteration, with the window's prior (at the nominal residual
// variance kResidualScale^2) held around the hypothesis, so that a direction
// the points leave free, such as a corridor's axis, stays where the search
// put it. Stops when both |step in x, y| and |step in phi| are below the
// tolerance, or after maxIterations. Each iteration is as many units of
// work for the interrupt check as there are observed points.
// recalls: as accumulate's.
Refinement refine(const ReferenceScan& reference, const ObservedScan& observed,
                  const Pose& hypothesis, const RefinementOptions& options,
                  std::vector<NearestRecall>& recalls, InterruptCheck& interrupt);

}  // namespace scanalign
