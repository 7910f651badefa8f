// One neighbour query with its answer copied out, for tests that compare
// answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neighbour_index.h"
#include "point2.h"

namespace scanalign {

struct Neighbours {
    std::vector<std::int32_t> indices;
    std::vector<double> distances;
};

// One query for k slots. The slots start with a value no answer contains, so
// a slot the query fails to write shows.
inline Neighbours queryFor(NeighbourIndex& index, Point2 point, std::size_t k) {
    Neighbours result;
    result.indices.assign(k, 12345);
    result.distances = index.query(point, result.indices);
    return result;
}

}  // namespace scanalign
