// [w, wo] = mixscore_variant(Sr, So, x, k, pf, ign): the floored product score
// of So against Sr at pose x, and the unfloored score of every component of So.
#include <cstdint>
#include <vector>

#include "floored_product_score.h"
#include "mex.h"
#include "mex_arguments.h"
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

    ScoringProblem problem(prhs[0], prhs[1], k);
    std::vector<double> scores;
    const double w =
        flooredProductScore(problem.correlator(), pose, scoreFloor, ignoreFloored, scores);

    plhs[0] = createDoubleMatrix(1, 1);
    *mxGetPr(plhs[0]) = w;
    if (nlhs == 2) {
        plhs[1] = createDoubleMatrix(1, scores.size());
        double* values = mxGetPr(plhs[1]);
        for (std::size_t i = 0; i < scores.size(); ++i) values[i] = scores[i];
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { mixscoreVariant(nlhs, plhs, nrhs, prhs); });
}
