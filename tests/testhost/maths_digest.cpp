// maths_digest COUNT: for each of the project's own exp, log, sin and cos
// and each range of arguments, COUNT seeded arguments and one digest of the
// bits of all results, for comparing platforms: the same lines mean the same
// bits on every argument (up to a 64-bit hash collision).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "double_bits.h"
#include "portable_maths.h"

namespace {

using scanalign::bitsOf;
using scanalign::fromBits;

// SplitMix64: the same sequence on every platform.
class Random {
public:
    std::uint64_t next() {
        state_ += 0x9e3779b97f4a7c15;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    // Uniform in [a, b), from 53 random bits and IEEE operations only.
    double uniform(double a, double b) {
        return a + (b - a) * (static_cast<double>(next() >> 11) * 0x1p-53);
    }
    // A random sign and mantissa with the exponent field in [low, high].
    double binade(unsigned low, unsigned high) {
        const std::uint64_t r = next();
        const std::uint64_t field = low + (r >> 52) % (high - low + 1);
        return fromBits((r & (std::uint64_t{1} << 63)) | field << 52 | (next() >> 12));
    }

private:
    std::uint64_t state_ = 20261221;
};

std::string hex(std::uint64_t bits) {
    char digits[17];
    for (int i = 15; i >= 0; --i) {
        digits[i] = "0123456789abcdef"[bits & 15];
        bits >>= 4;
    }
    digits[16] = '\0';
    return digits;
}

enum class Range { wide, everyBinade, large };

double argument(Random& random, const char* function, Range range) {
    const bool isLog = std::strcmp(function, "log") == 0;
    switch (range) {
        case Range::wide:
            if (isLog) return random.uniform(0.0, 4.0);
            if (std::strcmp(function, "exp") == 0) return random.uniform(-746.0, 710.0);
            return random.uniform(-0x1p20, 0x1p20);
        case Range::everyBinade: {
            const double x = random.binade(0, 2046);
            return isLog && x < 0 ? -x : x;
        }
        default:
            return isLog ? random.binade(1000, 1046) : random.binade(1043, 2046);
    }
}

double evaluate(const char* function, double x) {
    using namespace scanalign;
    if (std::strcmp(function, "exp") == 0) return portable::exp(x);
    if (std::strcmp(function, "log") == 0) return portable::log(x);
    if (std::strcmp(function, "sin") == 0) return portable::sin(x);
    return portable::cos(x);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: maths_digest COUNT\n");
        return 2;
    }
#ifdef _WIN32
    // Byte-identical output on every platform: no CR before each newline.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const long count = std::strtol(argv[1], nullptr, 10);
    const char* functions[] = {"exp", "log", "sin", "cos"};
    const char* rangeNames[] = {"wide", "every-binade", "large"};
    for (const char* function : functions) {
        for (int r = 0; r < 3; ++r) {
            Random random;
            std::uint64_t digest = 0xcbf29ce484222325;  // FNV-1a over the result bits
            for (long i = 0; i < count; ++i) {
                const double x = argument(random, function, static_cast<Range>(r));
                const std::uint64_t bits = bitsOf(evaluate(function, x));
                for (int b = 0; b < 64; b += 8) {
                    digest = (digest ^ ((bits >> b) & 0xff)) * 0x100000001b3;
                }
            }
            std::printf("%s %s %s %s\n", function, rangeNames[r], std::to_string(count).c_str(),
                        hex(digest).c_str());
        }
    }
    return 0;
}
