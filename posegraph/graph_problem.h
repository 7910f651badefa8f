// A pose graph's cost and normal equations at given poses: each edge's
// error, its robust weight, and its terms of H and g.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph_layout.h"
#include "interrupt_check.h"
#include "pose.h"
#include "pose_graph.h"

namespace scanalign {

struct Matrix3 {
    double m[3][3];  // m[row][column]
};

// An edge's information matrix, symmetrised: the mean of it and its
// transpose.
Matrix3 informationOf(const GraphEdge& edge);

// The cost, and with it the normal equations, at given poses.
class GraphProblem {
public:
    GraphProblem(const std::vector<GraphEdge>& edges, const GraphOptions& options,
                 const GraphLayout& layout, InterruptCheck& interrupts);

    // 1/2 sum rho(s), the edges summed in their order.
    double cost(const std::vector<Pose>& poses);

    // Each edge's weight rho'(s) at the poses.
    std::vector<double> weights(const std::vector<Pose>& poses);

    // H (upper triangle, in the layout's value order) and g, the gradient
    // of the cost, at the poses.
    void linearise(const std::vector<Pose>& poses, std::vector<double>& hessian,
                   std::vector<double>& gradient);

private:
    void addEdge(std::size_t k, const std::vector<Pose>& poses, std::vector<double>& hessian,
                 std::vector<double>& gradient) const;

    // Adds M J to the diagonal block and M e to the gradient of a block.
    void addNodeTerms(std::int32_t block, const double m[3][3], const double j[3][3],
                      const double e[3], std::vector<double>& hessian,
                      std::vector<double>& gradient) const;

    const std::vector<GraphEdge>& edges_;
    RobustKernel kernel_;
    double scaleSquared_;
    const GraphLayout& layout_;
    InterruptCheck& interrupts_;
    std::vector<Matrix3> information_;
};

}  // namespace scanalign
