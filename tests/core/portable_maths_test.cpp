// The project's own exp, log, sin and cos against MPFR: every result within
// 1 ulp of the correctly rounded value, over seeded arguments from every
// range and the special values.
#include "portable_maths.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "double_bits.h"

namespace {

using scanalign::bitsOf;
using scanalign::fromBits;
using scanalign::portable::cos;
using scanalign::portable::exp;
using scanalign::portable::log;
using scanalign::portable::sin;

// Arguments flow from a Generator or a fixed list into a Checker, which evaluates each one with
// MPFR and with the project's function and keeps the worst error, a failure count and a few
// failure texts. Nothing reaches the test framework until report() is called, so it must follow
// the last check(). Each sweep owns its random engine and its Checker, so sweeps share no state
// and can run alone or in any order. The last test bypasses the Checker and compares bit patterns,
// because the Checker's allowance of one double is too loose for results that must be exact.
enum class Function { exp, log, sin, cos };

const char* nameOf(Function f) {
    switch (f) {
        case Function::exp:
            return "exp";
        case Function::log:
            return "log";
        case Function::sin:
            return "sin";
        default:
            return "cos";
    }
}

// The using-declarations in this namespace hide the C library's global functions of the same
// names, so these unqualified calls reach the project's versions. Without them the calls could
// compile against the C library and test the wrong code.
double ours(Function f, double x) {
    switch (f) {
        case Function::exp:
            return exp(x);
        case Function::log:
            return log(x);
        case Function::sin:
            return sin(x);
        default:
            return cos(x);
    }
}

// Doubles mapped to unsigned integers in the order of their values (+0 and
// -0 both to 2^63), so that neighbouring doubles differ by 1. Unsigned, so
// that the distance between any two of them, infinities and NaNs included,
// is well defined.
std::uint64_t orderOf(double x) {
    // The magnitude bits of a double grow with its absolute value, so they are added to 2^63 for
    // positive values and subtracted for negative ones. The smallest positive subnormal maps to
    // 2^63 + 1 and its negative to 2^63 - 1, which puts them 2 apart with zero between. The
    // magnitude is at most 2^63 - 1, so neither branch wraps.
    const std::uint64_t bits = bitsOf(x);
    const std::uint64_t magnitude = bits & 0x7fffffffffffffff;
    const std::uint64_t zero = std::uint64_t{1} << 63;
    return (bits >> 63) != 0 ? zero - magnitude : zero + magnitude;
}

// How many doubles apart a and b are.
std::uint64_t ulpsApart(double a, double b) {
    // The smaller order is taken from the larger because an unsigned difference would otherwise
    // wrap. Infinity directly follows the largest finite double in this order, so returning one
    // where the other is correct counts as a distance of 1.
    const std::uint64_t p = orderOf(a);
    const std::uint64_t q = orderOf(b);
    return p > q ? p - q : q - p;
}

// Compares our function with MPFR's value at 128 bits, keeping the largest
// error seen in ulps of the exact value and the arguments beyond 1 ulp of
// the correctly rounded double.
class Checker {
public:
    // A precision of 53 bits holds any double exactly, so the argument reaches MPFR unrounded. The
    // difference gets 256 bits so that subtracting a 128-bit value from a nearby double loses
    // nothing that matters to the measured error.
    explicit Checker(Function f) : function_(f) {
        mpfr_init2(x_, 53);
        mpfr_init2(exact_, 128);
        mpfr_init2(difference_, 256);
    }
    ~Checker() {
        mpfr_clear(x_);
        mpfr_clear(exact_);
        mpfr_clear(difference_);
    }
    // An mpfr_t points to memory it owns, so a member-wise copy would make two destructors clear
    // the same memory.
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    void check(double argument) {
        ++count_;
        mpfr_set_d(x_, argument, MPFR_RNDN);
        switch (function_) {
            case Function::exp:
                mpfr_exp(exact_, x_, MPFR_RNDN);
                break;
            case Function::log:
                mpfr_log(exact_, x_, MPFR_RNDN);
                break;
            case Function::sin:
                mpfr_sin(exact_, x_, MPFR_RNDN);
                break;
            case Function::cos:
                mpfr_cos(exact_, x_, MPFR_RNDN);
                break;
        }
        // This second rounding, from 128 bits to double, also produces subnormals, zero or
        // infinity where the value leaves the normal range. It is the reference for passing or
        // failing, while exact_ serves only to measure the error.
        const double rounded = mpfr_get_d(exact_, MPFR_RNDN);
        const double got = ours(function_, argument);
        // Within one double of the correctly rounded value; a zero keeps its sign.
        const bool good = std::isnan(rounded) ? std::isnan(got)
                                              : !std::isnan(got) && ulpsApart(got, rounded) <= 1 &&
                                                    (rounded != 0 || got != 0 ||
                                                     std::signbit(got) == std::signbit(rounded));
        // The error is measured only where it is a finite number of ulps. The zero test looks at
        // exact_, not at rounded, because mpfr_get_exp needs a nonzero number. A tiny nonzero
        // value that rounds to 0, such as exp(-746), is therefore still measured.
        if (!std::isnan(rounded) && !std::isinf(rounded) && !std::isinf(got) && !std::isnan(got) &&
            mpfr_zero_p(exact_) == 0) {
            // ulp(y) = 2^(EXP(y) - 53) for y in [2^(EXP-1), 2^EXP), 2^-1074 at least.
            long ulpExponent = mpfr_get_exp(exact_) - 53;
            // Subnormals are evenly spaced, so the unit stops shrinking at 2^-1074. For exp(-745),
            // about 0.57 * 2^-1074, MPFR's exponent is -1074 and the formula gives -1127, which is
            // raised to -1074.
            if (ulpExponent < -1074) ulpExponent = -1074;
            mpfr_set_d(difference_, got, MPFR_RNDN);
            mpfr_sub(difference_, difference_, exact_, MPFR_RNDN);
            // Multiplying by a power of two turns the difference into ulps without further
            // rounding. For an exact value near 1.5 the exponent is 1, the unit is 2^-52 and the
            // factor is 2^52.
            mpfr_mul_2si(difference_, difference_, -ulpExponent, MPFR_RNDN);
            // This distance is from the exact value, whereas the pass rule counts doubles from the
            // rounded one. A result one double away from a value that was itself rounded by half
            // an ulp can show 1.5 here and still pass.
            const double error = std::abs(mpfr_get_d(difference_, MPFR_RNDN));
            if (error > maxError_) {
                maxError_ = error;
                worstArgument_ = argument;
            }
        }
        // Only the first ten failures keep their text, so a badly broken function does not flood
        // the log, while failureCount_ includes them all. The %a format prints doubles exactly, so
        // a failing argument can be pasted back into a test.
        if (!good && failures_.size() < 10) {
            char line[160];
            std::snprintf(line, sizeof line, "%s(%a) = %a, correctly rounded %a", nameOf(function_),
                          argument, got, rounded);
            failures_.push_back(line);
        }
        if (!good) ++failureCount_;
    }

    // Reports the failures, if any, and prints the largest error seen.
    void report(const std::string& what, std::uint64_t seed) const {
        // The largest error is printed on passing runs too, which makes a loss of accuracy within
        // the limit visible. The failures below are non-fatal, so the stored texts and the total
        // all appear.
        std::printf("%s: %llu arguments, largest error %.3f ulp at %a\n", what.c_str(),
                    static_cast<unsigned long long>(count_), maxError_, worstArgument_);
        for (const std::string& failure : failures_)
            ADD_FAILURE() << failure << " (seed " << seed << ")";
        EXPECT_EQ(failureCount_, 0u) << what << ": arguments beyond 1 ulp (seed " << seed << ")";
    }

private:
    Function function_;
    mpfr_t x_;
    mpfr_t exact_;
    mpfr_t difference_;
    std::uint64_t count_ = 0;
    std::uint64_t failureCount_ = 0;
    double maxError_ = 0;
    double worstArgument_ = 0;
    std::vector<std::string> failures_;
};

using Generator = std::function<double(std::mt19937_64&)>;

// Uniform in [a, b].
Generator uniform(double a, double b) {
    // The bounds are captured by value because the returned function outlives this call. A draw of
    // 0.5 over [-746, 710] gives -746 + 1456 * 0.5 = -18.
    return [a, b](std::mt19937_64& random) {
        return a + (b - a) * std::uniform_real_distribution<double>(0.0, 1.0)(random);
    };
}

// Random sign (or the given one), random 52-bit mantissa and a binary
// exponent field drawn uniformly from [low, high]; a field of 0 gives a
// subnormal.
Generator everyBinade(int low, int high, int sign = 0) {
    return [low, high, sign](std::mt19937_64& random) {
        // The field is the biased exponent: 1023 gives magnitudes in [1, 2) and 1043 those from
        // 2^20 up to 2^21. It must not exceed 2046, since 2047 encodes infinities and NaNs. It is
        // held in 64 bits because it is shifted left by 52 below.
        const std::uint64_t field = std::uniform_int_distribution<int>(low, high)(random);
        const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
        // A sign of 0 consumes one more random number than a fixed sign does, so changing it also
        // changes the later arguments drawn from the same seed.
        const bool negative = sign == 0 ? (random() & 1) != 0 : sign < 0;
        return fromBits((negative ? std::uint64_t{1} << 63 : 0) | field << 52 | mantissa);
    };
}

// Within a few ulps of 1 +- 2^-e, e uniform in [1, 60].
Generator nearOne() {
    return [](std::mt19937_64& random) {
        const int e = std::uniform_int_distribution<int>(1, 60)(random);
        const double offset = std::ldexp(1.0, -e) * ((random() & 1) != 0 ? 1 : -1);
        // The offset is scaled by a fraction below 1, so x falls anywhere between 1 and 1 +- 2^-e.
        // From e = 54 on the offset is less than half the gap to either neighbour of 1, so x is 1
        // itself and only the nudge in the bits moves it.
        const double x = 1.0 + offset * std::uniform_real_distribution<double>(0.0, 1.0)(random);
        return fromBits(bitsOf(x) + std::uniform_int_distribution<int>(-3, 3)(random));
    };
}

// Doubles within a few ulps of n pi/2, n up to 2^bits: the arguments whose
// reduction cancels most.
Generator nearMultiplesOfHalfPi(int bits) {
    return [bits](std::mt19937_64& random) {
        // The top bits of the draw give n from 0 to 2^bits - 1. bits must be at least 1, as a
        // shift by 64 is undefined, and at most 53 for n to convert to double exactly.
        const double n = static_cast<double>(random() >> (64 - bits));
        const double x = n * 1.5707963267948966;
        // Rounding in the constant and in the product leaves x less than one ulp from n pi/2, so a
        // nudge of up to 8 reaches doubles on both sides of it.
        const double nudged =
            fromBits(bitsOf(x) + std::uniform_int_distribution<int>(-8, 8)(random));
        return (random() & 1) != 0 ? -nudged : nudged;
    };
}

// The name serves as the test's name and as the source of its seed. It must be unique and made of
// letters, digits and underscores, and renaming a sweep changes its arguments.
struct Sweep {
    const char* name;
    Function function;
    Generator generate;
    int count;
};

// The test framework prints a parameter through this operator, so its messages show the name.
std::ostream& operator<<(std::ostream& out, const Sweep& sweep) { return out << sweep.name; }

class PortableMathsSweep : public testing::TestWithParam<Sweep> {};

TEST_P(PortableMathsSweep, StaysWithinOneUlpOfMpfr) {
    const Sweep& sweep = GetParam();
    // The standard guarantees equal hashes only within one run of a program, so another library
    // may yield other arguments. The seed is passed to report() so that a failure names the one it
    // came from.
    const std::uint64_t seed = std::hash<std::string>{}(sweep.name) & 0xffffffff;
    std::mt19937_64 random(seed);
    Checker checker(sweep.function);
    for (int i = 0; i < sweep.count; ++i) checker.check(sweep.generate(random));
    checker.report(sweep.name, seed);
}

constexpr double quarterPi = 0.78539816339744831;

// 10.2 million arguments in all.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PortableMathsSweep,
    testing::Values(
        Sweep{"exp_uniform_whole_range", Function::exp, uniform(-746, 710), 2000000},
        Sweep{"exp_every_binade_below_1024", Function::exp, everyBinade(0, 1032), 500000},
        Sweep{"exp_subnormal_results", Function::exp, uniform(-746, -708), 250000},
        Sweep{"exp_near_overflow", Function::exp, uniform(700, 709.79), 250000},
        Sweep{"log_every_positive_binade", Function::log, everyBinade(0, 2046, 1), 1500000},
        Sweep{"log_half_to_two", Function::log, uniform(0.5, 2), 1000000},
        Sweep{"log_near_one", Function::log, nearOne(), 500000},
        Sweep{"sin_below_quarter_pi", Function::sin, everyBinade(0, 1022, 0), 250000},
        Sweep{"sin_uniform_to_2e20", Function::sin, uniform(-0x1p20, 0x1p20), 800000},
        Sweep{"sin_every_large_binade", Function::sin, everyBinade(1043, 2046), 500000},
        Sweep{"sin_near_multiples_of_half_pi", Function::sin, nearMultiplesOfHalfPi(20), 250000},
        Sweep{"sin_near_large_multiples", Function::sin, nearMultiplesOfHalfPi(52), 200000},
        Sweep{"cos_below_quarter_pi", Function::cos, uniform(-quarterPi, quarterPi), 250000},
        Sweep{"cos_uniform_to_2e20", Function::cos, uniform(-0x1p20, 0x1p20), 800000},
        Sweep{"cos_every_large_binade", Function::cos, everyBinade(1043, 2046), 500000},
        Sweep{"cos_near_multiples_of_half_pi", Function::cos, nearMultiplesOfHalfPi(20), 250000},
        Sweep{"cos_near_large_multiples", Function::cos, nearMultiplesOfHalfPi(52), 200000}),
    [](const testing::TestParamInfo<Sweep>& info) { return std::string(info.param.name); });

// NaN, infinities, signed zeros, subnormals, the ends of the finite range,
// the overflow and underflow edges of exp, and the double nearest a multiple
// of pi/2 of all (6381956970095103 * 2^797).
TEST(PortableMaths, SpecialValuesMatchMpfr) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double smallestNormal = std::numeric_limits<double>::min();
    const double largest = std::numeric_limits<double>::max();
    // Hexadecimal values that differ by one in the last digit are neighbouring doubles, placing an
    // argument on each side of an edge. Every function receives the whole list, so log is also
    // given negative arguments, for which MPFR's answer is NaN.
    const std::vector<double> values = {nan,
                                        -nan,
                                        inf,
                                        -inf,
                                        0.0,
                                        -0.0,
                                        tiny,
                                        -tiny,
                                        3 * tiny,
                                        smallestNormal / 3,
                                        smallestNormal,
                                        -smallestNormal,
                                        largest,
                                        -largest,
                                        1.0,
                                        -1.0,
                                        0x1p-26,
                                        0x1.fffffffffffffp-27,
                                        0x1.62e42fefa39efp+9,
                                        0x1.62e42fefa39fp+9,
                                        -0x1.74910d52d3051p+9,
                                        -0x1.74910d52d3052p+9,
                                        -0x1.6232bdd7abcd2p+9,
                                        -0x1.6232bdd7abcd3p+9,
                                        -745.0,
                                        -746.0,
                                        709.0,
                                        0.5,
                                        2.0,
                                        0x1.fffffffffffffp-1,
                                        0x1.0000000000001p+0,
                                        0.75,
                                        1.5,
                                        0x1.7ffffffffffffp+0,
                                        0.78539816339744828,
                                        0.78539816339744839,
                                        1.5707963267948966,
                                        3.1415926535897931,
                                        0x1p20,
                                        0x1.fffffffffffffp+19,
                                        0x1p1023,
                                        6381956970095103.0 * 0x1p797,
                                        -6381956970095103.0 * 0x1p797,
                                        1e22,
                                        1e300,
                                        0x1.921fb54442d18p+1023};
    for (Function f : {Function::exp, Function::log, Function::sin, Function::cos}) {
        // A new Checker for each function keeps the counts and the worst error apart. The seed is
        // reported as 0 because nothing here is random.
        Checker checker(f);
        for (double x : values) checker.check(x);
        checker.report(std::string(nameOf(f)) + " special values", 0);
    }
}

// Where the exact value is a signed zero, an infinity or NaN, the bits
// themselves are the contract.
TEST(PortableMaths, SignedZerosAndInfinitiesAreExact) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* call;
        double got;
        double expected;
    };
    const Case cases[] = {
        {"sin(-0)", sin(-0.0), -0.0},  {"sin(+0)", sin(0.0), 0.0},   {"cos(-0)", cos(-0.0), 1.0},
        {"exp(-inf)", exp(-inf), 0.0}, {"exp(+inf)", exp(inf), inf}, {"exp(-0)", exp(-0.0), 1.0},
        {"log(+0)", log(0.0), -inf},   {"log(-0)", log(-0.0), -inf}, {"log(1)", log(1.0), 0.0},
        {"log(+inf)", log(inf), inf},
    };
    for (const Case& c : cases) {
        // Comparing bits tells -0 from +0, which == treats as equal, and rejects even a neighbour
        // of 1 for cos(-0) or exp(-0).
        EXPECT_EQ(bitsOf(c.got), bitsOf(c.expected)) << c.call << " gave " << c.got;
    }
    // NaN results are tested by kind only, since their sign and payload bits may vary.
    EXPECT_TRUE(std::isnan(log(-1.0)));
    EXPECT_TRUE(std::isnan(log(-inf)));
    EXPECT_TRUE(std::isnan(sin(inf)));
    EXPECT_TRUE(std::isnan(cos(-inf)));
    EXPECT_TRUE(std::isnan(exp(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
