// Compiled by correlator_temporaries_test.sh with CASE set to 0, 1, 2 or 3:
// case 0, named mixtures, must compile; cases 1 to 3, a temporary for either
// mixture or both, must not, since the correlator would keep references to
// objects destroyed at the end of the statement.
#include "gaussian_mixture.h"
#include "mixture_correlator.h"

namespace scanalign {

double score() {
    const GaussianMixture reference(1);
    const GaussianMixture observed(1);
#if CASE == 0
    MixtureCorrelator correlator(reference, observed, 0);
#elif CASE == 1
    MixtureCorrelator correlator(GaussianMixture(reference), observed, 0);
#elif CASE == 2
    MixtureCorrelator correlator(reference, GaussianMixture(observed), 2);
#elif CASE == 3
    MixtureCorrelator correlator(GaussianMixture(1), GaussianMixture(1), 0);
#endif
    return correlator.evaluate({0, 0, 0});
}

}  // namespace scanalign
