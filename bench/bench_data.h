// Seeded point sets and Gaussian mixtures shared by the benchmark programs,
// drawn in the simulated furnished room.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "gaussian_mixture.h"
#include "point2.h"
#include "pose.h"
#include "room_simulator.h"

namespace scanalign {
namespace bench {

// Every set lies in the furnished room of the simulator; distances and
// gates are in metres.
// n points drawn uniformly over the room, in random order.
inline std::vector<Point2> uniformPoints(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> x(0.0, simulation::kFurnishedRoomWidth);
    std::uniform_real_distribution<double> y(0.0, simulation::kFurnishedRoomHeight);
    std::vector<Point2> points(n);
    for (Point2& p : points) {
        p.x = x(random);
        p.y = y(random);
    }
    return points;
}

// n noisy samples of the walls (range noise of 1 cm across the wall), in
// random order, like the merged points of several scans. tilt 0 makes most
// walls exactly level.
inline std::vector<Point2> scanPoints(std::size_t n, std::uint64_t seed, double tilt = 0.02) {
    simulation::WallSampler sampler(simulation::furnishedRoom(tilt), seed);
    std::vector<Point2> points(n);
    for (Point2& p : points) {
        const simulation::WallSample w = sampler.next();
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
    simulation::WallSampler sampler(simulation::furnishedRoom(), seed);
    GaussianMixture mixture(n);
    for (Gaussian& g : mixture) {
        const simulation::WallSample w = sampler.next();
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
