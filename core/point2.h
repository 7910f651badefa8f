// A planar point: x then y.
#pragma once

#include <cstddef>

namespace scanalign {

// Two doubles, x then y: the layout of one column of a 2-by-N host matrix,
// so such a matrix can be read as an array of Point2.
struct Point2 {
    double x;
    double y;
};

// Where column `column` of a 2-by-N column-major matrix starts: in size_t,
// since 2 * column overflows 32 bits from column 2^30 on and up to 2^31 - 1
// columns are accepted.
constexpr std::size_t columnOffset(std::size_t column) { return 2 * column; }

}  // namespace scanalign
