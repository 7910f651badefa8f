// The negated alignment score as a cost, and the pose search over it.
#include "pose_cost.h"

#include "simplex_optimiser.h"

namespace scanalign {

double PoseCost::evaluate(const std::vector<double>& point) {
    return -correlator_.evaluate(Pose{point[0], point[1], point[2]});
}

double optimisePose(MixtureCorrelator& correlator, Pose& pose, std::int32_t iterations) {
    const std::vector<double> start = {pose.x, pose.y, pose.phi};
    const std::vector<double> steps = {0.1, 0.1, 0.01};
    const double tolerance = 0.001;
    PoseCost cost(correlator);
    SimplexOptimiser optimiser(start, steps, tolerance, cost);
    // The converged flag is not consulted: every iteration asked for is made.
    optimiser.run(iterations);
    const std::vector<double>& best = optimiser.bestPoint();
    pose = {best[0], best[1], best[2]};
    return -optimiser.bestValue();
}

}  // namespace scanalign
