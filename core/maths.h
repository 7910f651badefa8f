// The one place through which the core calls exp, log, sin, cos and sqrt.
//
// By default these are the standard library's functions, which may give
// different bits on different platforms and CPUs. Built with
// SCANALIGN_PORTABLE_MATHS (the CMake option of that name), exp, log, sin
// and cos are the project's own (portable_maths.h) and every platform gives
// the same bits. sqrt is the standard one either way: IEEE arithmetic rounds
// it correctly everywhere.
#pragma once

#include <cmath>

#if SCANALIGN_PORTABLE_MATHS
#include "portable_maths.h"
#endif

namespace scanalign::maths {

#if SCANALIGN_PORTABLE_MATHS
inline double exp(double x) { return portable::exp(x); }
inline double log(double x) { return portable::log(x); }
inline double sin(double x) { return portable::sin(x); }
inline double cos(double x) { return portable::cos(x); }
inline void sincos(double x, double& sine, double& cosine) { portable::sincos(x, sine, cosine); }
#else
inline double exp(double x) { return std::exp(x); }
inline double log(double x) { return std::log(x); }
inline double sin(double x) { return std::sin(x); }
inline double cos(double x) { return std::cos(x); }
inline void sincos(double x, double& sine, double& cosine) {
    sine = std::sin(x);
    cosine = std::cos(x);
}
#endif

inline double sqrt(double x) { return std::sqrt(x); }

}  // namespace scanalign::maths
