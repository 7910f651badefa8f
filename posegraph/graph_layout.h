// Which nodes of a pose graph move, in which order, and where each edge's
// blocks of the upper triangle of the normal matrix lie in its value array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pose_graph.h"

namespace scanalign {

class GraphLayout {
public:
    // Chooses the moving nodes, orders them (approximate minimum degree on
    // the node graph) and builds the pattern; throws GraphTooLarge for a
    // graph whose factorisation would be too large to attempt.
    GraphLayout(std::size_t nodeCount, const std::vector<GraphEdge>& edges,
                const std::vector<std::int32_t>& fixed);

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
                                              const std::vector<std::int32_t>& fixed);
    // Orders the moving nodes by approximate minimum degree of the graph of
    // the edges between them, so that the factor stays sparse; blockNode_
    // and block_ then follow that order.
    void orderVariables(const std::vector<GraphEdge>& edges,
                        const std::vector<std::int32_t>& variable);
    void buildPattern(const std::vector<GraphEdge>& edges);
    // Refuses, by throwing GraphTooLarge, a graph whose Cholesky factor on
    // this pattern would be too large to compute (see graph_layout.cpp).
    void checkFactorFits(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
                         const std::vector<std::size_t>& firstPair) const;

    std::vector<std::int32_t> block_;       // per node
    std::vector<std::int32_t> blockNode_;   // per block
    std::vector<std::int32_t> lowerCount_;  // per block: joined blocks before it
    std::vector<std::int32_t> edgeLow_;     // per edge, -1 for a held node
    std::vector<std::int32_t> edgeHigh_;
    std::vector<std::int32_t> slot_;  // per edge: its pair among its column's, or -1
    std::vector<int> columnStart_;
    std::vector<int> rows_;
};

}  // namespace scanalign
