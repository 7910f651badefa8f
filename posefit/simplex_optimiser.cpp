// Downhill simplex (Nelder-Mead) minimiser of a CostFunction.
#include "simplex_optimiser.h"

namespace scanalign {

SimplexOptimiser::SimplexOptimiser(const std::vector<double>& start,
                                   const std::vector<double>& steps, double tolerance,
                                   CostFunction& cost)
    : tolerance_(tolerance),
      cost_(cost),
      vertices_(start.size() + 1),
      values_(start.size() + 1, 0.0),
      sums_(start.size(), 0.0),
      lowest_(0),
      highest_(0),
      nextHighest_(0),
      evaluations_(0),
      bestValue_(0.0),
      trial_(start.size(), 0.0) {
    buildSimplex(start, steps);
    computeSums();
    rank();
    bestValue_ = values_[lowest_];
    bestPoint_ = vertices_[lowest_];
}

// Vertex 0 is the start point; vertex i (1 <= i <= n) differs from it only
// in coordinate i - 1, by steps[i - 1]. Each vertex is evaluated right after
// it is built, in index order.
void SimplexOptimiser::buildSimplex(const std::vector<double>& start,
                                    const std::vector<double>& steps) {
    const std::size_t n = sums_.size();
    vertices_[0] = start;
    values_[0] = cost_.evaluate(vertices_[0]);
    for (std::size_t i = 0; i < n; ++i) {
        vertices_[i + 1] = vertices_[0];
        vertices_[i + 1][i] += steps[i];
        values_[i + 1] = cost_.evaluate(vertices_[i + 1]);
    }
    evaluations_ += static_cast<std::int64_t>(n + 1);
}

// sums_[j] = 0 + vertices_[0][j] + ... + vertices_[n][j], added in vertex
// order.
void SimplexOptimiser::computeSums() {
    for (std::size_t j = 0; j < sums_.size(); ++j) {
        double sum = 0.0;
        for (const std::vector<double>& vertex : vertices_) {
            sum += vertex[j];
        }
        sums_[j] = sum;
    }
}

// nextHighest_ is the vertex that held highest_ before the last one took
// over, or else the other vertex of the first pair: not in general the
// vertex with the second-largest value. Values (1, 4, 3, 2) rank as lowest 0,
// highest 1, nextHighest 0.
void SimplexOptimiser::rank() {
    // values_[0] < values_[1], strictly: a tie or a NaN on either side makes
    // vertex 1 the lowest and vertex 0 the highest.
    if (values_[0] < values_[1]) {
        lowest_ = 0;
        highest_ = 1;
        nextHighest_ = 0;
    } else {
        lowest_ = 1;
        highest_ = 0;
        nextHighest_ = 1;
    }
    for (std::size_t i = 2; i < values_.size(); ++i) {
        // Both tests strict: an equal value never takes an index over.
        if (values_[i] < values_[lowest_]) {
            lowest_ = i;
        } else if (values_[i] > values_[highest_]) {
            nextHighest_ = highest_;
            highest_ = i;
        }
    }
}

// Evaluates the point (1 - f) m + f h, where h is the highest vertex and m
// the centroid of the others, computed from the sums as
// sums[j] * a - h[j] * b with a = (1 - f) / n and b = a - f. The point
// replaces h only if its value is strictly lower; the vertex keeps the index
// highest_ until the next ranking. Returns the trial value either way.
double SimplexOptimiser::trialStep(double factor) {
    const std::size_t n = sums_.size();
    const double a = (1.0 - factor) / static_cast<double>(n);
    const double b = a - factor;
    std::vector<double>& highestVertex = vertices_[highest_];
    for (std::size_t j = 0; j < n; ++j) {
        trial_[j] = sums_[j] * a - highestVertex[j] * b;
    }
    const double value = cost_.evaluate(trial_);
    evaluations_ += 1;
    // y < values[highest]: an equal or NaN trial value is refused.
    if (value < values_[highest_]) {
        values_[highest_] = value;
        for (std::size_t j = 0; j < n; ++j) {
            sums_[j] = (trial_[j] - highestVertex[j]) + sums_[j];
            highestVertex[j] = trial_[j];
        }
    }
    return value;
}

// Moves every vertex but the lowest halfway towards the lowest, evaluating
// each right after it is moved. sums_ serves as the moved vertex while it is
// evaluated, and is recomputed afterwards.
void SimplexOptimiser::shrink() {
    const std::vector<double>& lowestVertex = vertices_[lowest_];
    for (std::size_t j = 0; j < vertices_.size(); ++j) {
        if (j == lowest_) {
            continue;
        }
        std::vector<double>& vertex = vertices_[j];
        for (std::size_t k = 0; k < sums_.size(); ++k) {
            sums_[k] = (vertex[k] + lowestVertex[k]) * 0.5;
            vertex[k] = sums_[k];
        }
        values_[j] = cost_.evaluate(sums_);
        evaluations_ += 1;
    }
    computeSums();
}

// Within an iteration lowest_ and nextHighest_ are those of its opening
// ranking. A trial step writes only values_[highest_], which is neither, so
// every test below compares with the values as ranked at the start.
bool SimplexOptimiser::run(int iterations) {
    for (int iteration = 0; iteration < iterations; ++iteration) {
        rank();
        const double reflected = trialStep(-1.0);
        if (reflected <= values_[lowest_]) {
            // y_r <= values[lowest]: expand; the expansion's value is not
            // examined.
            trialStep(2.0);
        } else if (reflected >= values_[nextHighest_]) {
            // y_r >= values[nextHighest]: contract, and shrink if
            // y_c >= y_s, where y_s is the next-highest value saved before
            // the contraction, not the highest.
            const double savedNextHighest = values_[nextHighest_];
            const double contracted = trialStep(0.5);
            if (contracted >= savedNextHighest) {
                shrink();
            }
        }
        // Otherwise the iteration ends after the reflection.
    }
    rank();
    bestValue_ = values_[lowest_];
    bestPoint_ = vertices_[lowest_];
    // values[highest] - values[lowest] < tolerance: an absolute spread and a
    // strict test, so a spread equal to the tolerance is not converged.
    return (values_[highest_] - values_[lowest_]) < tolerance_;
}

}  // namespace scanalign
