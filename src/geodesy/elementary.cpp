#include "geodesy/elementary.h"

#include <cstdint>
#include <cstring>

#include "geodesy/elementary_tables.h"

namespace egsa {
namespace {

using namespace elementary;

// A value carried as head + tail, the tail small beside the head and not yet
// added, so that the one rounding of the result happens last.
struct Sum {
    double head, tail;
};

std::uint64_t BitsOf(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double FromBits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// s + e = a + b exactly, for any a and b.
void TwoSum(double a, double b, double &s, double &e) {
    s = a + b;
    const double bv = s - a;
    e = (a - (s - bv)) + (b - bv);
}

// s + e = a + b exactly, for |a| >= |b| (or a = 0).
void FastTwoSum(double a, double b, double &s, double &e) {
    s = a + b;
    e = (a - s) + b;
}

using elementary_detail::TwoProduct;

// Taylor coefficients, each the double nearest the fraction.
constexpr double Sin3 = -1.0 / 6, Sin5 = 1.0 / 120, Sin7 = -1.0 / 5040;
constexpr double Cos4 = 1.0 / 24, Cos6 = -1.0 / 720;
constexpr double Tan3 = 1.0 / 3, Tan5 = 2.0 / 15, Tan7 = 17.0 / 315;
constexpr double Atan3 = -1.0 / 3, Atan5 = 1.0 / 5, Atan7 = -1.0 / 7,
                 Atan9 = 1.0 / 9, Atan11 = -1.0 / 11, Atan13 = 1.0 / 13,
                 Atan15 = -1.0 / 15;

constexpr double QuarterPi = 0x1.921fb54442d18p-1;

// Up to this the kernels use the series at 0, truncated below 2^-69
// relative; above it the tables.
constexpr double SeriesLimit = 0x1p-8;

// The j/128 nearest a, and the offset d = a - j/128 (exact, at most 1/256),
// for SeriesLimit < a <= pi/4 (1 + 2^-40).
struct TablePoint {
    int j;
    double d;
};

[[gnu::always_inline]] inline TablePoint Nearest128th(double a) {
    constexpr double Rounder = 0x1.8p45; // adding it rounds to 1/128ths
    const double t = a + Rounder;
    return {int(BitsOf(t) - BitsOf(Rounder)), a - (t - Rounder)};
}

// sin d - d and cos d - 1 for |d| <= 1/256, truncated below 2^-60 d and
// 2^-79.
double SinTail(double d, double z) { return d * z * (Sin3 + z * Sin5); }
double CosTail(double z) { return -0.5 * z + (z * z) * (Cos4 + z * Cos6); }

// sin(a + al) for 0 <= a <= pi/4 (1 + 2^-40), |al| <= ulp(a). Above
// SeriesLimit, from the row j/128 nearest a: sin(j/128) + cos(j/128) d plus
// small terms, where the largest of these, lead d, is exact and added to the
// head without error, so that the tail errs by a few 2^-60 of the result.
[[gnu::always_inline]] inline Sum SinKernel(double a, double al) {
    if (a <= SeriesLimit) {
        const double z = a * a;
        return {a, al + a * z * (Sin3 + z * (Sin5 + z * Sin7))};
    }
    const TablePoint p = Nearest128th(a);
    const SinCosRow &row = SinCosTable[p.j - SinCosFirst];
    const double d = p.d, z = d * d;
    double head, e;
    FastTwoSum(row.sinHi, row.cosLead * d, head, e);
    const double rest = (row.cosHi - row.cosLead) + row.cosLo; // cos - lead
    const double near = (e + row.sinLo) + rest * d;
    const double far =
        row.cosHi * (SinTail(d, z) + al) + row.sinHi * CosTail(z);
    return {head, near + far};
}

// cos(a + al), with the domain and method of SinKernel.
[[gnu::always_inline]] inline Sum CosKernel(double a, double al) {
    if (a <= SeriesLimit) {
        const double z = a * a;
        const double hz = 0.5 * z;
        const double w = 1 - hz;
        // (1 - w) - hz is the rounding error of w, exactly.
        return {w, ((1 - w) - hz) + (z * (z * (Cos4 + z * Cos6)) - a * al)};
    }
    const TablePoint p = Nearest128th(a);
    const SinCosRow &row = SinCosTable[p.j - SinCosFirst];
    const double d = p.d, z = d * d;
    double head, e;
    FastTwoSum(row.cosHi, -(row.sinLead * d), head, e);
    const double rest = (row.sinHi - row.sinLead) + row.sinLo; // sin - lead
    const double near = (e + row.cosLo) - rest * d;
    const double far =
        row.cosHi * CosTail(z) - row.sinHi * (SinTail(d, z) + al);
    return {head, near + far};
}

// tan(a + al), with the domain of SinKernel. Above SeriesLimit, from the
// row j/128 nearest a, with T its tangent and tau = tan d:
// tan(j/128 + d + al) = T + (1 + T^2) (tau + al + tau T tau / (1 - T tau)),
// where T tau <= 2^-8; slopeLead d is exact and added to the head without
// error, as in SinKernel.
[[gnu::always_inline]] inline Sum TanKernel(double a, double al) {
    if (a <= SeriesLimit) {
        const double z = a * a;
        return {a, al + a * z * (Tan3 + z * (Tan5 + z * Tan7))};
    }
    const TablePoint p = Nearest128th(a);
    const TanRow &row = TanTable[p.j - SinCosFirst];
    const double d = p.d, z = d * d;
    const double tauTail = d * z * (Tan3 + z * (Tan5 + z * Tan7));
    const double tau = d + tauTail;
    const double w = row.hi * tau;
    const double bend = tau * w / (1 - w);
    double head, e;
    FastTwoSum(row.hi, row.slopeLead * d, head, e);
    const double slope = row.slopeLead + row.slopeRest;
    const double near = (e + row.lo) + row.slopeRest * d;
    return {head, near + slope * ((tauTail + al) + bend)};
}

unsigned LeadingZeros(std::uint64_t v) {
    unsigned n = 0;
    for (unsigned step = 32; step > 0; step /= 2)
        if (v >> (64 - step) == 0) {
            v <<= step;
            n += step;
        }
    return n;
}

// x - k pi/2 = hi + lo, |hi| <= pi/4, for finite |x| >= 2^20; returns
// k mod 4. The 53-bit significand times 224 bits of 2/pi, taken from where
// the bits above weigh a multiple of 4, in 32-bit integer pieces (Payne and
// Hanek); 126 bits of the fraction are kept. No double lies within 2^-62 of
// a multiple of pi/2, so the reduced argument errs by less than 2^-63
// relative.
[[gnu::noinline]] unsigned ReduceFar(double x, double &hi, double &lo) {
    const std::uint64_t u = BitsOf(x);
    const int E = int((u >> 52) & 0x7ff) - 1075; // x = M 2^E, E >= -32
    const std::uint64_t M =
        (u & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int i0 = E >= 34 ? (E - 2) / 32 : 0;

    // P = M times the words i0 to i0 + 6, least significant limb first.
    std::uint32_t P[9] = {};
    const std::uint64_t m[2] = {M & 0xffffffffu, M >> 32};
    for (int a = 0; a < 2; ++a) {
        std::uint64_t carry = 0;
        for (int l = 0; l < 7; ++l) {
            const std::uint64_t t =
                m[a] * TwoOverPiBits[i0 + 6 - l] + P[a + l] + carry;
            P[a + l] = std::uint32_t(t);
            carry = t >> 32;
        }
        P[a + 7] = std::uint32_t(carry);
    }
    // The binary point of x 2/pi lies below bit s of P; 190 < s <= 256.
    const int s = 32 * (i0 + 7) - E;
    auto window = [&P](int pos) { // the 64 bits of P from bit pos up
        const int w = pos / 32, b = pos % 32;
        const std::uint64_t low = P[w] | std::uint64_t(P[w + 1]) << 32;
        return b == 0 ? low
                      : (low >> b) | (std::uint64_t(P[w + 2]) << (64 - b));
    };
    const std::uint64_t top = window(s - 62), next = window(s - 126);
    unsigned k = unsigned(top >> 62);
    std::uint64_t f1 = (top << 2) | (next >> 62), f2 = next << 2;
    bool negative = false;
    if (f1 >> 63) { // fraction >= 1/2: round k up, negate the fraction
        ++k;
        negative = true;
        f2 = ~f2 + 1;
        f1 = ~f1 + (f2 == 0 ? 1 : 0);
    }
    unsigned shift = 0;
    if (f1 == 0) {
        f1 = f2;
        f2 = 0;
        shift = 64;
    }
    if (f1 == 0) {
        hi = lo = 0;
    } else {
        const unsigned lz = LeadingZeros(f1);
        if (lz > 0) {
            f1 = (f1 << lz) | (f2 >> (64 - lz));
            f2 <<= lz;
        }
        shift += lz;
        // The fraction as fh + fl, 106 bits, then times pi/2.
        const double scale = FromBits(std::uint64_t(1023 - 53 - shift) << 52);
        const double fh = double(f1 >> 11) * scale;
        const double fl =
            double(((f1 & 0x7ff) << 42) | (f2 >> 22)) * (scale * 0x1p-53);
        double p, e;
        TwoProduct(fh, HalfPiHi, p, e);
        FastTwoSum(p, e + (fh * HalfPiLo + fl * HalfPiHi), hi, lo);
    }
    if (negative) {
        hi = -hi;
        lo = -lo;
    }
    if (u >> 63) {
        hi = -hi;
        lo = -lo;
        k = 0u - k;
    }
    return k & 3;
}

// x - k pi/2 = hi + lo, |hi| <= pi/4 (1 + 2^-40), for finite x; returns
// k mod 4. Below 2^20 (Cody and Waite) k times each 33-bit piece of pi/2 is
// exact. Where the first difference stays above 2^-12 the rest is one
// rounded product; closer to a multiple of pi/2 every difference is carried
// exactly. Either way the reduced argument errs by less than 2^-86
// relative, for x within 2^-60 of a multiple of pi/2 too.
[[gnu::always_inline]] inline unsigned Reduce(double x, double &hi,
                                              double &lo) {
    if (std::fabs(x) <= QuarterPi) {
        hi = x;
        lo = 0;
        return 0;
    }
    if (!(std::fabs(x) < 0x1p20))
        return ReduceFar(x, hi, lo);
    constexpr double Rounder = 0x1.8p52; // adding it rounds to an integer
    const double kd = (x * TwoOverPi + Rounder) - Rounder;
    const double a = x - kd * HalfPi1; // exact
    const double w = kd * HalfPi2;     // exact, |w| < 2^-13
    const double t = a - w;
    if (std::fabs(t) >= 0x1p-12) {
        // |a| >= |w| and |t| >= |v|, so both differences are carried exactly.
        const double v = kd * HalfPiTail; // |v| < 2^-48
        hi = t - v;
        lo = ((a - t) - w) + ((t - hi) - v);
    } else {
        double b, eb, c, ec;
        TwoSum(a, -w, b, eb);
        TwoSum(b, -(kd * HalfPi3), c, ec);
        TwoSum(c, (eb + ec) - kd * HalfPi4, hi, lo);
    }
    return unsigned(int(kd)) & 3;
}

// The quotient (nh + nl) / (dh + dl) of normalised pairs, with one
// correction step, so that it errs by little more than its last rounding.
[[gnu::always_inline]] inline double Divide(double nh, double nl, double dh,
                                            double dl) {
    const double inverse = 1 / dh;
    const double q = nh * inverse;
    double p, e;
    TwoProduct(q, dh, p, e);
    return q + ((((nh - p) - e) + nl) - q * dl) * inverse; // nh - p exact
}

// m^n of a 53-bit significand m, n up to MaxPower, fits in PowerLimbs
// 32-bit limbs.
constexpr int PowerLimbs = (53 * elementary_detail::MaxPower + 31) / 32 + 1;

// A whole number in 32-bit limbs, least significant first.
struct Limbs {
    std::uint32_t limb[PowerLimbs];
    int length;
};

unsigned BitOf(const Limbs &v, int i) {
    return i >= 0 && i / 32 < v.length ? (v.limb[i / 32] >> (i % 32)) & 1 : 0;
}

// Whether any bit below position i is set.
bool AnyBelow(const Limbs &v, int i) {
    for (int w = 0; w < v.length && 32 * w < i; ++w) {
        const int bits = i - 32 * w;
        const std::uint32_t mask =
            bits >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << bits) - 1;
        if (v.limb[w] & mask)
            return true;
    }
    return false;
}

// The 64 bits of v from position pos up, pos >= 0.
std::uint64_t WindowOf(const Limbs &v, int pos) {
    std::uint64_t w = 0;
    for (int i = 63; i >= 0; --i)
        w = w << 1 | BitOf(v, pos + i);
    return w;
}

// Multiplying by Signs[n] negates for n = 1, without a branch.
constexpr double Signs[2] = {1, -1};

} // namespace

double Sin(double x) {
    if (!(std::fabs(x) <= std::numeric_limits<double>::max()))
        return x - x; // NaN for +-inf and NaN
    double hi, lo;
    const unsigned q = Reduce(x, hi, lo);
    const unsigned below = std::signbit(hi);
    const double a = std::fabs(hi), al = lo * Signs[below];
    const Sum s = q & 1 ? CosKernel(a, al) : SinKernel(a, al);
    // sin(r + k pi/2) is sin r, cos r, -sin r, -cos r; sin(-a) = -sin a.
    return (s.head + s.tail) * Signs[(q >> 1) ^ (below & ~q & 1)];
}

double Cos(double x) {
    if (!(std::fabs(x) <= std::numeric_limits<double>::max()))
        return x - x;
    double hi, lo;
    const unsigned q = Reduce(x, hi, lo);
    const unsigned below = std::signbit(hi);
    const double a = std::fabs(hi), al = lo * Signs[below];
    const Sum s = q & 1 ? SinKernel(a, al) : CosKernel(a, al);
    // cos(r + k pi/2) is cos r, -sin r, -cos r, sin r.
    return (s.head + s.tail) * Signs[(((q + 1) >> 1) & 1) ^ (below & q & 1)];
}

double Tan(double x) {
    if (!(std::fabs(x) <= std::numeric_limits<double>::max()))
        return x - x;
    double hi, lo;
    const unsigned q = Reduce(x, hi, lo);
    const unsigned below = std::signbit(hi);
    const double a = std::fabs(hi), al = lo * Signs[below];
    const Sum t = TanKernel(a, al);
    // tan(r + k pi/2) is tan r for even k, -1 / tan r for odd k.
    double v;
    if (q & 1) {
        double th, tl;
        FastTwoSum(t.head, t.tail, th, tl);
        v = Divide(1, 0, th, tl);
    } else {
        v = t.head + t.tail;
    }
    return v * Signs[below ^ (q & 1)];
}

double Atan(double x) {
    if (x != x)
        return x + x;
    const double ax = std::fabs(x);
    double v;
    if (ax >= 0.0625 && ax < 16) {
        // b: ax rounded to 7 significant bits, 1/16 <= b <= 16, and
        // atan ax = atan b + atan t, t = d / (d0 + d1), d = ax - b,
        // d0 = 1 + b^2, d1 = b d, |t| <= 2^-8. d, d0 (21 bits) and d1 are
        // exact; one correction of the quotient makes t good to 2^-100.
        const std::uint64_t ub = (BitsOf(ax) + (std::uint64_t(1) << 45)) &
                                 ~((std::uint64_t(1) << 46) - 1);
        const double b = FromBits(ub);
        const AtanRow &row = AtanTable[(ub - BitsOf(0.0625)) >> 46];
        const double d = ax - b;
        const double d0 = 1 + b * b, d1 = b * d;
        // The correction below absorbs the rounding of 1 + b ax.
        const double inverse = 1 / (1 + b * ax);
        const double t = d * inverse;
        // th: t rounded to a multiple of 2^-40, at most 32 bits, so th d0
        // is exact, and so is tl d0 wherever the correction matters.
        constexpr double Rounder = 0x1.8p12;
        const double th = (t + Rounder) - Rounder, tl = t - th;
        // d - t (d0 + d1), carried exactly.
        const double residual = ((d - th * d0) - tl * d0) - t * d1;
        const double z = t * t;
        const double poly = t * z * (Atan3 + z * (Atan5 + z * Atan7));
        double head, e;
        FastTwoSum(row.hi, t, head, e);
        v = head + (((e + row.lo) + residual * inverse) + poly);
    } else {
        // Below 1/16 the series to h^15 (truncated at 2^-68 relative) at
        // h = ax; from 16 up, atan ax = pi/2 - atan h with h + l = 1/ax to
        // 2^-106.
        const bool reciprocal = ax >= 16;
        double h = ax, l = 0;
        if (reciprocal) {
            if (ax >= 0x1p53) // pi/2 - 1/ax rounds to the double nearest pi/2
                return std::signbit(x) ? -HalfPiHi : HalfPiHi;
            h = 1 / ax;
            double p, e;
            TwoProduct(h, ax, p, e);
            l = ((1 - p) - e) * h; // 1 - p is exact
        }
        const double z = h * h, z2 = z * z;
        const double p = (Atan3 + z * Atan5) + z2 * (Atan7 + z * Atan9) +
                         (z2 * z2) * ((Atan11 + z * Atan13) + z2 * Atan15);
        const double tail = l + h * z * p;
        if (reciprocal) {
            double s, e;
            FastTwoSum(HalfPiHi, -h, s, e);
            v = s + ((e + HalfPiLo) - tail);
        } else {
            v = h + tail;
        }
    }
    return std::signbit(x) ? -v : v;
}

// The significand's power m^n exactly in integers, then cut to 53 bits
// (fewer where the result is subnormal) with ties to even.
double elementary_detail::ExactPower(double x, int n) {
    if (!(std::fabs(x) <= std::numeric_limits<double>::max())) {
        double r = x; // +-inf and NaN
        for (int k = 1; k < n; ++k)
            r *= x;
        return r;
    }
    const std::uint64_t u = BitsOf(x);
    const int biased = int((u >> 52) & 0x7ff);
    const std::uint64_t fraction = u & ((std::uint64_t(1) << 52) - 1);
    const std::uint64_t m =
        biased == 0 ? fraction : fraction | (std::uint64_t(1) << 52);
    const int E = biased == 0 ? -1074 : biased - 1075; // x = m 2^E
    const std::uint64_t sign = (n & 1) ? u & (std::uint64_t(1) << 63) : 0;
    if (m == 0)
        return FromBits(sign);

    Limbs P = {{1}, 1};
    const std::uint64_t mm[2] = {m & 0xffffffffu, m >> 32};
    for (int k = 0; k < n; ++k) {
        Limbs Q = {{}, P.length + 2};
        for (int j = 0; j < 2; ++j) {
            std::uint64_t carry = 0;
            for (int i = 0; i < P.length; ++i) {
                const std::uint64_t t =
                    mm[j] * P.limb[i] + Q.limb[i + j] + carry;
                Q.limb[i + j] = std::uint32_t(t);
                carry = t >> 32;
            }
            Q.limb[P.length + j] = std::uint32_t(carry);
        }
        while (Q.length > 1 && Q.limb[Q.length - 1] == 0)
            --Q.length;
        P = Q;
    }

    // P 2^(n E) with its top bit at position top; drop the bits below 53,
    // or below 2^-1074 where the result is subnormal.
    const int top =
        32 * (P.length - 1) + 31 - int(LeadingZeros(P.limb[P.length - 1]) - 32);
    const int nE = n * E;
    if (top + nE > 1023)
        return FromBits(sign | BitsOf(std::numeric_limits<double>::infinity()));
    int drop = top - 52;
    if (nE + drop < -1074)
        drop = -1074 - nE;
    std::uint64_t q;
    if (drop <= 0) {
        q = WindowOf(P, 0) << -drop;
    } else {
        q = WindowOf(P, drop) & ((std::uint64_t(1) << 53) - 1);
        if (BitOf(P, drop - 1) && ((q & 1) || AnyBelow(P, drop - 1)))
            ++q;
    }
    if (q == std::uint64_t(1) << 53) {
        q >>= 1;
        ++drop;
    }
    if (q < std::uint64_t(1) << 52) // subnormal (or 0): q 2^-1074
        return FromBits(sign | q);
    const int exponent = nE + drop + 52 + 1023;
    if (exponent >= 0x7ff)
        return FromBits(sign | BitsOf(std::numeric_limits<double>::infinity()));
    return FromBits(sign | std::uint64_t(exponent) << 52 |
                    (q & ((std::uint64_t(1) << 52) - 1)));
}

double PowThreeHalves(double w) {
    if (!(w > 0x1p-500 && w < 0x1p500))
        return w * Sqrt(w);
    // sqrt w = s + ds to about 2^-106 of s: w - s^2 from the exact square,
    // one Newton step for the rest.
    const double s = Sqrt(w);
    double ss, sse;
    TwoProduct(s, s, ss, sse);
    const double ds = ((w - ss) - sse) / (2 * s);
    // w (s + ds) = p + pe + w ds, rounded once.
    double p, pe;
    TwoProduct(w, s, p, pe);
    return p + (pe + w * ds);
}

} // namespace egsa
