// nn = proxlist(a, b, k, gate): for every column of b, the k nearest columns
// of a that lie closer than gate, as 1-based column numbers and distances.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "mex.h"
#include "mex_arguments.h"
#include "neighbour_index.h"

using namespace scanalign;

namespace {

void proxlist(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 4 || nlhs > 1) throw ArgumentError("Usage: nn = proxlist(a, b, k, gate)");
    if (mxGetM(prhs[0]) != 2 || mxGetM(prhs[1]) != 2) {
        throw ArgumentError("Incorrect input matrix sizes.");
    }
    const std::int32_t referenceCount = checkedCount(mxGetN(prhs[0]), "a");
    const double* a = realDoubles(prhs[0], "a", 2 * std::size_t(referenceCount));
    const std::int32_t queryCount = checkedCount(mxGetN(prhs[1]), "b");
    const double* b = realDoubles(prhs[1], "b", 2 * std::size_t(queryCount));
    const std::int32_t k = truncatedInteger(prhs[2], "k");
    if (k < 0) throw ArgumentError("Error: k must not be negative.");
    const double gate = realScalar(prhs[3], "gate");

    const std::int32_t slotCount = std::min(referenceCount, k);
    std::vector<Point2> references(referenceCount);
    for (std::int32_t j = 0; j < referenceCount; ++j) references[j] = {a[2 * j], a[2 * j + 1]};

    const char* fieldNames[] = {"ai", "d"};
    const mwSize dimensions[] = {static_cast<mwSize>(queryCount)};
    plhs[0] = mxCreateStructArray(1, dimensions, 2, fieldNames);

    NeighbourIndex index(references, gate);
    // One array for every query: the index fills it in place, so the run of
    // queries allocates nothing but the output matrices.
    std::vector<std::int32_t> slots(slotCount, 0);
    for (std::int32_t i = 0; i < queryCount; ++i) {
        const std::vector<double>& distances = index.query({b[2 * i], b[2 * i + 1]}, slots);
        const mwSize m = slots.size();
        mxArray* columns = mxCreateDoubleMatrix(1, m, mxREAL);
        mxArray* lengths = mxCreateDoubleMatrix(1, m, mxREAL);
        double* columnValues = mxGetPr(columns);
        double* lengthValues = mxGetPr(lengths);
        for (mwSize j = 0; j < m; ++j) {
            // +1 on the integer, so an empty slot's -1 becomes 0.
            columnValues[j] = static_cast<double>(slots[j] + 1);
            lengthValues[j] = distances[j];
        }
        mxSetFieldByNumber(plhs[0], i, 0, columns);
        mxSetFieldByNumber(plhs[0], i, 1, lengths);
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { proxlist(nlhs, plhs, nrhs, prhs); });
}
