// The reference scan prepared once for any number of matches against it:
// its kept points in their centred frame, the refinement's nearest-point
// structure and normals, and the last likelihood pyramid asked for.
#pragma once

#include <optional>
#include <vector>

#include "centred_scan.h"
#include "interrupt_check.h"
#include "likelihood_pyramid.h"
#include "point2.h"
#include "reference_scan.h"

namespace scanalign {

// The finite points of a scan as given, after its sweep correction, in the
// given order.
std::vector<Point2> finiteScanPoints(const std::vector<Point2>& points, double sweepTurn);

// Every match against the same reference (the same points and sweep turn)
// may share one of these: the results are the same bits as with a fresh
// one, since everything here is a function of the reference alone (the
// pyramid of its cell size and window too). Not copyable; owns copies of
// everything.
class PreparedReference {
public:
    // points: as the caller gave them, any values; sweepTurn: the reference's
    // turn during its sweep (see sweepCorrected). O(n) plus the normals; each
    // normal is a unit of work for the interrupt check.
    // storage: memory for the pyramids, such as a former preparation's.
    PreparedReference(const std::vector<Point2>& points, double sweepTurn,
                      InterruptCheck& interrupt, PyramidStorage storage = PyramidStorage{});

    PreparedReference(const PreparedReference&) = delete;
    PreparedReference& operator=(const PreparedReference&) = delete;

    // Fewer than 3 finite points given, or kept: nothing to match against;
    // scan() and model() are then not to be used.
    bool tooFewPoints() const { return !model_.has_value(); }
    const CentredScan& scan() const { return scan_; }
    const ReferenceScan& model() const { return *model_; }

    // The pyramid of the kept points for these arguments (see
    // LikelihoodPyramid), built on the first call and kept until a call with
    // other arguments or reads beyond its box. The reference stays valid
    // until the next call.
    const LikelihoodPyramid& pyramid(double resolution, double sigmaCells, double windowXY,
                                     const Bounds& reads, InterruptCheck& interrupt);

    // The pyramids' memory, for the next preparation; this one's pyramid is
    // then not to be used.
    PyramidStorage takeStorage();

private:
    CentredScan scan_;
    std::optional<ReferenceScan> model_;
    std::optional<LikelihoodPyramid> pyramid_;
    PyramidStorage spare_;  // memory for the next pyramid built
    double pyramidArguments_[3] = {0.0, 0.0, 0.0};
    Bounds pyramidReads_{0.0, 0.0, 0.0, 0.0};
};

}  // namespace scanalign
