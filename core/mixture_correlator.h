// Overlap score of an observed Gaussian mixture, moved by a pose, against a
// reference mixture.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gaussian_mixture.h"
#include "interrupt_check.h"
#include "mixture_terms.h"
#include "neighbour_index.h"
#include "point2.h"
#include "pose.h"

namespace scanalign {

// Scores pairs (observed component i, reference component r): each pair
// contributes the density N(m' - mu; 0, P' + Q), where m' and P' are the
// observed mean and covariance moved by the pose and mu, Q those of r.
//
// With k = 0 every reference component is a candidate for every observed
// one. With k > 0 the candidates of an observed component are the k
// reference components whose means lie nearest to its moved mean, found by
// an owned NeighbourIndex over the reference means.
//
// The correlator refers to both mixtures without owning them: they must
// outlive it and stay unchanged while it exists. Neither may hold more than
// 2147483647 components, since candidates are 32-bit indices.
//
// An evaluation moves each observed component once, then forms one term per
// candidate: O(n_obs * n_ref) terms for k = 0, about O(n_obs * k) terms plus
// one query per observed component for k > 0. It allocates nothing. It
// reports its work to the correlator's interrupt check once per observed
// component and once per evaluation; an exception from the check's hook
// leaves the evaluation, after which the correlator may be evaluated again.
// Evaluations rewrite candidates and the index's result buffer, so one
// caller at a time.
class MixtureCorrelator {
public:
    // Callers pass k >= 0. For k = 0 candidates is 0, 1, ..., n_ref - 1 for
    // the object's whole life; for k > 0 it has min(k, n_ref) slots that
    // every query rewrites.
    MixtureCorrelator(const GaussianMixture& reference, const GaussianMixture& observed, int k);

    // The correlator keeps references to its mixtures: temporaries would
    // dangle as soon as the constructor returned.
    MixtureCorrelator(GaussianMixture&&, const GaussianMixture&, int) = delete;
    MixtureCorrelator(const GaussianMixture&, GaussianMixture&&, int) = delete;
    MixtureCorrelator(GaussianMixture&&, GaussianMixture&&, int) = delete;

    MixtureCorrelator(const MixtureCorrelator&) = delete;
    MixtureCorrelator& operator=(const MixtureCorrelator&) = delete;

    // Replaces the interrupt check, which has no hook until this is called;
    // the neighbour index, if any, gets a copy for its queries.
    void setInterruptCheck(const InterruptCheck& check) {
        interrupts_ = check;
        if (neighbourIndex_) {
            neighbourIndex_->setInterruptCheck(check);
        }
    }

    // The sum over observed components in list order, and over their
    // candidates in slot order, of g * w_r * w_i, in one running total.
    // A singular or indefinite covariance sum, or a non-finite input, makes
    // the total non-finite; nothing is tested.
    double evaluate(const Pose& pose);

    // Reference indices of the latest observed component; -1 marks an empty
    // slot. Valid until the next evaluation.
    const std::vector<std::int32_t>& candidates() const { return candidates_; }

    const GaussianMixture& observed() const { return observed_; }

    // Replaces the term kernel, by default the fastest this CPU runs; every
    // kernel gives the same bits, so this serves tests and benchmarks.
    void useTermKernel(TermKernel kernel) { termKernel_ = kernel; }

    // The per-component form of evaluate, for scores that combine the terms
    // otherwise: beginEvaluation counts one evaluation for the interrupt
    // check and returns the pose's transform; forEachTerm then moves
    // observed component i by it and calls term(g * w_r) for every candidate
    // in slot order with the product g * w_r, g being the pair's overlap
    // density (mixture_terms.h) and w_r the reference weight. The products
    // are those evaluate sums, formed in the same place, so a client summing
    // (g * w_r) * w_i in the same order gets evaluate's bits.
    PoseTransform beginEvaluation(const Pose& pose) {
        // Counted apart from the components, so that a run of evaluations
        // over empty mixtures can be interrupted as well.
        interrupts_.advance(1);
        return PoseTransform(pose);
    }

    template <typename TermSink>
    void forEachTerm(const PoseTransform& transform, std::size_t i, TermSink&& term) {
        const Gaussian& observation = observed_[i];
        interrupts_.advance(candidates_.size() + 1);
        const Point2 movedMean = transform.transformPoint(observation.mean);
        const Matrix2 movedCovariance = transform.transformCovariance(observation.covariance);
        if (!neighbourIndex_) {
            // k = 0: candidates_ holds 0, 1, ..., n_ref - 1 for good, so the
            // reference columns themselves are read, in the same order.
            forEachProduct(referenceColumns_, reference_.size(), movedMean, movedCovariance, term);
            return;
        }
        neighbourIndex_->query(movedMean, candidates_);
        interrupts_.advance(neighbourIndex_->visited());
        std::size_t filled = 0;
        for (const std::int32_t r : candidates_) {
            if (r >= 0) {
                candidateColumns_.set(filled++, reference_[static_cast<std::size_t>(r)]);
            }
        }
        forEachProduct(candidateColumns_, filled, movedMean, movedCovariance, term);
    }

    // From this many reference components on, the candidates come from the
    // index's tree. A correlator queries one index over and over (a pose
    // search evaluates it hundreds of times), so the tree's build pays for
    // itself on far smaller sets than in a single proxlist call: with k = 5
    // on uniform means the tree's queries cost as much as the strip scan's at
    // 500 and a quarter less from 1,000 (measured, docs/benchmarks.md). The
    // answers are the same either way.
    static constexpr std::size_t kTreeFrom = 500;

    // Below this argument exp is taken to be exactly +0.0 and not called.
    static constexpr double expUnderflowBound = kExpUnderflowBound;

private:
    // Calls term(products[r]) for the first count components of columns
    // in order, the products formed by the term kernel kTermRun at a time.
    template <typename TermSink>
    void forEachProduct(const TermColumns& columns, std::size_t count, Point2 movedMean,
                        const Matrix2& movedCovariance, TermSink& term) {
        double* const products = products_.data();
        for (std::size_t first = 0; first < count; first += kTermRun) {
            const std::size_t run = count - first < kTermRun ? count - first : kTermRun;
            termKernel_(columns.from(first), run, movedMean, movedCovariance, products);
            for (std::size_t r = 0; r < run; ++r) {
                term(products[r]);
            }
        }
    }

    const GaussianMixture& reference_;
    const GaussianMixture& observed_;
    std::vector<std::int32_t> candidates_;
    std::vector<Point2> referenceMeans_;  // reference order; filled only for k > 0
    TermColumns referenceColumns_;        // the whole reference; filled only for k = 0
    TermColumns candidateColumns_;        // one query's candidates; sized only for k > 0
    std::vector<double> products_;        // kTermRun products of the kernel
    TermKernel termKernel_;
    // Held in place rather than behind a pointer: present or absent is all
    // that varies, and it saves an allocation and an indirection per query.
    std::optional<NeighbourIndex> neighbourIndex_;
    InterruptCheck interrupts_;
};

}  // namespace scanalign
