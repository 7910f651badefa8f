// An order for a large batch of neighbour queries.
#include "query_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "planar_geometry.h"

namespace scanalign {

namespace {

// The 16 bits of v spread to the even bit positions of the result.
std::uint32_t spread(std::uint32_t v) {
    v &= 0xffff;
    v = (v | (v << 8)) & 0x00ff00ff;
    v = (v | (v << 4)) & 0x0f0f0f0f;
    v = (v | (v << 2)) & 0x33333333;
    v = (v | (v << 1)) & 0x55555555;
    return v;
}

// A coordinate's cell, 0 to 65535, on the grid over [low, low + 65535 / scale].
std::uint32_t cell(double v, double low, double scale) {
    return static_cast<std::uint32_t>(std::min((v - low) * scale, 65535.0));
}

}  // namespace

void spaceFillingOrder(const std::vector<Point2>& points, std::vector<std::uint32_t>& order) {
    const std::size_t n = points.size();
    // The finite points' box; boundsOf would let a NaN in.
    const double inf = std::numeric_limits<double>::infinity();
    Bounds box{inf, -inf, inf, -inf};
    for (const Point2& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            box.minX = std::min(box.minX, p.x);
            box.maxX = std::max(box.maxX, p.x);
            box.minY = std::min(box.minY, p.y);
            box.maxY = std::max(box.maxY, p.y);
        }
    }
    // A range that is empty, or too wide to hold as a double, puts every
    // point in one cell along that side.
    const auto scaleOf = [](double low, double high) {
        const double range = high - low;
        return range > 0 && std::isfinite(range) ? 65535.0 / range : 0.0;
    };
    const double scaleX = scaleOf(box.minX, box.maxX);
    const double scaleY = scaleOf(box.minY, box.maxY);

    // Key: a 33-bit code (bit 32 set for a non-finite point) above the
    // 31-bit position.
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = points[i];
        std::uint64_t code = std::uint64_t{1} << 32;
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            code = spread(cell(p.x, box.minX, scaleX)) | (spread(cell(p.y, box.minY, scaleY)) << 1);
        }
        keys[i] = (code << 31) | i;
    }

    // Least significant digit first, 11 bits at a time over the code's 33.
    std::vector<std::uint64_t> sorted(n);
    for (unsigned shift = 31; shift < 64; shift += 11) {
        std::array<std::size_t, 2048> start{};
        for (const std::uint64_t key : keys) ++start[(key >> shift) & 2047];
        std::size_t total = 0;
        for (std::size_t& s : start) {
            const std::size_t count = s;
            s = total;
            total += count;
        }
        for (const std::uint64_t key : keys) sorted[start[(key >> shift) & 2047]++] = key;
        keys.swap(sorted);
    }
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = static_cast<std::uint32_t>(keys[i] & 0x7fffffff);
    }
}

}  // namespace scanalign
