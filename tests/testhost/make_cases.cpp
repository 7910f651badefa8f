// make_cases SEED DIR: writes DIR/NAME.cases for every plug-in, seeded
// random valid calls followed by calls each plug-in must refuse, for the
// driver to run on every platform. Values are written as bit patterns, so
// that every platform reads the same doubles.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the bytes with memcpy, so the value keeps its exact bits, NaN and signed zero included.
// The buffer holds "0x", sixteen digits and the terminating null, 19 characters in all; 1.0 gives
// 0x3ff0000000000000.
std::string hex(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// Puts the type word and both sizes before the values, so scalar(1) gives "double 1 1
// 0x3ff0000000000000". The values go column by column, and v must hold m times n of them, as
// nothing here compares the counts. Whatever the type word says, even single or int32, each value
// is written as the bits of a double.
std::string matrix(const char* type, std::size_t m, std::size_t n, const std::vector<double>& v) {
    std::string line = std::string(type) + " " + std::to_string(m) + " " + std::to_string(n);
    for (double x : v) line += " " + hex(x);
    return line;
}

std::string scalar(double x) { return matrix("double", 1, 1, {x}); }

// The covariance entries stand column by column, c11 c21 c12 c22, the order in which
// Writer::mixture emits them. Components are built from plain brace lists, so reordering these
// members would silently change their meaning: {0, 0, 1, 0, 0, 1, 1} is a mean at the origin, a
// unit covariance and weight 1.
struct Component {
    double x, y, c11, c21, c12, c22, w;
};

// Writes cases as lines of text. A case has no end mark: it runs from its begin line to the next
// one or to the end of the file, so begin must come first and the arguments must follow in call
// order.
class Writer {
public:
    explicit Writer(const std::string& path) : out_(path) {}
    void begin(const std::string& name, int nlhs) {
        out_ << "case " << name << "\nnlhs " << nlhs << "\n";
    }
    void arg(const std::string& value) { out_ << "arg " << value << "\n"; }
    void field(const std::string& value) { out_ << "field " << value << "\n"; }
    // A mixture as an n-by-1 structure array of mean, covariance, weight.
    void mixture(const std::vector<Component>& components) {
        // The header announces the element count and three field names; three field lines per
        // element must then follow in that same order. Two components give one arg line and six
        // field lines.
        out_ << "arg struct " << components.size() << " 1 3 mean cov w\n";
        for (const Component& c : components) {
            field(matrix("double", 2, 1, {c.x, c.y}));
            field(matrix("double", 2, 2, {c.c11, c.c21, c.c12, c.c22}));
            field(scalar(c.w));
        }
    }
    // Writes the line as it stands, so the caller supplies the leading word. It serves for
    // structure headers that mixture cannot produce, such as one with a field left out.
    void raw(const std::string& line) { out_ << line << "\n"; }

private:
    std::ofstream out_;
};

// Holds the one random generator behind all random cases. Each draw advances it, so adding,
// removing or reordering a draw changes the cases generated after it, in the other files too.
class Cases {
public:
    explicit Cases(std::uint64_t seed) : random_(seed) {}

    // The upper end is excluded here, whereas integer includes both of its ends.
    double uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random_);
    }
    int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random_); }

    std::vector<Component> mixture(int n) {
        std::vector<Component> components;
        for (int i = 0; i < n; ++i) {
            // a and b are the variances along two perpendicular axes turned by t. Being at least
            // 0.01, they make the covariance symmetric and positive definite, with trace a + b and
            // determinant a * b. With a = 1, b = 0.25 and a quarter turn, c11 becomes 0.25, c22
            // becomes 1 and off vanishes.
            const double a = uniform(0.01, 1.5);
            const double b = uniform(0.01, 1.5);
            const double t = uniform(-3.2, 3.2);
            const double c = std::cos(t);
            const double s = std::sin(t);
            const double off = (a - b) * c * s;
            // Draws inside a brace list run from left to right, so the two means come before the
            // weight; as ordinary function arguments their order would be up to the compiler.
            components.push_back({uniform(-8, 8), uniform(-8, 8), a * c * c + b * s * s, off, off,
                                  a * s * s + b * c * c, uniform(0.1, 2)});
        }
        return components;
    }

    // The reference moved by a small pose, with noise: overlaps that matter.
    std::vector<Component> observed(const std::vector<Component>& reference) {
        const double phi = uniform(-0.3, 0.3);
        const double c = std::cos(phi);
        const double s = std::sin(phi);
        const double tx = uniform(-0.5, 0.5);
        const double ty = uniform(-0.5, 0.5);
        std::vector<Component> moved;
        for (const Component& r : reference) {
            // Drops about one component in five, so the two mixtures usually differ in size.
            if (uniform(0, 1) < 0.2) continue;
            // The copy keeps the covariance of the reference; the lines below change just the mean
            // and the weight.
            Component o = r;
            o.x = c * r.x - s * r.y + tx + uniform(-0.1, 0.1);
            o.y = s * r.x + c * r.y + ty + uniform(-0.1, 0.1);
            o.w = r.w * uniform(0.5, 1.5);
            moved.push_back(o);
        }
        // If all components were dropped, which a one-component reference meets about once in
        // five, the first goes back in unmoved, so the result has at least one. This needs a
        // reference that is not empty.
        if (moved.empty()) moved.push_back(reference[0]);
        return moved;
    }

    // Mostly small angles; some large ones, whose reduction is the hard part.
    std::vector<double> pose() {
        // About one pose in ten gets an angle of up to ten million radians either way. The angle
        // is drawn before the two offsets, though it stands last in the result.
        const double phi = integer(0, 9) == 0 ? uniform(-1e7, 1e7) : uniform(-3.2, 3.2);
        return {uniform(-0.6, 0.6), uniform(-0.6, 0.6), phi};
    }

    int k() {
        const int choices[] = {0, 1, 2, 3, 5, 40};
        // The index range must match the table: six entries, so 0 to 5.
        return choices[integer(0, 5)];
    }

private:
    std::mt19937_64 random_;
};

// Calls every scoring plug-in refuses, as (name, arguments after Sr, So):
// written with the given tail of extra scalar arguments.
void refusedScoring(Writer& out, const std::string& plugin, int nlhs,
                    const std::vector<std::string>& tail) {
    const std::vector<Component> one = {{0, 0, 1, 0, 0, 1, 1}};
    const std::string x = matrix("double", 3, 1, {0, 0, 0});
    const std::string k = scalar(0);
    struct Refusal {
        std::string name;
        std::string sr;  // empty: the valid mixture
        std::string xArgument;
        std::string kArgument;
    };
    // Each row spoils one argument and keeps the others valid, so a refusal can be traced to that
    // argument. The last is called arg4 after its position, because plug-ins use that place
    // differently: the random posefit cases put the iteration count there. The sparse, logical and
    // int32 rows hold the plain numbers 1 and 2, leaving the type as the thing to refuse, while
    // 3e9 is a whole number above the largest 32-bit int, 2147483647.
    const std::vector<Refusal> refusals = {
        {"sr_not_struct", scalar(1), x, k},
        {"x_two_rows", "", matrix("double", 2, 1, {0, 0}), k},
        {"x_complex", "", "complex 3 1 0 0 0 0 0 1", k},
        {"x_single", "", matrix("single", 3, 1, {0, 0, 0}), k},
        {"arg4_char", "", x, "char k"},
        {"arg4_empty", "", x, matrix("double", 0, 0, {})},
        {"arg4_sparse", "", x, matrix("sparse", 1, 1, {1})},
        {"arg4_complex", "", x, "complex 1 1 1 1"},
        {"arg4_nan", "", x, scalar(std::nan(""))},
        {"arg4_huge", "", x, scalar(3e9)},
        {"arg4_logical", "", x, matrix("logical", 1, 1, {1})},
        {"arg4_int32", "", x, matrix("int32", 1, 1, {2})},
    };
    for (const Refusal& r : refusals) {
        out.begin(plugin + "_" + r.name, nlhs);
        if (r.sr.empty()) {
            out.mixture(one);
        } else {
            out.arg(r.sr);
        }
        out.mixture(one);
        out.arg(r.xArgument);
        out.arg(r.kArgument);
        // The tail completes the argument list, so that a call is not refused merely for being too
        // short.
        for (const std::string& t : tail) out.arg(t);
    }
    // A covariance field too short, a field missing, too few fields.
    out.begin(plugin + "_short_covariance", nlhs);
    out.raw("arg struct 2 1 3 mean cov w");
    out.field(matrix("double", 2, 1, {0, 0}));
    out.field(matrix("double", 2, 2, {1, 0, 0, 1}));
    out.field(scalar(1));
    out.field(matrix("double", 2, 1, {0, 0}));
    out.field(matrix("double", 3, 1, {1, 0, 0}));
    out.field(scalar(1));
    out.mixture(one);
    out.arg(x);
    out.arg(k);
    for (const std::string& t : tail) out.arg(t);
    // The defect sits in the second mixture this time, so the checks on both mixtures are
    // exercised. The header still names w, but the element has no value for it.
    out.begin(plugin + "_missing_weight", nlhs);
    out.mixture(one);
    out.raw("arg struct 1 1 3 mean cov w");
    out.field(matrix("double", 2, 1, {0, 0}));
    out.field(matrix("double", 2, 2, {1, 0, 0, 1}));
    out.field("none");
    out.arg(x);
    out.arg(k);
    for (const std::string& t : tail) out.arg(t);
    // Here the header itself leaves out w, so two field lines make up the element.
    out.begin(plugin + "_two_fields", nlhs);
    out.raw("arg struct 1 1 2 mean cov");
    out.field(matrix("double", 2, 1, {0, 0}));
    out.field(matrix("double", 2, 2, {1, 0, 0, 1}));
    out.mixture(one);
    out.arg(x);
    out.arg(k);
    for (const std::string& t : tail) out.arg(t);
    // The next begin follows at once, which leaves this case without arguments.
    out.begin(plugin + "_no_arguments", nlhs);
    // Uses 3 whatever nlhs is, one more than the largest count passed to this function; the
    // arguments are all valid.
    out.begin(plugin + "_too_many_outputs", 3);
    out.mixture(one);
    out.mixture(one);
    out.arg(x);
    out.arg(k);
    for (const std::string& t : tail) out.arg(t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_cases SEED DIR\n");
        return 2;
    }
    // Text that does not start with a number gives seed 0.
    const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    // The directory must exist already, since opening an output stream creates the file but not
    // its directory.
    const std::string dir = argv[2];
    Cases cases(seed);

    Writer mixscore(dir + "/mixscore.cases");
    Writer variant(dir + "/mixscore_variant.cases");
    Writer posefit(dir + "/posefit.cases");
    // The mixtures, pose and k are drawn once and shared, so a case such as random_7 carries the
    // same input in each file that has it and results can be compared across plug-ins.
    for (int i = 0; i < 120; ++i) {
        const std::vector<Component> reference = cases.mixture(cases.integer(1, 30));
        const std::vector<Component> observed = cases.observed(reference);
        const std::vector<double> x = cases.pose();
        const int k = cases.k();
        const std::string name = "random_" + std::to_string(i);
        mixscore.begin(name, 1);
        mixscore.mixture(reference);
        mixscore.mixture(observed);
        mixscore.arg(matrix("double", 3, 1, x));
        mixscore.arg(scalar(k));
        variant.begin(name, 2);
        variant.mixture(reference);
        variant.mixture(observed);
        variant.arg(matrix("double", 3, 1, x));
        variant.arg(scalar(k));
        const double floors[] = {0.0, 1e-3, 1e-300, 0.05};
        variant.arg(scalar(floors[cases.integer(0, 3)]));
        variant.arg(scalar(cases.integer(0, 1)));
        // The first 40 rounds also go to posefit. The extra draw for its iteration count happens
        // in those rounds alone, so changing the limit shifts the random cases that follow.
        if (i < 40) {
            posefit.begin(name, 2);
            posefit.mixture(reference);
            posefit.mixture(observed);
            posefit.arg(matrix("double", 3, 1, x));
            const int iterations[] = {0, 1, 10, 60};
            posefit.arg(scalar(iterations[cases.integer(0, 3)]));
            posefit.arg(scalar(k));
        }
    }
    refusedScoring(mixscore, "mixscore", 1, {});
    // Two extra scalars bring the call to the six arguments of the random variant cases; posefit
    // below needs one extra to reach five.
    refusedScoring(variant, "mixscore_variant", 2, {scalar(0), scalar(0)});
    refusedScoring(posefit, "posefit", 2, {scalar(5)});
    posefit.begin("posefit_nits_nan", 2);
    posefit.mixture({{0, 0, 1, 0, 0, 1, 1}});
    posefit.mixture({{0, 0, 1, 0, 0, 1, 1}});
    posefit.arg(matrix("double", 3, 1, {0, 0, 0}));
    posefit.arg(scalar(std::nan("")));
    posefit.arg(scalar(0));

    // proxmatrix takes proxlist's arguments: the same cases for both.
    Writer proxlist(dir + "/proxlist.cases");
    Writer proxmatrix(dir + "/proxmatrix.cases");
    const auto both = [&](const std::string& name, int nlhs, const std::vector<std::string>& args) {
        proxlist.begin(name, nlhs);
        // proxmatrix is asked for one more output than proxlist, so the call with too many outputs
        // becomes 2 for one and 3 for the other.
        proxmatrix.begin(name, nlhs + 1);
        for (const std::string& v : args) {
            proxlist.arg(v);
            proxmatrix.arg(v);
        }
    };
    for (int i = 0; i < 120; ++i) {
        // Either count may be 0, which writes a 2-by-0 matrix with no values after its sizes.
        const int n = cases.integer(0, 150);
        const int m = cases.integer(0, 40);
        std::vector<double> a;
        std::vector<double> b;
        for (int j = 0; j < 2 * n; ++j) a.push_back(cases.uniform(-20, 20));
        for (int j = 0; j < 2 * m; ++j) b.push_back(cases.uniform(-25, 25));
        // No two points here lie more than about 64 apart, so 1e300 exceeds every distance and -1
        // is below every one. Squaring 1e300 overflows a double to infinity.
        const double gates[] = {1.0, 5.0, 1e300, -1.0};
        both("random_" + std::to_string(i), 1,
             {matrix("double", 2, static_cast<std::size_t>(n), a),
              matrix("double", 2, static_cast<std::size_t>(m), b), scalar(cases.integer(0, 6)),
              scalar(gates[cases.integer(0, 3)])});
    }
    const std::string a = matrix("double", 2, 2, {0, 0, 1, 1});
    // Each row has one defect: three rows of coordinates, a negative count, a wrong type, a NaN or
    // a missing fourth argument. Cases are named by index, so a row inserted in the middle renames
    // those after it.
    const std::vector<std::vector<std::string>> refused = {
        {a, matrix("double", 3, 1, {0, 0, 0}), scalar(1), scalar(1)},
        {a, a, scalar(-1), scalar(1)},
        {a, a, "char k", scalar(1)},
        {a, a, scalar(1), matrix("sparse", 1, 1, {1})},
        {matrix("sparse", 2, 2, {0, 0, 1, 1}), a, scalar(1), scalar(1)},
        {"complex 2 1 0 0 1 1", a, scalar(1), scalar(1)},
        {a, a, scalar(std::nan("")), scalar(1)},
        {a, a, scalar(1)},
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        both("refused_" + std::to_string(i), 1, refused[i]);
    both("refused_too_many_outputs", 2, {a, a, scalar(1), scalar(1)});

    // Scans of a wavy wall, the observed one moved by a small pose, with
    // and without a start and options.
    Writer scanmatch(dir + "/scanmatch.cases");
    for (int i = 0; i < 16; ++i) {
        const int n = cases.integer(20, 150);
        const double phi = cases.uniform(-0.1, 0.1);
        const double tx = cases.uniform(-0.3, 0.3);
        const double ty = cases.uniform(-0.3, 0.3);
        std::vector<double> reference;
        std::vector<double> observed;
        for (int j = 0; j < n; ++j) {
            // The angles cover a half turn from -pi/2 in n steps, stopping one step short of pi/2.
            // The radius stays between about 1.98 and 4.02, so no point comes near the origin.
            const double t = -1.5707963267948966 + j * 3.141592653589793 / n;
            const double r = 3 + std::sin(3 * t) + cases.uniform(-0.02, 0.02);
            const double x = r * std::cos(t);
            const double y = r * std::sin(t);
            reference.push_back(x);
            reference.push_back(y);
            // Moves the reference point with its noise already in it, so point j of both scans
            // matches up to rounding.
            observed.push_back(std::cos(phi) * x - std::sin(phi) * y + tx);
            observed.push_back(std::sin(phi) * x + std::cos(phi) * y + ty);
        }
        // Odd rounds ask for two outputs. Together with the tests on i % 4 below, a start comes
        // with two outputs, an option with one, and the remaining half of the rounds pass just the
        // two scans.
        scanmatch.begin("random_" + std::to_string(i), 1 + i % 2);
        scanmatch.arg(matrix("double", 2, static_cast<std::size_t>(n), reference));
        scanmatch.arg(matrix("double", 2, static_cast<std::size_t>(n), observed));
        if (i % 4 == 1) scanmatch.arg(matrix("double", 3, 1, {0, 0, 0}));
        if (i % 4 == 2) {
            scanmatch.arg("char Resolution");
            scanmatch.arg(scalar(0.2));
        }
    }
    const std::string points = matrix("double", 2, 2, {0, 0, 1, 1});
    // In order: a missing scan, points with three rows, text for a scan, a NaN in the start, an
    // unknown option and an option without its value.
    const std::vector<std::vector<std::string>> refusedMatches = {
        {points},
        {matrix("double", 3, 1, {0, 0, 0}), points},
        {points, "char obs"},
        {points, points, matrix("double", 3, 1, {0, 0, std::nan("")})},
        {points, points, "char NoSuchOption", scalar(1)},
        {points, points, "char Resolution"},
    };
    for (std::size_t i = 0; i < refusedMatches.size(); ++i) {
        scanmatch.begin("refused_" + std::to_string(i), 1);
        for (const std::string& v : refusedMatches[i]) scanmatch.arg(v);
    }

    // Walks with noisy odometry and closures, some wrong, as structure
    // arrays and as matrices, with and without options.
    Writer posegraph(dir + "/posegraph.cases");
    // Returns eleven numbers: two node numbers, three for the measurement and six for the upper
    // triangle of the symmetric information matrix, row by row. As a and b are at least 0.5 and
    // off at most 0.3 in size, a * b - off * off is at least 0.16, which keeps that matrix
    // positive definite. The noise is added to the first measurement component.
    const auto graphEdge = [&](double from, double to, double noise) {
        const double a = cases.uniform(0.5, 2.0);
        const double b = cases.uniform(0.5, 2.0);
        const double off = cases.uniform(-0.3, 0.3);
        return std::vector<double>{from,
                                   to,
                                   cases.uniform(0.5, 1.0) + noise,
                                   cases.uniform(-0.2, 0.2),
                                   cases.uniform(-0.5, 0.5),
                                   100 * a,
                                   100 * off,
                                   0.0,
                                   100 * b,
                                   0.0,
                                   400.0};
    };
    for (int i = 0; i < 24; ++i) {
        const int nodes = cases.integer(1, 40);
        std::vector<double> poses;
        for (int j = 0; j < nodes; ++j) {
            poses.push_back(j + cases.uniform(-0.2, 0.2));
            poses.push_back(cases.uniform(-0.5, 0.5));
            poses.push_back(cases.uniform(-3.2, 3.2));
        }
        std::vector<std::vector<double>> edges;
        // Node numbers start at 1. A single node gives no edges at all.
        for (int j = 1; j < nodes; ++j) edges.push_back(graphEdge(j, j + 1, 0.0));
        // One closure per four nodes: none for 3, one for 4, ten for 40. Drawing from below the
        // last node leaves room for a larger to, so no edge joins a node to itself. About one
        // closure in four is thrown off by 5.
        for (int j = 0; nodes > 2 && j < nodes / 4; ++j) {
            const int from = cases.integer(1, nodes - 1);
            const int to = cases.integer(from + 1, nodes);
            edges.push_back(graphEdge(from, to, cases.integer(0, 3) == 0 ? 5.0 : 0.0));
        }
        posegraph.begin("random_" + std::to_string(i), 1 + i % 2);
        posegraph.arg(matrix("double", 3, static_cast<std::size_t>(nodes), poses));
        if (i % 3 == 0) {
            std::vector<double> rows;
            // The matrix is written by columns, so the outer loop runs over the eleven numbers and
            // the inner one over the edges. Edges 1-2 and 2-3 begin 1 2 2 3.
            for (std::size_t c = 0; c < 11; ++c) {
                for (const std::vector<double>& e : edges) rows.push_back(e[c]);
            }
            posegraph.arg(matrix("double", edges.size(), 11, rows));
        } else {
            posegraph.raw("arg struct " + std::to_string(edges.size()) +
                          " 1 4 from to measurement information");
            for (const std::vector<double>& e : edges) {
                posegraph.field(scalar(e[0]));
                posegraph.field(scalar(e[1]));
                posegraph.field(matrix("double", 3, 1, {e[2], e[3], e[4]}));
                // Expands the six stored numbers to the full symmetric matrix, so both forms of
                // input carry the same information.
                posegraph.field(matrix("double", 3, 3,
                                       {e[5], e[6], e[7], e[6], e[8], e[9], e[7], e[9], e[10]}));
            }
        }
        if (i % 4 == 1) {
            const char* kernels[] = {"none", "cauchy", "DCS"};
            posegraph.arg(std::string("char Kernel"));
            // Rounds 1, 5 and 9 give cauchy, DCS and none, and the pattern repeats from 13, so
            // each kernel appears twice in 24 rounds.
            posegraph.arg(std::string("char ") + kernels[i % 3]);
        }
        if (i % 4 == 2) {
            posegraph.arg("char Fixed");
            // Fixes the first and last nodes; with a single node both entries are 1.
            posegraph.arg(matrix("double", 1, 2, {1, double(nodes)}));
            posegraph.arg("char MaxIterations");
            posegraph.arg(scalar(3));
        }
    }
    const std::string twoPoses = matrix("double", 3, 2, {0, 0, 0, 1, 0, 0});
    // Agrees exactly with the two poses: from node 1 to node 2, one unit along x, with unit
    // information. Rows below that alter one number of it therefore have a single defect.
    const std::string oneEdge = matrix("double", 1, 11, {1, 2, 1, 0, 0, 1, 0, 0, 1, 0, 1});
    // Among the edge rows are a node joined to itself, node 2.5, a NaN measurement, and an
    // information block with 1 on the diagonal and 2 beside it, whose determinant of -3 means it
    // is not positive definite. The option rows include fixing node 3 of two.
    const std::vector<std::vector<std::string>> refusedGraphs = {
        {twoPoses},
        {matrix("double", 2, 2, {0, 0, 1, 1}), oneEdge},
        {twoPoses, matrix("double", 1, 11, {1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1})},
        {twoPoses, matrix("double", 1, 11, {1, 2.5, 1, 0, 0, 1, 0, 0, 1, 0, 1})},
        {twoPoses, matrix("double", 1, 11, {1, 2, std::nan(""), 0, 0, 1, 0, 0, 1, 0, 1})},
        {twoPoses, matrix("double", 1, 11, {1, 2, 1, 0, 0, 1, 2, 0, 1, 0, 1})},
        {twoPoses, matrix("double", 1, 10, {1, 2, 1, 0, 0, 1, 0, 0, 1, 0})},
        {twoPoses, "char edges"},
        {twoPoses, oneEdge, "char Kernel", "char huber"},
        {twoPoses, oneEdge, "char Fixed", scalar(3)},
        {twoPoses, oneEdge, "char Tolerance"},
    };
    for (std::size_t i = 0; i < refusedGraphs.size(); ++i) {
        posegraph.begin("refused_" + std::to_string(i), 1);
        for (const std::string& v : refusedGraphs[i]) posegraph.arg(v);
    }
    // Written by hand because the table above holds just arg lines, while a structure needs field
    // lines too. The three fields present are valid; information is the one left out.
    posegraph.begin("refused_struct_field", 1);
    posegraph.arg(twoPoses);
    posegraph.raw("arg struct 1 1 3 from to measurement");
    posegraph.field(scalar(1));
    posegraph.field(scalar(2));
    posegraph.field(matrix("double", 3, 1, {1, 0, 0}));
    return 0;
}
