// The engine's own elementary functions. They are computed with IEEE
// addition, subtraction, multiplication, division and square root only,
// which every platform rounds correctly, so the engine gives the same
// doubles on every build, whatever the C library's sin, cos, tan and atan.
//
// Whole powers x^n by IntegerPower and w^1.5 by PowThreeHalves, each a
// power rounded once, never with a library pow.
#pragma once

#include <cmath>
#include <limits>

namespace egsa {

// sin x, x in radians. Within 1 ulp for every finite x (measured: at most
// 0.503 ulp, and nearly always the correctly rounded value); +-0 and
// subnormals return themselves, +-inf and NaN return NaN.
double Sin(double x);

// cos x, x in radians. Within 1 ulp for every finite x (measured: at most
// 0.502 ulp); +-inf and NaN return NaN.
double Cos(double x);

// tan x, x in radians. Within 1 ulp for every finite x (measured: at most
// 0.507 ulp); +-0 returns itself, +-inf and NaN return NaN.
double Tan(double x);

// atan x in radians, in [-pi/2, pi/2]. Within 1 ulp for every x (measured:
// at most 0.502 ulp); +-inf returns +-pi/2 (the double nearest), NaN
// returns NaN.
double Atan(double x);

// Square root, correctly rounded (the hardware operation) for x >= 0, -0
// included; x < 0 returns numeric_limits' quiet NaN and NaN returns
// itself, so that no library fallback decides the bits of a NaN.
inline double Sqrt(double x) {
    if (x >= 0)
        return std::sqrt(x);
    return x != x ? x : std::numeric_limits<double>::quiet_NaN();
}

// x^n correctly rounded (the one rounding to nearest, ties to even, of the
// exact power) for every double x and 0 <= n <= 8: subnormal results
// included, infinity where it overflows, NaN for NaN; 0^0 is 1. Other n
// give NaN.
double IntegerPower(double x, int n);

// w^1.5, rounded once: the double nearest to it but where w^1.5 lies within
// about 2^-100 units in the last place of a midpoint, as a correctly rounded
// pow gives it, for 2^-500 < w < 2^500. Other w give w * Sqrt(w) (0 for 0,
// NaN for w < 0 and NaN, infinity for infinity).
double PowThreeHalves(double w);

} // namespace egsa
