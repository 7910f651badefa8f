// [w, wo] = mixscore_variant(Sr, So, x, k, pf, ign): the floored product score
// of So against Sr at pose x, and the unfloored score of every component of So.
#include <cstdint>
#include <vector>

#include "floored_product_score.h"
#include "mex.h"
#include "mex_arguments.h"
#include "mixture_correlator.h"
#include "mixture_reader.h"
#include "scoring_arguments.h"

using namespace scanalign;

namespace {

void mixscoreVariant(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 6 || nlhs > 2) {
        throw ArgumentError("[w,wo] = mixscore_variant(Sr, So, x, k, pf, ign)");
    }
    const Pose pose = checkMixturesAndPose(prhs[0], prhs[1], prhs[2]);
    const std::int32_t k = neighbourCount(prhs[3]);
    const double scoreFloor = realScalar(prhs[4], "pf");
    const bool ignoreFloored = truncatedInteger(prhs[5], "ign") != 0;

    GaussianMixture reference;
    GaussianMixture observed;
    readMixture(prhs[0], reference);
    readMixture(prhs[1], observed);
    // Declared after the mixtures it refers to, so it is destroyed first.
    MixtureCorrelator correlator(reference, observed, k, scoreFloor, ignoreFloored);
    const double w = flooredProductScore(correlator, pose);

    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(plhs[0]) = w;
    if (nlhs == 2) {
        const std::vector<double>& scores = correlator.observationScores();
        plhs[1] = mxCreateDoubleMatrix(1, scores.size(), mxREAL);
        double* values = mxGetPr(plhs[1]);
        for (std::size_t i = 0; i < scores.size(); ++i) values[i] = scores[i];
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { mixscoreVariant(nlhs, plhs, nrhs, prhs); });
}
