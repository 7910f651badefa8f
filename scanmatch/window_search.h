// Exhaustive search over a window of poses for the placements of one scan
// that best overlay another, by branch and bound on a likelihood pyramid.
#pragma once

#include <cstdint>
#include <vector>

#include "interrupt_check.h"
#include "likelihood_pyramid.h"
#include "match_options.h"
#include "point2.h"
#include "pose.h"

namespace scanalign {

// A candidate pose and its grid score (the sum of the grid values under the
// moved points; 255 per point at most).
struct Hypothesis {
    Pose pose;
    std::int64_t score;
};

// The window searched: every rotation a = centre.phi + k * (step) within
// +/- windowPhi (the whole circle when windowPhi >= pi), and every
// translation t(a) + (i, j) * resolution within +/- windowXY in x and in y,
// t(a) = centre's translation + (R(a) - R(centre.phi)) pivot. With the
// points given about a pivot of their own scan's frame, that is the window
// around the centre in that frame, while the rotations turn the points about
// their own middle.
struct SearchWindow {
    Pose centre;
    double windowXY;
    double windowPhi;
    Point2 pivot{0.0, 0.0};

    // The window's middle translation under rotation a.
    Pose at(double a) const;
};

// Which placements the search keeps: the best `count` (>= 1) mutually
// distinct ones scoring above minScore. Two placements are distinct when
// they differ by more than distinctXY in x or y, or by more than distinctPhi
// in angle.
struct SearchCriteria {
    int count;
    std::int64_t minScore;
    double distinctXY;
    double distinctPhi;
};

// Counts of work done, for the caller's report.
struct SearchStatistics {
    std::int64_t evaluations = 0;  // grid scores of whole point sets
    std::int64_t rotations = 0;
};

// The search keeps the points' cells under each rotation, for its descent,
// up to this many cells in all (16 MB); the rotations beyond are moved
// again when descended into.
constexpr std::size_t kKeptCells = std::size_t{1} << 22;

// The rotations searched, in ascending order: the step is the resolution
// over the distance from the frame's origin that 90 percent of the points
// lie within (at least 1 m),
// so no point moves by more than about a cell between rotations. Points
// non-empty.
std::vector<double> searchAngles(const std::vector<Point2>& points, double resolution,
                                 const SearchWindow& window);

// The best placements of the points within the window by the criteria,
// best first (equal scores in the fixed order of the search); of two that
// are not distinct, the better is kept.
//
// The search is exact on the grid: no placement in the window scores higher
// than the first result. Cost: one score of all points per rotation, then a
// branch and bound descent per rotation whose bound beats the running
// threshold. The pyramid must have been built for this window's windowXY.
// Every point scored is one unit of work for the interrupt check.
std::vector<Hypothesis> searchWindow(const LikelihoodPyramid& pyramid,
                                     const std::vector<Point2>& points, const SearchWindow& window,
                                     const SearchCriteria& criteria, SearchStatistics& statistics,
                                     InterruptCheck& interrupt);

// A box holding every place the search of the points over the window reads:
// each point under every rotation searched, moved by every translation
// offset, with two cells to spare for rounding. O(points).
Bounds searchReads(const std::vector<Point2>& points, const SearchWindow& window,
                   double resolution);

// The options with the translation window cut to the scans' reach: no
// placement further out than the farthest reference point from the
// window's middle plus the farthest observed point from its origin, plus
// the middle's drift over the rotations and a cell, can lay an observed
// point on the reference. Points non-empty and finite.
MatchOptions clippedToReach(const MatchOptions& options, const std::vector<Point2>& reference,
                            const std::vector<Point2>& observed, const SearchWindow& window);

// The hypotheses of the window search: those of the observed points,
// thinned to about one per cell, on the reference's likelihood pyramid.
// options: clipped to the reach. Adds the grid scores made to statistics.
// The likelihood grid of the window search is smoothed by this many cells.
constexpr double kSigmaCells = 1.5;

// Whether the options ask for a search: either half-width above 0.
bool searchesWindow(const MatchOptions& options);

// window: its centre and pivot; its sizes are the options'. The pyramid:
// the reference's, for the options' resolution and windowXY and kSigmaCells.
std::vector<Hypothesis> windowHypotheses(const LikelihoodPyramid& pyramid,
                                         const std::vector<Point2>& observed,
                                         const SearchWindow& window, const MatchOptions& options,
                                         SearchStatistics& statistics, InterruptCheck& interrupt);

}  // namespace scanalign
