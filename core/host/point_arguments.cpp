// Planar point sets given as 2-by-N host matrices.
#include "point_arguments.h"

#include <string>

#include "mex_arguments.h"

namespace scanalign {

// Checks the type and shape before touching the values, then copies each column into a point.
// Storage is column-major, so column i sits at 2i and 2i + 1: the third point comes from values 4
// and 5.
std::vector<Point2> readPoints(const mxArray* array, const char* name) {
    if (!mxIsDouble(array) || !isRealNumeric(array) || mxGetNumberOfDimensions(array) != 2 ||
        mxGetM(array) != 2) {
        throw ArgumentError(std::string("Error: ") + name +
                            " must be a 2-by-N real double matrix.");
    }
    const std::size_t n = mxGetN(array);
    checkedCount(n, name);
    const double* values = mxGetPr(array);
    std::vector<Point2> points(n);
    for (std::size_t i = 0; i < n; ++i) points[i] = {values[2 * i], values[2 * i + 1]};
    return points;
}

}  // namespace scanalign
