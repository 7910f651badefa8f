// PCL's point-to-point ICP and 2-D NDT on the scan pairs of the real-scan
// comparison, from the raw odometry and from no start (the identity).
//
// Usage: peer_matchers PAIRS_FILE LOG GAP >> records
// Reads the pairs as bench_scanmatch.m writes them and prints one JSON record
// per method and start on its own line: the translation and rotation error
// of every pair against the corrected poses, and its time in seconds
// (building the target's search structure included, as a matcher of a new
// pair must). Settings: ICP with correspondences up to 0.5 m, at most 100
// iterations, transformation epsilon 1e-8; NDT-2D on 1 m cells over
// +/- 20 m, at most 100 iterations, Newton steps scaled by 0.05 (the best
// of the settings tried on aces, gap 1, from odometry: cells of 0.5 to 2 m,
// extents of 20 to 50 m, step scales of 0.02 to 1; larger scales diverge
// on most pairs). Both refine from the start they are given; neither
// searches a window.
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/registration/icp.h>
#include <pcl/registration/ndt_2d.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Pose {
    double x, y, phi;
};

struct Pair {
    int index;
    pcl::PointCloud<pcl::PointXYZ>::Ptr reference{new pcl::PointCloud<pcl::PointXYZ>};
    pcl::PointCloud<pcl::PointXYZ>::Ptr observed{new pcl::PointCloud<pcl::PointXYZ>};
    Pose truth, start;
};

constexpr double kPi = 3.14159265358979323846;

std::vector<Pair> readPairs(const char* file) {
    std::ifstream in(file);
    int count = 0;
    in >> count;
    std::vector<Pair> pairs(static_cast<std::size_t>(count));
    for (Pair& p : pairs) {
        int nr = 0, no = 0;
        in >> p.index >> nr >> no >> p.truth.x >> p.truth.y >> p.truth.phi >> p.start.x >>
            p.start.y >> p.start.phi;
        for (auto [cloud, n] : {std::pair{p.reference, nr}, std::pair{p.observed, no}}) {
            for (int i = 0; i < n; ++i) {
                double x, y;
                in >> x >> y;
                cloud->push_back(pcl::PointXYZ(static_cast<float>(x), static_cast<float>(y), 0.0f));
            }
        }
    }
    if (!in) {
        std::cerr << "peer_matchers: cannot read " << file << "\n";
        std::exit(1);
    }
    return pairs;
}

Eigen::Matrix4f matrixOf(const Pose& p) {
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m(0, 0) = static_cast<float>(std::cos(p.phi));
    m(0, 1) = static_cast<float>(-std::sin(p.phi));
    m(1, 0) = static_cast<float>(std::sin(p.phi));
    m(1, 1) = static_cast<float>(std::cos(p.phi));
    m(0, 3) = static_cast<float>(p.x);
    m(1, 3) = static_cast<float>(p.y);
    return m;
}

Pose poseOf(const Eigen::Matrix4f& m) { return {m(0, 3), m(1, 3), std::atan2(m(1, 0), m(0, 0))}; }

// Registration is default-constructible; configure sets it up for a pair.
template <typename Registration, typename Configure>
void run(const char* method, const char* log, int gap, const std::vector<Pair>& pairs,
         bool fromStart, Configure configure) {
    std::string errors, times;
    for (const Pair& p : pairs) {
        const Pose start = fromStart ? p.start : Pose{0, 0, 0};
        pcl::PointCloud<pcl::PointXYZ> aligned;
        const auto begin = std::chrono::steady_clock::now();
        Registration registration;
        configure(registration);
        registration.setInputTarget(p.reference);
        registration.setInputSource(p.observed);
        registration.align(aligned, matrixOf(start));
        const Pose x = poseOf(registration.getFinalTransformation());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double e = std::hypot(x.x - p.truth.x, x.y - p.truth.y);
        const double a = std::abs(std::remainder(x.phi - p.truth.phi, 2 * kPi)) * 180 / kPi;
        char text[96];
        std::snprintf(text, sizeof text, "%s[%.6g,%.6g]", errors.empty() ? "" : ",", e, a);
        errors += text;
        std::snprintf(text, sizeof text, "%s%.6g", times.empty() ? "" : ",", seconds);
        times += text;
    }
    std::printf(
        "{\"method\":\"%s\",\"log\":\"%s\",\"gap\":%d,\"start\":\"%s\",\"errors\":[%s],"
        "\"times\":[%s]}\n",
        method, log, gap, fromStart ? "odometry" : "none", errors.c_str(), times.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: peer_matchers PAIRS_FILE LOG GAP\n";
        return 2;
    }
    const std::vector<Pair> pairs = readPairs(argv[1]);
    const int gap = std::stoi(argv[3]);
    for (bool fromStart : {true, false}) {
        using Icp = pcl::IterativeClosestPoint<pcl::PointXYZ, pcl::PointXYZ>;
        run<Icp>("pcl_icp", argv[2], gap, pairs, fromStart, [](Icp& icp) {
            icp.setMaxCorrespondenceDistance(0.5);
            icp.setMaximumIterations(100);
            icp.setTransformationEpsilon(1e-8);
        });
        using Ndt = pcl::NormalDistributionsTransform2D<pcl::PointXYZ, pcl::PointXYZ>;
        run<Ndt>("pcl_ndt2d", argv[2], gap, pairs, fromStart, [](Ndt& ndt) {
            ndt.setMaximumIterations(100);
            ndt.setGridCentre(Eigen::Vector2f(0.0f, 0.0f));
            ndt.setGridExtent(Eigen::Vector2f(20.0f, 20.0f));
            ndt.setGridStep(Eigen::Vector2f(1.0f, 1.0f));
            ndt.setOptimizationStepSize(Eigen::Vector3d(0.05, 0.05, 0.05));
            ndt.setTransformationEpsilon(1e-9);
        });
    }
    return 0;
}
