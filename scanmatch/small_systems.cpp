// Dense 3 x 3 linear systems.
#include "small_systems.h"

#include <algorithm>
#include <cmath>

namespace scanalign {

bool solve3(double a[9], double b[3], double x[3]) {
    const double scale = std::max({std::abs(a[0]), std::abs(a[4]), std::abs(a[8])});
    const double tiny = 1e-12 * scale;
    // Pivoting swaps these indices, not the rows themselves; columns stay put, so x comes out in
    // its original order.
    int row[3] = {0, 1, 2};
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r) {
            if (std::abs(a[row[r] * 3 + c]) > std::abs(a[row[pivot] * 3 + c])) pivot = r;
        }
        std::swap(row[c], row[pivot]);
        const double p = a[row[c] * 3 + c];
        // Written as a negation so that a NaN pivot fails too, as does an all-zero matrix, where
        // tiny is 0.
        if (!(std::abs(p) > tiny)) return false;
        for (int r = c + 1; r < 3; ++r) {
            const double f = a[row[r] * 3 + c] / p;
            for (int k = c; k < 3; ++k) a[row[r] * 3 + k] -= f * a[row[c] * 3 + k];
            b[row[r]] -= f * b[row[c]];
        }
    }
    for (int c = 2; c >= 0; --c) {
        double s = b[row[c]];
        for (int k = c + 1; k < 3; ++k) s -= a[row[c] * 3 + k] * x[k];
        x[c] = s / a[row[c] * 3 + c];
    }
    return true;
}

bool invert3(const double a[9], double inverse[9]) {
    for (int c = 0; c < 3; ++c) {
        double m[9];
        std::copy(a, a + 9, m);
        double e[3] = {0.0, 0.0, 0.0};
        e[c] = 1.0;
        double x[3];
        // Whether a solve fails depends on a alone, so failure comes at the first column, before
        // inverse is written.
        if (!solve3(m, e, x)) return false;
        // Stores the solution for column c as row c, which is the same thing for a symmetric a.
        for (int r = 0; r < 3; ++r) inverse[c * 3 + r] = x[r];
    }
    return true;
}

}  // namespace scanalign
