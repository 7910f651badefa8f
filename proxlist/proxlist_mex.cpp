// nn = proxlist(a, b, k, gate): for every column of b, the k nearest columns
// of a that lie closer than gate, as 1-based column numbers and distances.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host_interrupt.h"
#include "mex.h"
#include "mex_arguments.h"
#include "neighbour_index.h"
#include "point2.h"
#include "query_order.h"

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
    for (std::int32_t j = 0; j < referenceCount; ++j) {
        const std::size_t at = columnOffset(j);
        references[j] = {a[at], a[at + 1]};
    }
    std::vector<Point2> queries(queryCount);
    for (std::int32_t i = 0; i < queryCount; ++i) {
        const std::size_t at = columnOffset(i);
        queries[i] = {b[at], b[at + 1]};
    }

    const char* fieldNames[] = {"ai", "d"};
    plhs[0] = createStructArray(static_cast<mwSize>(queries.size()), 2, fieldNames);
    InterruptCheck interrupts = hostInterruptCheck();
    // Every element's two arrays are created here, in element order, before
    // any query: large batches are answered in another order, and arrays
    // created in that order would leave the host to free them out of order,
    // which costs more than the queries themselves.
    const mwSize m = static_cast<mwSize>(slotCount);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        interrupts.advance(m + 1);
        mxSetFieldByNumber(plhs[0], i, 0, createDoubleMatrix(1, m));
        mxSetFieldByNumber(plhs[0], i, 1, createDoubleMatrix(1, m));
    }

    NeighbourIndex index(references, gate);
    index.setInterruptCheck(interrupts);
    // One array for every query: the index fills it in place, so the run of
    // queries allocates nothing.
    std::vector<std::int32_t> slots(slotCount, 0);
    queryBatch(index, queries, slots,
               [&](std::size_t i, const std::vector<std::int32_t>& found,
                   const std::vector<double>& distances) {
                   interrupts.advance(index.visited() + found.size() + 1);
                   double* columnValues = mxGetPr(mxGetFieldByNumber(plhs[0], i, 0));
                   double* lengthValues = mxGetPr(mxGetFieldByNumber(plhs[0], i, 1));
                   for (std::size_t j = 0; j < found.size(); ++j) {
                       // +1 on the integer, so an empty slot's -1 becomes 0.
                       columnValues[j] = static_cast<double>(found[j] + 1);
                       lengthValues[j] = distances[j];
                   }
               });
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { proxlist(nlhs, plhs, nrhs, prhs); });
}
