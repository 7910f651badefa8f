// The mixture correlator's construction and summed score.
#include "mixture_correlator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace scanalign {

namespace {

// Farther than any two means of a real scan: for k > 0 a reference mean is
// a candidate unless it lies at least this far from the moved mean.
constexpr double candidateGate = 9e9;

}  // namespace

MixtureCorrelator::MixtureCorrelator(const GaussianMixture& reference,
                                     const GaussianMixture& observed, int k)
    : reference_(reference),
      observed_(observed),
      candidates_(k > 0 ? std::min(static_cast<std::size_t>(k), reference.size()) : 0, 0),
      products_(kTermRun),
      termKernel_(fastestTermKernel()) {
    const std::size_t referenceCount = reference.size();
    if (k <= 0) {
        referenceColumns_ = TermColumns(reference);
        candidates_.reserve(referenceCount);
        for (std::size_t r = 0; r < referenceCount; ++r) {
            candidates_.push_back(static_cast<std::int32_t>(r));
        }
        return;
    }
    referenceMeans_.reserve(referenceCount);
    for (const Gaussian& component : reference) {
        referenceMeans_.push_back(component.mean);
    }
    neighbourIndex_.emplace(
        referenceMeans_, candidateGate,
        referenceCount >= kTreeFrom ? NeighbourSearch::tree : NeighbourSearch::automatic);
    candidateColumns_ = TermColumns(candidates_.size());
}

double MixtureCorrelator::evaluate(const Pose& pose) {
    const PoseTransform transform = beginEvaluation(pose);
    double total = 0.0;
    for (std::size_t i = 0; i < observed_.size(); ++i) {
        const double observedWeight = observed_[i].weight;
        forEachTerm(transform, i, [&total, observedWeight](double product) {
            total = total + product * observedWeight;
        });
    }
    return total;
}

}  // namespace scanalign
