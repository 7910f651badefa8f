// Seeded point sets and Gaussian mixtures shared by the benchmark programs.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "gaussian_mixture.h"
#include "point2.h"
#include "pose.h"

namespace scanalign {
namespace bench {

// Every set lies in a room of 10 m by 8 m, the scale of the floor plans the
// plug-ins are used on; distances and gates are in metres.
constexpr double kRoomWidth = 10.0;
constexpr double kRoomHeight = 8.0;

struct Segment {
    Point2 from;
    Point2 to;
};

// Walls of a room as a scanner sees them: the outline, inner walls and a few
// boxes and shelves, most of them horizontal in the building. The sensor's
// frame is turned by 0.02 rad against the building's, so those walls are
// nearly horizontal: each spans 0.02 m or more of y per metre of x, which is
// what the y-sorted index meets on real scans. An exactly horizontal wall
// would put all its points into one y window: tilt 0 gives such level walls.
inline std::vector<Segment> roomWalls(double tilt = 0.02) {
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

// n points drawn uniformly over the room, in random order.
inline std::vector<Point2> uniformPoints(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> x(0.0, kRoomWidth);
    std::uniform_real_distribution<double> y(0.0, kRoomHeight);
    std::vector<Point2> points(n);
    for (Point2& p : points) {
        p.x = x(random);
        p.y = y(random);
    }
    return points;
}

// A place on the walls, the direction of its wall (a unit vector) and the
// wall's angle, drawn uniformly by length over all walls.
struct WallSample {
    Point2 point;
    Point2 direction;
    double angle;
};

class WallSampler {
public:
    explicit WallSampler(std::uint64_t seed, double tilt = 0.02)
        : walls_(roomWalls(tilt)), random_(seed) {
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

// n noisy samples of the walls (range noise of 1 cm across the wall), in
// random order, like the merged points of several scans. tilt 0 makes most
// walls exactly level.
inline std::vector<Point2> scanPoints(std::size_t n, std::uint64_t seed, double tilt = 0.02) {
    WallSampler sampler(seed, tilt);
    std::vector<Point2> points(n);
    for (Point2& p : points) {
        const WallSample w = sampler.next();
        const double offset = sampler.noise(0.01);
        p = {w.point.x - offset * w.direction.y, w.point.y + offset * w.direction.x};
    }
    return points;
}

// Components like those of a scan cut into 0.5 m cells: each lies on a wall,
// stretched along it (variance 0.5^2 / 12) and a hundred times thinner
// across it, the condition number the mixture builder allows. Weights are
// 1 / n. The mixture is expressed in the frame of a sensor at pose `sensor`
// in the room, so that moving it by `sensor` puts it back on the walls.
inline GaussianMixture scanMixture(std::size_t n, std::uint64_t seed, const Pose& sensor) {
    const double alongVariance = 0.25 / 12.0;
    const double acrossVariance = 0.01 * alongVariance;
    const PoseTransform inverse(Pose{0.0, 0.0, -sensor.phi});
    WallSampler sampler(seed);
    GaussianMixture mixture(n);
    for (Gaussian& g : mixture) {
        const WallSample w = sampler.next();
        const double offset = sampler.noise(0.01);
        const Point2 world = {w.point.x - offset * w.direction.y,
                              w.point.y + offset * w.direction.x};
        const double c = std::cos(w.angle);
        const double s = std::sin(w.angle);
        const Matrix2 covariance = {alongVariance * c * c + acrossVariance * s * s,
                                    (alongVariance - acrossVariance) * c * s,
                                    (alongVariance - acrossVariance) * c * s,
                                    alongVariance * s * s + acrossVariance * c * c};
        g.mean = inverse.transformPoint({world.x - sensor.x, world.y - sensor.y});
        g.covariance = inverse.transformCovariance(covariance);
        g.weight = 1.0 / static_cast<double>(n);
    }
    return mixture;
}

// Components all within 0.5 m of each other with variance 0.05 m^2: every
// pair's exponent lies between about -2.5 and 0, so no term underflows and
// every term calls exp on an ordinary argument.
inline GaussianMixture compactMixture(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> position(0.0, 0.5);
    GaussianMixture mixture(n);
    for (Gaussian& g : mixture) {
        g.mean = {position(random), position(random)};
        g.covariance = {0.05, 0.0, 0.0, 0.05};
        g.weight = 1.0 / static_cast<double>(n);
    }
    return mixture;
}

}  // namespace bench
}  // namespace scanalign
