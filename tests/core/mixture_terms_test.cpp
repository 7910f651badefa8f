// Tests of the term kernels: every kernel this CPU runs gives the products
// of the scalar pair term bit for bit, over ordinary mixtures and over
// exponents from every range of exp, in runs of every length up to a full
// one. A kernel this build or CPU lacks is reported as skipped.
#include "mixture_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "double_bits.h"
#include "gaussian_mixture.h"
#include "maths.h"
#include "pose.h"
#include "reference_score.h"

namespace scanalign {
namespace {

using testing::component;

struct KernelCase {
    const char* name;
    TermInstructions instructions;
};

// Names the case in the test list, as the suites' runner expects.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

const KernelCase kernels[] = {
    {"baseline", TermInstructions::baseline},
    {"avx2", TermInstructions::avx2},
    {"avx512", TermInstructions::avx512},
};

// The product the correlator sums for one pair, from the formulas alone.
double scalarProduct(const testing::MovedComponent& moved, const Gaussian& reference) {
    return testing::pairTerm(moved, reference).density * reference.weight;
}

// Runs the kernel over reference in runs of `run` components and checks
// every product's bits against the scalar formula.
void expectScalarBits(TermKernel kernel, const testing::MovedComponent& moved,
                      const GaussianMixture& reference, std::size_t run) {
    const TermColumns columns(reference);
    std::vector<double> products(kTermRun);
    for (std::size_t first = 0; first < reference.size(); first += run) {
        const std::size_t count = std::min(run, reference.size() - first);
        kernel(columns.from(first), count, moved.mean, moved.covariance, products.data());
        for (std::size_t r = 0; r < count; ++r) {
            const double expected = scalarProduct(moved, reference[first + r]);
            const bool same = std::isnan(expected) ? std::isnan(products[r])
                                                   : bitsOf(products[r]) == bitsOf(expected);
            if (!same) {
                ADD_FAILURE() << "component " << first + r << " in runs of " << run << ": "
                              << products[r] << " instead of " << expected;
                return;
            }
        }
    }
}

class TermKernelTest : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        if (!termKernelAvailable(GetParam().instructions)) {
            GTEST_SKIP() << GetParam().name << " is not built or not supported by this CPU";
        }
    }
    TermKernel kernel() const { return termKernel(GetParam().instructions); }
};

TEST_P(TermKernelTest, RandomMixturesGiveTheScalarBits) {
    const std::uint32_t seed = 2718;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const GaussianMixture reference =
        testing::randomMixture(rng, 300, 8.0, testing::CorrelatedCovariances{});
    const GaussianMixture observed =
        testing::randomMixture(rng, 20, 8.0, testing::RotatedCovariances{0.01, 2.0});
    const Pose pose{0.3, -0.7, 0.4};
    const double c = maths::cos(pose.phi);
    const double s = maths::sin(pose.phi);
    for (const std::size_t run : {kTermRun, std::size_t{1}, std::size_t{7}, std::size_t{61}}) {
        for (const Gaussian& o : observed) {
            expectScalarBits(kernel(), testing::movedComponent(o, c, s, pose), reference, run);
        }
    }
}

// With a zero observed covariance and a reference covariance +-I, a
// reference mean dx away along x gives the exponent -+0.5 dx^2 exactly
// enough to sweep exp's ranges: below the skipped bound, the subnormal
// results, the ordinary range the vector exp takes, the large results and
// overflow; with NaN and infinite offsets.
TEST_P(TermKernelTest, ExponentsOfEveryRangeGiveTheScalarBits) {
    std::vector<double> exponents = {-1e300, -800.0, -746.0,   -745.5,  -745.1332, -745.0,
                                     -708.4, -700.0, -690.0,   -689.99, -1.0,      -1e-300,
                                     0.0,    1e-300, 1.0,      689.99,  690.0,     690.01,
                                     700.0,  709.78, 709.7827, 709.8,   1e300};
    std::mt19937 rng(31415);
    std::uniform_real_distribution<double> anywhere(-760.0, 720.0);
    for (int i = 0; i < 3000; ++i) exponents.push_back(anywhere(rng));
    GaussianMixture reference;
    for (const double e : exponents) {
        const double sign = e > 0 ? -1.0 : 1.0;  // the covariance sign that gives e's sign
        const double dx = std::sqrt(2.0 * std::fabs(e));
        reference.push_back(component(dx, 0.0, {sign, 0.0, 0.0, sign}, 1.5));
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double dx : {nan, inf, -inf}) {
        reference.push_back(component(dx, 0.0, testing::identity, 1.0));
        reference.push_back(component(dx, 0.0, {-1.0, 0.0, 0.0, -1.0}, 1.0));
    }
    // A singular and an indefinite covariance sum.
    reference.push_back(component(1.0, 0.0, {0.0, 0.0, 0.0, 0.0}, 1.0));
    reference.push_back(component(1.0, 0.0, {1.0, 0.0, 0.0, -1.0}, 1.0));
    const testing::MovedComponent moved{{0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    for (const std::size_t run : {kTermRun, std::size_t{1}, std::size_t{3}, std::size_t{9}}) {
        expectScalarBits(kernel(), moved, reference, run);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, TermKernelTest, ::testing::ValuesIn(kernels),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name);
                         });

// The baseline is always there, and the fastest kernel is one of those
// available.
TEST(TermKernels, FastestIsAnAvailableKernel) {
    EXPECT_TRUE(termKernelAvailable(TermInstructions::baseline));
    bool found = false;
    for (const KernelCase& k : kernels) {
        found = found || (termKernelAvailable(k.instructions) &&
                          termKernel(k.instructions) == fastestTermKernel());
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace scanalign
