// posegraph's arguments read from the host: the start poses, the edges (a
// structure array or a matrix) and the options, each checked with a whole
// message before anything is optimised.
#pragma once

#include <vector>

#include "mex.h"
#include "option_arguments.h"
#include "pose_graph.h"

namespace scanalign {

// The columns of a 3-by-N real double matrix, N >= 1, as poses; refused as
// "Error: poses0 must be a 3-by-N real double matrix with N >= 1." or
// "Error: poses0 must hold finite values.".
std::vector<Pose> readStartPoses(const mxArray* array);

// The edges, 0-based, every one passing edgeFault for nodeCount nodes:
// an E-by-1 or 1-by-E structure array with the fields from, to,
// measurement (3 values) and information (3-by-3), or an E-by-11 real
// double matrix whose rows are [from to x y phi i11 i12 i13 i22 i23 i33],
// the information's upper triangle row by row. [] is no edge.
std::vector<GraphEdge> readEdges(const mxArray* array, std::int32_t nodeCount);

// The options over the defaults of GraphOptions; 'Fixed' holds 1-based
// node numbers.
GraphOptions readGraphOptions(const std::vector<OptionPair>& pairs, std::int32_t nodeCount);

}  // namespace scanalign
