// [x, info] = scanmatch(ref, obs, x0, name, value, ...): the pose that lays
// the observed scan's points onto the reference scan's, with or without a
// start.
#include <chrono>
#include <vector>

#include "host_interrupt.h"
#include "mex.h"
#include "mex_arguments.h"
#include "option_arguments.h"
#include "point_arguments.h"
#include "scan_matcher.h"

using namespace scanalign;

namespace {

constexpr double kPi = 3.14159265358979323846;

MatchOptions readOptions(const std::vector<OptionPair>& pairs, bool hasStart) {
    MatchOptions options = defaultMatchOptions(hasStart);
    for (const OptionPair& pair : pairs) {
        if (isOption(pair, "WindowXY")) {
            options.windowXY = optionNumber(pair, "WindowXY", 0.0, 1000.0);
        } else if (isOption(pair, "WindowPhi")) {
            options.windowPhi = optionNumber(pair, "WindowPhi", 0.0, kPi);
        } else if (isOption(pair, "Resolution")) {
            options.resolution = optionNumber(pair, "Resolution", 0.005, 10.0);
        } else if (isOption(pair, "MaxIterations")) {
            options.maxIterations = optionPositiveInteger(pair, "MaxIterations", 1000000);
        } else if (isOption(pair, "Tolerance")) {
            options.tolerance = optionNumber(pair, "Tolerance", 0.0, 1.0);
        } else if (isOption(pair, "Hypotheses")) {
            options.hypotheses = optionPositiveInteger(pair, "Hypotheses", 100);
        } else {
            refuseUnknownOption(pair);
        }
    }
    return options;
}

mxArray* scalar(double value) {
    mxArray* array = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(array) = value;
    return array;
}

void scanmatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2 || nlhs > 2) {
        throw ArgumentError("Usage: [x, info] = scanmatch(ref, obs, x0, name, value, ...)");
    }
    const std::vector<Point2> reference = readPoints(prhs[0], "ref");
    const std::vector<Point2> observed = readPoints(prhs[1], "obs");
    const bool hasStartArgument = nrhs >= 3 && !mxIsChar(prhs[2]);
    Pose start{0.0, 0.0, 0.0};
    const bool hasStart = hasStartArgument && !mxIsEmpty(prhs[2]);
    if (hasStart) {
        const double* x0 = realDoubles(prhs[2], "x0", 3);
        start = {x0[0], x0[1], x0[2]};
        if (!(std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(start.phi))) {
            throw ArgumentError("Error: x0 must hold finite values.");
        }
    }
    const int first = hasStartArgument ? 3 : 2;
    const MatchOptions options = readOptions(optionPairs(nrhs - first, prhs + first), hasStart);

    InterruptCheck interrupt = hostInterruptCheck();
    const auto begin = std::chrono::steady_clock::now();
    const MatchResult result =
        matchScans(reference, observed, hasStart ? &start : nullptr, options, interrupt);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    plhs[0] = mxCreateDoubleMatrix(3, 1, mxREAL);
    double* x = mxGetPr(plhs[0]);
    x[0] = result.pose.x;
    x[1] = result.pose.y;
    x[2] = result.pose.phi;
    if (nlhs < 2) return;
    const char* fields[] = {"score",  "quality",    "covariance",  "converged",
                            "reason", "iterations", "evaluations", "time"};
    plhs[1] = mxCreateStructMatrix(1, 1, 8, fields);
    mxSetField(plhs[1], 0, "score", scalar(result.score));
    mxSetField(plhs[1], 0, "quality", scalar(result.quality));
    mxArray* covariance = mxCreateDoubleMatrix(3, 3, mxREAL);
    std::copy(result.covariance, result.covariance + 9, mxGetPr(covariance));
    mxSetField(plhs[1], 0, "covariance", covariance);
    mxSetField(plhs[1], 0, "converged",
               mxCreateLogicalScalar(result.outcome == MatchOutcome::converged));
    mxSetField(plhs[1], 0, "reason", mxCreateString(outcomeName(result.outcome)));
    mxSetField(plhs[1], 0, "iterations", scalar(static_cast<double>(result.iterations)));
    mxSetField(plhs[1], 0, "evaluations", scalar(static_cast<double>(result.evaluations)));
    mxSetField(plhs[1], 0, "time", scalar(seconds));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runEntryPoint([&] { scanmatch(nlhs, plhs, nrhs, prhs); });
}
