// The reference scan as a pyramid of likelihood grids, on which the window
// search bounds the scores of whole blocks of placements.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "interrupt_check.h"
#include "planar_geometry.h"
#include "point2.h"

namespace scanalign {

// The cells of a pyramid, handed from one pyramid to the next so that the
// next reuses the memory of the last rather than fault in fresh pages.
struct PyramidStorage {
    std::vector<std::vector<std::uint8_t>> levels;
    std::vector<std::uint8_t> scratch;
    // The likelihood by squared distance for a smoothing of tableSigma
    // metres, kept since the next pyramid's is most often the same.
    std::vector<std::uint8_t> table;
    double tableSigma = 0.0;
};

// The reference scan rasterised as a likelihood grid: each cell holds
// 255 * exp(-d^2 / (2 sigma^2)), rounded down, sigma a fixed number of
// cells, d the distance from the cell's
// centre to the nearest reference point or to the segment between two
// consecutive reference points lying closer than a join distance. Level h of
// the pyramid holds, in cell (i, j), the largest base value over the
// 2^h-by-2^h block of cells starting there, so that a sum of level-h values
// bounds every placement within a block of 2^h by 2^h cell offsets.
//
// Cost: O(cells * (levels + 1)) bytes and time to build, the cells covering
// the reference points plus a margin, padded on every side for the window,
// and of those only the ones the search can read (see the constructor's
// reads) and the 2^levels - 1 beyond them that their blocks reach; at most
// kMaxCells cells a level before that cut (the cells grow beyond it). Each
// cell written is a unit of work for the interrupt check.
class LikelihoodPyramid {
public:
    // Points must be finite and non-empty. resolution > 0 is the cell side,
    // grown when the points and the window spread so far that the cells
    // would be too many; the smoothing, sigmaCells cells, grows with it, so
    // that larger cells still hold the points' likelihood. The levels are
    // those a search over translations within +/- windowXY needs at that
    // cell size.
    // reads: a box holding every place the search reads, each searched
    // point moved by every pose of the window; only the cells over it are
    // built, and they hold the same values as over the whole plane, so a
    // search whose reads lie in the box scores the same as with no box.
    // storage: the memory to build in, such as a former pyramid's; its
    // contents do not matter.
    LikelihoodPyramid(const std::vector<Point2>& points, double resolution, double sigmaCells,
                      double windowXY, InterruptCheck& interrupt, const Bounds& reads = kEverywhere,
                      PyramidStorage storage = PyramidStorage{});

    // The box of every place.
    static constexpr Bounds kEverywhere{-HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL};

    LikelihoodPyramid(const LikelihoodPyramid&) = delete;
    LikelihoodPyramid& operator=(const LikelihoodPyramid&) = delete;

    // The memory of the cells, for the next pyramid; this one is then not
    // to be used.
    PyramidStorage takeStorage() { return std::move(storage_); }

    double resolution() const { return resolution_; }
    // The levels above the base, and the window's half-width in cells, at
    // the cell size chosen.
    int levels() const { return levels_; }
    std::int32_t windowCells() const { return static_cast<std::int32_t>(windowCells_); }

    // Cell coordinates of a point (floor of its offset from the grid's
    // origin in cells), clamped to a range that keeps sums of offsets far
    // from integer overflow; any clamped value lies outside the grid.
    // Inline: the search calls them for every point under every rotation.
    std::int32_t cellX(double x) const { return clampedCell((x - originX_) / resolution_); }
    std::int32_t cellY(double y) const { return clampedCell((y - originY_) / resolution_); }

    // The level-h value of cell (i, j); 0 outside the stored cells.
    std::uint8_t value(int h, std::int32_t i, std::int32_t j) const {
        const std::int64_t pi = static_cast<std::int64_t>(i) - firstX_;
        const std::int64_t pj = static_cast<std::int64_t>(j) - firstY_;
        if (pi < 0 || pj < 0 || pi >= width_ || pj >= height_) return 0;
        return storage_
            .levels[static_cast<std::size_t>(h)][static_cast<std::size_t>(pj * width_ + pi)];
    }

    // For the search's inner loop: the stored cells of level h, row after
    // row of stride() cells, and the stored position of cell (i, j), or -1
    // when that cell lies so far out that no offset within the window brings
    // it onto a non-zero value at any level, or when its reads would leave
    // the box the pyramid was built for. For a position k that is not -1
    // and offsets |ox|, |oy| <= the window in cells, data(h)[k + oy *
    // stride() + ox] is the level-h value of cell (i + ox, j + oy).
    const std::uint8_t* data(int h) const {
        return storage_.levels[static_cast<std::size_t>(h)].data();
    }
    std::int64_t stride() const { return width_; }
    std::int64_t liveIndex(std::int32_t i, std::int32_t j) const {
        // w <= pi < live width - w, and so for pj, in one unsigned test each.
        const std::uint64_t pi =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(i) - firstX_ - windowCells_);
        const std::uint64_t pj =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(j) - firstY_ - windowCells_);
        if (pi >= liveSpanX_ || pj >= liveSpanY_) return -1;
        return static_cast<std::int64_t>(pj + windowCells_) * width_ +
               static_cast<std::int64_t>(pi + windowCells_);
    }

private:
    static std::int32_t clampedCell(double offset) {
        // Written so that NaN lands on the limit too.
        if (!(offset > -kCellLimit)) return -kCellLimit;
        if (!(offset < kCellLimit)) return kCellLimit;
        // The floor, from the truncation: std::floor may be a library call.
        const std::int32_t truncated = static_cast<std::int32_t>(offset);
        return truncated - (static_cast<double>(truncated) > offset ? 1 : 0);
    }
    static constexpr std::int32_t kCellLimit = 1 << 28;

    // Raises the base cells within radius cells of p to the table's value
    // at their squared distance; squares: room for 2 radius + 1 values.
    void splat(Point2 p, const std::vector<std::uint8_t>& table, std::int32_t radius,
               std::vector<double>& squares, InterruptCheck& interrupt);

    double resolution_;
    int levels_;
    double tableScale_ = 0.0;  // table entries per unit of squared distance
    double originX_ = 0.0;     // the low corner of cell (0, 0)
    double originY_ = 0.0;
    std::int64_t windowCells_ = 0;  // the search window's half-width in cells
    // The cell stored first, in the cells from the origin; padding lies at
    // negative ones.
    std::int64_t firstX_ = 0;
    std::int64_t firstY_ = 0;
    std::int64_t width_ = 0;  // stored cells per row
    std::int64_t height_ = 0;
    // Of the stored cells the search may read (those over the box of reads,
    // from the first), the ones at least the window's half-width w from
    // either end: liveIndex's, the live cells less 2 w, 0 when none are.
    std::uint64_t liveSpanX_ = 0;
    std::uint64_t liveSpanY_ = 0;
    std::int64_t nx_ = 0;  // the cells that may be non-zero: 0 to nx_ - 1 in x
    std::int64_t ny_ = 0;
    // Levels 0 to levels_ row-major in storage_.levels, each in its first
    // width_ * height_ cells (any other cells and levels are left over from
    // a former pyramid); storage_.scratch for the building.
    PyramidStorage storage_;
};

// The number of pyramid levels a search needs for a translation window.
int levelsForWindow(double windowXY, double resolution);

}  // namespace scanalign
