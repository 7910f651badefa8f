// The scan matcher's options: one table of name, field, defaults, range and
// description that the defaults, the plug-in's option reader and its help
// follow.
#pragma once

#include <cstddef>

namespace scanalign {

struct MatchOptions {
    double windowXY;    // half-width of the translation window, metres, >= 0
    double windowPhi;   // half-width of the rotation window, radians, >= 0
    double resolution;  // cell side of the search grid, metres, > 0
    int maxIterations;  // refinement iterations per hypothesis, >= 1
    double tolerance;   // refinement stops when a step is below this (m and rad)
    int hypotheses;     // candidate poses kept by the search and refined, >= 1
    // Each scan's turn during its sweep, radians of heading per radian of
    // bearing (see sweepCorrected); 0 leaves the scan as it is.
    double sweepTurnRef;
    double sweepTurnObs;
};

// One option: a number read into `number`, or a positive integer (at most
// `high`) read into `integer`; the other member pointer is null. The
// defaults are for indoor laser scans, around a start such as odometry or
// searching the whole window when there is none.
struct MatchOptionSpec {
    const char* name;
    double MatchOptions::*number;
    int MatchOptions::*integer;
    double withStart;
    double withoutStart;
    double low;
    double high;
    const char* description;
};

// The table, in the order the help lists the options.
extern const MatchOptionSpec kMatchOptionSpecs[];
extern const std::size_t kMatchOptionCount;

// The defaults of the table, with or without a start.
MatchOptions defaultMatchOptions(bool hasStart);

}  // namespace scanalign
