// [ai, d] = proxmatrix(a, b, k, gate): proxlist's neighbours of every column
// of b as two kk-by-Nb matrices, column i for column i of b.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host_interrupt.h"
#include "mex.h"
#include "mex_arguments.h"
#include "neighbour_index.h"
#include "option_arguments.h"
#include "point2.h"
#include "point_arguments.h"
#include "query_order.h"

using namespace scanalign;

namespace {

// Turns the two point sets into vectors, builds one neighbour index over the first and runs the
// second through it as a batch. The callback writes each query's answer straight into the output
// matrices, which therefore have to exist before the batch starts. Placement depends on the query
// number alone, so the order in which queries are answered does not matter.
void proxmatrix(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 4 || nlhs > 2) throw ArgumentError("Usage: [ai, d] = proxmatrix(a, b, k, gate)");
    const std::vector<Point2> references = readPoints(prhs[0], "a");
    const std::vector<Point2> queries = readPoints(prhs[1], "b");
    const std::int32_t k = truncatedInteger(prhs[2], "k");
    // Must precede the cast to size_t below, where a negative k would wrap to a huge count and
    // select every reference.
    if (k < 0) throw ArgumentError("Error: k must not be negative.");
    const double gate = realScalar(prhs[3], "gate");
    for (const OptionPair& option : optionPairs(nrhs - 4, prhs + 4)) {
        refuseUnknownOption(option);
    }

    // With 5 references and k = 8 the matrices get 5 rows; k = 0 gives them none.
    const std::size_t slotCount = std::min<std::size_t>(references.size(), std::size_t(k));
    plhs[0] = createDoubleMatrix(slotCount, queries.size());
    if (nlhs > 1) plhs[1] = createDoubleMatrix(slotCount, queries.size());
    double* columns = mxGetPr(plhs[0]);
    double* lengths = nlhs > 1 ? mxGetPr(plhs[1]) : nullptr;

    NeighbourIndex index(references, gate);
    InterruptCheck interrupts = hostInterruptCheck();
    index.setInterruptCheck(interrupts);
    std::vector<std::int32_t> slots(slotCount, 0);
    queryBatch(index, queries, slots,
               [&](std::size_t i, const std::vector<std::int32_t>& found,
                   const std::vector<double>& distances) {
                   interrupts.advance(index.visited() + slotCount + 1);
                   // Matrices are stored by column: with 3 slots, query 2 fills elements 6 to 8.
                   double* column = columns + i * slotCount;
                   for (std::size_t j = 0; j < slotCount; ++j) {
                       // +1 on the integer, so an empty slot's -1 becomes 0.
                       column[j] = static_cast<double>(found[j] + 1);
                   }
                   // Null when the caller asked for the column numbers only.
                   if (lengths != nullptr) {
                       std::copy(distances.begin(), distances.end(), lengths + i * slotCount);
                   }
               });
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { proxmatrix(nlhs, plhs, nrhs, prhs); });
}
