// The branch and bound search over a window of poses: angles, the points'
// cells under each rotation, their scores, the admission of hypotheses, and
// the descent through the pyramid.
#include "window_search.h"

#include <algorithm>
#include <cmath>

#include "maths.h"
#include "planar_geometry.h"

namespace scanalign {

namespace {

// Sorts [first, last) stably by `before`, in place: an insertion sort, for
// the few elements of a node's children and of the hypothesis list, where
// std::stable_sort would take a buffer from the heap at every call.
template <typename T, typename Before>
void insertionSort(T* first, T* last, Before before) {
    for (T* i = first; i != last; ++i) {
        const T value = *i;
        T* j = i;
        for (; j != first && before(value, *(j - 1)); --j) *j = *(j - 1);
        *j = value;
    }
}

// The search keeps hypotheses at least this share of its window apart (and
// at least 0.2 m or 2 degrees), so that they do not crowd on one ridge of
// the grid, such as the axis of a corridor.
constexpr double kSearchSpacing = 1.0 / 6.0;
constexpr double kMinSpacingXY = 0.2;
constexpr double kMinSpacingPhi = 2.0 * kPi / 180.0;
// The search keeps a placement only when its points score at least this
// share of the largest possible grid score.
constexpr double kMinGridShare = 0.05;

// Every point at least `spacing` from the last one kept, in the given order:
// a scan's beams thinned to about one per cell.
std::vector<Point2> thinned(const std::vector<Point2>& points, double spacing) {
    std::vector<Point2> kept;
    for (const Point2& p : points) {
        if (kept.empty() || euclidean(p.x - kept.back().x, p.y - kept.back().y) >= spacing) {
            kept.push_back(p);
        }
    }
    return kept;
}

// The cells of the points under each rotation, before any offset, and the
// score of all of them at one offset of one level. Points that no offset
// brings onto the grid are left out: they score 0. A stored cell's position
// fits 32 bits: a pyramid holds at most kMaxCells cells a level.
class RotatedCells {
public:
    RotatedCells(const LikelihoodPyramid& pyramid, const std::vector<Point2>& points,
                 std::size_t rotations, SearchStatistics& statistics, InterruptCheck& interrupt)
        : pyramid_(pyramid),
          points_(points),
          keptRotations_(std::min(rotations, kKeptCells / std::max<std::size_t>(points.size(), 1))),
          kept_(keptRotations_ * points.size()),
          keptLive_(keptRotations_, kNotKept),
          scratch_(points.size()),
          statistics_(statistics),
          interrupt_(interrupt) {}

    // Makes the cells of rotation r, at the given pose, the ones scored: as
    // kept from a former call with r, or moved anew.
    void rotate(std::size_t r, const Pose& pose) {
        const bool keeps = r < keptRotations_;
        if (keeps && keptLive_[r] != kNotKept) {
            current_ = kept_.data() + r * points_.size();
            live_ = keptLive_[r];
            return;
        }
        interrupt_.advance(points_.size());
        const PoseTransform transform(pose);
        std::int32_t* cells = keeps ? kept_.data() + r * points_.size() : scratch_.data();
        // Counted in a local: the stores of cells could alias the member.
        std::size_t live = 0;
        for (const Point2& p : points_) {
            const Point2 q = transform.transformPoint(p);
            const std::int64_t k = pyramid_.liveIndex(pyramid_.cellX(q.x), pyramid_.cellY(q.y));
            if (k >= 0) cells[live++] = static_cast<std::int32_t>(k);
        }
        current_ = cells;
        live_ = live;
        if (keeps) keptLive_[r] = live;
    }

    // The sum of the level's values under the cells moved by (ox, oy) cells.
    std::int64_t score(int level, std::int32_t ox, std::int32_t oy) {
        ++statistics_.evaluations;
        interrupt_.advance(points_.size());
        const std::uint8_t* data = pyramid_.data(level);
        const std::int64_t offset = oy * pyramid_.stride() + ox;
        const std::int32_t* cells = current_;
        std::int64_t sum = 0;
        for (std::size_t p = 0; p < live_; ++p) sum += data[cells[p] + offset];
        return sum;
    }

    // The scores of the four blocks of side `size` at (ox, oy), (ox + size,
    // oy), (ox, oy + size) and (ox + size, oy + size), in that order, in one
    // pass over the cells; the same sums as four calls of score. Every
    // offset must lie within the window.
    void scoreFour(int level, std::int32_t ox, std::int32_t oy, std::int32_t size,
                   std::int64_t sums[4]) {
        statistics_.evaluations += 4;
        interrupt_.advance(4 * points_.size());
        const std::int64_t stride = pyramid_.stride();
        const std::uint8_t* data = pyramid_.data(level) + (oy * stride + ox);
        const std::int64_t right = size;
        const std::int64_t up = size * stride;
        const std::int32_t* cells = current_;
        std::int64_t a = 0, b = 0, c = 0, d = 0;
        for (std::size_t p = 0; p < live_; ++p) {
            const std::uint8_t* cell = data + cells[p];
            a += cell[0];
            b += cell[right];
            c += cell[up];
            d += cell[up + right];
        }
        sums[0] = a;
        sums[1] = b;
        sums[2] = c;
        sums[3] = d;
    }

private:
    static constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);

    const LikelihoodPyramid& pyramid_;
    const std::vector<Point2>& points_;
    std::size_t keptRotations_;          // the first rotations, whose cells are kept
    std::vector<std::int32_t> kept_;     // points_.size() cells a rotation
    std::vector<std::size_t> keptLive_;  // their live cells, kNotKept before the first move
    std::vector<std::int32_t> scratch_;  // the cells of a rotation beyond
    const std::int32_t* current_ = nullptr;
    std::size_t live_ = 0;
    SearchStatistics& statistics_;
    InterruptCheck& interrupt_;
};

// The hypotheses found so far, best first, at most criteria.count of them,
// mutually distinct.
class HypothesisList {
public:
    explicit HypothesisList(const SearchCriteria& criteria) : criteria_(criteria) {}

    // The score a placement must beat to change the list.
    std::int64_t threshold() const {
        return static_cast<int>(found_.size()) < criteria_.count ? criteria_.minScore
                                                                 : found_.back().score;
    }

    // Keeps the candidate in place of the first kept hypothesis it is not
    // distinct from, when it scores higher; else adds it, dropping the worst
    // beyond the count.
    void admit(const Hypothesis& candidate) {
        for (Hypothesis& kept : found_) {
            if (std::abs(kept.pose.x - candidate.pose.x) <= criteria_.distinctXY &&
                std::abs(kept.pose.y - candidate.pose.y) <= criteria_.distinctXY &&
                std::abs(wrappedAngle(kept.pose.phi - candidate.pose.phi)) <=
                    criteria_.distinctPhi) {
                if (candidate.score > kept.score) kept = candidate;
                sortBest();
                return;
            }
        }
        found_.push_back(candidate);
        sortBest();
        if (static_cast<int>(found_.size()) > criteria_.count) found_.pop_back();
    }

    std::vector<Hypothesis> take() { return std::move(found_); }

private:
    void sortBest() {
        insertionSort(found_.data(), found_.data() + found_.size(),
                      [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
    }

    SearchCriteria criteria_;
    std::vector<Hypothesis> found_;
};

// One node of the descent: the block of 2^level by 2^level offsets starting
// at (ox, oy), and the bound on the scores within it.
struct Node {
    int level;
    std::int32_t ox;
    std::int32_t oy;
    std::int64_t bound;
};

// Depth first through the blocks of offsets under one rotation whose bound
// beats the list's threshold, best child first; every base cell reached is
// offered to the list. middle: the window's middle under the rotation (see
// SearchWindow::at); the cells must hold this rotation.
void descend(const LikelihoodPyramid& pyramid, RotatedCells& cells, const Pose& middle,
             std::int64_t topBound, HypothesisList& list, std::vector<Node>& stack) {
    const int top = pyramid.levels();
    const std::int32_t w = pyramid.windowCells();
    const double resolution = pyramid.resolution();
    Node children[4];
    stack.clear();
    stack.push_back({top, -w, -w, topBound});
    while (!stack.empty()) {
        const Node node = stack.back();
        stack.pop_back();
        if (node.bound <= list.threshold()) continue;
        if (node.level == 0) {
            list.admit(
                {Pose{middle.x + node.ox * resolution, middle.y + node.oy * resolution, middle.phi},
                 node.bound});
            continue;
        }
        const int level = node.level - 1;
        const std::int32_t size = std::int32_t{1} << level;
        int kept = 0;
        std::int64_t bounds[4];
        const bool allInside = node.ox + size <= w && node.oy + size <= w;
        if (allInside) cells.scoreFour(level, node.ox, node.oy, size, bounds);
        for (int c = 0; c < 4; ++c) {
            const std::int32_t ox = node.ox + (c & 1) * size;
            const std::int32_t oy = node.oy + (c >> 1) * size;
            if (ox > w || oy > w) continue;
            const std::int64_t bound = allInside ? bounds[c] : cells.score(level, ox, oy);
            if (bound > list.threshold()) children[kept++] = {level, ox, oy, bound};
        }
        // Pushed worst first, so the best child is descended into first.
        insertionSort(children, children + kept,
                      [](const Node& a, const Node& b) { return a.bound < b.bound; });
        for (int c = 0; c < kept; ++c) stack.push_back(children[c]);
    }
}

}  // namespace

Pose SearchWindow::at(double a) const {
    const PoseTransform turned(Pose{0.0, 0.0, a});
    const PoseTransform central(Pose{0.0, 0.0, centre.phi});
    const Point2 p = turned.transformPoint(pivot);
    const Point2 q = central.transformPoint(pivot);
    return {centre.x + (p.x - q.x), centre.y + (p.y - q.y), a};
}

std::vector<double> searchAngles(const std::vector<Point2>& points, double resolution,
                                 const SearchWindow& window) {
    const std::size_t n = points.size();
    std::vector<double> reach(n);
    for (std::size_t p = 0; p < n; ++p) reach[p] = euclidean(points[p].x, points[p].y);
    const std::size_t at = (n * 9) / 10 < n ? (n * 9) / 10 : n - 1;
    std::nth_element(reach.begin(), reach.begin() + static_cast<std::ptrdiff_t>(at), reach.end());
    const double step = resolution / std::max(reach[at], 1.0);

    std::vector<double> angles;
    if (window.windowPhi >= kPi) {
        const std::int64_t half = static_cast<std::int64_t>(std::ceil(kPi / step));
        for (std::int64_t k = -half; k < half; ++k) {
            angles.push_back(window.centre.phi + static_cast<double>(k) * (kPi / half));
        }
    } else if (window.windowPhi > 0.0) {
        const std::int64_t half = static_cast<std::int64_t>(std::ceil(window.windowPhi / step));
        for (std::int64_t k = -half; k <= half; ++k) {
            angles.push_back(window.centre.phi +
                             static_cast<double>(k) * (window.windowPhi / half));
        }
    } else {
        angles.push_back(window.centre.phi);
    }
    return angles;
}

std::vector<Hypothesis> searchWindow(const LikelihoodPyramid& pyramid,
                                     const std::vector<Point2>& points, const SearchWindow& window,
                                     const SearchCriteria& criteria, SearchStatistics& statistics,
                                     InterruptCheck& interrupt) {
    if (points.empty() || criteria.count < 1) return {};
    const std::vector<double> angles = searchAngles(points, pyramid.resolution(), window);
    const std::size_t rotations = angles.size();
    statistics.rotations += static_cast<std::int64_t>(rotations);
    const std::int32_t w = pyramid.windowCells();
    std::vector<Pose> middles(rotations);
    for (std::size_t r = 0; r < rotations; ++r) middles[r] = window.at(angles[r]);

    // Every rotation's bound over the whole window, at the top level.
    RotatedCells cells(pyramid, points, rotations, statistics, interrupt);
    std::vector<std::int64_t> topBound(rotations);
    std::vector<std::size_t> order(rotations);
    for (std::size_t r = 0; r < rotations; ++r) {
        cells.rotate(r, middles[r]);
        topBound[r] = cells.score(pyramid.levels(), -w, -w);
        order[r] = r;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return topBound[a] > topBound[b]; });

    // The rotations in the order of their bounds, until none can beat the
    // list any more.
    HypothesisList list(criteria);
    std::vector<Node> stack;
    stack.reserve(static_cast<std::size_t>(4 * (pyramid.levels() + 1)));
    for (std::size_t r : order) {
        if (topBound[r] <= list.threshold()) break;
        cells.rotate(r, middles[r]);
        descend(pyramid, cells, middles[r], topBound[r], list, stack);
    }
    return list.take();
}

Bounds searchReads(const std::vector<Point2>& points, const SearchWindow& window,
                   double resolution) {
    // A point p lands at R(a) (p + pivot) + corner under rotation a (see
    // SearchWindow::at), before the translation offsets.
    const PoseTransform central(Pose{0.0, 0.0, window.centre.phi});
    const Point2 turnedPivot = central.transformPoint(window.pivot);
    const Point2 corner{window.centre.x - turnedPivot.x, window.centre.y - turnedPivot.y};
    const double spread = (std::ceil(window.windowXY / resolution) + 2.0) * resolution;
    Bounds reads{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    const auto hold = [&](Point2 q, double slack) {
        reads.minX = std::min(reads.minX, q.x - slack);
        reads.maxX = std::max(reads.maxX, q.x + slack);
        reads.minY = std::min(reads.minY, q.y - slack);
        reads.maxY = std::max(reads.maxY, q.y + slack);
    };
    if (window.windowPhi >= 0.5 * kPi) {
        // Any rotation: the circle of the farthest point.
        double radius = 0.0;
        for (const Point2& p : points) {
            radius = std::max(radius, euclidean(p.x + window.pivot.x, p.y + window.pivot.y));
        }
        hold(corner, radius + spread);
        return reads;
    }
    // Each half of a point's arc, of angle windowPhi, lies within its sagitta
    // r (1 - cos(windowPhi / 2)) of the chord between the arc's ends.
    const PoseTransform turns[3] = {
        PoseTransform(Pose{corner.x, corner.y, window.centre.phi - window.windowPhi}),
        PoseTransform(Pose{corner.x, corner.y, window.centre.phi}),
        PoseTransform(Pose{corner.x, corner.y, window.centre.phi + window.windowPhi})};
    const double sagitta = 1.0 - maths::cos(0.5 * window.windowPhi);
    for (const Point2& p : points) {
        const Point2 u{p.x + window.pivot.x, p.y + window.pivot.y};
        const double slack = euclidean(u.x, u.y) * sagitta + spread;
        for (const PoseTransform& turn : turns) hold(turn.transformPoint(u), slack);
    }
    return reads;
}

MatchOptions clippedToReach(const MatchOptions& options, const std::vector<Point2>& reference,
                            const std::vector<Point2>& observed, const SearchWindow& window) {
    const Pose& centre = window.centre;
    double reach = 0.0;
    for (const Point2& p : reference) {
        reach = std::max(reach, euclidean(p.x - centre.x, p.y - centre.y));
    }
    double observedReach = 0.0;
    for (const Point2& p : observed) observedReach = std::max(observedReach, euclidean(p.x, p.y));
    MatchOptions clipped = options;
    // The chord of the pivot's circle is at most its arc and its diameter.
    const double drift =
        std::min(2.0, options.windowPhi) * euclidean(window.pivot.x, window.pivot.y);
    clipped.windowXY =
        std::min(options.windowXY, reach + observedReach + drift + options.resolution);
    return clipped;
}

bool searchesWindow(const MatchOptions& options) {
    return options.windowXY > 0.0 || options.windowPhi > 0.0;
}

std::vector<Hypothesis> windowHypotheses(const LikelihoodPyramid& pyramid,
                                         const std::vector<Point2>& observed,
                                         const SearchWindow& window, const MatchOptions& options,
                                         SearchStatistics& statistics, InterruptCheck& interrupt) {
    const std::vector<Point2> sparse = thinned(observed, pyramid.resolution());
    const SearchCriteria criteria{
        options.hypotheses,
        static_cast<std::int64_t>(kMinGridShare * 255.0 * static_cast<double>(sparse.size())),
        std::max(kMinSpacingXY, kSearchSpacing * options.windowXY),
        std::max(kMinSpacingPhi, kSearchSpacing * options.windowPhi)};
    return searchWindow(
        pyramid, sparse,
        SearchWindow{window.centre, options.windowXY, options.windowPhi, window.pivot}, criteria,
        statistics, interrupt);
}

}  // namespace scanalign
