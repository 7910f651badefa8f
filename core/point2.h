// A planar point: x then y.
#pragma once

namespace scanalign {

// Two doubles, x then y: the layout of one column of a 2-by-N host matrix,
// so such a matrix can be read as an array of Point2.
struct Point2 {
    double x;
    double y;
};

}  // namespace scanalign
