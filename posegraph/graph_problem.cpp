// A pose graph's cost and normal equations (see graph_problem.h).
#include "graph_problem.h"

#include <algorithm>

#include "maths.h"
#include "planar_geometry.h"

namespace scanalign {

namespace {

// The robust cost rho(s) and weight rho'(s) of a squared error s.
struct KernelValue {
    double cost;
    double weight;
};

// The cost and weight come from one place, so cost, weights and addEdge agree on them for the same
// s. scaleSquared must be above zero, since the cauchy and dcs cases divide by it or by a sum
// holding it.
KernelValue kernelValue(RobustKernel kernel, double scaleSquared, double s) {
    switch (kernel) {
        case RobustKernel::cauchy: {
            const double ratio = s / scaleSquared;
            // With scaleSquared 9 and s 9 the ratio is 1, giving cost 9 log 2, about 6.24, and
            // weight 0.5.
            return {scaleSquared * maths::log(1.0 + ratio), 1.0 / (1.0 + ratio)};
        }
        case RobustKernel::dcs: {
            if (s <= scaleSquared) return {s, 1.0};
            const double scaling = 2.0 * scaleSquared / (scaleSquared + s);
            // At s = scaleSquared this equals the branch above, cost s and weight 1, so neither
            // jumps there. With scaleSquared 9 and s 27, scaling is 18/36 = 0.5, the cost 9 * 72 /
            // 36 = 18 and the weight 0.25; however large s grows, the cost stays below 3 *
            // scaleSquared.
            return {scaleSquared * (3.0 * s - scaleSquared) / (scaleSquared + s),
                    scaling * scaling};
        }
        case RobustKernel::none:
            break;
    }
    return {s, 1.0};
}

// The error of an edge and its Jacobians with respect to the poses of
// `from` (a) and `to` (b).
struct EdgeError {
    double e[3];
    double jacobianFrom[3][3];
    double jacobianTo[3][3];
};

// The prediction is the world offset from a to b turned by -a.phi into a's frame. The Jacobians
// are exact derivatives of it; the measurement is constant and drops out of them.
EdgeError edgeError(const Pose& a, const Pose& b, const Pose& measurement) {
    double s = 0.0;
    double c = 0.0;
    maths::sincos(a.phi, s, c);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    EdgeError out;
    out.e[0] = (c * dx + s * dy) - measurement.x;
    out.e[1] = (c * dy - s * dx) - measurement.y;
    // Wrapping keeps headings on either side of the cut close: a difference of -3.1 against a
    // measured 3.1 gives -6.2 raw but about 0.083 wrapped.
    out.e[2] = wrappedAngle((b.phi - a.phi) - measurement.phi);
    // Rows are error components, columns a's x, y and phi. The last column differentiates the
    // rotated offset by a.phi, which yields the predicted y and minus the predicted x, before the
    // measurement is subtracted.
    const double jacobianFrom[3][3] = {
        {-c, -s, c * dy - s * dx}, {s, -c, -(c * dx + s * dy)}, {0.0, 0.0, -1.0}};
    const double jacobianTo[3][3] = {{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}};
    std::copy(&jacobianFrom[0][0], &jacobianFrom[0][0] + 9, &out.jacobianFrom[0][0]);
    std::copy(&jacobianTo[0][0], &jacobianTo[0][0] + 9, &out.jacobianTo[0][0]);
    return out;
}

double squaredError(const double e[3], const Matrix3& w) {
    double s = 0.0;
    for (int r = 0; r < 3; ++r) {
        s += e[r] * ((w.m[r][0] * e[0] + w.m[r][1] * e[1]) + w.m[r][2] * e[2]);
    }
    return s;
}

}  // namespace

Matrix3 informationOf(const GraphEdge& edge) {
    Matrix3 w;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The input is column-major, so entry (0, 1) averages elements 3 and 1. The result is
            // exactly symmetric, which addEdge needs when it takes one off-diagonal block as the
            // transpose of the other.
            w.m[r][c] = 0.5 * (edge.information[r + 3 * c] + edge.information[c + 3 * r]);
        }
    }
    return w;
}

// Edges, layout and interrupts are held by reference, so they must outlive this object.
// information_ is computed once here and runs parallel to edges_, so the edges must not change
// afterwards.
GraphProblem::GraphProblem(const std::vector<GraphEdge>& edges, const GraphOptions& options,
                           const GraphLayout& layout, InterruptCheck& interrupts)
    : edges_(edges),
      kernel_(options.kernel),
      scaleSquared_(options.kernelScale * options.kernelScale),
      layout_(layout),
      interrupts_(interrupts) {
    information_.reserve(edges.size());
    for (const GraphEdge& edge : edges) information_.push_back(informationOf(edge));
}

// poses is indexed by node, held nodes included. Edges between two held nodes count here too,
// though they add nothing to H or g.
double GraphProblem::cost(const std::vector<Pose>& poses) {
    double total = 0.0;
    for (std::size_t k = 0; k < edges_.size(); ++k) {
        const GraphEdge& edge = edges_[k];
        const EdgeError error = edgeError(poses[edge.from], poses[edge.to], edge.measurement);
        total += kernelValue(kernel_, scaleSquared_, squaredError(error.e, information_[k])).cost;
        interrupts_.advance(1);
    }
    // The half cancels the 2 from differentiating the squared error, so the gradient is J^T
    // (weight W) e with no extra factor.
    return 0.5 * total;
}

std::vector<double> GraphProblem::weights(const std::vector<Pose>& poses) {
    std::vector<double> out(edges_.size());
    for (std::size_t k = 0; k < edges_.size(); ++k) {
        const GraphEdge& edge = edges_[k];
        const EdgeError error = edgeError(poses[edge.from], poses[edge.to], edge.measurement);
        out[k] = kernelValue(kernel_, scaleSquared_, squaredError(error.e, information_[k])).weight;
        interrupts_.advance(1);
    }
    return out;
}

// Both vectors must already have their full size, because they are only zeroed here and addEdge
// then accumulates into them.
void GraphProblem::linearise(const std::vector<Pose>& poses, std::vector<double>& hessian,
                             std::vector<double>& gradient) {
    std::fill(hessian.begin(), hessian.end(), 0.0);
    std::fill(gradient.begin(), gradient.end(), 0.0);
    for (std::size_t k = 0; k < edges_.size(); ++k) {
        addEdge(k, poses, hessian, gradient);
        interrupts_.advance(1);
    }
}

void GraphProblem::addEdge(std::size_t k, const std::vector<Pose>& poses,
                           std::vector<double>& hessian, std::vector<double>& gradient) const {
    const GraphEdge& edge = edges_[k];
    const std::int32_t blockFrom = layout_.block(edge.from);
    const std::int32_t blockTo = layout_.block(edge.to);
    // A negative block marks a node without unknowns. With two of them the edge's error is
    // constant and has no derivative terms.
    if (blockFrom < 0 && blockTo < 0) return;
    const EdgeError error = edgeError(poses[edge.from], poses[edge.to], edge.measurement);
    const Matrix3& w = information_[k];
    // The weight is treated as constant in H, leaving out the kernel's second derivative. Each
    // edge then adds a positive semidefinite term, even where dcs flattens out.
    const double weight = kernelValue(kernel_, scaleSquared_, squaredError(error.e, w)).weight;
    // A = J_from^T (weight W), B = J_to^T (weight W).
    double a[3][3];
    double b[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sumA = 0.0;
            double sumB = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double wic = weight * w.m[i][c];
                sumA += error.jacobianFrom[i][r] * wic;
                sumB += error.jacobianTo[i][r] * wic;
            }
            a[r][c] = sumA;
            b[r][c] = sumB;
        }
    }
    if (blockFrom >= 0) addNodeTerms(blockFrom, a, error.jacobianFrom, error.e, hessian, gradient);
    if (blockTo >= 0) addNodeTerms(blockTo, b, error.jacobianTo, error.e, hessian, gradient);
    if (!layout_.joinsVariables(k)) return;
    // The block of rows `from`, columns `to` is A J_to; stored in the
    // upper triangle it is that, or its transpose B J_from.
    const bool fromIsLower = blockFrom < blockTo;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int i = 0; i < 3; ++i) {
                sum += fromIsLower ? a[r][i] * error.jacobianTo[i][c]
                                   : b[r][i] * error.jacobianFrom[i][c];
            }
            hessian[layout_.offDiagonal(k, r, c)] += sum;
        }
    }
}

void GraphProblem::addNodeTerms(std::int32_t block, const double m[3][3], const double j[3][3],
                                const double e[3], std::vector<double>& hessian,
                                std::vector<double>& gradient) const {
    for (int c = 0; c < 3; ++c) {
        // Only r <= c is written, 6 of the 9 entries, as the diagonal block is symmetric and H
        // keeps its upper triangle.
        for (int r = 0; r <= c; ++r) {
            hessian[layout_.diagonal(block, r, c)] +=
                (m[r][0] * j[0][c] + m[r][1] * j[1][c]) + m[r][2] * j[2][c];
        }
    }
    for (int r = 0; r < 3; ++r) {
        // Block 4 owns gradient entries 12 to 14. e goes in unweighted because m already carries
        // the weight.
        gradient[3 * static_cast<std::size_t>(block) + r] +=
            (m[r][0] * e[0] + m[r][1] * e[1]) + m[r][2] * e[2];
    }
}

}  // namespace scanalign
