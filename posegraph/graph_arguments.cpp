// posegraph's arguments read from the host.
#include "graph_arguments.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "mex_arguments.h"

namespace scanalign {

namespace {

// Turns host arrays into poses, edges and options, giving up at the first value that does not
// qualify, so a reader returns a complete result or throws. Edges arrive in two forms, a structure
// array or a matrix, which are unpacked separately but end in the same GraphEdge and pass the same
// checkEdge. Node numbers are 1-based in the host and 0-based in the results; nodeIndex makes that
// conversion for edges and fixed nodes alike. The readers share no state, but those for edges and
// options need the node count to bound the node numbers.
const char* const kEdgeFields[] = {"from", "to", "measurement", "information"};
constexpr std::size_t kEdgeColumns = 11;

// Being noreturn, this lets kernelOption and readEdges end in a refusal without a return value.
[[noreturn]] void refuse(const std::string& message) { throw ArgumentError(message); }

// Passing this test is what allows mxGetPr to be read as a full column-major array of doubles; a
// sparse array would store only some of its elements. Null is tested first because an unset
// structure field is read as null.
bool isRealDoubleMatrix(const mxArray* array) {
    return array != nullptr && mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array) &&
           mxGetNumberOfDimensions(array) == 2;
}

// A node number: a whole number from 1 to nodeCount, as a 0-based index,
// or -1 when the value is not one.
std::int32_t nodeIndex(double value, std::int32_t nodeCount) {
    // The range test is written negated so that NaN, which fails every comparison, is turned away
    // too. It also comes before the cast, which is then sure to fit. With nodeCount 5, 5.0 gives
    // 4, while 0, 2.5 and 6 give -1.
    if (!(value >= 1.0 && value <= nodeCount) || value != std::floor(value)) return -1;
    return static_cast<std::int32_t>(value) - 1;
}

std::string nodeRange(std::int32_t nodeCount) {
    return "a whole number from 1 to " + std::to_string(nodeCount);
}

// A node number given as a real double scalar field.
std::int32_t nodeField(const mxArray* value, const std::string& label, const char* field,
                       std::int32_t nodeCount) {
    // The element count is tested before the dereference, since an empty array has no first value.
    // An unset field, a wrong type and a number out of range all become -1 and share one message.
    const std::int32_t node = isRealDoubleMatrix(value) && mxGetNumberOfElements(value) == 1
                                  ? nodeIndex(*mxGetPr(value), nodeCount)
                                  : -1;
    if (node < 0)
        refuse("Error: " + label + "." + field + " must be " + nodeRange(nodeCount) + ".");
    return node;
}

void checkEdge(const GraphEdge& edge, const std::string& label, std::int32_t nodeCount) {
    // An empty string means the edge passed; other text is placed after the label, which names the
    // edge.
    const std::string fault = edgeFault(edge, nodeCount);
    if (!fault.empty()) refuse("Error: " + label + ": " + fault + ".");
}

std::vector<GraphEdge> edgesFromStructure(const mxArray* array, std::int32_t nodeCount) {
    int field[4];
    for (int f = 0; f < 4; ++f) {
        // Looked up once for all elements; the order of kEdgeFields fixes what field[0] to
        // field[3] refer to. This precedes the emptiness test, so an empty structure array needs
        // the four fields as well.
        field[f] = mxGetFieldNumber(array, kEdgeFields[f]);
        if (field[f] < 0) {
            refuse("Error: edges must have the fields from, to, measurement and information.");
        }
    }
    const std::size_t count = mxGetNumberOfElements(array);
    checkedCount(count, "edges");
    // An empty array is exempt because a 0-by-0 one has neither dimension equal to 1.
    if (!mxIsEmpty(array) && mxGetM(array) != 1 && mxGetN(array) != 1) {
        refuse("Error: edges must be an E-by-1 or 1-by-E structure array.");
    }
    std::vector<GraphEdge> edges(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Labels count from 1, as the host indexes: k = 0 is reported as edges(1).
        const std::string label = "edges(" + std::to_string(k + 1) + ")";
        const mwIndex i = static_cast<mwIndex>(k);
        GraphEdge& edge = edges[k];
        edge.from = nodeField(mxGetFieldByNumber(array, i, field[0]), label, "from", nodeCount);
        edge.to = nodeField(mxGetFieldByNumber(array, i, field[1]), label, "to", nodeCount);
        const mxArray* measurement = mxGetFieldByNumber(array, i, field[2]);
        // Only the number of elements is tested, so a row of three values is read just like a
        // column.
        if (!isRealDoubleMatrix(measurement) || mxGetNumberOfElements(measurement) != 3) {
            refuse("Error: " + label + ".measurement must be a real double 3-by-1 vector.");
        }
        const double* z = mxGetPr(measurement);
        edge.measurement = {z[0], z[1], z[2]};
        const mxArray* information = mxGetFieldByNumber(array, i, field[3]);
        if (!isRealDoubleMatrix(information) || mxGetM(information) != 3 ||
            mxGetN(information) != 3) {
            refuse("Error: " + label + ".information must be a 3-by-3 real double matrix.");
        }
        // All nine values are taken in the host's column-major order; neither triangle is derived
        // from the other here, unlike in the matrix form.
        std::copy(mxGetPr(information), mxGetPr(information) + 9, edge.information);
        checkEdge(edge, label, nodeCount);
    }
    return edges;
}

std::vector<GraphEdge> edgesFromMatrix(const mxArray* array, std::int32_t nodeCount) {
    // Must precede the column test, which [] would fail, having 0 columns.
    if (mxIsEmpty(array)) return {};
    if (mxGetN(array) != kEdgeColumns) {
        refuse(
            "Error: edges given as a matrix must be E-by-11: [from to x y phi i11 i12 i13 i22 "
            "i23 i33] per row.");
    }
    const std::size_t count = mxGetM(array);
    checkedCount(count, "edges");
    const double* v = mxGetPr(array);
    // The host stores columns one after another, so neighbours in a row lie count apart: with 2
    // edges, row 1, column 3 is v[1 + 2 * 3] = v[7].
    const auto at = [&](std::size_t row, std::size_t column) { return v[row + count * column]; };
    std::vector<GraphEdge> edges(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::string label = "edges(" + std::to_string(k + 1) + ", :)";
        GraphEdge& edge = edges[k];
        edge.from = nodeIndex(at(k, 0), nodeCount);
        if (edge.from < 0)
            refuse("Error: " + label + ": from must be " + nodeRange(nodeCount) + ".");
        edge.to = nodeIndex(at(k, 1), nodeCount);
        if (edge.to < 0) refuse("Error: " + label + ": to must be " + nodeRange(nodeCount) + ".");
        edge.measurement = {at(k, 2), at(k, 3), at(k, 4)};
        // Column-major 3 x 3 from the upper triangle i11 i12 i13 i22 i23 i33.
        const double i11 = at(k, 5), i12 = at(k, 6), i13 = at(k, 7);
        const double i22 = at(k, 8), i23 = at(k, 9), i33 = at(k, 10);
        // Each off-diagonal value is written twice, i12 at 1 and 3, i13 at 2 and 6, i23 at 5 and
        // 7, so the matrix is exactly symmetric.
        const double information[9] = {i11, i12, i13, i12, i22, i23, i13, i23, i33};
        std::copy(information, information + 9, edge.information);
        checkEdge(edge, label, nodeCount);
    }
    return edges;
}

std::string lowered(const mxArray* value) {
    // Room for 15 characters and the terminator; mxGetString reports failure for longer text,
    // which then yields an empty string rather than a cut-off name.
    char buffer[16];
    if (!mxIsChar(value) || mxGetM(value) != 1 || mxGetString(value, buffer, sizeof buffer) != 0) {
        return {};
    }
    std::string text(buffer);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

RobustKernel kernelOption(const OptionPair& pair) {
    const std::string name = lowered(pair.value);
    for (RobustKernel kernel : {RobustKernel::none, RobustKernel::cauchy, RobustKernel::dcs}) {
        if (name == kernelName(kernel)) return kernel;
    }
    refuse("Error: option 'Kernel' must be 'none', 'cauchy' or 'dcs'.");
}

std::vector<std::int32_t> fixedOption(const OptionPair& pair, std::int32_t nodeCount) {
    const std::string refusal = "Error: option 'Fixed' must be a vector of node numbers, each " +
                                nodeRange(nodeCount) + ".";
    // An empty matrix of any shape is let through and gives an empty list.
    if (!isRealDoubleMatrix(pair.value) ||
        (!mxIsEmpty(pair.value) && mxGetM(pair.value) != 1 && mxGetN(pair.value) != 1)) {
        refuse(refusal);
    }
    const std::size_t count = mxGetNumberOfElements(pair.value);
    const double* v = mxGetPr(pair.value);
    std::vector<std::int32_t> fixed(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Order and repeats are kept as given; only the base changes, so [1 4 4] becomes 0, 3, 3.
        fixed[i] = nodeIndex(v[i], nodeCount);
        if (fixed[i] < 0) refuse(refusal);
    }
    return fixed;
}

}  // namespace

std::vector<Pose> readStartPoses(const mxArray* array) {
    if (!isRealDoubleMatrix(array) || mxGetM(array) != 3 || mxGetN(array) == 0) {
        refuse("Error: poses0 must be a 3-by-N real double matrix with N >= 1.");
    }
    const std::size_t count = mxGetN(array);
    checkedCount(count, "poses0");
    const double* v = mxGetPr(array);
    std::vector<Pose> poses(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each column is one pose of three consecutive values: pose 2 is v[6], v[7], v[8].
        poses[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
        if (!(std::isfinite(poses[i].x) && std::isfinite(poses[i].y) &&
              std::isfinite(poses[i].phi))) {
            refuse("Error: poses0 must hold finite values.");
        }
    }
    return poses;
}

std::vector<GraphEdge> readEdges(const mxArray* array, std::int32_t nodeCount) {
    if (mxIsStruct(array)) return edgesFromStructure(array, nodeCount);
    if (isRealDoubleMatrix(array)) return edgesFromMatrix(array, nodeCount);
    refuse(
        "Error: edges must be a structure array with the fields from, to, measurement and "
        "information, or an E-by-11 real double matrix.");
}

GraphOptions readGraphOptions(const std::vector<OptionPair>& pairs, std::int32_t nodeCount) {
    // Options not named in pairs keep their defaults, and when a name occurs twice the later pair
    // overwrites the earlier.
    GraphOptions options;
    for (const OptionPair& pair : pairs) {
        if (isOption(pair, "Kernel")) {
            options.kernel = kernelOption(pair);
        } else if (isOption(pair, "KernelScale")) {
            options.kernelScale = optionNumber(pair, "KernelScale", 1e-3, 1e3);
        } else if (isOption(pair, "Fixed")) {
            options.fixed = fixedOption(pair, nodeCount);
        } else if (isOption(pair, "MaxIterations")) {
            options.maxIterations = optionPositiveInteger(pair, "MaxIterations", 1000000);
        } else if (isOption(pair, "Tolerance")) {
            options.tolerance = optionNumber(pair, "Tolerance", 0.0, 1.0);
        } else {
            refuseUnknownOption(pair);
        }
    }
    return options;
}

}  // namespace scanalign
