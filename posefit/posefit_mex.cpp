// [x, w] = posefit(Sr, So, x, nits, k): the pose that best aligns So with Sr,
// found by nits iterations of a downhill simplex search from x, and its score.
#include <cstdint>

#include "mex.h"
#include "mex_arguments.h"
#include "pose_cost.h"
#include "scoring_arguments.h"

using namespace scanalign;

namespace {

void posefit(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5 || nlhs > 2) {
        throw ArgumentError("Usage: [x, w] = posefit(Sr, So, x, nits, k)");
    }
    Pose pose = checkMixturesAndPose(prhs[0], prhs[1], prhs[2]);
    const std::int32_t iterations = truncatedInteger(prhs[3], "nits");
    const std::int32_t k = neighbourCount(prhs[4]);

    ScoringProblem problem(prhs[0], prhs[1], k);
    const double w = optimisePose(problem.correlator(), pose, iterations);

    plhs[0] = createDoubleMatrix(3, 1);
    double* values = mxGetPr(plhs[0]);
    values[0] = pose.x;
    values[1] = pose.y;
    values[2] = pose.phi;
    if (nlhs == 2) {
        plhs[1] = createDoubleMatrix(1, 1);
        *mxGetPr(plhs[1]) = w;
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { posefit(nlhs, plhs, nrhs, prhs); });
}
