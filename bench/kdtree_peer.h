// The k-d tree peer of the neighbour benchmarks: nanoflann over planar
// points, answering the index's gated question.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nanoflann.hpp>
#include <vector>

#include "point2.h"

namespace scanalign {
namespace bench {

// nanoflann reads the points in place through this adaptor.
struct PointCloud {
    const std::vector<Point2>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dimension) const {
        return dimension == 0 ? points[i].x : points[i].y;
    }
    template <typename Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};

using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, PointCloud>,
                                                   PointCloud, 2, std::uint32_t>;

// nanoflann's k-nearest result set with the gate applied: the slots start at
// gate^2, so the tree prunes with the gate until k points are found, and only
// points strictly nearer are admitted. Squared distances, like the tree's.
class GatedKnnResultSet {
public:
    using DistanceType = double;
    using IndexType = std::int32_t;
    using CountType = std::size_t;

    GatedKnnResultSet(std::int32_t* indices, double* squaredDistances, std::size_t k,
                      double squaredGate)
        : indices_(indices), distances_(squaredDistances), capacity_(k) {
        for (std::size_t j = 0; j < k; ++j) {
            indices_[j] = -1;
            distances_[j] = squaredGate;
        }
    }

    std::size_t size() const { return count_; }
    bool full() const { return count_ == capacity_; }
    double worstDist() const { return distances_[capacity_ - 1]; }

    bool addPoint(double distance, std::int32_t index) {
        std::size_t i = count_;
        for (; i > 0 && distances_[i - 1] > distance; --i) {
            if (i < capacity_) {
                distances_[i] = distances_[i - 1];
                indices_[i] = indices_[i - 1];
            }
        }
        if (i < capacity_) {
            distances_[i] = distance;
            indices_[i] = index;
        }
        if (count_ < capacity_) {
            ++count_;
        }
        return true;
    }

private:
    std::int32_t* indices_;
    double* distances_;
    std::size_t capacity_;
    std::size_t count_ = 0;
};

// The k nearest points to q strictly closer than gate: -1 and |gate| in
// empty slots.
inline void kdTreeQuery(const KdTree& tree, Point2 q, std::size_t k, double gate,
                        std::int32_t* indices, double* distances) {
    GatedKnnResultSet result(indices, distances, k, gate * gate);
    const double query[2] = {q.x, q.y};
    tree.findNeighbors(result, query, nanoflann::SearchParams());
    for (std::size_t j = 0; j < k; ++j) {
        distances[j] = std::sqrt(distances[j]);
    }
}

}  // namespace bench
}  // namespace scanalign
