// exp, log, sin and cos computed from IEEE double operations alone, so that
// every platform with SSE2 doubles gives the same bits.
#pragma once

namespace scanalign::portable {

// Each result lies within 1 ulp of the correctly rounded value, for every
// double argument (the tests check ten million of them against MPFR).
// Special values follow C99 Annex F: NaN in gives NaN, exp(-inf) = +0,
// exp(+inf) = +inf, log(+-0) = -inf, log(x < 0) = NaN, log(+inf) = +inf,
// sin and cos of +-inf are NaN, sin(+-0) = +-0. None of them sets errno or
// reads the rounding mode: the default, round to nearest, is assumed.
//
// The code uses only +, -, *, / on doubles and integer operations, never a
// fused multiply-add or extended precision, so it must be built with
// -ffp-contract=off and SSE2 arithmetic (-msse2 -mfpmath=sse on 32-bit x86).
double exp(double x);
double log(double x);
double sin(double x);
double cos(double x);
// Both at once, from one argument reduction; the same bits as sin and cos.
void sincos(double x, double& sine, double& cosine);

}  // namespace scanalign::portable
