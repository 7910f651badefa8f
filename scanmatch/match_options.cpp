// The scan matcher's option table and its defaults.
#include "match_options.h"

#include "planar_geometry.h"

namespace scanalign {

// Each row ties an option to its MatchOptions field by a member pointer, and defaultMatchOptions
// fills the struct by walking the rows, so a field without a row stays zero. The four numbers are
// the default with a start, the default without one, then the lowest and highest values.
const MatchOptionSpec kMatchOptionSpecs[] = {
    {"WindowXY", &MatchOptions::windowXY, nullptr, 0.5, 6.0, 0.0, 1000.0,
     "half-width of the translation window searched, metres"},
    {"WindowPhi", &MatchOptions::windowPhi, nullptr, 20.0 * kPi / 180.0, kPi, 0.0, kPi,
     "half-width of the rotation window searched, radians"},
    {"Resolution", &MatchOptions::resolution, nullptr, 0.1, 0.15, 0.005, 10.0,
     "cell side of the search grid, metres"},
    {"MaxIterations", nullptr, &MatchOptions::maxIterations, 30, 30, 1, 1000000,
     "refinement iterations per hypothesis"},
    {"Tolerance", &MatchOptions::tolerance, nullptr, 1e-4, 1e-4, 0.0, 1.0,
     "the refinement stops when a step is below this, metres and radians"},
    {"Hypotheses", nullptr, &MatchOptions::hypotheses, 3, 8, 1, 100,
     "candidate poses kept by the search and refined"},
    // A turn of one radian of heading per radian of sweep is beyond any
    // scanner on a robot (a few thousandths are typical).
    {"SweepTurnRef", &MatchOptions::sweepTurnRef, nullptr, 0.0, 0.0, -1.0, 1.0,
     "ref's turn during its sweep, radians of heading per radian of bearing"},
    {"SweepTurnObs", &MatchOptions::sweepTurnObs, nullptr, 0.0, 0.0, -1.0, 1.0,
     "obs's turn during its sweep, radians of heading per radian of bearing"},
};

// Must be computed here, where the array's bound is known; the header declares it without one.
const std::size_t kMatchOptionCount = sizeof kMatchOptionSpecs / sizeof kMatchOptionSpecs[0];

MatchOptions defaultMatchOptions(bool hasStart) {
    MatchOptions options{};
    for (const MatchOptionSpec& spec : kMatchOptionSpecs) {
        // Without a start, WindowXY goes from 0.5 to 6 metres and Hypotheses from 3 to 8.
        const double value = hasStart ? spec.withStart : spec.withoutStart;
        if (spec.number) {
            options.*spec.number = value;
        } else {
            // Integer defaults are stored as doubles and the cast truncates, so they must be
            // whole: 30.0 gives 30, but 2.7 would give 2.
            options.*spec.integer = static_cast<int>(value);
        }
    }
    return options;
}

}  // namespace scanalign
