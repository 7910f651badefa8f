// Simulated laser scans among wall segments, for the matcher's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "point2.h"
#include "pose.h"

namespace scanalign {
namespace testing {

struct Segment {
    Point2 a;
    Point2 b;
};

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
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < beams; ++i) {
        const double bearing = -pi / 2 + i * pi / beams;
        const double dx = std::cos(sensor.phi + bearing);
        const double dy = std::sin(sensor.phi + bearing);
        double best = maxRange;
        for (const Segment& w : walls) {
            // sensor + t * d = a + u * (b - a), t > 0, 0 <= u <= 1.
            const double ex = w.b.x - w.a.x;
            const double ey = w.b.y - w.a.y;
            const double det = ex * dy - ey * dx;
            if (std::abs(det) < 1e-12) continue;
            const double rx = w.a.x - sensor.x;
            const double ry = w.a.y - sensor.y;
            const double t = (ex * ry - ey * rx) / det;
            const double u = (dx * ry - dy * rx) / det;
            if (t > 1e-9 && u >= 0.0 && u <= 1.0 && t < best) best = t;
        }
        const double r = best + gaussian(generator);
        if (best < maxRange) points.push_back({r * std::cos(bearing), r * std::sin(bearing)});
    }
    return points;
}

// The pose of b seen from a: what matching b's scan onto a's finds.
inline Pose relativePose(const Pose& a, const Pose& b) {
    const double c = std::cos(a.phi);
    const double s = std::sin(a.phi);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return {c * dx + s * dy, -s * dx + c * dy,
            std::remainder(b.phi - a.phi, 2 * 3.14159265358979323846)};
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

}  // namespace testing
}  // namespace scanalign
