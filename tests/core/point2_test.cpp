// Tests of the planar point record's helpers.
#include "point2.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace scanalign {
namespace {

// Column offsets into a 2-by-N matrix are computed in size_t: from column
// 2^30 on, 2 * column no longer fits 32 bits, and up to 2^31 - 1 columns
// are accepted.
TEST(ColumnOffset, ReachesBeyondThe32BitRange) {
    EXPECT_EQ(columnOffset(0), 0u);
    EXPECT_EQ(columnOffset(std::int32_t{1} << 30), std::size_t{1} << 31);
    EXPECT_EQ(columnOffset(std::numeric_limits<std::int32_t>::max()) + 1, 4294967295u);
}

}  // namespace
}  // namespace scanalign
