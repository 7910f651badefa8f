// w = mixscore(Sr, So, x, k): the alignment score of So against Sr at pose x.
#include <cstdint>

#include "mex.h"
#include "mex_arguments.h"
#include "mixture_correlator.h"
#include "mixture_reader.h"
#include "scoring_arguments.h"

using namespace scanalign;

namespace {

void mixscore(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 4 || nlhs > 1) throw ArgumentError("Usage: w = mixscore(Sr, So, x, k)");
    const Pose pose = checkMixturesAndPose(prhs[0], prhs[1], prhs[2]);
    const std::int32_t k = neighbourCount(prhs[3]);

    GaussianMixture reference;
    GaussianMixture observed;
    readMixture(prhs[0], reference);
    readMixture(prhs[1], observed);
    // Declared after the mixtures it refers to, so it is destroyed first.
    MixtureCorrelator correlator(reference, observed, k, 0.0, false);
    const double w = correlator.evaluate(pose);

    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(plhs[0]) = w;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { mixscore(nlhs, plhs, nrhs, prhs); });
}
