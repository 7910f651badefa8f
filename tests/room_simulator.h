// Simulated rooms for the C++ tests and benchmarks: walls as segments, laser
// scans cast among them and seeded samples drawn along them. One simulator,
// so that a test and a benchmark that say "the room" mean the same walls.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "planar_geometry.h"
#include "point2.h"
#include "pose.h"

namespace scanalign {
namespace simulation {

// A wall from one end point to the other, in metres.
struct Segment {
    Point2 from;
    Point2 to;
};

// The furnished room spans 10 m by 8 m, the scale of the floor plans the
// plug-ins are used on.
constexpr double kFurnishedRoomWidth = 10.0;
constexpr double kFurnishedRoomHeight = 8.0;

// Walls of the furnished room as a scanner sees them: the outline, inner
// walls and a few boxes and shelves, most of them horizontal in the
// building. The sensor's frame is turned by `tilt` rad against the
// building's, so with the default those walls are nearly horizontal: each
// spans 0.02 m or more of y per metre of x, which is what the y-sorted index
// meets on real scans. An exactly horizontal wall would put all its points
// into one y window: tilt 0 gives such level walls.
inline std::vector<Segment> furnishedRoom(double tilt = 0.02) {
    const std::vector<Segment> plan = {
        {{0, 0}, {10, 0}},        {{10, 0}, {10, 8}},       {{10, 8}, {0, 8}},
        {{0, 8}, {0, 0}},         {{0, 5}, {2.8, 5}},       {{4, 8}, {4, 5.8}},
        {{7, 0}, {7, 3}},         {{7.5, 6.5}, {9, 5.5}},   {{2.1, 1.9}, {3.3, 1.9}},
        {{3.3, 1.9}, {3.3, 2.7}}, {{3.3, 2.7}, {2.1, 2.7}}, {{2.1, 2.7}, {2.1, 1.9}},
        {{1.0, 3.6}, {5.0, 3.6}}, {{5.5, 6.0}, {9.5, 6.0}}, {{7.4, 4.2}, {9.6, 4.2}},
        {{4.6, 1.2}, {6.4, 1.2}}};
    const PoseTransform turn(Pose{0.0, 0.0, tilt});
    std::vector<Segment> walls;
    walls.reserve(plan.size());
    for (const Segment& s : plan) {
        walls.push_back({turn.transformPoint(s.from), turn.transformPoint(s.to)});
    }
    return walls;
}

// An 8 m by 6 m room with an inner pillar and an alcove.
inline std::vector<Segment> room() {
    return {{{0, 0}, {8, 0}},   {{8, 0}, {8, 6}},       {{8, 6}, {3, 6}},       {{3, 6}, {3, 7}},
            {{3, 7}, {1, 7}},   {{1, 7}, {1, 6}},       {{1, 6}, {0, 6}},       {{0, 6}, {0, 0}},
            {{5, 2}, {5.6, 2}}, {{5.6, 2}, {5.6, 2.8}}, {{5.6, 2.8}, {5, 2.8}}, {{5, 2.8}, {5, 2}}};
}

// A straight corridor 2 m wide and 60 m long along x, closed at both ends.
inline std::vector<Segment> corridor() {
    return {{{-30, -1}, {30, -1}}, {{-30, 1}, {30, 1}}, {{-30, -1}, {-30, 1}}, {{30, -1}, {30, 1}}};
}

// The points where `beams` rays over 180 degrees, from the sensor's right to
// its left (bearing -90 + i * 180 / beams degrees), first meet a wall closer
// than maxRange, in the sensor's frame at `sensor`, with Gaussian range noise
// from a fixed seed.
inline std::vector<Point2> simulateScan(const std::vector<Segment>& walls, const Pose& sensor,
                                        int beams = 180, double maxRange = 30.0,
                                        double noise = 0.01, std::uint32_t seed = 1) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> gaussian(0.0, noise);
    std::vector<Point2> points;
    for (int i = 0; i < beams; ++i) {
        const double bearing = -kPi / 2 + i * kPi / beams;
        const double dx = std::cos(sensor.phi + bearing);
        const double dy = std::sin(sensor.phi + bearing);
        double best = maxRange;
        for (const Segment& w : walls) {
            // sensor + t * d = from + u * (to - from), t > 0, 0 <= u <= 1.
            const double ex = w.to.x - w.from.x;
            const double ey = w.to.y - w.from.y;
            const double det = ex * dy - ey * dx;
            if (std::abs(det) < 1e-12) continue;
            const double rx = w.from.x - sensor.x;
            const double ry = w.from.y - sensor.y;
            const double t = (ex * ry - ey * rx) / det;
            const double u = (dx * ry - dy * rx) / det;
            if (t > 1e-9 && u >= 0.0 && u <= 1.0 && t < best) best = t;
        }
        const double r = best + gaussian(generator);
        if (best < maxRange) points.push_back({r * std::cos(bearing), r * std::sin(bearing)});
    }
    return points;
}

// A place on the walls, the direction of its wall (a unit vector) and the
// wall's angle.
struct WallSample {
    Point2 point;
    Point2 direction;
    double angle;
};

// Seeded places on the given walls, drawn uniformly by length over all of
// them, and Gaussian noise from the same generator.
class WallSampler {
public:
    WallSampler(std::vector<Segment> walls, std::uint64_t seed)
        : walls_(std::move(walls)), random_(seed) {
        std::vector<double> lengths;
        for (const Segment& s : walls_) {
            lengths.push_back(std::hypot(s.to.x - s.from.x, s.to.y - s.from.y));
        }
        pick_ = std::discrete_distribution<std::size_t>(lengths.begin(), lengths.end());
    }

    WallSample next() {
        const Segment& s = walls_[pick_(random_)];
        const double t = along_(random_);
        const double dx = s.to.x - s.from.x;
        const double dy = s.to.y - s.from.y;
        const double length = std::hypot(dx, dy);
        return {
            {s.from.x + t * dx, s.from.y + t * dy}, {dx / length, dy / length}, std::atan2(dy, dx)};
    }

    double noise(double sigma) { return sigma * normal_(random_); }

private:
    std::vector<Segment> walls_;
    std::mt19937_64 random_;
    std::discrete_distribution<std::size_t> pick_;
    std::uniform_real_distribution<double> along_{0.0, 1.0};
    std::normal_distribution<double> normal_{0.0, 1.0};
};

}  // namespace simulation
}  // namespace scanalign
