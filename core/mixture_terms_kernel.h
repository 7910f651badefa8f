// The body of every term kernel (mixture_terms.h), compiled once for each
// instruction set by the sources that include it: mixture_terms.cpp for the
// build's baseline, mixture_terms_avx2.cpp and mixture_terms_avx512.cpp with
// wider units. Each includes it inside an unnamed namespace, and it calls
// no inline function of another header, so that no copy built for a wider
// unit can stand in for the baseline one at link time. The including file
// provides <cmath>, <cstdint>, <cstring>, mixture_terms.h and, with the own
// maths, portable_exp_steps.h and portable_maths.h.
//
// The loops are plain element-by-element code for the compiler to
// vectorise: each element goes through the scalar formula's operations in
// its order, and without fast-math or contraction the compiler may neither
// reassociate nor fuse them, so every unit gives the scalar bits. The
// running total stays with the caller, in list order.
#if SCANALIGN_PORTABLE_MATHS
// results[r] = the own exp of arguments[r], or +0 below kExpUnderflowBound.
//
// kTermLanes arguments at a time (the including file sets it to its unit's
// width in doubles), in the compiler's vector types: whole vectors of
// arguments whose result is a normal double with 2^m a normal scale (|x| at
// most 690, well inside the plain scaling's -1000 <= m <= 1000) are computed
// a vector at a time; the others, NaN among them, go to the scalar exp
// lane by lane, and so does the tail.
//
// The integer n nearest x * 128/ln2 is read from the bits of the rounding
// sum x * 128/ln2 + 1.5 * 2^52, which lies in [2^52, 2^53), where the last
// bit counts units: the difference of its bit pattern and that of 1.5 * 2^52
// is n in two's complement, its last 7 bits are j = n mod 128, and
// (n - j) << 45 puts m = (n - j) / 128 into the exponent field, so adding
// the bits of 1.0 gives the 2^m that the scalar exp multiplies by.
void exponentials(const double* arguments, double* results, std::size_t count) {
    namespace steps = portable::exp_steps;
    typedef double Lanes __attribute__((vector_size(sizeof(double) * kTermLanes)));
    typedef std::uint64_t LaneBits __attribute__((vector_size(sizeof(double) * kTermLanes)));
    constexpr double shift = 0x1.8p52;
    constexpr double ordinaryLimit = 690.0;
    std::uint64_t shiftBits;
    std::memcpy(&shiftBits, &shift, sizeof shiftBits);
    const Lanes zero = {};
    std::size_t whole = 0;
    for (; whole + kTermLanes <= count; whole += kTermLanes) {
        Lanes x;
        std::memcpy(&x, arguments + whole, sizeof x);
        const auto ordinary = (x >= -ordinaryLimit) & (x <= ordinaryLimit);
        // Lanes neither ordinary nor below the bound: +-690 to 709 and
        // beyond, NaN, and -746 to -690.
        const LaneBits left = (LaneBits)(~ordinary & ~(x < kExpUnderflowBound));
        const Lanes xo = ordinary ? x : zero;
        const Lanes shifted = xo * steps::invLn2Over128 + shift;
        const Lanes n = shifted - shift;
        const LaneBits nBits = (LaneBits)shifted - shiftBits;
        const LaneBits j = nBits & 127;
        const LaneBits scaleBits = ((nBits - j) << 45) + (std::uint64_t{1023} << 52);
        Lanes hi;
        Lanes lo;
        for (std::size_t lane = 0; lane < kTermLanes; ++lane) {
            hi[lane] = steps::twoToJOver128[j[lane]].hi;
            lo[lane] = steps::twoToJOver128[j[lane]].lo;
        }
        const Lanes p = steps::expMinusOne(steps::reducedArgument(xo, n));
        const Lanes e = steps::tableTimesExp(hi, lo, p) * (Lanes)scaleBits;
        Lanes result = x < kExpUnderflowBound ? zero : e;
        std::uint64_t anyLeft = 0;
        for (std::size_t lane = 0; lane < kTermLanes; ++lane) {
            anyLeft |= left[lane];
        }
        if (anyLeft != 0) {
            for (std::size_t lane = 0; lane < kTermLanes; ++lane) {
                if (left[lane] != 0) {
                    result[lane] = portable::exp(x[lane]);
                }
            }
        }
        std::memcpy(results + whole, &result, sizeof result);
    }
    for (std::size_t r = whole; r < count; ++r) {
        const double x = arguments[r];
        results[r] = x < kExpUnderflowBound ? 0.0 : portable::exp(x);
    }
}
#else
// results[r] = the C library's exp of arguments[r], or +0 below
// kExpUnderflowBound: its bits are the library's own, one call a term that
// needs one. This is maths::exp of a build without the own maths, called
// as std::exp because this body may call no inline function of another
// header (above). The terms that do are listed first without a branch, since on
// a scan's mixtures near and far pairs alternate unpredictably.
void exponentials(const double* arguments, double* results, std::size_t count) {
    std::size_t needed[kTermRun];
    std::size_t calls = 0;
    for (std::size_t r = 0; r < count; ++r) {
        results[r] = 0.0;
        needed[calls] = r;
        calls += !(arguments[r] < kExpUnderflowBound);
    }
    for (std::size_t i = 0; i < calls; ++i) {
        results[needed[i]] = std::exp(arguments[needed[i]]);
    }
}
#endif

void termRun(const TermRun& reference, std::size_t count, Point2 mean, const Matrix2& covariance,
             double* products) {
    double exponents[kTermRun];
    double denominators[kTermRun];
    double densities[kTermRun];
    const double* const rx = reference.x;
    const double* const ry = reference.y;
    const double* const q00 = reference.c00;
    const double* const q01 = reference.c01;
    const double* const q10 = reference.c10;
    const double* const q11 = reference.c11;
    const double* const weight = reference.weight;
    for (std::size_t r = 0; r < count; ++r) {
        const double dx = mean.x - rx[r];
        const double dy = mean.y - ry[r];
        const double s00 = covariance.c00 + q00[r];
        const double s01 = covariance.c01 + q01[r];
        const double s10 = covariance.c10 + q10[r];
        const double s11 = covariance.c11 + q11[r];
        const double det = s00 * s11 - s01 * s10;
        const double q = dx * (s11 * dx - s10 * dy) + dy * (s00 * dy - s01 * dx);
        exponents[r] = -0.5 * q / det;
        denominators[r] = std::sqrt(det) * 6.28318530717958;
    }
    exponentials(exponents, densities, count);
    for (std::size_t r = 0; r < count; ++r) {
        products[r] = densities[r] / denominators[r] * weight[r];
    }
}
