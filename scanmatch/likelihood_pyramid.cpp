// The likelihood pyramid of the reference scan.
#include "likelihood_pyramid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "maths.h"
#include "planar_geometry.h"

namespace scanalign {

namespace {

// Consecutive reference points closer than this are joined by a segment:
// neighbouring beams on one surface, not a jump to another.
constexpr double kJoinDistance = 0.3;
// At most this many cells per level, padding included; beyond it the cells
// grow.
constexpr double kMaxCells = 8.0e6;
// Entries of the table of exp(-d^2 / (2 sigma^2)) over d^2 in [0, 9 sigma^2].
constexpr int kTableSize = 1024;

}  // namespace

int levelsForWindow(double windowXY, double resolution) {
    const double w = std::ceil(windowXY / resolution);
    int levels = 0;
    while (static_cast<double>(std::int64_t{1} << levels) < 2.0 * w + 1.0) ++levels;
    return levels;
}

LikelihoodPyramid::LikelihoodPyramid(const std::vector<Point2>& points, double resolution,
                                     double sigmaCells, double windowXY, InterruptCheck& interrupt,
                                     const Bounds& reads, PyramidStorage storage)
    : resolution_(resolution), levels_(0), storage_(std::move(storage)) {
    const Bounds b = boundsOf(points);
    const auto marginFor = [&](double r) { return 3.0 * sigmaCells * r + r; };
    // Padding of 2^levels + 2 w cells on every side keeps every read of the
    // search inside the stored cells (see liveIndex).
    const auto padFor = [&](double r) {
        return std::ldexp(1.0, levelsForWindow(windowXY, r)) + 2.0 * std::ceil(windowXY / r);
    };
    const auto cellsFor = [&](double r) {
        return ((b.maxX - b.minX + 2.0 * marginFor(r)) / r + 2.0 + 2.0 * padFor(r)) *
               ((b.maxY - b.minY + 2.0 * marginFor(r)) / r + 2.0 + 2.0 * padFor(r));
    };
    while (cellsFor(resolution_) > kMaxCells) resolution_ *= 1.25;
    const double sigma = sigmaCells * resolution_;
    const double margin = marginFor(resolution_);
    levels_ = levelsForWindow(windowXY, resolution_);
    windowCells_ = static_cast<std::int64_t>(std::ceil(windowXY / resolution_));
    const std::int64_t pad = static_cast<std::int64_t>(padFor(resolution_));
    originX_ = b.minX - margin;
    originY_ = b.minY - margin;
    nx_ = static_cast<std::int64_t>((b.maxX - b.minX + 2.0 * margin) / resolution_) + 2;
    ny_ = static_cast<std::int64_t>((b.maxY - b.minY + 2.0 * margin) / resolution_) + 2;
    // The padded cells, cut to those over the reads with a cell to spare for
    // rounding, then extended by the 2^levels - 1 cells that the blocks
    // starting over the reads cover. At least one cell stays.
    const std::int64_t reachOfBlocks = (std::int64_t{1} << levels_) - 1;
    const auto cut = [&](double low, double high, double origin, std::int64_t n,
                         std::int64_t& first, std::int64_t& live, std::int64_t& stored) {
        const double lowCell = std::floor((low - origin) / resolution_) - 1.0;
        const double highCell = std::floor((high - origin) / resolution_) + 1.0;
        const std::int64_t last = n + pad - 1;
        // Clamped as doubles, NaN to the padded range: a far box converts to
        // no integer.
        const double lastCell = static_cast<double>(last);
        first = lowCell > static_cast<double>(-pad)
                    ? static_cast<std::int64_t>(std::min(lowCell, lastCell))
                    : -pad;
        const std::int64_t liveLast =
            highCell < lastCell
                ? static_cast<std::int64_t>(std::max(highCell, static_cast<double>(first)))
                : last;
        live = liveLast - first + 1;
        stored = std::min(liveLast + reachOfBlocks, last) - first + 1;
    };
    // The stored cells the search may read, from the first: those over the
    // box of reads; the rest only complete their blocks.
    std::int64_t liveWidth = 0;
    std::int64_t liveHeight = 0;
    cut(reads.minX, reads.maxX, originX_, nx_, firstX_, liveWidth, width_);
    cut(reads.minY, reads.maxY, originY_, ny_, firstY_, liveHeight, height_);
    const auto span = [&](std::int64_t live) {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(live - 2 * windowCells_, 0));
    };
    liveSpanX_ = span(liveWidth);
    liveSpanY_ = span(liveHeight);
    const std::size_t cells = static_cast<std::size_t>(width_ * height_);

    std::vector<std::vector<std::uint8_t>>& levelData = storage_.levels;
    if (levelData.size() < static_cast<std::size_t>(levels_) + 1) {
        levelData.resize(static_cast<std::size_t>(levels_) + 1);
    }
    levelData[0].assign(cells, 0);

    // Table of the likelihood by squared distance, and the splat radius.
    const double reach2 = 9.0 * sigma * sigma;
    tableScale_ = kTableSize / reach2;
    // One entry more, 0, for every squared distance beyond: a splat's
    // maximum leaves a cell as it is there. A function of sigma alone, so
    // the former pyramid's serves when its sigma was the same.
    std::vector<std::uint8_t>& table = storage_.table;
    if (!(table.size() == kTableSize + 1 && storage_.tableSigma == sigma)) {
        table.assign(kTableSize + 1, 0);
        for (int k = 0; k < kTableSize; ++k) {
            const double d2 = (k + 0.5) / tableScale_;
            table[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(
                std::floor(255.0 * maths::exp(-d2 / (2.0 * sigma * sigma))));
        }
        storage_.tableSigma = sigma;
    }
    const std::int32_t radius = static_cast<std::int32_t>(std::ceil(3.0 * sigma / resolution_));
    std::vector<double> squares(2 * static_cast<std::size_t>(radius) + 1);
    const auto splatAt = [&](Point2 p) { splat(p, table, radius, squares, interrupt); };
    for (std::size_t i = 0; i < points.size(); ++i) {
        splatAt(points[i]);
        if (i + 1 == points.size()) break;
        const Point2 a = points[i];
        const Point2 b = points[i + 1];
        const double length = euclidean(b.x - a.x, b.y - a.y);
        if (!(length < kJoinDistance)) continue;
        const int steps = static_cast<int>(std::ceil(length / (0.5 * resolution_)));
        for (int s = 1; s < steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            splatAt({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
    }

    // Level h from level h - 1: the maximum over offsets 0 and 2^(h-1), first
    // along rows, then along columns; cells beyond the stored ones count 0.
    // Every cell of rows and of each level is written before it is read.
    // The sizes are copied to locals: stores of bytes could alias the
    // members, which would keep the loops from being vectorised.
    const std::int64_t width = width_;
    const std::int64_t height = height_;
    std::vector<std::uint8_t>& rows = storage_.scratch;
    // The scratch rows and the levels above the base only grow: each cell
    // of theirs is written before it is read, so the values left in them by
    // a former pyramid need not be cleared, as shrinking and growing again
    // would.
    if (rows.size() < cells) rows.resize(cells);
    for (int h = 1; h <= levels_; ++h) {
        const std::int64_t step = std::int64_t{1} << (h - 1);
        const std::uint8_t* below = levelData[static_cast<std::size_t>(h - 1)].data();
        std::uint8_t* rowData = rows.data();
        const std::int64_t split = std::max<std::int64_t>(width - step, 0);
        for (std::int64_t j = 0; j < height; ++j) {
            interrupt.advance(2 * static_cast<std::size_t>(width));
            const std::uint8_t* in = below + j * width;
            std::uint8_t* out = rowData + j * width;
            for (std::int64_t i = 0; i < split; ++i) out[i] = std::max(in[i], in[i + step]);
            for (std::int64_t i = split; i < width; ++i) out[i] = in[i];
        }
        std::vector<std::uint8_t>& level = levelData[static_cast<std::size_t>(h)];
        if (level.size() < cells) level.resize(cells);
        std::uint8_t* levelCells = level.data();
        for (std::int64_t j = 0; j < height; ++j) {
            const std::uint8_t* in = rowData + j * width;
            std::uint8_t* out = levelCells + j * width;
            if (j + step < height) {
                const std::uint8_t* up = in + step * width;
                for (std::int64_t i = 0; i < width; ++i) out[i] = std::max(in[i], up[i]);
            } else {
                std::copy(in, in + width, out);
            }
        }
    }
}

void LikelihoodPyramid::splat(Point2 p, const std::vector<std::uint8_t>& table, std::int32_t radius,
                              std::vector<double>& squares, InterruptCheck& interrupt) {
    interrupt.advance(static_cast<std::size_t>(2 * radius + 1) * (2 * radius + 1));
    const double fx = (p.x - originX_) / resolution_;
    const double fy = (p.y - originY_) / resolution_;
    const std::int64_t cx = static_cast<std::int64_t>(std::floor(fx));
    const std::int64_t cy = static_cast<std::int64_t>(std::floor(fy));
    // Locals, as in the levels' loops: the stores of bytes could alias the
    // members.
    std::uint8_t* base = storage_.levels[0].data();
    const std::uint8_t* values = table.data();
    const double resolution = resolution_;
    const double scale = tableScale_;
    const std::int64_t width = width_;
    const std::int64_t firstX = firstX_;
    const std::int64_t firstY = firstY_;
    const std::int64_t lowJ = std::max({cy - radius, std::int64_t{0}, firstY});
    const std::int64_t highJ = std::min({cy + radius, ny_ - 1, firstY + height_ - 1});
    const std::int64_t lowI = std::max({cx - radius, std::int64_t{0}, firstX});
    const std::int64_t highI = std::min({cx + radius, nx_ - 1, firstX + width - 1});
    if (lowI > highI) return;
    // The squared offsets in x of the columns, the same in every row.
    double* dx2 = squares.data();
    for (std::int64_t i = lowI; i <= highI; ++i) {
        const double dx = (static_cast<double>(i) + 0.5 - fx) * resolution;
        dx2[i - lowI] = dx * dx;
    }
    const std::int64_t columns = highI - lowI + 1;
    const double beyond = static_cast<double>(kTableSize);
    for (std::int64_t j = lowJ; j <= highJ; ++j) {
        const double dy = (static_cast<double>(j) + 0.5 - fy) * resolution;
        const double dy2 = dy * dy;
        // The squared distance grows with |dx|, and dx with the column, so
        // the columns within the table's reach are one run: found from both
        // ends, the cells beyond it (whose entry, 0, would leave them as
        // they are) are not touched.
        const auto entryAt = [&](std::int64_t c) { return (dx2[c] + dy2) * scale; };
        std::int64_t first = 0;
        while (first < columns && !(entryAt(first) < beyond)) ++first;
        std::int64_t last = columns - 1;
        while (last > first && !(entryAt(last) < beyond)) --last;
        std::uint8_t* row = base + static_cast<std::size_t>((j - firstY) * width + (lowI - firstX));
        for (std::int64_t c = first; c <= last; ++c) {
            row[c] = std::max(row[c], values[static_cast<std::int32_t>(entryAt(c))]);
        }
    }
}

}  // namespace scanalign
