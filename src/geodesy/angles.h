// Sines and cosines carried beyond double precision, for the chains that
// need several of them at related angles (phi, 2 phi, 4 phi, fl(6 phi),
// 8 phi, phi + delta). Each value is a head of at most 26 significant bits
// plus a tail, so that products of heads are exact, with one absolute error
// bound for the pair. A value is rounded to a double only where the bound
// proves the rounding (Ziv's test): the result is then the correctly rounded
// value; where it proves nothing the caller makes the direct call. IEEE
// addition, subtraction and multiplication only; no fused multiply-add.
//
// Bounds assume |sin|, |cos| <= 1 + 2^-60, which every pair made here keeps.
#pragma once

#include <cmath>
#include <cstdint>

#include "geodesy/angle_table.h"
#include "geodesy/elementary.h"

namespace egsa::angles {

// A value head + tail; head has at most 26 significant bits and |tail| is
// at most about 2^-25.
struct Approx {
    double head, tail;
};

// sin and cos of one angle, each within err (absolute) of the exact value.
struct SinCos {
    Approx s, c;
    double err;
};

// How often a rounding was decided by the bound and how often the direct
// call was made instead; a caller that passes none counts nothing.
struct RoundingCounts {
    std::uint64_t decided = 0, direct = 0;
};

// The table reaches x up to 410/256 (just past pi/2).
constexpr double TableLimit = 1.6;

// The largest step of Rotate: half the table's spacing.
constexpr double MaxStep = 0x1p-9;

namespace detail {

// x = hi + lo exactly, hi of at most 26 significant bits, |lo| <= 2^-26
// |x|, for |x| < 2^995 (Veltkamp).
[[gnu::always_inline]] inline void Split(double x, double &hi, double &lo) {
    const double c = elementary_detail::Splitter * x;
    hi = c - (c - x);
    lo = x - hi;
}

// s + e = a + b exactly, for any a and b (Knuth).
[[gnu::always_inline]] inline void TwoSum(double a, double b, double &s,
                                          double &e) {
    s = a + b;
    const double bv = s - a;
    e = (a - (s - bv)) + (b - bv);
}

// h + t with a head of 26 bits: the split of h is exact, so that only the
// tail's addition rounds, by at most 2^-53 (2^-26 |h| + |t|).
[[gnu::always_inline]] inline Approx Normalize(double h, double t) {
    double hi, lo;
    Split(h, hi, lo);
    return {hi, lo + t};
}

} // namespace detail

// sin and cos of x for 0 <= x <= TableLimit, from the row j/256 nearest x
// and a rotation by d = x - j/256 (exact, |d| <= 2^-9); false outside, or
// for NaN. The pair is within 2^-80 + 2^-50 d^2 + 2^-74 of the exact values.
bool Start(double x, SinCos &out);

// sin and cos of theta + d from those of theta, for |d| <= MaxStep:
//   sin(theta + d) = s + c d + (c u + s v), u = sin d - d, v = cos d - 1,
// with u and v by their series to d^7 and d^6 (truncated below d^9 / 9!,
// under 2^-99). c d is split so that its head cH dH is exact, and sH + cH dH
// is summed without error; the bound grows from err to
//   err (1 + |d|) + 2^-50 d^2 + 2^-74,
// where 2^-50 d^2 covers the roundings of v and s v (three of 2^-53 d^2 / 2
// each, and those of the tail sum over them) and 2^-74 the sums of tails of
// size 2^-24.
[[gnu::always_inline]] inline SinCos Rotate(const SinCos &a, double d) {
    using detail::TwoSum;
    constexpr double Sin3 = -1.0 / 6, Sin5 = 1.0 / 120, Sin7 = -1.0 / 5040;
    constexpr double Cos4 = 1.0 / 24, Cos6 = -1.0 / 720;
    double dH, dL;
    detail::Split(d, dH, dL);
    const double z = d * d;
    const double u = d * z * (Sin3 + z * (Sin5 + z * Sin7));
    const double v = z * (-0.5 + z * (Cos4 + z * Cos6));
    const double s = a.s.head + a.s.tail, c = a.c.head + a.c.tail;
    double h, e;
    TwoSum(a.s.head, a.c.head * dH, h, e);
    const double sinTail =
        e + (a.s.tail + ((a.c.head * dL + a.c.tail * d) + (c * u + s * v)));
    double hc, ec;
    TwoSum(a.c.head, -(a.s.head * dH), hc, ec);
    const double cosTail =
        ec + (a.c.tail - ((a.s.head * dL + a.s.tail * d) - (c * v - s * u)));
    const double ad = std::fabs(d);
    return {detail::Normalize(h, sinTail), detail::Normalize(hc, cosTail),
            a.err * (1 + ad) + 0x1p-50 * (d * d) + 0x1p-74};
}

// sin and cos of 2 theta: 2 s c, and 2 c^2 - 1 or 1 - 2 s^2, whichever has
// its head 2 cH^2 - 1 (or 1 - 2 sH^2) exact by Sterbenz's lemma. The bound
// grows to 4 err + 2^-74: 2 (|s| + |c|) err and 4 |c| err carried over,
// under 2^-75 from the roundings of tails of size 2^-23.
[[gnu::always_inline]] inline SinCos Double(const SinCos &a) {
    const double sH = a.s.head, sL = a.s.tail, cH = a.c.head, cL = a.c.tail;
    const double sinHead = 2 * (sH * cH);
    const double sinTail = 2 * (sH * cL + sL * (cH + cL));
    double cosHead, cosTail;
    if (std::fabs(cH) >= std::fabs(sH)) {
        cosHead = 2 * (cH * cH) - 1;
        cosTail = 2 * (cL * (cH + (cH + cL)));
    } else {
        cosHead = 1 - 2 * (sH * sH);
        cosTail = -2 * (sL * (sH + (sH + sL)));
    }
    return {detail::Normalize(sinHead, sinTail),
            detail::Normalize(cosHead, cosTail), 4 * a.err + 0x1p-74};
}

// sin(alpha + beta) = sin alpha cos beta + cos alpha sin beta, the heads'
// products exact and summed without error; within 1.5 (a.err + b.err) +
// 2^-74 (|sin|, |cos| <= 1 + 2^-60 carry the errors over).
[[gnu::always_inline]] inline Approx SinOfSum(const SinCos &a, const SinCos &b,
                                              double &err) {
    double h, e;
    detail::TwoSum(a.s.head * b.c.head, a.c.head * b.s.head, h, e);
    const double t =
        e + ((a.s.head * b.c.tail + a.s.tail * (b.c.head + b.c.tail)) +
             (a.c.head * b.s.tail + a.c.tail * (b.s.head + b.s.tail)));
    err = 1.5 * (a.err + b.err) + 0x1p-74;
    return detail::Normalize(h, t);
}

// cos(alpha + beta) to about 2^-24, for products with tiny factors.
[[gnu::always_inline]] inline double RoughCosOfSum(const SinCos &a,
                                                   const SinCos &b) {
    return a.c.head * b.c.head - a.s.head * b.s.head;
}

// The double nearest the exact value that v stands for, when v is within
// err of it and the bound decides that rounding: then true, and out is the
// correctly rounded value (ties to even). b = 2 err + 2^-50 |tail| makes
// fl(tail + b) >= tail + err and fl(tail - b) <= tail - err, so by the
// monotony of rounding up and down bracket the rounding of every value
// within err; when they are equal, that is the one rounding.
[[gnu::always_inline]] inline bool Round(Approx v, double err, double &out) {
    const double b = 2 * err + 0x1p-50 * std::fabs(v.tail);
    const double up = v.head + (v.tail + b);
    const double down = v.head + (v.tail - b);
    out = up;
    return up == down;
}

// Round, or else direct(x), the call that v approximates; counted in
// counts when given.
template <class Direct>
[[gnu::always_inline]] inline double
RoundOr(Approx v, double err, Direct direct, double x, RoundingCounts *counts) {
    double r;
    if (Round(v, err, r)) {
        if (counts)
            ++counts->decided;
        return r;
    }
    if (counts)
        ++counts->direct;
    return direct(x);
}

} // namespace egsa::angles
