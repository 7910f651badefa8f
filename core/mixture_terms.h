// The overlap terms of one moved observed component against a run of
// reference components, several at a time where the CPU allows.
#pragma once

#include <cstddef>
#include <vector>

#include "gaussian_mixture.h"
#include "point2.h"

namespace scanalign {

// Below this argument exp returns exactly +0.0: exp(-746) is about
// 2^-1076.3, well under half the smallest subnormal (2^-1075), and both the
// C library's exp and our own round that edge to nearest (the largest
// argument giving 0 is about -745.1332; the tests check exp below the
// bound). Skipping exp there avoids its slow underflow path and changes no
// bit of any term.
constexpr double kExpUnderflowBound = -746.0;

// A run of reference components field by field, as the kernels read them:
// entry r of every array belongs to component r.
struct TermRun {
    const double* x;
    const double* y;
    const double* c00;
    const double* c01;
    const double* c10;
    const double* c11;
    const double* weight;
};

// Reference components field by field.
struct TermColumns {
    explicit TermColumns(std::size_t capacity = 0);
    explicit TermColumns(const GaussianMixture& mixture);

    // Copies component into slot r (r < the capacity given).
    void set(std::size_t r, const Gaussian& component);

    // The components from first on.
    TermRun from(std::size_t first) const {
        return {x.data() + first,   y.data() + first,   c00.data() + first,   c01.data() + first,
                c10.data() + first, c11.data() + first, weight.data() + first};
    }

    std::vector<double> x, y, c00, c01, c10, c11, weight;
};

// The most components a kernel takes in one call.
constexpr std::size_t kTermRun = 128;

// Writes products[r] = g_r * w_r for r = 0 .. count - 1 (count <= kTermRun),
// reading reference component r from entry r of the run's arrays: g_r
// is the density N(m - mu_r; 0, P + Q_r) of the pair, w_r its weight, m and
// P the moved observed mean and covariance. Each product has the bits of the
// scalar formula:
//
//   d = m - mu, S = P + Q (element by element), det = S00 S11 - S01 S10,
//   q = dx (S11 dx - S10 dy) + dy (S00 dy - S01 dx),
//   e = exp(-0.5 q / det), or +0 below kExpUnderflowBound,
//   g = e / (sqrt(det) * 6.28318530717958)   (a literal, not 2 pi),
//   product = g * w.
//
// A NaN exponent reaches exp, so NaN flows on; a NaN or zero denominator
// gives NaN or an infinity as the division does.
using TermKernel = void (*)(const TermRun& reference, std::size_t count, Point2 mean,
                            const Matrix2& covariance, double* products);

// The instruction sets a kernel may be built for. Every kernel gives the
// same bits; they differ in speed only.
enum class TermInstructions {
    baseline,  // what the whole build targets (SSE2 on x86)
    avx2,      // x86 with AVX2, Linux builds only
    avx512,    // x86 with AVX-512F, Linux builds only
};

// Whether this build holds the kernel and this CPU (and its operating
// system) can run it. The baseline is always available.
bool termKernelAvailable(TermInstructions instructions);

// The kernel for an available instruction set; the baseline one otherwise.
TermKernel termKernel(TermInstructions instructions);

// The kernel of the widest available instruction set, chosen once.
TermKernel fastestTermKernel();

}  // namespace scanalign
