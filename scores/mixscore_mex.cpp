// w = mixscore(Sr, So, x, k): the alignment score of So against Sr at pose x.
#include <cstdint>

#include "mex.h"
#include "mex_arguments.h"
#include "scoring_arguments.h"

using namespace scanalign;

namespace {

void mixscore(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 4 || nlhs > 1) throw ArgumentError("Usage: w = mixscore(Sr, So, x, k)");
    const Pose pose = checkMixturesAndPose(prhs[0], prhs[1], prhs[2]);
    const std::int32_t k = neighbourCount(prhs[3]);

    ScoringProblem problem(prhs[0], prhs[1], k);
    const double w = problem.correlator().evaluate(pose);

    plhs[0] = createDoubleMatrix(1, 1);
    *mxGetPr(plhs[0]) = w;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { mixscore(nlhs, plhs, nrhs, prhs); });
}
