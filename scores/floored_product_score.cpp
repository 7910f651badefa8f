// The floored product of per-observation scores.
#include "floored_product_score.h"

#include <cstddef>
#include <vector>

#include "maths.h"

namespace scanalign {

// The transform from beginEvaluation feeds each forEachTerm call below, so it has to come first.
double flooredProductScore(MixtureCorrelator& correlator, const Pose& pose, double scoreFloor,
                           bool ignoreFloored, std::vector<double>& observationScores) {
    const std::size_t n = correlator.observed().size();
    if (observationScores.size() != n) {
        observationScores.resize(n);
    }
    const PoseTransform transform = correlator.beginEvaluation(pose);
    // Adding logarithms keeps partial products in range: scores 1e-200, 1e-200 and 1e300 would
    // underflow to 0 if multiplied in order, but here give about 1e-100.
    double logProduct = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double score = 0.0;
        correlator.forEachTerm(transform, i, [&score](double product) { score = score + product; });
        observationScores[i] = score;
        double floored = score;
        if (score < scoreFloor) {
            // Substituting 1.0 adds ln 1 = 0, so that component drops out of the product.
            floored = ignoreFloored ? 1.0 : scoreFloor;
        }
        logProduct = logProduct + maths::log(floored);
    }
    return maths::exp(logProduct);
}

}  // namespace scanalign
