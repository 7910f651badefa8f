// The bit pattern of a double and back, for code that works on the IEEE
// fields directly (argument reduction, ulp distances, bit-exact digests).
#pragma once

#include <cstdint>
#include <cstring>

namespace scanalign {

inline std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

}  // namespace scanalign
