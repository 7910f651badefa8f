// The reference scan prepared for matching.
#include "prepared_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "refinement.h"
#include "sweep_correction.h"

namespace scanalign {

namespace {

// The reference keeps one point in each square of this side (the first in
// the given order), so that no neighbourhood of the nearest-point search or
// of the normals holds more than a bounded number of points, however dense
// the scan: a 1 degree scanner's beams are this far apart at 0.3 m, so real
// scans lose only their points nearest to the sensor.
constexpr double kReferenceSpacing = 0.005;

std::vector<Point2> finitePoints(const std::vector<Point2>& points) {
    std::vector<Point2> kept;
    kept.reserve(points.size());
    for (const Point2& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) kept.push_back(p);
    }
    return kept;
}

// The first point in each square of the given side, in the given order.
// Points within kMaxSpread of the origin, so the squares' indices are small.
std::vector<Point2> onePerSquare(const std::vector<Point2>& points, double side) {
    std::unordered_set<std::int64_t> taken;
    taken.reserve(points.size());
    std::vector<Point2> kept;
    kept.reserve(points.size());
    for (const Point2& p : points) {
        const std::int64_t i = static_cast<std::int64_t>(std::floor(p.x / side));
        const std::int64_t j = static_cast<std::int64_t>(std::floor(p.y / side));
        if (taken.insert(i * (std::int64_t{1} << 32) + j).second) kept.push_back(p);
    }
    return kept;
}

}  // namespace

std::vector<Point2> finiteScanPoints(const std::vector<Point2>& points, double sweepTurn) {
    // A turn of extreme coordinates can leave a point not finite.
    return finitePoints(sweepCorrected(finitePoints(points), sweepTurn));
}

PreparedReference::PreparedReference(const std::vector<Point2>& points, double sweepTurn,
                                     InterruptCheck& interrupt, PyramidStorage storage)
    : spare_(std::move(storage)) {
    const std::vector<Point2> finite = finiteScanPoints(points, sweepTurn);
    if (finite.size() < 3) return;
    scan_ = centredScan(finite);
    scan_.points = onePerSquare(scan_.points, kReferenceSpacing);
    if (scan_.points.size() < 3) return;
    model_.emplace(scan_.points, kRefinementGate, scan_.sensor(), interrupt);
}

const LikelihoodPyramid& PreparedReference::pyramid(double resolution, double sigmaCells,
                                                    double windowXY, const Bounds& reads,
                                                    InterruptCheck& interrupt) {
    const double arguments[3] = {resolution, sigmaCells, windowXY};
    // A pyramid holds the same values over every part of its box, so one
    // built for a larger box serves these reads as a fresh one would.
    const Bounds& kept = pyramidReads_;
    const bool within = kept.minX <= reads.minX && reads.maxX <= kept.maxX &&
                        kept.minY <= reads.minY && reads.maxY <= kept.maxY;
    if (!pyramid_ || !within || !std::equal(arguments, arguments + 3, pyramidArguments_)) {
        PyramidStorage storage = takeStorage();
        pyramid_.emplace(scan_.points, resolution, sigmaCells, windowXY, interrupt, reads,
                         std::move(storage));
        std::copy(arguments, arguments + 3, pyramidArguments_);
        pyramidReads_ = reads;
    }
    return *pyramid_;
}

PyramidStorage PreparedReference::takeStorage() {
    if (pyramid_) {
        spare_ = pyramid_->takeStorage();
        pyramid_.reset();
    }
    return std::move(spare_);
}

}  // namespace scanalign
