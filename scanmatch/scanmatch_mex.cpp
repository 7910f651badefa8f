// [x, info] = scanmatch(ref, obs, x0, name, value, ...): the pose that lays
// the observed scan's points onto the reference scan's, with or without a
// start.
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "host_interrupt.h"
#include "match_options.h"
#include "mex.h"
#include "mex_arguments.h"
#include "option_arguments.h"
#include "point_arguments.h"
#include "scan_matcher.h"

using namespace scanalign;

namespace {

// The last reference matched against, prepared. Matching many scans
// against one reference (a map) then builds its structures once; the
// results are the same bits either way. Freed when the plug-in is cleared.
struct CachedReference {
    std::vector<Point2> points;  // as given, compared bit for bit
    double sweepTurn = 0.0;
    // Empty before the first call and after a preparation that threw; an empty value is a miss
    // whatever the two fields above hold.
    std::optional<PreparedReference> prepared;
};
CachedReference cachedReference;

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to its own copy, so a hit means
// identical input.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Returns a reference into the static cache; the next call that misses destroys what it refers to.
PreparedReference& preparedReference(const std::vector<Point2>& points, double sweepTurn,
                                     InterruptCheck& interrupt) {
    CachedReference& cache = cachedReference;
    // The cheap tests run first, and the size test must precede memcmp, which reads points.size()
    // elements from both vectors. Two empty vectors match without memcmp, as their data() may be
    // null.
    const bool same = cache.prepared && sameBits(cache.sweepTurn, sweepTurn) &&
                      cache.points.size() == points.size() &&
                      (points.empty() || std::memcmp(cache.points.data(), points.data(),
                                                     points.size() * sizeof(Point2)) == 0);
    if (!same) {
        // Emptied first, so that an interrupted preparation leaves nothing;
        // the new one builds its grids in the memory of the old.
        PyramidStorage storage = cache.prepared ? cache.prepared->takeStorage() : PyramidStorage{};
        // Takes place after takeStorage, which needs the old object alive. If the construction
        // below throws, the new key is already stored, but the empty optional still makes the next
        // call a miss.
        cache.prepared.reset();
        cache.points = points;
        cache.sweepTurn = sweepTurn;
        cache.prepared.emplace(points, sweepTurn, interrupt, std::move(storage));
    }
    return *cache.prepared;
}

// Each pair named in the option table replaces that option's default.
MatchOptions readOptions(const std::vector<OptionPair>& pairs, bool hasStart) {
    // Defaults depend on whether a start was given, so x0 must be parsed before the options.
    MatchOptions options = defaultMatchOptions(hasStart);
    for (const OptionPair& pair : pairs) {
        const MatchOptionSpec* spec = nullptr;
        for (std::size_t k = 0; k < kMatchOptionCount && !spec; ++k) {
            if (isOption(pair, kMatchOptionSpecs[k].name)) spec = &kMatchOptionSpecs[k];
        }
        // Must not return, because spec is null here and is dereferenced next.
        if (!spec) refuseUnknownOption(pair);
        // Each spec points to a member of MatchOptions: number when set, otherwise integer. The
        // integer branch passes on only the upper limit, which must fit an int.
        if (spec->number) {
            options.*spec->number = optionNumber(pair, spec->name, spec->low, spec->high);
        } else {
            options.*spec->integer =
                optionPositiveInteger(pair, spec->name, static_cast<int>(spec->high));
        }
    }
    return options;
}

mxArray* scalar(double value) {
    mxArray* array = createDoubleMatrix(1, 1);
    *mxGetPr(array) = value;
    return array;
}

void scanmatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2 || nlhs > 2) {
        throw ArgumentError("Usage: [x, info] = scanmatch(ref, obs, x0, name, value, ...)");
    }
    const std::vector<Point2> reference = readPoints(prhs[0], "ref");
    const std::vector<Point2> observed = readPoints(prhs[1], "obs");
    // A char third argument is already an option name, so x0 was left out.
    const bool hasStartArgument = nrhs >= 3 && !mxIsChar(prhs[2]);
    std::optional<Pose> start;
    // An empty x0 gives no start but still fills its place: in scanmatch(ref, obs, [], name,
    // value), first is 3 and the defaults are those without a start.
    if (hasStartArgument && !mxIsEmpty(prhs[2])) {
        const double* x0 = realDoubles(prhs[2], "x0", 3);
        start = Pose{x0[0], x0[1], x0[2]};
        if (!(std::isfinite(start->x) && std::isfinite(start->y) && std::isfinite(start->phi))) {
            throw ArgumentError("Error: x0 must hold finite values.");
        }
    }
    const int first = hasStartArgument ? 3 : 2;
    const MatchOptions options =
        readOptions(optionPairs(nrhs - first, prhs + first), start.has_value());

    InterruptCheck interrupt = hostInterruptCheck();
    // The time includes preparing the reference, so a call that hits the cache reports less.
    const auto begin = std::chrono::steady_clock::now();
    const MatchResult result =
        matchScans(preparedReference(reference, options.sweepTurnRef, interrupt), observed, start,
                   options, interrupt);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    // Set even when nlhs is 0, since MATLAB then shows the first output as ans.
    plhs[0] = createDoubleMatrix(3, 1);
    double* x = mxGetPr(plhs[0]);
    x[0] = result.pose.x;
    x[1] = result.pose.y;
    x[2] = result.pose.phi;
    if (nlhs < 2) return;
    const char* fields[] = {"score",  "quality",    "covariance",  "converged",
                            "reason", "iterations", "evaluations", "time"};
    // The 8 must equal the number of names in fields, and each name set below must be among them.
    plhs[1] = createStructArray(1, 8, fields);
    mxSetField(plhs[1], 0, "score", scalar(result.score));
    mxSetField(plhs[1], 0, "quality", scalar(result.quality));
    mxArray* covariance = createDoubleMatrix(3, 3);
    std::copy(result.covariance, result.covariance + 9, mxGetPr(covariance));
    mxSetField(plhs[1], 0, "covariance", covariance);
    mxSetField(plhs[1], 0, "converged",
               createLogicalScalar(result.outcome == MatchOutcome::converged));
    mxSetField(plhs[1], 0, "reason", createString(outcomeName(result.outcome)));
    mxSetField(plhs[1], 0, "iterations", scalar(static_cast<double>(result.iterations)));
    mxSetField(plhs[1], 0, "evaluations", scalar(static_cast<double>(result.evaluations)));
    mxSetField(plhs[1], 0, "time", scalar(seconds));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Argument errors leave scanmatch as C++ exceptions, so the whole call runs inside
    // runEntryPoint.
    runEntryPoint([&] { scanmatch(nlhs, plhs, nrhs, prhs); });
}
