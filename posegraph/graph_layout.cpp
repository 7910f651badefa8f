// The layout of a pose graph's normal matrix (see graph_layout.h).
#include "graph_layout.h"

#include <algorithm>
#include <numeric>

#include "sparse_matrix.h"

namespace scanalign {

namespace {

// The largest factorisation attempted: 2^28 values (3 GB with their
// indices) and 1e11 multiply-adds (a minute or two). A graph of a building
// or a city, its closures joining poses near in space, needs some 150
// values a pose: 100,000 poses need 15 million values and 1e8 operations.
constexpr std::uint64_t kMaxFactorValues = std::uint64_t(1) << 28;
constexpr double kMaxFactorOperations = 1e11;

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

}  // namespace

GraphLayout::GraphLayout(std::size_t nodeCount, const std::vector<GraphEdge>& edges,
                         const std::vector<std::int32_t>& fixed)
    : block_(nodeCount, -1) {
    const std::vector<std::int32_t> variable = chooseVariables(nodeCount, edges, fixed);
    const std::int32_t count = static_cast<std::int32_t>(blockNode_.size());
    if (count == 0) return;
    orderVariables(edges, variable);
    buildPattern(edges);
}

std::vector<std::int32_t> GraphLayout::chooseVariables(std::size_t nodeCount,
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

void GraphLayout::orderVariables(const std::vector<GraphEdge>& edges,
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

void GraphLayout::buildPattern(const std::vector<GraphEdge>& edges) {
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
        const auto at =
            std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(edgeHigh_[k], edgeLow_[k]));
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
void GraphLayout::checkFactorFits(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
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

}  // namespace scanalign
