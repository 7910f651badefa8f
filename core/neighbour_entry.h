// The record a neighbour index holds for each of its points.
#pragma once

#include <cstdint>

namespace scanalign {

// One indexed point and its 0-based position in the list the index was
// built from.
struct NeighbourEntry {
    double x;
    double y;
    std::int32_t index;
};

}  // namespace scanalign
