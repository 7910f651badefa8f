// Pose-graph optimisation on SE(2) by Levenberg-Marquardt over the sparse
// normal matrix (see pose_graph.h for the model and the contract).
//
// The stages, in the order optimisePoseGraph runs them:
//   1. GraphLayout: which nodes move, their order (approximate minimum
//      degree on the node graph), and the fixed pattern of the upper
//      triangle of the normal matrix in that order, 3 x 3 blocks.
//   2. Linearisation: the errors, weights, H and g at the current poses.
//   3. Levenberg-Marquardt steps, each factorised with Eigen's simplicial
//      Cholesky on the pattern analysed once, until a stopping rule holds.
#include "pose_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <utility>

// Vectorised Eigen code sums in an order that depends on the alignment of
// the data, which differs between platforms; scalar code gives the same
// bits everywhere.
#ifndef EIGEN_DONT_VECTORIZE
#define EIGEN_DONT_VECTORIZE
#endif
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "maths.h"
#include "planar_geometry.h"

namespace scanalign {

namespace {

// Levenberg-Marquardt constants, as Ceres' tiny solver has them. The
// damping starts at 1e-4 of the diagonal; a diagonal element is clamped to
// [1e-6, 1e32] before it is scaled, so that a direction H barely sees is
// still damped.
constexpr double kInitialDamping = 1e-4;
constexpr double kMinDiagonal = 1e-6;
constexpr double kMaxDiagonal = 1e32;
constexpr double kMaxDamping = 1e32;
// An edge whose weight is below this counts as an outlier: the kernel
// gives it less than half the say of a measurement that agrees.
constexpr double kOutlierWeight = 0.5;
// The largest factorisation attempted: 2^28 values (3 GB with their
// indices) and 1e11 multiply-adds (a minute or two). A graph of a building
// or a city, its closures joining poses near in space, needs some 150
// values a pose: 100,000 poses need 15 million values and 1e8 operations.
constexpr std::uint64_t kMaxFactorValues = std::uint64_t(1) << 28;
constexpr double kMaxFactorOperations = 1e11;

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

struct Matrix3 {
    double m[3][3];  // m[row][column]
};

Matrix3 informationOf(const GraphEdge& edge) {
    Matrix3 w;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            w.m[r][c] = 0.5 * (edge.information[r + 3 * c] + edge.information[c + 3 * r]);
        }
    }
    return w;
}

// The robust cost rho(s) and weight rho'(s) of a squared error s.
struct KernelValue {
    double cost;
    double weight;
};

KernelValue kernelValue(RobustKernel kernel, double scaleSquared, double s) {
    switch (kernel) {
        case RobustKernel::cauchy: {
            const double ratio = s / scaleSquared;
            return {scaleSquared * maths::log(1.0 + ratio), 1.0 / (1.0 + ratio)};
        }
        case RobustKernel::dcs: {
            if (s <= scaleSquared) return {s, 1.0};
            const double scaling = 2.0 * scaleSquared / (scaleSquared + s);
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

EdgeError edgeError(const Pose& a, const Pose& b, const Pose& measurement) {
    double s = 0.0;
    double c = 0.0;
    maths::sincos(a.phi, s, c);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    EdgeError out;
    out.e[0] = (c * dx + s * dy) - measurement.x;
    out.e[1] = (c * dy - s * dx) - measurement.y;
    out.e[2] = wrappedAngle((b.phi - a.phi) - measurement.phi);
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

// Connected parts of the graph, by union-find with the lower index as root,
// so that each part's root is its lowest node.
class NodeParts {
public:
    explicit NodeParts(std::size_t count) : parent_(count) {
        std::iota(parent_.begin(), parent_.end(), 0);
    }
    std::int32_t root(std::int32_t node) {
        while (parent_[node] != node) {
            parent_[node] = parent_[parent_[node]];
            node = parent_[node];
        }
        return node;
    }
    void join(std::int32_t a, std::int32_t b) {
        const std::int32_t ra = root(a);
        const std::int32_t rb = root(b);
        if (ra < rb) parent_[rb] = ra;
        if (rb < ra) parent_[ra] = rb;
    }

private:
    std::vector<std::int32_t> parent_;
};

// Which nodes move, in which order, and where each edge's blocks of the
// normal matrix lie in its value array.
class GraphLayout {
public:
    GraphLayout(std::size_t nodeCount, const std::vector<GraphEdge>& edges,
                const std::vector<std::int32_t>& fixed)
        : block_(nodeCount, -1) {
        const std::vector<std::int32_t> variable = chooseVariables(nodeCount, edges, fixed);
        const std::int32_t count = static_cast<std::int32_t>(blockNode_.size());
        if (count == 0) return;
        orderVariables(edges, variable);
        buildPattern(edges);
    }

    std::int32_t blockCount() const { return static_cast<std::int32_t>(blockNode_.size()); }
    // The block of a node, -1 when it does not move.
    std::int32_t block(std::int32_t node) const { return block_[node]; }
    std::int32_t node(std::int32_t block) const { return blockNode_[block]; }

    // Value positions in the upper triangle, column-major: entry (row r of
    // block p, column c of block q), p < q, of edge k's off-diagonal block;
    // and entry (r, c), r <= c, of block q's diagonal block.
    std::size_t offDiagonal(std::size_t edge, int r, int c) const {
        const std::int32_t column = 3 * blockOf(edge, true) + c;
        return static_cast<std::size_t>(columnStart_[column]) + 3 * slot_[edge] + r;
    }
    std::size_t diagonal(std::int32_t block, int r, int c) const {
        return static_cast<std::size_t>(columnStart_[3 * block + c]) + 3 * lowerCount_[block] + r;
    }
    // Whether edge k joins two moving nodes (and so has an off-diagonal
    // block), and the lower and higher of their blocks.
    bool joinsVariables(std::size_t edge) const { return slot_[edge] >= 0; }
    std::int32_t blockOf(std::size_t edge, bool higher) const {
        return higher ? edgeHigh_[edge] : edgeLow_[edge];
    }

    // The pattern: column starts (3 n + 1), row indices, and the position
    // of each column's diagonal element.
    const std::vector<int>& columnStart() const { return columnStart_; }
    const std::vector<int>& rows() const { return rows_; }

private:
    // A node moves when an edge reaches it and it is not held. Returns
    // each node's index among the moving ones, -1 for the others.
    std::vector<std::int32_t> chooseVariables(std::size_t nodeCount,
                                              const std::vector<GraphEdge>& edges,
                                              const std::vector<std::int32_t>& fixed) {
        std::vector<std::uint8_t> reached(nodeCount, 0);
        std::vector<std::uint8_t> held(nodeCount, 0);
        NodeParts parts(nodeCount);
        for (const GraphEdge& edge : edges) {
            reached[edge.from] = 1;
            reached[edge.to] = 1;
            parts.join(edge.from, edge.to);
        }
        std::vector<std::uint8_t> partHeld(nodeCount, 0);
        for (std::int32_t node : fixed) {
            held[node] = 1;
            partHeld[parts.root(node)] = 1;
        }
        for (std::size_t node = 0; node < nodeCount; ++node) {
            const std::int32_t n = static_cast<std::int32_t>(node);
            if (reached[node] && !partHeld[parts.root(n)]) {
                // The lowest node of a part that holds none is its root.
                held[parts.root(n)] = 1;
                partHeld[parts.root(n)] = 1;
            }
        }
        std::vector<std::int32_t> variable(nodeCount, -1);
        for (std::size_t node = 0; node < nodeCount; ++node) {
            if (reached[node] && !held[node]) {
                variable[node] = static_cast<std::int32_t>(blockNode_.size());
                blockNode_.push_back(static_cast<std::int32_t>(node));
            }
        }
        return variable;
    }

    // Orders the moving nodes by approximate minimum degree of the graph of
    // the edges between them, so that the factor stays sparse; blockNode_
    // and block_ then follow that order.
    void orderVariables(const std::vector<GraphEdge>& edges,
                        const std::vector<std::int32_t>& variable) {
        const std::int32_t count = static_cast<std::int32_t>(blockNode_.size());
        std::vector<Eigen::Triplet<double, int>> entries;
        entries.reserve(edges.size() + blockNode_.size());
        for (std::int32_t v = 0; v < count; ++v) entries.emplace_back(v, v, 1.0);
        for (const GraphEdge& edge : edges) {
            const std::int32_t a = variable[edge.from];
            const std::int32_t b = variable[edge.to];
            if (a >= 0 && b >= 0) entries.emplace_back(std::min(a, b), std::max(a, b), 1.0);
        }
        SparseMatrix pattern(count, count);
        pattern.setFromTriplets(entries.begin(), entries.end());
        entries = {};
        Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> order;
        Eigen::AMDOrdering<int> amd;
        amd(pattern.selfadjointView<Eigen::Upper>(), order);
        // order maps a position in the new order to a variable.
        std::vector<std::int32_t> ordered(blockNode_.size());
        for (std::int32_t position = 0; position < count; ++position) {
            ordered[position] = blockNode_[order.indices()[position]];
        }
        blockNode_ = std::move(ordered);
        for (std::int32_t position = 0; position < count; ++position) {
            block_[blockNode_[position]] = position;
        }
    }

    void buildPattern(const std::vector<GraphEdge>& edges) {
        const std::int32_t count = blockCount();
        // Each distinct pair of joined blocks (lower, higher), sorted by the
        // higher block (the column) and then the lower (the row).
        std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
        edgeLow_.assign(edges.size(), -1);
        edgeHigh_.assign(edges.size(), -1);
        slot_.assign(edges.size(), -1);
        for (std::size_t k = 0; k < edges.size(); ++k) {
            const std::int32_t a = block_[edges[k].from];
            const std::int32_t b = block_[edges[k].to];
            edgeLow_[k] = std::min(a, b);
            edgeHigh_[k] = std::max(a, b);
            if (a >= 0 && b >= 0) pairs.emplace_back(edgeHigh_[k], edgeLow_[k]);
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        std::vector<std::size_t> firstPair(static_cast<std::size_t>(count) + 1, 0);
        lowerCount_.assign(count, 0);
        for (const auto& pair : pairs) ++lowerCount_[pair.first];
        for (std::int32_t b = 0; b < count; ++b) firstPair[b + 1] = firstPair[b] + lowerCount_[b];
        checkFactorFits(pairs, firstPair);
        for (std::size_t k = 0; k < edges.size(); ++k) {
            if (edgeLow_[k] < 0) continue;
            const auto at = std::lower_bound(pairs.begin(), pairs.end(),
                                             std::make_pair(edgeHigh_[k], edgeLow_[k]));
            slot_[k] = static_cast<std::int32_t>(static_cast<std::size_t>(at - pairs.begin()) -
                                                 firstPair[edgeHigh_[k]]);
        }
        const std::size_t columns = 3 * static_cast<std::size_t>(count);
        columnStart_.assign(columns + 1, 0);
        for (std::int32_t b = 0; b < count; ++b) {
            for (int c = 0; c < 3; ++c) {
                const std::size_t column = 3 * static_cast<std::size_t>(b) + c;
                columnStart_[column + 1] = columnStart_[column] + 3 * lowerCount_[b] + c + 1;
            }
        }
        rows_.resize(static_cast<std::size_t>(columnStart_[columns]));
        for (std::int32_t b = 0; b < count; ++b) {
            for (int c = 0; c < 3; ++c) {
                std::size_t at = static_cast<std::size_t>(columnStart_[3 * b + c]);
                for (std::size_t p = firstPair[b]; p < firstPair[b + 1]; ++p) {
                    for (int r = 0; r < 3; ++r) rows_[at++] = 3 * pairs[p].second + r;
                }
                for (int r = 0; r <= c; ++r) rows_[at++] = 3 * b + r;
            }
        }
    }

    // Counts the Cholesky factor's entries on the block pattern, by the
    // elimination tree's row subtrees (the count the factorisation's own
    // analysis makes, on blocks rather than values), and refuses a graph
    // whose factorisation would hold more than kMaxFactorValues values or
    // take more than kMaxFactorOperations multiply-adds: the factorisation
    // cannot be interrupted, and such a graph (closures between random
    // nodes, say) would hold the session for hours. O(entries of the
    // factor / 9), stopping at the limit.
    void checkFactorFits(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
                         const std::vector<std::size_t>& firstPair) const {
        const std::int32_t count = blockCount();
        std::vector<std::int32_t> parent(count, -1);
        std::vector<std::int32_t> tag(count, -1);
        std::vector<std::uint64_t> below(count, 0);  // blocks under each diagonal block
        // Each block of the factor below the diagonal holds 9 values, each
        // diagonal block 6.
        std::uint64_t values = 6 * static_cast<std::uint64_t>(count);
        for (std::int32_t k = 0; k < count && values <= kMaxFactorValues; ++k) {
            tag[k] = k;
            for (std::size_t p = firstPair[k]; p < firstPair[k + 1]; ++p) {
                for (std::int32_t i = pairs[p].second; tag[i] != k; i = parent[i]) {
                    if (parent[i] == -1) parent[i] = k;
                    tag[i] = k;
                    ++below[i];
                    values += 9;
                }
            }
        }
        // A block column with b blocks below its diagonal is three columns
        // of about 3 b values each, and costs about 27 b^2 multiply-adds.
        double operations = 0.0;
        for (std::uint64_t b : below) operations += 27.0 * double(b) * double(b);
        if (values > kMaxFactorValues || operations > kMaxFactorOperations) {
            throw GraphTooLarge();
        }
    }

    std::vector<std::int32_t> block_;       // per node
    std::vector<std::int32_t> blockNode_;   // per block
    std::vector<std::int32_t> lowerCount_;  // per block: joined blocks before it
    std::vector<std::int32_t> edgeLow_;     // per edge, -1 for a held node
    std::vector<std::int32_t> edgeHigh_;
    std::vector<std::int32_t> slot_;  // per edge: its pair among its column's, or -1
    std::vector<int> columnStart_;
    std::vector<int> rows_;
};

// The cost, and with it the normal equations, at given poses.
class GraphProblem {
public:
    GraphProblem(const std::vector<GraphEdge>& edges, const GraphOptions& options,
                 const GraphLayout& layout, InterruptCheck& interrupts)
        : edges_(edges),
          kernel_(options.kernel),
          scaleSquared_(options.kernelScale * options.kernelScale),
          layout_(layout),
          interrupts_(interrupts) {
        information_.reserve(edges.size());
        for (const GraphEdge& edge : edges) information_.push_back(informationOf(edge));
    }

    // 1/2 sum rho(s), the edges summed in their order.
    double cost(const std::vector<Pose>& poses) {
        double total = 0.0;
        for (std::size_t k = 0; k < edges_.size(); ++k) {
            const GraphEdge& edge = edges_[k];
            const EdgeError error = edgeError(poses[edge.from], poses[edge.to], edge.measurement);
            total +=
                kernelValue(kernel_, scaleSquared_, squaredError(error.e, information_[k])).cost;
            interrupts_.advance(1);
        }
        return 0.5 * total;
    }

    // Each edge's weight rho'(s) at the poses.
    std::vector<double> weights(const std::vector<Pose>& poses) {
        std::vector<double> out(edges_.size());
        for (std::size_t k = 0; k < edges_.size(); ++k) {
            const GraphEdge& edge = edges_[k];
            const EdgeError error = edgeError(poses[edge.from], poses[edge.to], edge.measurement);
            out[k] =
                kernelValue(kernel_, scaleSquared_, squaredError(error.e, information_[k])).weight;
            interrupts_.advance(1);
        }
        return out;
    }

    // H (upper triangle, in the layout's value order) and g, the gradient
    // of the cost, at the poses.
    void linearise(const std::vector<Pose>& poses, std::vector<double>& hessian,
                   std::vector<double>& gradient) {
        std::fill(hessian.begin(), hessian.end(), 0.0);
        std::fill(gradient.begin(), gradient.end(), 0.0);
        for (std::size_t k = 0; k < edges_.size(); ++k) {
            addEdge(k, poses, hessian, gradient);
            interrupts_.advance(1);
        }
    }

private:
    void addEdge(std::size_t k, const std::vector<Pose>& poses, std::vector<double>& hessian,
                 std::vector<double>& gradient) const {
        const GraphEdge& edge = edges_[k];
        const std::int32_t blockFrom = layout_.block(edge.from);
        const std::int32_t blockTo = layout_.block(edge.to);
        if (blockFrom < 0 && blockTo < 0) return;
        const EdgeError error = edgeError(poses[edge.from], poses[edge.to], edge.measurement);
        const Matrix3& w = information_[k];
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
        if (blockFrom >= 0)
            addNodeTerms(blockFrom, a, error.jacobianFrom, error.e, hessian, gradient);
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

    // Adds M J to the diagonal block and M e to the gradient of a block.
    void addNodeTerms(std::int32_t block, const double m[3][3], const double j[3][3],
                      const double e[3], std::vector<double>& hessian,
                      std::vector<double>& gradient) const {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r <= c; ++r) {
                hessian[layout_.diagonal(block, r, c)] +=
                    (m[r][0] * j[0][c] + m[r][1] * j[1][c]) + m[r][2] * j[2][c];
            }
        }
        for (int r = 0; r < 3; ++r) {
            gradient[3 * static_cast<std::size_t>(block) + r] +=
                (m[r][0] * e[0] + m[r][1] * e[1]) + m[r][2] * e[2];
        }
    }

    const std::vector<GraphEdge>& edges_;
    RobustKernel kernel_;
    double scaleSquared_;
    const GraphLayout& layout_;
    InterruptCheck& interrupts_;
    std::vector<Matrix3> information_;
};

double maxAbs(const std::vector<double>& v) {
    double largest = 0.0;
    for (double x : v) largest = std::max(largest, std::fabs(x));
    return largest;
}

double norm(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return maths::sqrt(sum);
}

// The free poses' parameters (x, y, phi) in block order.
std::vector<double> freeParameters(const std::vector<Pose>& poses, const GraphLayout& layout) {
    std::vector<double> out(3 * static_cast<std::size_t>(layout.blockCount()));
    for (std::int32_t b = 0; b < layout.blockCount(); ++b) {
        const Pose& p = poses[layout.node(b)];
        out[3 * b] = p.x;
        out[3 * b + 1] = p.y;
        out[3 * b + 2] = p.phi;
    }
    return out;
}

}  // namespace

double wrapAngle(double phi) {
    const double wrapped = wrappedAngle(phi);
    return wrapped == kPi ? -kPi : wrapped;
}

const char* kernelName(RobustKernel kernel) {
    switch (kernel) {
        case RobustKernel::none:
            return "none";
        case RobustKernel::cauchy:
            return "cauchy";
        case RobustKernel::dcs:
            return "dcs";
    }
    return "none";
}

const char* graphOutcomeName(GraphOutcome outcome) {
    switch (outcome) {
        case GraphOutcome::converged:
            return "converged";
        case GraphOutcome::smallStep:
            return "small step";
        case GraphOutcome::smallGradient:
            return "small gradient";
        case GraphOutcome::nothingToOptimise:
            return "nothing to optimise";
        case GraphOutcome::iterationLimit:
            return "iteration limit";
        case GraphOutcome::dampingLimit:
            return "damping limit";
    }
    return "damping limit";
}

bool graphOutcomeConverged(GraphOutcome outcome) {
    return outcome == GraphOutcome::converged || outcome == GraphOutcome::smallStep ||
           outcome == GraphOutcome::smallGradient || outcome == GraphOutcome::nothingToOptimise;
}

std::string edgeFault(const GraphEdge& edge, std::int32_t nodeCount) {
    if (edge.from < 0 || edge.from >= nodeCount || edge.to < 0 || edge.to >= nodeCount) {
        return "from and to must be node numbers from 1 to " + std::to_string(nodeCount);
    }
    if (edge.from == edge.to) return "from and to must be different nodes";
    const Pose& z = edge.measurement;
    if (!(std::isfinite(z.x) && std::isfinite(z.y) && std::isfinite(z.phi))) {
        return "measurement must hold finite values";
    }
    double largest = 0.0;
    for (double v : edge.information) {
        if (!std::isfinite(v)) return "information must hold finite values";
        largest = std::max(largest, std::fabs(v));
    }
    const double* w = edge.information;
    for (int r = 0; r < 3; ++r) {
        for (int c = r + 1; c < 3; ++c) {
            if (!(std::fabs(w[r + 3 * c] - w[c + 3 * r]) <= 1e-9 * largest)) {
                return "information must be symmetric";
            }
        }
    }
    // Cholesky of the symmetrised matrix: positive definite exactly when
    // every pivot is positive.
    const Matrix3 m = informationOf(edge);
    const double l00 = m.m[0][0];
    if (!(l00 > 0.0)) return "information must be positive definite";
    const double l10 = m.m[1][0] / maths::sqrt(l00);
    const double l20 = m.m[2][0] / maths::sqrt(l00);
    const double p11 = m.m[1][1] - l10 * l10;
    if (!(p11 > 0.0)) return "information must be positive definite";
    const double l21 = (m.m[2][1] - l20 * l10) / maths::sqrt(p11);
    const double p22 = (m.m[2][2] - l20 * l20) - l21 * l21;
    if (!(p22 > 0.0)) return "information must be positive definite";
    return {};
}

GraphResult optimisePoseGraph(const std::vector<Pose>& start, const std::vector<GraphEdge>& edges,
                              const GraphOptions& options, InterruptCheck& interrupts) {
    GraphResult result;
    result.poses = start;
    const GraphLayout layout(start.size(), edges, options.fixed);
    GraphProblem problem(edges, options, layout, interrupts);
    const double tau = options.tolerance;
    double cost = problem.cost(result.poses);
    result.initialCost = cost;

    const std::int32_t blocks = layout.blockCount();
    if (blocks > 0) {
        const std::size_t unknowns = 3 * static_cast<std::size_t>(blocks);
        const std::vector<int>& columnStart = layout.columnStart();
        std::vector<double> hessian(layout.rows().size());
        std::vector<double> gradient(unknowns);
        problem.linearise(result.poses, hessian, gradient);
        const double initialGradient = maxAbs(gradient);

        SparseMatrix damped(static_cast<int>(unknowns), static_cast<int>(unknowns));
        damped.resizeNonZeros(static_cast<Eigen::Index>(hessian.size()));
        std::copy(columnStart.begin(), columnStart.end(), damped.outerIndexPtr());
        std::copy(layout.rows().begin(), layout.rows().end(), damped.innerIndexPtr());
        Eigen::SimplicialLLT<SparseMatrix, Eigen::Upper, Eigen::NaturalOrdering<int>> cholesky;
        cholesky.analyzePattern(damped);

        std::vector<double> diagonal(unknowns);
        std::vector<double> step(unknowns);
        std::vector<Pose> trial = result.poses;
        double damping = kInitialDamping;
        double dampingGrowth = 2.0;
        bool stopped = false;
        // Rule "small gradient": max |g| <= tau * max |g0| (at once when the
        // start is already stationary).
        if (initialGradient <= tau * initialGradient) {
            result.outcome = GraphOutcome::smallGradient;
            stopped = true;
        }
        while (!stopped && result.iterations < options.maxIterations) {
            ++result.iterations;
            double* values = damped.valuePtr();
            std::copy(hessian.begin(), hessian.end(), values);
            for (std::size_t j = 0; j < unknowns; ++j) {
                const std::size_t at = static_cast<std::size_t>(columnStart[j + 1]) - 1;
                diagonal[j] = std::min(std::max(hessian[at], kMinDiagonal), kMaxDiagonal);
                values[at] += damping * diagonal[j];
            }
            cholesky.factorize(damped);
            interrupts.advance(hessian.size());
            bool lowered = false;
            if (cholesky.info() == Eigen::Success) {
                const Eigen::Map<const Eigen::VectorXd> g(gradient.data(),
                                                          static_cast<Eigen::Index>(unknowns));
                Eigen::Map<Eigen::VectorXd>(step.data(), static_cast<Eigen::Index>(unknowns)) =
                    cholesky.solve(-g);
                // Rule "small step": |dx| <= tau * (|x| + tau).
                if (norm(step) <= tau * (norm(freeParameters(result.poses, layout)) + tau)) {
                    result.outcome = GraphOutcome::smallStep;
                    break;
                }
                for (std::int32_t b = 0; b < blocks; ++b) {
                    const Pose& p = result.poses[layout.node(b)];
                    trial[layout.node(b)] = {p.x + step[3 * b], p.y + step[3 * b + 1],
                                             p.phi + step[3 * b + 2]};
                }
                const double trialCost = problem.cost(trial);
                // The decrease the quadratic model predicts, 1/2 (u dx^T D dx - g^T dx),
                // positive for any step the damped system gives.
                double dampedSquare = 0.0;
                double slope = 0.0;
                for (std::size_t j = 0; j < unknowns; ++j) {
                    dampedSquare += diagonal[j] * step[j] * step[j];
                    slope += gradient[j] * step[j];
                }
                const double predicted = 0.5 * (damping * dampedSquare - slope);
                // Rule "converged", second half: predicted <= tau * cost. No
                // step of the model lowers the cost by more than tau of it,
                // and the cost's own rounding is then all a step could
                // change (near the optimum of a large graph the steps
                // otherwise go on "lowering" it by its rounding error).
                const bool negligible = predicted <= tau * cost;
                // A step is taken when it lowers the cost: trialCost < cost.
                if (trialCost < cost) {
                    lowered = true;
                    const double gain = (cost - trialCost) / predicted;
                    const double previous = cost;
                    cost = trialCost;
                    std::swap(result.poses, trial);
                    problem.linearise(result.poses, hessian, gradient);
                    // Rule "converged": previous - cost <= tau * previous.
                    if (previous - cost <= tau * previous || negligible) {
                        result.outcome = GraphOutcome::converged;
                        break;
                    }
                    // Rule "small gradient", as before the loop.
                    if (maxAbs(gradient) <= tau * initialGradient) {
                        result.outcome = GraphOutcome::smallGradient;
                        break;
                    }
                    // Nielsen's update: less damping the better the model
                    // predicted the decrease, never below a third.
                    const double t = 2.0 * gain - 1.0;
                    damping *= std::max(1.0 / 3.0, 1.0 - t * t * t);
                    dampingGrowth = 2.0;
                } else if (negligible || trialCost - cost <= tau * cost) {
                    // Rule "converged" for a step not taken: its cost is
                    // within tau * cost of the current one, or the model
                    // predicted no more.
                    result.outcome = GraphOutcome::converged;
                    break;
                }
            }
            if (!lowered) {
                damping *= dampingGrowth;
                dampingGrowth *= 2.0;
                // Rule "damping limit": u > 1e32.
                if (damping > kMaxDamping) {
                    result.outcome = GraphOutcome::dampingLimit;
                    break;
                }
            }
            // Rule "iteration limit": maxIterations steps tried.
            if (result.iterations == options.maxIterations) {
                result.outcome = GraphOutcome::iterationLimit;
            }
        }
    }

    result.finalCost = cost;
    result.weights = problem.weights(result.poses);
    result.outliers.resize(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        result.outliers[k] = result.weights[k] < kOutlierWeight ? 1 : 0;
    }
    for (Pose& p : result.poses) p.phi = wrapAngle(p.phi);
    return result;
}

}  // namespace scanalign
