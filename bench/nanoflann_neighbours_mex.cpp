// nn = nanoflann_neighbours(a, b, k, gate), or [ai, d] with a fifth argument:
// the benchmarks' k-d tree peer of proxlist (and, with the fifth argument,
// of proxmatrix), building the same outputs through the host, so that the
// plug-ins are timed against it call for call. Gate 0.5 and the like only:
// it squares the gate and knows none of the strip scan's rules.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kdtree_peer.h"
#include "mex.h"
#include "mex_arguments.h"
#include "point2.h"
#include "point_arguments.h"

using namespace scanalign;
using namespace scanalign::bench;

namespace {

void nanoflannNeighbours(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if ((nrhs != 4 && nrhs != 5) || nlhs > 2) {
        throw ArgumentError("Usage: nn = nanoflann_neighbours(a, b, k, gate[, matrices])");
    }
    const std::vector<Point2> references = readPoints(prhs[0], "a");
    const std::vector<Point2> queries = readPoints(prhs[1], "b");
    const std::int32_t k = truncatedInteger(prhs[2], "k");
    if (k < 0) throw ArgumentError("Error: k must not be negative.");
    const double gate = realScalar(prhs[3], "gate");
    const bool matrices = nrhs == 5;

    const std::size_t slotCount = std::min<std::size_t>(references.size(), std::size_t(k));
    const PointCloud cloud{references};
    const KdTree tree(2, cloud);
    std::vector<std::int32_t> slots(slotCount, -1);
    std::vector<double> distances(slotCount, gate < 0 ? -gate : gate);
    const auto find = [&](std::size_t i) {
        if (slotCount > 0) {
            kdTreeQuery(tree, queries[i], slotCount, gate, slots.data(), distances.data());
        }
    };
    if (matrices) {
        plhs[0] = createDoubleMatrix(slotCount, queries.size());
        plhs[1] = createDoubleMatrix(slotCount, queries.size());
        double* columns = mxGetPr(plhs[0]);
        double* lengths = mxGetPr(plhs[1]);
        for (std::size_t i = 0; i < queries.size(); ++i) {
            find(i);
            for (std::size_t j = 0; j < slotCount; ++j) {
                columns[i * slotCount + j] = static_cast<double>(slots[j] + 1);
                lengths[i * slotCount + j] = distances[j];
            }
        }
        return;
    }
    const char* fieldNames[] = {"ai", "d"};
    plhs[0] = createStructArray(static_cast<mwSize>(queries.size()), 2, fieldNames);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        find(i);
        mxArray* columns = createDoubleMatrix(1, slotCount);
        mxArray* lengths = createDoubleMatrix(1, slotCount);
        double* columnValues = mxGetPr(columns);
        double* lengthValues = mxGetPr(lengths);
        for (std::size_t j = 0; j < slotCount; ++j) {
            columnValues[j] = static_cast<double>(slots[j] + 1);
            lengthValues[j] = distances[j];
        }
        mxSetFieldByNumber(plhs[0], i, 0, columns);
        mxSetFieldByNumber(plhs[0], i, 1, lengths);
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { nanoflannNeighbours(nlhs, plhs, nrhs, prhs); });
}
