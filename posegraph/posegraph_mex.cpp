// [poses, info] = posegraph(poses0, edges, name, value, ...): the poses that
// best agree with measured relative poses between them, robust to wrong
// measurements.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "graph_arguments.h"
#include "host_interrupt.h"
#include "mex.h"
#include "mex_arguments.h"
#include "option_arguments.h"
#include "pose_graph.h"

using namespace scanalign;

namespace {

mxArray* scalar(double value) {
    mxArray* array = createDoubleMatrix(1, 1);
    *mxGetPr(array) = value;
    return array;
}

mxArray* infoStructure(const GraphResult& result, double seconds) {
    const char* fields[] = {"initial_cost", "final_cost", "iterations", "reason",
                            "converged",    "weights",    "outliers",   "time"};
    // The count 8 must match the length of fields, and each name set below must be spelled as it
    // is there.
    mxArray* info = createStructArray(1, 8, fields);
    mxSetField(info, 0, "initial_cost", scalar(result.initialCost));
    mxSetField(info, 0, "final_cost", scalar(result.finalCost));
    mxSetField(info, 0, "iterations", scalar(static_cast<double>(result.iterations)));
    mxSetField(info, 0, "reason", createString(graphOutcomeName(result.outcome)));
    mxArray* converged = createLogicalMatrix(1, 1);
    *mxGetLogicals(converged) = graphOutcomeConverged(result.outcome);
    // mxSetField makes the array part of the structure, so it is not destroyed separately.
    mxSetField(info, 0, "converged", converged);
    const std::size_t count = result.weights.size();
    mxArray* weights = createDoubleMatrix(count, 1);
    std::copy(result.weights.begin(), result.weights.end(), mxGetPr(weights));
    mxSetField(info, 0, "weights", weights);
    // Weights and outliers are columns with one row per edge, in the order of the edges argument,
    // so a flag can be matched to its edge by row.
    mxArray* outliers = createLogicalMatrix(count, 1);
    mxLogical* flags = mxGetLogicals(outliers);
    for (std::size_t k = 0; k < count; ++k) flags[k] = result.outliers[k] != 0;
    mxSetField(info, 0, "outliers", outliers);
    mxSetField(info, 0, "time", scalar(seconds));
    return info;
}

// The argument count is checked before prhs is read, since the first two entries are used
// unconditionally and nrhs - 2 must not be negative.
void posegraph(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2 || nlhs > 2) {
        throw ArgumentError("Usage: [poses, info] = posegraph(poses0, edges, name, value, ...)");
    }
    const std::vector<Pose> start = readStartPoses(prhs[0]);
    // The poses are read first because their number is what the edges and the fixed nodes are
    // checked against.
    const std::int32_t nodeCount = static_cast<std::int32_t>(start.size());
    const std::vector<GraphEdge> edges = readEdges(prhs[1], nodeCount);
    const GraphOptions options = readGraphOptions(optionPairs(nrhs - 2, prhs + 2), nodeCount);

    InterruptCheck interrupts = hostInterruptCheck();
    // The reported time covers the optimisation alone, not reading arguments or building outputs;
    // a steady clock keeps it unaffected by changes of the system time.
    const auto begin = std::chrono::steady_clock::now();
    GraphResult result;
    try {
        result = optimisePoseGraph(start, edges, options, interrupts);
    } catch (const GraphTooLarge& error) {
        // Rethrown as an argument error that names the input at fault, so the message reads
        // "Error: edges: the graph is linked too densely: ...".
        throw ArgumentError(std::string("Error: edges: ") + error.what() + ".");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    // One column per pose. MATLAB stores columns contiguously, so pose i fills elements 3i to 3i +
    // 2; the optimiser returns as many poses as it was given.
    plhs[0] = createDoubleMatrix(3, start.size());
    double* poses = mxGetPr(plhs[0]);
    for (std::size_t i = 0; i < result.poses.size(); ++i) {
        poses[3 * i] = result.poses[i].x;
        poses[3 * i + 1] = result.poses[i].y;
        poses[3 * i + 2] = result.poses[i].phi;
    }
    // plhs[1] may be written only when the caller asked for a second output.
    if (nlhs > 1) plhs[1] = infoStructure(result, seconds);
}

}  // namespace

// All work runs inside runEntryPoint, so an ArgumentError or an exception from the interrupt hook
// passes through it rather than straight into the host's C interface.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { posegraph(nlhs, plhs, nrhs, prhs); });
}
