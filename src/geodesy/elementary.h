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

// sin, cos, tan and atan are correctly rounded: each returns the double
// nearest the exact value (ties to even, which never occur), for every
// finite argument. Three phases:
// - fast: the argument reduced by pi/2 (none up to pi/4, Cody and Waite
//   below 2^20, Payne and Hanek above, to 2^-85 relative and 2^-124
//   absolute), a table row and a short series carried as a head and a
//   tail, with a bound on the error: from a row of sin and cos 2^-65.8,
//   2^-66.2 and 2^-66.5 absolute below 1/4, to 1/2 and past it; 2^-64
//   for tan; 2^-67 relative from the series at 0; for atan 2^-66.4 and
//   2^-68 absolute from its Taylor rows on [1/2, 1) and [1/4, 1/2), 2^-66
//   to 2^-60 relative elsewhere. Where the interval the bound gives rounds
//   to one double (Ziv's test), that is the result: for all but about 1
//   argument in 1,000 to 6,000 on the chains' ranges (1 in 200 to 1,500
//   at random).
// - accurate: the one midpoint in that interval compared with the exact
//   value known to 2^-120 relative, in fixed point of 32-bit words (the
//   series in 64-bit ones): the reduction from the bits of 2/pi, the
//   series of sin and cos.
// - last: the same comparison from 2^-256 relative on, doubling to
//   2^-2048, for what the accurate phase leaves open.
// IEEE addition, subtraction, multiplication, division and integer
// arithmetic only, so that every build gives the same bits.

// sin x, x in radians, correctly rounded for every finite x; +-0 and
// subnormals return themselves, +-inf and NaN return NaN.
double Sin(double x);

// cos x, x in radians, correctly rounded for every finite x; +-inf and NaN
// return NaN.
double Cos(double x);

// Sin(x) and Cos(x), the pair at once: the same bits as the two calls.
void SinCos(double x, double &s, double &c);

// tan x, x in radians, correctly rounded for every finite x; +-0 returns
// itself, +-inf and NaN return NaN.
double Tan(double x);

// atan x in radians, in [-pi/2, pi/2], correctly rounded for every x; +-inf
// returns +-pi/2 (the double nearest), NaN returns NaN.
double Atan(double x);

// Square root, correctly rounded (the hardware operation) for x >= 0, -0
// included; x < 0 returns numeric_limits' quiet NaN and NaN returns
// itself, so that no library fallback decides the bits of a NaN.
inline double Sqrt(double x) {
    if (x >= 0)
        return std::sqrt(x);
    return x != x ? x : std::numeric_limits<double>::quiet_NaN();
}

namespace elementary_detail {

// Multiplying by 2^27 + 1 splits a double into halves of 26 and 27 bits
// (Veltkamp): c = Splitter a, hi = c - (c - a), lo = a - hi.
constexpr double Splitter = 134217729;

// p + e = a b exactly (Dekker, no fused multiply-add), for |a|, |b| below
// 2^995 and a b not subnormal.
inline void TwoProduct(double a, double b, double &p, double &e) {
    const double ca = Splitter * a, cb = Splitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

constexpr int MaxPower = 8;

// x^n rounded once for 3 <= n <= MaxPower, by integer arithmetic; the
// path of IntegerPower for the rare x it cannot settle in doubles.
double ExactPower(double x, int n);

#ifdef EGSA_ELEMENTARY_TESTING
// Test builds only: how often Sin, Cos, Tan and Atan returned from their
// fast path, and ran the accurate and the last phase.
struct PhaseCounts {
    long fast, accurate, last;
};
PhaseCounts &Counts();
// The fast path's estimate of function 0 to 3 (Sin, Cos, Tan, Atan) at x,
// for 2^-27 <= |x| (and |x| < 2^53 for Atan): |f(x) - head - tail|
// <= error, error the bound Ziv's test widens by 2^-20 and 2^-80 |head|.
void FastEstimate(int function, double x, double &head, double &tail,
                  double &error);
#endif

} // namespace elementary_detail

// x^0 to x^n, each correctly rounded (the one rounding to nearest, ties to
// even, of the exact power), into powers[0] to powers[n], for every double
// x and 0 <= n <= 8: subnormal results included, infinity where it
// overflows, NaN for NaN; x^0 is 1. The powers share one chain of exact
// products. Other n write nothing.
inline void IntegerPowers(double x, int n, double *powers) {
    using namespace elementary_detail;
    if (n < 0 || n > MaxPower)
        return;
    powers[0] = 1;
    if (n >= 1)
        powers[1] = x;
    if (n >= 2)
        powers[2] = x * x;
    if (n < 3)
        return;
    const double ax = std::fabs(x);
    const bool inDoubles = ax >= 0x1p-110 && ax <= 0x1p110;
    // x^k = H + L + err, H of 26 bits, |L| < 2^-24 |H|, |err| < 2^-73 x^k.
    // With x = xh + xl split in halves of 26 bits, H xh and H xl are exact,
    // so that only terms 2^-25 below the power are rounded. Where every
    // value within 2^-70 H of H + L rounds alike, that is the rounding of
    // x^k.
    const double cx = Splitter * x;
    const double xh = cx - (cx - x), xl = x - xh;
    double H = xh, L = xl;
    for (int k = 2; k <= n; ++k) {
        const double s = H * xh, t = H * xl; // exact
        const double cs = Splitter * s;
        const double head = cs - (cs - s); // s - head is exact
        L = ((s - head) + t) + L * x;
        H = head;
        if (k < 3)
            continue;
        const double b = H * 0x1p-70;
        const double up = H + (L + b), down = H + (L - b);
        powers[k] = inDoubles && up == down ? up : ExactPower(x, k);
    }
}

// x^n correctly rounded, as IntegerPowers gives it; NaN for n outside 0 to
// 8.
inline double IntegerPower(double x, int n) {
    double powers[elementary_detail::MaxPower + 1];
    if (n < 0 || n > elementary_detail::MaxPower)
        return std::numeric_limits<double>::quiet_NaN();
    IntegerPowers(x, n, powers);
    return powers[n];
}

// w^1.5, rounded once: the double nearest to it but where w^1.5 lies within
// about 2^-100 units in the last place of a midpoint, as a correctly rounded
// pow gives it, for 2^-500 < w < 2^500. Other w give w * Sqrt(w) (0 for 0,
// NaN for w < 0 and NaN, infinity for infinity).
double PowThreeHalves(double w);

} // namespace egsa
