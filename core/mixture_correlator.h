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
#include "maths.h"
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

    // The per-component form of evaluate, for scores that combine the terms
    // otherwise: beginEvaluation counts one evaluation for the interrupt
    // check and returns the pose's transform; forEachTerm then moves
    // observed component i by it and calls term(g, w_r) for every candidate
    // in slot order, g being the pair's overlap density and w_r the
    // reference weight. The terms are those evaluate sums, formed in the
    // same place, so a client summing g * w_r * w_i in the same order gets
    // evaluate's bits.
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
            // reference list itself is walked, in the same order, without the
            // indirection and the empty-slot test.
            for (const Gaussian& component : reference_) {
                term(overlapDensity(movedMean, movedCovariance, component), component.weight);
            }
            return;
        }
        neighbourIndex_->query(movedMean, candidates_);
        interrupts_.advance(neighbourIndex_->visited());
        for (const std::int32_t r : candidates_) {
            if (r < 0) {
                continue;
            }
            const Gaussian& component = reference_[static_cast<std::size_t>(r)];
            term(overlapDensity(movedMean, movedCovariance, component), component.weight);
        }
    }

    // Below this argument exp returns exactly +0.0: exp(-746) is about
    // 2^-1076.3, well under half the smallest subnormal (2^-1075), and both
    // the C library's exp and our own round that edge to nearest (the
    // largest argument giving 0 is about -745.1332; the tests check exp
    // below the bound). Skipping exp
    // there avoids its slow underflow path and changes no bit of any term.
    static constexpr double expUnderflowBound = -746.0;

private:
    // The overlap density of one pair, term by term as the score defines
    // it; 6.28318530717958 is a literal, not the double nearest to 2*pi.
    static double overlapDensity(Point2 movedMean, const Matrix2& movedCovariance,
                                 const Gaussian& reference) {
        const double dx = movedMean.x - reference.mean.x;
        const double dy = movedMean.y - reference.mean.y;
        const double s00 = movedCovariance.c00 + reference.covariance.c00;
        const double s01 = movedCovariance.c01 + reference.covariance.c01;
        const double s10 = movedCovariance.c10 + reference.covariance.c10;
        const double s11 = movedCovariance.c11 + reference.covariance.c11;
        const double det = s00 * s11 - s01 * s10;
        const double q = dx * (s11 * dx - s10 * dy) + dy * (s00 * dy - s01 * dx);
        const double exponent = -0.5 * q / det;
        // A NaN exponent fails the test and reaches exp, so NaN flows on; the
        // division stays, so a NaN or zero denominator still gives NaN.
        const double e = exponent < expUnderflowBound ? 0.0 : maths::exp(exponent);
        return e / (maths::sqrt(det) * 6.28318530717958);
    }

    const GaussianMixture& reference_;
    const GaussianMixture& observed_;
    std::vector<std::int32_t> candidates_;
    std::vector<Point2> referenceMeans_;  // reference order; filled only for k > 0
    // Held in place rather than behind a pointer: present or absent is all
    // that varies, and it saves an allocation and an indirection per query.
    std::optional<NeighbourIndex> neighbourIndex_;
    InterruptCheck interrupts_;
};

}  // namespace scanalign
