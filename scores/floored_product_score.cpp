// The floored product of per-observation scores.
#include "floored_product_score.h"

#include <cstddef>
#include <vector>

#include "maths.h"

namespace scanalign {

double flooredProductScore(MixtureCorrelator& correlator, const Pose& pose) {
    const GaussianMixture& observed = correlator.observed_;
    const std::size_t n = observed.size();
    std::vector<double>& scores = correlator.observationScores_;
    if (scores.size() != n) {
        scores.resize(n);
    }
    correlator.interrupts_.advance(1);
    const PoseTransform transform(pose);
    double logProduct = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double score = 0.0;
        correlator.forEachCandidateTerm(
            transform, observed[i],
            [&score](double g, double referenceWeight) { score = score + g * referenceWeight; });
        scores[i] = score;
        double floored = score;
        if (score < correlator.scoreFloor_) {
            floored = correlator.ignoreFloored_ ? 1.0 : correlator.scoreFloor_;
        }
        logProduct = logProduct + maths::log(floored);
    }
    return maths::exp(logProduct);
}

}  // namespace scanalign
