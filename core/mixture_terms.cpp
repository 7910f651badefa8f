// The term kernels' columns, the baseline kernel and the choice among the
// kernels.
#include "mixture_terms.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if SCANALIGN_PORTABLE_MATHS
#include "portable_exp_steps.h"
#include "portable_maths.h"
#endif

namespace scanalign {

namespace {
// The vector width the own exp works in: two doubles: SSE2, the x86 floor.
constexpr std::size_t kTermLanes = 2;
#include "mixture_terms_kernel.h"
}  // namespace

#if SCANALIGN_WIDE_TERM_KERNELS
// Defined in mixture_terms_avx2.cpp and mixture_terms_avx512.cpp, which are
// compiled for those units.
void avx2TermRun(const TermRun& reference, std::size_t count, Point2 mean,
                 const Matrix2& covariance, double* products);
void avx512TermRun(const TermRun& reference, std::size_t count, Point2 mean,
                   const Matrix2& covariance, double* products);
#endif

TermColumns::TermColumns(std::size_t capacity)
    : x(capacity),
      y(capacity),
      c00(capacity),
      c01(capacity),
      c10(capacity),
      c11(capacity),
      weight(capacity) {}

TermColumns::TermColumns(const GaussianMixture& mixture) : TermColumns(mixture.size()) {
    for (std::size_t r = 0; r < mixture.size(); ++r) {
        set(r, mixture[r]);
    }
}

void TermColumns::set(std::size_t r, const Gaussian& component) {
    x[r] = component.mean.x;
    y[r] = component.mean.y;
    c00[r] = component.covariance.c00;
    c01[r] = component.covariance.c01;
    c10[r] = component.covariance.c10;
    c11[r] = component.covariance.c11;
    weight[r] = component.weight;
}

bool termKernelAvailable(TermInstructions instructions) {
    switch (instructions) {
#if SCANALIGN_WIDE_TERM_KERNELS
        // The compiler's check reads the CPU's features and whether the
        // operating system saves the wider registers.
        case TermInstructions::avx2:
            return __builtin_cpu_supports("avx2");
        case TermInstructions::avx512:
            return __builtin_cpu_supports("avx512f");
#endif
        case TermInstructions::baseline:
            return true;
        default:
            return false;
    }
}

TermKernel termKernel(TermInstructions instructions) {
    if (!termKernelAvailable(instructions)) {
        return termRun;
    }
    switch (instructions) {
#if SCANALIGN_WIDE_TERM_KERNELS
        case TermInstructions::avx2:
            return avx2TermRun;
        case TermInstructions::avx512:
            return avx512TermRun;
#endif
        default:
            return termRun;
    }
}

TermKernel fastestTermKernel() {
    static const TermKernel fastest =
        termKernelAvailable(TermInstructions::avx512) ? termKernel(TermInstructions::avx512)
        : termKernelAvailable(TermInstructions::avx2) ? termKernel(TermInstructions::avx2)
                                                      : termKernel(TermInstructions::baseline);
    return fastest;
}

}  // namespace scanalign
