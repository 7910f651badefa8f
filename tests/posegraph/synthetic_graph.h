// Simulated pose graphs with known true poses, for the optimiser's tests
// and benchmarks: a walk's odometry edges, loop closures where it comes
// back, and wrong closures where asked.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "planar_geometry.h"
#include "pose.h"
#include "pose_graph.h"

namespace scanalign {
namespace testing {

// a followed by the relative pose d.
inline Pose composePose(const Pose& a, const Pose& d) {
    const double c = std::cos(a.phi);
    const double s = std::sin(a.phi);
    return {a.x + c * d.x - s * d.y, a.y + s * d.x + c * d.y, a.phi + d.phi};
}

// A diagonal information matrix for standard deviations (sxy, sxy, sphi).
inline void setDiagonalInformation(GraphEdge& edge, double sxy, double sphi) {
    for (double& v : edge.information) v = 0.0;
    edge.information[0] = 1.0 / (sxy * sxy);
    edge.information[4] = 1.0 / (sxy * sxy);
    edge.information[8] = 1.0 / (sphi * sphi);
}

struct SyntheticGraph {
    std::vector<Pose> truth;
    std::vector<Pose> start;  // the odometry chained from the truth's first pose
    std::vector<GraphEdge> edges;
    std::vector<std::size_t> wrongEdges;  // indices of the wrong closures
};

struct WalkNoise {
    double sxy = 0.02;    // metres, per measurement
    double sphi = 0.005;  // radians, per measurement
};

// Appends an edge from i to j measuring their true relative pose with
// Gaussian noise of the given deviations, information to match.
inline void addMeasuredEdge(SyntheticGraph& graph, std::int32_t i, std::int32_t j,
                            const WalkNoise& noise, std::mt19937& random) {
    std::normal_distribution<double> gaussian(0.0, 1.0);
    const Pose d = relativePose(graph.truth[i], graph.truth[j]);
    GraphEdge edge;
    edge.from = i;
    edge.to = j;
    edge.measurement = {d.x + noise.sxy * gaussian(random), d.y + noise.sxy * gaussian(random),
                        d.phi + noise.sphi * gaussian(random)};
    setDiagonalInformation(edge, noise.sxy, noise.sphi);
    graph.edges.push_back(edge);
}

// Chains the odometry edges (edge i - 1 joins nodes i - 1 and i) into the
// start poses.
inline void chainOdometry(SyntheticGraph& graph) {
    graph.start.assign(1, graph.truth[0]);
    for (std::size_t i = 1; i < graph.truth.size(); ++i) {
        graph.start.push_back(composePose(graph.start.back(), graph.edges[i - 1].measurement));
    }
}

// `laps` laps of a width-by-height rectangle in steps of about `step`
// metres, turning left at the corners; a closure joins each node of a
// later lap to the node at the same place on the first lap, every
// `closureEvery` nodes; `wrong` closures join random nodes whose true
// distance lies in [wrongNear, wrongFar) metres with a measurement of a
// short straight step, as a false match would (by default nodes at least
// 0.3 of a lap apart).
inline SyntheticGraph lapsOfRectangle(int laps, double width, double height, double step,
                                      int closureEvery, int wrong, const WalkNoise& noise,
                                      std::uint32_t seed, double wrongNear = -1.0,
                                      double wrongFar = 1e300) {
    if (wrongNear < 0.0) wrongNear = 0.3 * (width + height);
    const int along = static_cast<int>(std::lround(width / step));
    const int across = static_cast<int>(std::lround(height / step));
    const int perLap = 2 * (along + across);
    SyntheticGraph graph;
    for (int lap = 0; lap < laps; ++lap) {
        for (int k = 0; k < perLap; ++k) {
            double x = 0.0, y = 0.0, phi = 0.0;
            if (k < along) {
                x = k * step;
            } else if (k < along + across) {
                x = width, y = (k - along) * step, phi = kPi / 2;
            } else if (k < 2 * along + across) {
                x = width - (k - along - across) * step, y = height, phi = kPi;
            } else {
                y = height - (k - 2 * along - across) * step, phi = -kPi / 2;
            }
            graph.truth.push_back({x, y, phi});
        }
    }
    std::mt19937 random(seed);
    const std::int32_t n = static_cast<std::int32_t>(graph.truth.size());
    for (std::int32_t i = 1; i < n; ++i) addMeasuredEdge(graph, i - 1, i, noise, random);
    chainOdometry(graph);
    for (std::int32_t i = perLap; i < n; i += closureEvery) {
        addMeasuredEdge(graph, i % perLap, i, noise, random);
    }
    std::uniform_int_distribution<std::int32_t> node(0, n - 1);
    for (int w = 0; w < wrong; ++w) {
        std::int32_t i = node(random);
        std::int32_t j = node(random);
        const Pose& a = graph.truth[i];
        const Pose& b = graph.truth[j];
        const double distance = std::hypot(a.x - b.x, a.y - b.y);
        if (distance < wrongNear || distance >= wrongFar || i == j) {
            --w;
            continue;
        }
        GraphEdge edge;
        edge.from = std::min(i, j);
        edge.to = std::max(i, j);
        edge.measurement = {step, 0.0, 0.0};
        setDiagonalInformation(edge, noise.sxy, noise.sphi);
        graph.wrongEdges.push_back(graph.edges.size());
        graph.edges.push_back(edge);
    }
    return graph;
}

// A walk of `nodes` unit steps on a square grid of side `side` vertices,
// turning left, right or not at each vertex at random (never back, and
// turning inwards at the border), with a closure to a random earlier visit
// of the same vertex for about `closureShare` of the nodes, the graph's
// closures joining poses near in space as a building's would.
inline SyntheticGraph gridWalk(std::int32_t nodes, int side, double closureShare,
                               const WalkNoise& noise, std::uint32_t seed) {
    std::mt19937 random(seed);
    SyntheticGraph graph;
    int x = side / 2, y = side / 2, heading = 0;
    const int dx[] = {1, 0, -1, 0};
    const int dy[] = {0, 1, 0, -1};
    std::map<std::pair<int, int>, std::vector<std::int32_t>> visits;
    std::vector<std::pair<std::int32_t, std::int32_t>> candidates;
    std::uniform_int_distribution<int> turn(-1, 1);
    for (std::int32_t i = 0; i < nodes; ++i) {
        graph.truth.push_back({double(x), double(y), wrapAngle(heading * kPi / 2)});
        std::vector<std::int32_t>& here = visits[{x, y}];
        if (!here.empty()) {
            std::uniform_int_distribution<std::size_t> earlier(0, here.size() - 1);
            candidates.emplace_back(here[earlier(random)], i);
        }
        here.push_back(i);
        for (;;) {
            const int next = (heading + turn(random) + 4) % 4;
            const int nx = x + dx[next], ny = y + dy[next];
            if (nx >= 0 && ny >= 0 && nx < side && ny < side) {
                heading = next, x = nx, y = ny;
                break;
            }
        }
    }
    for (std::int32_t i = 1; i < nodes; ++i) addMeasuredEdge(graph, i - 1, i, noise, random);
    chainOdometry(graph);
    const std::size_t wanted = static_cast<std::size_t>(closureShare * nodes);
    std::shuffle(candidates.begin(), candidates.end(), random);
    if (candidates.size() > wanted) candidates.resize(wanted);
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& c : candidates) addMeasuredEdge(graph, c.first, c.second, noise, random);
    return graph;
}

}  // namespace testing
}  // namespace scanalign
