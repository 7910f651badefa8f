// The negated alignment score as a cost of the three pose parameters, and the
// search that minimises it.
#pragma once

#include <cstdint>
#include <vector>

#include "cost_function.h"
#include "mixture_correlator.h"
#include "pose.h"

namespace scanalign {

// The cost of the pose (x, y, phi) = (point[0], point[1], point[2]): minus
// the correlator's summed score there, so lower is a better alignment.
class PoseCost : public CostFunction {
public:
    // The correlator is not owned and must outlive the cost.
    explicit PoseCost(MixtureCorrelator& correlator) : correlator_(correlator) {}

    // Reads exactly three values.
    double evaluate(const std::vector<double>& point) override;

private:
    MixtureCorrelator& correlator_;
};

// Searches from pose for the pose that maximises the correlator's score by
// exactly `iterations` iterations of the downhill simplex (none when 0 or
// negative), with initial steps 0.1, 0.1 and 0.01 and tolerance 0.001.
// Overwrites pose with the best pose found and returns its score.
// Cost: 4 score evaluations for the initial simplex, then 1, 2 or 5 per
// iteration.
double optimisePose(MixtureCorrelator& correlator, Pose& pose, std::int32_t iterations);

}  // namespace scanalign
