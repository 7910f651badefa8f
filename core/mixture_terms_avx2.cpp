// The term kernel compiled for AVX2 (this file's compile options), chosen at run
// time where the CPU has it.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mixture_terms.h"
#if SCANALIGN_PORTABLE_MATHS
#include "portable_exp_steps.h"
#include "portable_maths.h"
#endif

namespace scanalign {

namespace {
// The vector width the own exp works in: four doubles in an AVX2 register.
constexpr std::size_t kTermLanes = 4;
#include "mixture_terms_kernel.h"
}  // namespace

void avx2TermRun(const TermRun& reference, std::size_t count, Point2 mean,
                 const Matrix2& covariance, double* products) {
    termRun(reference, count, mean, covariance, products);
}

}  // namespace scanalign
