// Downhill simplex (Nelder-Mead) minimiser of a CostFunction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cost_function.h"

namespace scanalign {

// Minimises a CostFunction of n >= 1 parameters by the downhill simplex
// method of Nelder and Mead: a simplex of n + 1 vertices is moved by
// reflection (factor -1), expansion (factor 2), contraction (factor 0.5) and
// shrinking towards its lowest vertex (factor 0.5), for exactly the number of
// iterations asked for. The lowest vertex and its value are the result.
//
// The ranking of the vertices and the test that decides a shrink are this
// optimiser's own and fix which point is returned; see rank() and run().
// Every comparison is an ordinary floating-point one, false when either side
// is NaN, so a NaN trial is never accepted and triggers no further step.
//
// Cost: n + 1 evaluations at construction; 1, 2 or n + 2 per iteration
// (reflection alone; with expansion or contraction; with a shrink). Besides
// the evaluations an iteration without a shrink does O(n) work, and no
// iteration allocates.
//
// The optimiser refers to its cost function and does not own it; the cost
// function must outlive it. An exception from the cost function passes
// through; afterwards the optimiser may only be destroyed.
class SimplexOptimiser {
public:
    // Builds the initial simplex from start and one step per coordinate,
    // evaluates it, ranks it and records its lowest vertex as the best point.
    // Preconditions: start has n >= 1 entries and steps exactly n; cost
    // accepts lists of n doubles. start and steps are read only here.
    SimplexOptimiser(const std::vector<double>& start, const std::vector<double>& steps,
                     double tolerance, CostFunction& cost);

    // A copy would be a second simplex driving the same cost function, and a
    // result read from the original after running the copy would be stale.
    SimplexOptimiser(const SimplexOptimiser&) = delete;
    SimplexOptimiser& operator=(const SimplexOptimiser&) = delete;

    // Makes exactly `iterations` iterations (none when it is 0 or negative),
    // continuing from the current simplex, then ranks and records the best
    // point. Returns whether the spread of the values, highest minus lowest,
    // is strictly below the tolerance; the tolerance never ends the
    // iterations early.
    bool run(int iterations);

    // The lowest vertex as recorded at construction or at the end of the
    // last run, and its value. The reference stays valid for the optimiser's
    // lifetime; each run rewrites what it refers to.
    const std::vector<double>& bestPoint() const { return bestPoint_; }
    double bestValue() const { return bestValue_; }
    std::int64_t evaluations() const { return evaluations_; }

private:
    // Read-only access to the ranking for the unit tests: apart from the
    // lowest vertex it is not observable, yet it decides the result.
    friend class SimplexOptimiserProbe;

    void buildSimplex(const std::vector<double>& start, const std::vector<double>& steps);
    void computeSums();
    void rank();
    double trialStep(double factor);
    void shrink();

    // Threshold of the converged flag, compared with the absolute spread.
    double tolerance_;
    // Not owned; must outlive the optimiser.
    CostFunction& cost_;
    // n + 1 vertices of n coordinates; vertex 0 starts as the start point.
    std::vector<std::vector<double>> vertices_;
    // values_[i] is the cost of vertices_[i] as last evaluated.
    std::vector<double> values_;
    // sums_[j] is coordinate j summed over all vertices: recomputed at
    // construction and after a shrink, updated incrementally after each
    // accepted trial step (so it may differ from a fresh sum by rounding).
    // During a shrink it holds each moved vertex in turn.
    std::vector<double> sums_;
    // Vertex indices set by rank(). lowest_ != highest_ and
    // nextHighest_ != highest_; nextHighest_ may equal lowest_.
    std::size_t lowest_;
    std::size_t highest_;
    std::size_t nextHighest_;
    // Cost evaluations since construction. 64 bits, because a run of
    // 2^31 - 1 iterations of up to n + 2 evaluations each would overflow a
    // 32-bit count.
    std::int64_t evaluations_;
    // Copy of the lowest vertex, recorded at construction and after run().
    std::vector<double> bestPoint_;
    // The value of bestPoint_.
    double bestValue_;
    // The point of the current trial step; reused so steps allocate nothing.
    std::vector<double> trial_;
};

}  // namespace scanalign
