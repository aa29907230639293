#include "geodesy/elementary.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "geodesy/elementary_tables.h"

namespace egsa {
namespace {

using namespace elementary;

// A value carried as head + tail, the tail small beside the head and not yet
// added, so that the one rounding of the result happens last.
struct Sum {
    double head, tail;
    int row; // the table row j of a kernel, 0 for the series at 0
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

// sin(a + al) for 0 <= a <= pi/4 (1 + 2^-40), |al| <= ulp(a); Reduced
// false for al = 0 (an argument that was not reduced), which drops the terms
// of al and gives the same values. Above SeriesLimit, from the row j/128
// nearest a: sin(j/128) + cos(j/128) d plus small terms, where the largest
// of these, lead d, is exact and added to the head without error, so that
// the tail errs by a few 2^-60 of the result.
template <bool Reduced>
[[gnu::always_inline]] inline Sum SinKernel(double a, double al) {
    if (a <= SeriesLimit) {
        const double z = a * a;
        const double cubic = a * z * (Sin3 + z * (Sin5 + z * Sin7));
        return {a, Reduced ? al + cubic : cubic, 0};
    }
    const TablePoint p = Nearest128th(a);
    const SinCosRow &row = SinCosTable[p.j - SinCosFirst];
    const double d = p.d, z = d * d;
    double head, e;
    FastTwoSum(row.sinHi, row.cosLead * d, head, e);
    const double rest = row.cosRest; // cos - lead
    const double near = (e + row.sinLo) + rest * d;
    // cos(d + al) - 1 = CosTail - d al to 2^-70, sin(d + al) - d = SinTail
    // + al to 2^-70.
    const double far = Reduced
                           ? row.cosHi * (SinTail(d, z) + al) +
                                 row.sinHi * (CosTail(z) - d * al)
                           : row.cosHi * SinTail(d, z) + row.sinHi * CosTail(z);
    return {head, near + far, p.j};
}

// cos(a + al), with the domain, Reduced and method of SinKernel.
template <bool Reduced>
[[gnu::always_inline]] inline Sum CosKernel(double a, double al) {
    if (a <= SeriesLimit) {
        const double z = a * a;
        const double hz = 0.5 * z;
        const double w = 1 - hz;
        const double quartic = z * (z * (Cos4 + z * Cos6));
        // (1 - w) - hz is the rounding error of w, exactly.
        return {w, ((1 - w) - hz) + (Reduced ? quartic - a * al : quartic), 0};
    }
    const TablePoint p = Nearest128th(a);
    const SinCosRow &row = SinCosTable[p.j - SinCosFirst];
    const double d = p.d, z = d * d;
    double head, e;
    FastTwoSum(row.cosHi, -(row.sinLead * d), head, e);
    const double rest = row.sinRest; // sin - lead
    const double near = (e + row.cosLo) - rest * d;
    const double far = Reduced
                           ? row.cosHi * (CosTail(z) - d * al) -
                                 row.sinHi * (SinTail(d, z) + al)
                           : row.cosHi * CosTail(z) - row.sinHi * SinTail(d, z);
    return {head, near + far, p.j};
}

// tan(a + al), with the domain and Reduced of SinKernel. Above SeriesLimit,
// from the row j/128 nearest a, with T its tangent and tau = tan d:
// tan(j/128 + d + al) = T + (1 + T^2) (tau + al + tau T tau / (1 - T tau)),
// where T tau <= 2^-8; slopeLead d is exact and added to the head without
// error, as in SinKernel.
template <bool Reduced>
[[gnu::always_inline]] inline Sum TanKernel(double a, double al) {
    if (a <= SeriesLimit) {
        const double z = a * a;
        const double cubic = a * z * (Tan3 + z * (Tan5 + z * Tan7));
        return {a, Reduced ? al + cubic : cubic, 0};
    }
    const TablePoint p = Nearest128th(a);
    const TanRow &row = TanTable[p.j - SinCosFirst];
    const double d = p.d, z = d * d;
    const double tauTail = d * z * (Tan3 + z * (Tan5 + z * Tan7));
    // tan(d + al) to 2^-70
    const double tau = Reduced ? (d + tauTail) + al : d + tauTail;
    const double w = row.hi * tau;
    const double bend = tau * w / (1 - w);
    double head, e;
    FastTwoSum(row.hi, row.slopeLead * d, head, e);
    const double slope = row.slope;
    const double near = (e + row.lo) + row.slopeRest * d;
    return {head, near + slope * ((Reduced ? tauTail + al : tauTail) + bend),
            p.j};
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
// ReduceNear is the part for pi/4 < |x| < 2^20.
[[gnu::always_inline]] inline unsigned ReduceNear(double x, double &hi,
                                                  double &lo) {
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

[[gnu::always_inline]] inline unsigned Reduce(double x, double &hi,
                                              double &lo) {
    if (std::fabs(x) <= QuarterPi) {
        hi = x;
        lo = 0;
        return 0;
    }
    if (!(std::fabs(x) < 0x1p20))
        return ReduceFar(x, hi, lo);
    return ReduceNear(x, hi, lo);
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

// Below this |x| the four functions are settled without evaluation: sin x,
// tan x and atan x differ from x, and cos x from 1, by less than x^2 / 3 <
// 2^-55 relative, less than half the spacing of doubles there (at least
// 2^-54 relative, below a power of two too), so that x (1) is the rounding.
constexpr double TinyLimit = 0x1p-27;

// An approximation f ~ sign (head + tail), |tail| <= ulp(head) / 2, sign
// +-1, and bound >= error (1 + 2^-20) + 2^-80 |head| where error bounds
// |f - sign (head + tail)|: the widening that Resolve's test needs.
struct Estimate {
    double head, tail, bound, sign;
};

Estimate Normalised(double head, double tail, double bound, double sign) {
    double h, t;
    FastTwoSum(head, tail, h, t);
    return {h, t, bound, sign};
}

constexpr double Widened(double error) { return error * (1 + 0x1p-20); }

// The bounds of the reduced argument: Reduce errs by less than 2^-86 |hi|
// below 2^20 where |hi| >= 2^-12, and by less than 2^-128 absolutely
// closer to a multiple of pi/2 (the pieces of pi/2 to 2^-150 times |k| <
// 2^20, and the roundings of the exact sums); ReduceFar by 2^-104 |hi|
// from its 106-bit fraction and pi/2, and 2^-126 absolutely from the bits
// of 2/pi it drops. Both within 2^-85 |hi| + 2^-124.
constexpr double ReductionRelative = 0x1p-85, ReductionAbsolute = 0x1p-124;

// The kernels' error bounds, each a few times the sum of its terms.
// SinKernel and CosKernel from the rows j = 1 to 32, in units of 2^-71
// (|d| <= 2^-8; the rows' 2^-107 aside): the leads carry 6 bits or fewer,
// so that the rest of cos is below 2^-7 (cos - 1 where the lead is 1) and
// of sin below 2^-9; sin of the row at most 0.25. SinKernel: rest stored to
// 2^-61, times d, and rest d below 2^-15 rounded: 4 each; near's sum and
// near + far, below 2^-14: 8 each; SinTail's truncation d^7 / 5040 <
// 2^-68.3 times cos: 6.4; the terms of far, times sin: 1.9. CosKernel:
// 18.7. 32.3 units at most: 2^-66.0, 36 units taken. TanKernel from a row: the
// terms below 2^-15 (the slope at most 2), eight roundings of at most 2^-69:
// 2^-64 taken. The series at 0 below SeriesLimit: the cubic term at most
// 2^-18.6 of the result (z = a^2 rounded once), four roundings of it; the
// cosine's 1 - z / 2 errs by z's rounding, 2^-70: 2^-67 relative taken for all
// three. The atan rows: t to 2^-100, its cube over 3 below 2^-25.6 rounded a
// few times, the truncation t^9 / 9: 2^-66 relative taken. The atan series at
// h <= 1/16: z = h^2 rounded makes h z p, near h^3 / 3 < 2^-9.6 h, err by
// 2^-61.6 h, the truncation h^17 / 17 by 2^-68 h: 2^-60 relative taken, and
// 2^-63 absolute for pi/2 - atan h (measured: 2^-64.6).
constexpr double SinCosTableError = 0x1.2p-66;
// The rows j >= 65 of SinKernel and CosKernel, a > 64.5 / 128, in units
// of 2^-71: there the leads carry 8 bits, so that |rest| <= 2^-9 (+ lo),
// and sin, cos of the row are at most 0.71 and 0.88. SinTail's truncation
// d^7 / 5040 <= 2^-68.3 times cos or sin: 5.7; z's rounding in CosTail,
// d^2 2^-54 times sin or cos: 1.8; CosTail's sum below 2^-17: 1; its
// difference with d al: 2; the products with the row's sin or cos: 1 and
// 0.1; far's sum below 2^-17: 1; rest stored to 2^-62, times d: 2; rest d
// rounded: 2; near's sum and near + far, below 2^-17 and 2^-16: 2 each. In
// all 20.2: 2^-66.65, 2^-66.5 taken.
constexpr double SinCosHighRowsError = 0x1.6a09e667f3bcdp-67;
// The rows j = 33 to 64, 32.5 / 128 < a <= 64.5 / 128, the same way: leads
// of 7 bits, so that the rest of cos is below 2^-8 and of sin below 2^-9;
// sin and cos of the row at most 0.48 and 0.97. SinKernel: rest stored to
// 2^-61, times d, rest d below 2^-16 rounded, near's sum and near + far
// below 2^-15: 4 each; SinTail's truncation times cos: 6.3; z's rounding,
// CosTail's sum and difference, the products and far's sum: 4 in all.
// CosKernel: 20.1. 26.3 units at most: 2^-66.28, 27 units taken.
constexpr double SinCosMidRowsError = 0x1.bp-67;
constexpr double TanTableError = 0x1p-64;
constexpr double SeriesError = 0x1p-67;
constexpr double AtanTableError = 0x1p-66;
constexpr double AtanSeriesError = 0x1p-60;
constexpr double AtanReciprocalError = 0x1p-63;
// The Taylor rows of atan, absolutely, for |t| <= 2^-8 (b >= 1/2): hi + lo
// to 2^-106; slopeRest below 2^-8 stored to 2^-62, times t: 2^-70; its
// product with t, below 2^-16, rounded: 2^-70. The polynomial q = c2 + c3 t
// + ... below 0.34 (|c2| = b / (1 + b^2)^2 <= 0.325, |ck| <= 1 / k): c2 and
// two sums rounded to 2^-55 each, the rest below 2^-62, so q to 2^-53.4,
// times t^2 <= 2^-16: 2^-69.4; t^2 and t^2 q rounded, 2^-70.6 and 2^-71;
// the truncation c9 t^9 <= 2^-75.2. The two sums of the tail, below
// 2^-15, rounded: 2^-69 each. In all 4.4 2^-69: 6 2^-69 taken. Below 1/2
// (|t| <= 2^-9) the same terms come to 3.7 2^-70: 2^-68 taken.
constexpr double AtanTaylorHighError = 0x1.8p-67;
constexpr double AtanTaylorLowError = 0x1p-68;

// The widened bounds, the reduction's error included (sin, cos and tan
// change by at most 1, 1 and 2 times it below pi/4; a row's result is at
// most 1, and the series' |head| >= |hi| / 2).
constexpr double SinCosTableBound =
    Widened(SinCosTableError + ReductionRelative + ReductionAbsolute) + 0x1p-80;
constexpr double SinCosHighRowsBound =
    Widened(SinCosHighRowsError + ReductionRelative + ReductionAbsolute) +
    0x1p-80;
constexpr double SinCosMidRowsBound =
    Widened(SinCosMidRowsError + ReductionRelative + ReductionAbsolute) +
    0x1p-80;
constexpr double TanTableBound =
    Widened(TanTableError + 2 * (ReductionRelative + ReductionAbsolute)) +
    0x1p-80;
constexpr double SeriesBound =
    Widened(SeriesError + 4 * ReductionRelative) + 0x1p-80;
constexpr double SeriesAbsolute = Widened(2 * ReductionAbsolute);
constexpr double AtanTableBound = Widened(AtanTableError) + 0x1p-80;
constexpr double AtanSeriesBound = Widened(AtanSeriesError) + 0x1p-80;
constexpr double AtanReciprocalBound = Widened(AtanReciprocalError) + 0x1p-79;
constexpr double AtanTaylorHighBound = Widened(AtanTaylorHighError) + 0x1p-80;
constexpr double AtanTaylorLowBound = Widened(AtanTaylorLowError) + 0x1p-80;
// By binade of b, looked up (the chains' arguments fall on both sides of
// 1/2): b below 1/2, from 1/2, and b = 1. The row b = 1/2 takes the bound
// of |t| <= 2^-8, which holds for every row.
constexpr double AtanTaylorBounds[] = {AtanTaylorLowBound, AtanTaylorHighBound,
                                       AtanTaylorHighBound};

// ---- Exact phases: fixed-point numbers of any length -------------------

// An unsigned whole number in 32-bit limbs, least significant first, no
// leading zero limbs (0 is empty). A fixed-point value N 2^-R keeps R
// fraction bits. The limbs live in the object, so that the phases below
// allocate nothing; the largest number, the product of the reduced
// fraction and pi/2 at the last phase's longest precision, has fewer than
// 150 limbs.
class Big {
  public:
    static constexpr std::size_t Capacity = 160;
    Big() = default;
    explicit Big(std::size_t n) { resize(n); }
    Big(std::initializer_list<std::uint32_t> limbs) : size_(limbs.size()) {
        std::copy(limbs.begin(), limbs.end(), limb_);
    }
    Big(const Big &other) : size_(other.size_) {
        std::copy(other.limb_, other.limb_ + size_, limb_);
    }
    Big &operator=(const Big &other) {
        size_ = other.size_;
        std::copy(other.limb_, other.limb_ + size_, limb_);
        return *this;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint32_t &operator[](std::size_t i) { return limb_[i]; }
    std::uint32_t operator[](std::size_t i) const { return limb_[i]; }
    std::uint32_t &back() { return limb_[size_ - 1]; }
    std::uint32_t back() const { return limb_[size_ - 1]; }
    void pop_back() { --size_; }
    void resize(std::size_t n) { // new limbs are 0
        if (n > Capacity)
            std::abort(); // beyond every precision the phases ask for
        for (std::size_t i = size_; i < n; ++i)
            limb_[i] = 0;
        size_ = n;
    }

  private:
    std::uint32_t limb_[Capacity];
    std::size_t size_ = 0;
};

void Trim(Big &a) {
    while (!a.empty() && a.back() == 0)
        a.pop_back();
}

Big FromWord64(std::uint64_t v) {
    Big a = {std::uint32_t(v), std::uint32_t(v >> 32)};
    Trim(a);
    return a;
}

int BitLength(const Big &a) {
    if (a.empty())
        return 0;
    return 32 * int(a.size()) - int(LeadingZeros(a.back())) + 32;
}

bool BitAt(const Big &a, int i) {
    const std::size_t w = std::size_t(i) / 32;
    return w < a.size() && (a[w] >> (i % 32)) & 1;
}

int Compare(const Big &a, const Big &b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

Big Add(const Big &a, const Big &b) {
    const Big &l = a.size() >= b.size() ? a : b, &s = &l == &a ? b : a;
    Big r(l.size() + 1);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        carry += std::uint64_t(l[i]) + (i < s.size() ? s[i] : 0);
        r[i] = std::uint32_t(carry);
        carry >>= 32;
    }
    r[l.size()] = std::uint32_t(carry);
    Trim(r);
    return r;
}

// a - b for a >= b.
Big Subtract(const Big &a, const Big &b) {
    Big r(a.size());
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t d =
            std::int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
        borrow = d < 0;
        r[i] = std::uint32_t(d + (borrow << 32));
    }
    Trim(r);
    return r;
}

Big Multiply(const Big &a, const Big &b) {
    if (a.empty() || b.empty())
        return {};
    Big r(a.size() + b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            carry += std::uint64_t(a[i]) * b[j] + r[i + j];
            r[i + j] = std::uint32_t(carry);
            carry >>= 32;
        }
        r[i + b.size()] = std::uint32_t(carry);
    }
    Trim(r);
    return r;
}

Big ShiftLeft(const Big &a, int bits) {
    if (a.empty())
        return {};
    const int words = bits / 32, b = bits % 32;
    Big r(a.size() + std::size_t(words) + 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        r[i + words] |= a[i] << b;
        if (b)
            r[i + words + 1] |= a[i] >> (32 - b);
    }
    Trim(r);
    return r;
}

// a 2^-bits, truncated.
Big ShiftRight(const Big &a, int bits) {
    const std::size_t words = std::size_t(bits) / 32;
    const int b = bits % 32;
    if (words >= a.size())
        return {};
    Big r(a.size() - words);
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = a[i + words] >> b;
        if (b && i + words + 1 < a.size())
            r[i] |= a[i + words + 1] << (32 - b);
    }
    Trim(r);
    return r;
}

// a mod 2^bits.
Big LowBits(Big a, int bits) {
    const std::size_t words = std::size_t(bits + 31) / 32;
    if (a.size() > words)
        a.resize(words);
    if (bits % 32 && a.size() == words)
        a.back() &= (std::uint32_t(1) << (bits % 32)) - 1;
    Trim(a);
    return a;
}

// The alternating series t0 - t1 + t2 - ..., t(i+1) = t(i) z / ((n + 1)
// (n + 2)) with n growing by 2, in R-bit fixed point, for z <= 2.5: sin
// from t0 = r, n = 1, and cos from t0 = 1, n = 0. Each product and
// quotient is truncated by less than a unit 2^-R, and z by one unit, so
// that each computed term errs from the exact one by at most
// e' <= (z e + t + 1) / ((n + 1) (n + 2)) + 1 < 3 units (t <= 1.6, the
// divisor at least 2 once and then 6). The series stops at the first
// term that comes out 0, so at an exact term below 3 units beyond which
// the terms fall: the tail is below 3 units too.
struct Series {
    Big value;
    std::uint64_t error; // in units 2^-R
};

// The series below run on 64-bit limbs with 128-bit partial products (a
// GCC and Clang integer type, MinGW's included): a quarter of the products
// of Big's 32-bit limbs, and no copies between the steps. The same whole
// numbers.
struct Wide {
    static constexpr std::size_t Capacity = Big::Capacity / 2 + 1;
    std::uint64_t limb[Capacity];
    std::size_t size = 0;
};

void Trim(Wide &a) {
    while (a.size > 0 && a.limb[a.size - 1] == 0)
        --a.size;
}

Wide WideOf(const Big &v) {
    Wide w;
    w.size = (v.size() + 1) / 2;
    for (std::size_t i = 0; i < w.size; ++i)
        w.limb[i] =
            v[2 * i] |
            (2 * i + 1 < v.size() ? std::uint64_t(v[2 * i + 1]) << 32 : 0);
    return w;
}

Big BigOf(const Wide &w) {
    Big v(2 * w.size);
    for (std::size_t i = 0; i < w.size; ++i) {
        v[2 * i] = std::uint32_t(w.limb[i]);
        v[2 * i + 1] = std::uint32_t(w.limb[i] >> 32);
    }
    Trim(v);
    return v;
}

// t = floor(floor(t z 2^-R) / d), d < 2^32, in place: the exact product,
// its bits from R up, divided from the top down.
void NextTerm(Wide &t, const Wide &z, int R, std::uint32_t d) {
    using Product = unsigned __int128;
    const std::size_t m = t.size, n = z.size, words = std::size_t(R) / 64;
    const unsigned shift = unsigned(R) % 64;
    if (m == 0 || n == 0 || words >= m + n) {
        t.size = 0;
        return;
    }
    std::uint64_t P[2 * Wide::Capacity + 1];
    for (std::size_t k = 0; k < m + n; ++k)
        P[k] = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t ti = t.limb[i];
        std::uint64_t *p = P + i, carry = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const Product v = Product(ti) * z.limb[j] + p[j] + carry;
            p[j] = std::uint64_t(v);
            carry = std::uint64_t(v >> 64);
        }
        p[n] = carry;
    }
    P[m + n] = 0;
    const std::size_t length = m + n - words;
    std::uint64_t rest = 0; // below d, so that rest 2^32 + 32 bits fits
    for (std::size_t i = length; i-- > 0;) {
        const std::uint64_t *q = P + words + i;
        const std::uint64_t w =
            shift ? q[0] >> shift | q[1] << (64 - shift) : q[0];
        rest = rest << 32 | w >> 32;
        const std::uint64_t high = rest / d;
        rest = (rest % d) << 32 | (w & 0xffffffffu);
        t.limb[i] = high << 32 | rest / d;
        rest %= d;
    }
    t.size = length;
    Trim(t);
}

// sum += t.
void AddTo(Wide &sum, const Wide &t) {
    for (std::size_t i = sum.size; i < t.size; ++i)
        sum.limb[i] = 0;
    if (t.size > sum.size)
        sum.size = t.size;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < sum.size; ++i) {
        const std::uint64_t a = sum.limb[i], b = i < t.size ? t.limb[i] : 0;
        const std::uint64_t s1 = a + b, s2 = s1 + carry;
        carry = (s1 < a) | (s2 < s1);
        sum.limb[i] = s2;
        if (i >= t.size && carry == 0)
            break;
    }
    if (carry)
        sum.limb[sum.size++] = carry;
}

Series Alternating(const Big &t0, const Big &z0, std::uint32_t n, int R) {
    Wide t = WideOf(t0), plus = t, minus;
    const Wide z = WideOf(z0);
    std::uint64_t terms = 0;
    for (bool negative = true;; negative = !negative) {
        NextTerm(t, z, R, (n + 1) * (n + 2));
        n += 2;
        if (t.size == 0)
            break;
        ++terms;
        AddTo(negative ? minus : plus, t);
    }
    // Both sums of sin r > 0 and cos r > 0 differ by far more than the
    // error, so that plus > minus.
    const Big p = BigOf(plus), q = BigOf(minus);
    return {Compare(p, q) > 0 ? Subtract(p, q) : Big{}, 3 * terms + 6};
}

Series SinSeries(const Big &r, const Big &z, int R) {
    return Alternating(r, z, 1, R);
}

Series CosSeries(const Big &z, int R) {
    return Alternating(ShiftLeft(Big{1}, R), z, 0, R);
}

int RoundUp32(int bits) { return (bits + 31) / 32 * 32; }

// An exact dyadic number M 2^E, M > 0.
struct Dyadic {
    std::uint64_t M;
    int E;
};

Dyadic DyadicOf(double x) { // x finite, x != 0; |x| as M 2^E
    const std::uint64_t u = BitsOf(x);
    const int biased = int((u >> 52) & 0x7ff);
    const std::uint64_t fraction = u & ((std::uint64_t(1) << 52) - 1);
    if (biased == 0)
        return {fraction, -1074};
    return {fraction | (std::uint64_t(1) << 52), biased - 1075};
}

// The sign of A - mu B for R-bit fixed-point A, B > 0 that err by at most
// eA and eB units, and mu = M 2^E > 0: +1 or -1, or 0 where the errors
// leave it open. Every product and shift is exact.
int CompareRatio(const Big &A, std::uint64_t eA, const Big &B, std::uint64_t eB,
                 Dyadic mu) {
    const int a = mu.E < 0 ? -mu.E : 0, b = mu.E > 0 ? mu.E : 0;
    const Big X = ShiftLeft(A, a),
              Y = ShiftLeft(Multiply(B, FromWord64(mu.M)), b);
    const Big error =
        Add(ShiftLeft(FromWord64(eA), a),
            ShiftLeft(Multiply(FromWord64(eB), FromWord64(mu.M)), b));
    if (Compare(X, Y) >= 0)
        return Compare(Subtract(X, Y), error) > 0 ? 1 : 0;
    return Compare(Subtract(Y, X), error) > 0 ? -1 : 0;
}

// x - k pi/2 = +-r (negative: the minus sign), r = value 2^-R >= 0, for
// finite x >= TinyLimit, with |r - exact| <= 3 units and R >= W + L + 32,
// where r has L leading zero bits below 1/2 (so that r is known to W + 32
// bits relative). x 2/pi from the bits of 2/pi that matter below the
// multiples of 4 and s >= R + 64 fraction bits (Payne and Hanek): the bits
// left out weigh less than M 2^(E - s') < 2^(53 - s), below 2^-(R + 8).
// Then r = f pi/2 with pi/2 to R + 32 bits, the product truncated to R
// bits: one unit, and under a unit from f and pi/2. false where the tables
// are too short for W.
struct ExactReduction {
    Big r;
    int R;
    unsigned k;
    bool negative;
};

bool ReduceExact(double x, int W, ExactReduction &out) {
    const Dyadic d = DyadicOf(x);
    const int i0 = d.E >= 34 ? (d.E - 2) / 32 : 0;
    const int words = int(std::size(TwoOverPiBits));
    for (int guessL = 8;; guessL += 64) {
        const int R = RoundUp32(W + guessL + 32);
        const int needed = R + 64;
        int i1 = (needed + d.E + 31) / 32 - 1;
        if (i1 < i0)
            i1 = i0;
        if (i1 >= words || R + 32 > 32 * int(std::size(HalfPiFraction)))
            return false;
        const int s = 32 * (i1 + 1) - d.E;
        Big bits(std::size_t(i1 - i0 + 1));
        for (int i = i0; i <= i1; ++i)
            bits[std::size_t(i1 - i)] = TwoOverPiBits[i];
        Trim(bits);
        const Big P = Multiply(bits, FromWord64(d.M));
        unsigned k = unsigned(BitAt(P, s)) | unsigned(BitAt(P, s + 1)) << 1;
        Big f = LowBits(P, s);
        bool negative = false;
        if (BitAt(f, s - 1)) { // f >= 1/2: the next multiple, 1 - f
            ++k;
            negative = true;
            f = Subtract(ShiftLeft(Big{1}, s), f);
        }
        const int L = s - BitLength(f);
        if (f.empty() || L > guessL)
            continue;
        const int H = R + 32;
        Big halfPi(std::size_t(H / 32) + 1);
        for (int i = 0; i < H / 32; ++i)
            halfPi[std::size_t(H / 32 - 1 - i)] = HalfPiFraction[i];
        halfPi[std::size_t(H / 32)] = 1;
        out.r = ShiftRight(Multiply(f, halfPi), s + H - R);
        out.R = R;
        out.k = k & 3;
        out.negative = negative;
        return true;
    }
}

// The sign of f(x) - m, f sin, cos or tan, for finite x >= TinyLimit and a
// midpoint m = sign M 2^E between doubles, from W + 20 bits or more of the
// exact value relative (the reduction's and the series' errors, at most
// 3 (R / 2 + 3) units 2^-R, fewer than 2^12, against a result of at least
// 2^-(L + 1) sin 1 ... 1): +1 or -1, 0 where that leaves it open.
enum class Trig { Sin, Cos, Tan };

int DecideTrig(Trig fn, double x, bool mNegative, Dyadic m, int W) {
    ExactReduction red;
    if (!ReduceExact(x, W, red))
        return 0;
    const int R = red.R;
    const Big z = ShiftRight(Multiply(red.r, red.r), R);
    const std::uint64_t reduction = 3; // sin and cos change by at most |dr|
    if (fn == Trig::Tan) {
        const Series S = SinSeries(red.r, z, R), C = CosSeries(z, R);
        // tan(+-r) = +-S / C for even k, tan(k pi/2 +- r) = -+C / S for odd.
        const bool odd = red.k & 1;
        const int tau = (red.negative != odd) ? -1 : 1;
        const Series &A = odd ? C : S, &B = odd ? S : C;
        // sign(tau A / B - m) = tau sign(A - tau m B)
        if (mNegative == (tau > 0))
            return tau;
        return tau * CompareRatio(A.value, A.error + reduction, B.value,
                                  B.error + reduction, m);
    }
    const unsigned q = (red.k + (fn == Trig::Cos ? 1 : 0)) & 3;
    const bool useCos = q & 1;
    int sigma = q & 2 ? -1 : 1;
    if (!useCos && red.negative)
        sigma = -sigma;
    const Series V = useCos ? CosSeries(z, R) : SinSeries(red.r, z, R);
    if (mNegative == (sigma > 0))
        return sigma;
    return sigma * CompareRatio(V.value, V.error + reduction,
                                ShiftLeft(Big{1}, R), 0, m);
}

// The sign of atan x - m for TinyLimit <= x < 2^53 and a midpoint m > 0:
// atan x > m exactly where x > tan m, that is x cos m > sin m, for m <
// pi/2; sin m and cos m by their series at the exact m, R >= W + 64 bits
// below m's leading bit. The errors weigh (1 + x) cos m 3 (R / 2 + 3)
// units against |atan x - m|, W + 40 bits relative or more.
int DecideAtan(double x, Dyadic m, int W) {
    // The midpoint above pi/2's double lies above pi/2: m >= HalfPiHi,
    // compared exactly (m's exponent is at most HalfPiHi's).
    const Dyadic h = DyadicOf(HalfPiHi);
    const int shift = h.E - m.E;
    if (shift <= 2 && m.M >= h.M << shift)
        return -1;
    const int lead = m.E + 64 - int(LeadingZeros(m.M)); // m < 2^lead
    const int R = RoundUp32(W + 64 + (lead < 0 ? -lead : 0));
    const Big mm = ShiftLeft(FromWord64(m.M), m.E + R);
    const Big z = ShiftRight(Multiply(mm, mm), R);
    const Series S = SinSeries(mm, z, R), C = CosSeries(z, R);
    return -CompareRatio(S.value, S.error, C.value, C.error, DyadicOf(x));
}

// Working precisions of the two exact phases. The accurate phase: W = 100,
// the sign of f - m from at least 2^-120 of f relative. The last phase:
// from W = 256 up, doubling, to what the tables of 2/pi and pi/2 serve.
constexpr int AccurateBits = 100;
constexpr int LastBits = 256, LastBitsLimit = 2048;

#ifdef EGSA_ELEMENTARY_TESTING
#ifndef EGSA_ELEMENTARY_FORCE
#define EGSA_ELEMENTARY_FORCE 0
#endif
constexpr int Force = EGSA_ELEMENTARY_FORCE;
#else
constexpr int Force = 0;
#endif

void Count(int phase) {
#ifdef EGSA_ELEMENTARY_TESTING
    long *counts[] = {&elementary_detail::Counts().fast,
                      &elementary_detail::Counts().accurate,
                      &elementary_detail::Counts().last};
    ++*counts[phase];
#else
    (void)phase;
#endif
}

// The sign of f(x) - m for f Sin, Cos, Tan (|x| >= TinyLimit) or Atan (x >=
// TinyLimit), from
// W bits and more.
enum class Function { Sin, Cos, Tan, Atan };

int Decide(Function fn, double x, bool mNegative, Dyadic m, int W) {
    if (fn == Function::Atan)
        return DecideAtan(x, m, W);
    const Trig trig = fn == Function::Sin   ? Trig::Sin
                      : fn == Function::Cos ? Trig::Cos
                                            : Trig::Tan;
    if (!std::signbit(x))
        return DecideTrig(trig, x, mNegative, m, W);
    // cos(-x) = cos x; sin(-x) - m = -(sin x + m), and so for tan.
    if (trig == Trig::Cos)
        return DecideTrig(trig, -x, mNegative, m, W);
    return -DecideTrig(trig, -x, !mNegative, m, W);
}

// Doubles in an order of whole numbers, neighbours one apart (+-0 at 0).
std::int64_t Ordered(double x) {
    const std::int64_t i = std::int64_t(BitsOf(x));
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
}

double FromOrdered(std::int64_t o) {
    return FromBits(std::uint64_t(
        o < 0 ? std::numeric_limits<std::int64_t>::min() - o : o));
}

// The sign of f(x) - m, m the midpoint of the neighbours down < up: the
// accurate phase, then the last; 0 where neither decides.
int AgainstMidpoint(Function fn, double x, double down, double up) {
    // m = (down + up) / 2 exactly, as M 2^E with the spacing of the one
    // nearer 0.
    const bool negative = up <= 0;
    const double near = negative ? up : down, far = negative ? down : up;
    const Dyadic a = DyadicOf(near), b = DyadicOf(far);
    const int e = a.E < b.E ? a.E : b.E;
    const Dyadic m = {(a.M << (a.E - e)) + (b.M << (b.E - e)), e - 1};
    if (Force < 2) {
        Count(1);
        const int s = Decide(fn, x, negative, m, AccurateBits);
        if (s != 0)
            return s;
    }
    Count(2);
    for (int W = LastBits; W <= LastBitsLimit; W *= 2) {
        const int s = Decide(fn, x, negative, m, W);
        if (s != 0)
            return s;
    }
    // Unreachable for every double by the published searches for the
    // hardest cases (none needs 2^-130).
    return 0;
}

// The rounding of f(x), one of down ... up, the candidates of the estimate
// head + tail (times sign) whose bound leaves it open. The midpoints
// between them are compared with f, transcendental at every double but 0
// and so never a midpoint, until two neighbours are left and one of them
// chosen: one comparison, since the bounds lie far below the spacing of
// doubles.
[[gnu::noinline]] double Settle(Function fn, double x, double head, double tail,
                                double sign, double down, double up) {
    // The signed estimate and candidates.
    const Estimate v = {head * sign, tail * sign, 0, 1};
    if (sign < 0) {
        const double d = down;
        down = -up;
        up = -d;
    }
    if (up == down) { // tests: decide the midpoint nearer v
        if ((v.head - up) + v.tail >= 0)
            up = FromOrdered(Ordered(up) + 1);
        else
            down = FromOrdered(Ordered(down) - 1);
    }
    for (;;) {
        const std::int64_t lo = Ordered(down), hi = Ordered(up);
        const double mid = hi - lo > 1 ? FromOrdered(lo + (hi - lo) / 2) : down;
        const double next = hi - lo > 1 ? FromOrdered(Ordered(mid) + 1) : up;
        const int s = AgainstMidpoint(fn, x, mid, next);
        if (s == 0) // the nearer of the two to the estimate
            return (v.head - next) + v.tail >= 0 ? next : mid;
        if (hi - lo == 1)
            return s > 0 ? up : down;
        if (s > 0)
            down = next;
        else
            up = mid;
    }
}

// The correctly rounded value of f(x), from the estimate v. Ziv's test: the
// interval head + tail +- bound, widened so that the roundings of tail +-
// bound cannot narrow it below +- error (|tail| <= 2^-53 |head|, bound >=
// 2^-80 |head| and far below 2^-56 |head|: those roundings stay below
// 2^-24 bound), rounds to one double wherever up == down, rounding being
// monotonic and the sign exact. Otherwise it holds one midpoint (the error
// is far below the spacing of doubles), which Settle decides.
[[gnu::always_inline]] inline double Resolve(Function fn, double x,
                                             const Estimate &v) {
    const double up = v.head + (v.tail + v.bound),
                 down = v.head + (v.tail - v.bound);
    if (up == down && Force == 0) {
        Count(0);
        return up * v.sign;
    }
    return Settle(fn, x, v.head, v.tail, v.sign, down, up);
}

// The bound of SinKernel and CosKernel from row j: looked up by (j - 1) / 32,
// 0 for rows 1 to 32, 1 for 33 to 64, 2 and 3 for 65 to 101, not branched
// on, since the reduced arguments of one call site fall on either side of
// the borders.
constexpr double SinCosRowBounds[] = {SinCosTableBound, SinCosMidRowsBound,
                                      SinCosHighRowsBound, SinCosHighRowsBound};

[[gnu::always_inline]] inline double SinCosRowBound(int j) {
    return SinCosRowBounds[(j - 1) >> 5];
}

// The estimate of sin, cos or tan at x, TinyLimit <= |x| <= pi/4 (x = |x|
// for cos): no reduction, the kernels without their terms of al; the same
// values and bounds as TrigEstimate gives there.
template <Trig fn>
[[gnu::always_inline]] inline Estimate NearEstimate(double x) {
    const double a = std::fabs(x);
    const double sign = Signs[std::signbit(x)];
    const bool series = a <= SeriesLimit;
    if (fn == Trig::Tan) {
        const Sum t = TanKernel<false>(a, 0);
        double th, tl;
        FastTwoSum(t.head, t.tail, th, tl);
        return Normalised(
            th, tl, series ? th * SeriesBound + SeriesAbsolute : TanTableBound,
            sign);
    }
    const Sum s =
        fn == Trig::Cos ? CosKernel<false>(a, 0) : SinKernel<false>(a, 0);
    return Normalised(s.head, s.tail,
                      series ? s.head * SeriesBound + SeriesAbsolute
                             : SinCosRowBound(s.row),
                      sign);
}

// The estimate from the reduced argument: x - q pi/2 = hi + lo.
[[gnu::always_inline]] inline Estimate ReducedEstimate(Trig fn, unsigned q,
                                                       double hi, double lo) {
    const unsigned below = std::signbit(hi);
    const double a = std::fabs(hi), al = lo * Signs[below];
    if (fn == Trig::Tan) {
        const Sum t = TanKernel<true>(a, al);
        double th, tl;
        FastTwoSum(t.head, t.tail, th, tl);
        const double sign = Signs[below ^ (q & 1)];
        const bool series = a <= SeriesLimit;
        if (q & 1) {
            // -1 / tan r = -(q + rest), rest from the exact product q th.
            const double inverse = 1 / th;
            double p, e;
            TwoProduct(inverse, th, p, e);
            const double rest = (((1 - p) - e) - inverse * tl) * inverse;
            // d(1 / tan r) = dr / sin^2 r <= 2.5 |1 / tan r| dr / r, and
            // 1 / r <= 1.3 / tan r below pi/4.
            const double relative =
                (series ? SeriesError : TanTableError * inverse) +
                2.5 * ReductionRelative + 3.3 * ReductionAbsolute * inverse;
            return Normalised(inverse, rest,
                              inverse * (Widened(relative) + 0x1p-80), sign);
        }
        return Normalised(
            th, tl, series ? th * SeriesBound + SeriesAbsolute : TanTableBound,
            sign);
    }
    // sin(r + k pi/2) is sin r, cos r, -sin r, -cos r; cos x = sin(x + pi/2).
    const unsigned k = fn == Trig::Cos ? q + 1 : q;
    const Sum s = k & 1 ? CosKernel<true>(a, al) : SinKernel<true>(a, al);
    const double sign = Signs[((k >> 1) & 1) ^ (below & ~k & 1)];
    const double bound = a <= SeriesLimit
                             ? s.head * SeriesBound + SeriesAbsolute
                             : SinCosRowBound(s.row);
    return Normalised(s.head, s.tail, bound, sign);
}

[[gnu::always_inline]] inline Estimate TrigEstimate(Trig fn, double x) {
    double hi, lo;
    const unsigned q = Reduce(x, hi, lo);
    return ReducedEstimate(fn, q, hi, lo);
}

constexpr Function FunctionOf(Trig fn) {
    return fn == Trig::Sin   ? Function::Sin
           : fn == Trig::Cos ? Function::Cos
                             : Function::Tan;
}

// sin, cos or tan at x, pi/4 < |x| < 2^20 (x = |x| for cos).
template <Trig fn> [[gnu::always_inline]] inline double ReducedNear(double x) {
    double hi, lo;
    const unsigned q = ReduceNear(x, hi, lo);
    return Resolve(FunctionOf(fn), x, ReducedEstimate(fn, q, hi, lo));
}

// sin, cos or tan at finite x, |x| >= TinyLimit.
template <Trig fn>
[[gnu::always_inline]] inline double Trigonometric(double x) {
    const Function f = fn == Trig::Sin   ? Function::Sin
                       : fn == Trig::Cos ? Function::Cos
                                         : Function::Tan;
    // cos is even: its reduction runs on |x|, sin and tan keep the sign.
    const double y = fn == Trig::Cos ? std::fabs(x) : x;
    return Resolve(f, y, TrigEstimate(fn, y));
}

// atan ax for 1/4 <= ax < 1, from the row of b, ax rounded to 7 significant
// bits (1/4 <= b <= 1): atan(b + t) by its Taylor polynomial in t = ax - b,
// exact, |t| <= 2^-9 below 1/2 and 2^-8 above, a multiple of 2^-54. The
// head hi + slopeLead t is exact (the product is, and hi > 2^-3 > |slopeLead
// t|); no division.
[[gnu::always_inline]] inline Estimate AtanTaylorEstimate(double ax) {
    const std::uint64_t ub = (BitsOf(ax) + (std::uint64_t(1) << 45)) &
                             ~((std::uint64_t(1) << 46) - 1);
    const std::uint64_t offset = ub - BitsOf(0.25);
    const AtanTaylorRow &row = AtanTaylorTable[offset >> 46];
    const double t = ax - FromBits(ub);
    const double t2 = t * t;
    const double q = (row.c2 + t * row.c3) +
                     t2 * ((row.c4 + t * row.c5) +
                           t2 * ((row.c6 + t * row.c7) + t2 * row.c8));
    double head, e;
    FastTwoSum(row.hi, row.slopeLead * t, head, e);
    return Normalised(head, ((e + row.lo) + row.slopeRest * t) + t2 * q,
                      AtanTaylorBounds[offset >> 52], 1);
}

// atan |x| for TinyLimit <= |x| < 2^53.
[[gnu::always_inline]] inline Estimate AtanEstimate(double ax) {
    if (ax >= 0.25 && ax < 1)
        return AtanTaylorEstimate(ax);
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
        return Normalised(head, ((e + row.lo) + residual * inverse) + poly,
                          head * AtanTableBound, 1);
    }
    // Below 1/16 the series to h^15 (truncated at 2^-68 relative) at
    // h = ax; from 16 up, atan ax = pi/2 - atan h with h + l = 1/ax to
    // 2^-106.
    const bool reciprocal = ax >= 16;
    double h = ax, l = 0;
    if (reciprocal) {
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
        return Normalised(s, (e + HalfPiLo) - tail, AtanReciprocalBound, 1);
    }
    return Normalised(h, tail, h * AtanSeriesBound, 1);
}

} // namespace

#ifdef EGSA_ELEMENTARY_TESTING
elementary_detail::PhaseCounts &elementary_detail::Counts() {
    static PhaseCounts counts;
    return counts;
}

void elementary_detail::FastEstimate(int function, double x, double &head,
                                     double &tail, double &error) {
    const Trig fns[] = {Trig::Sin, Trig::Cos, Trig::Tan};
    Estimate v;
    if (function == 3) {
        v = AtanEstimate(std::fabs(x));
        if (std::signbit(x))
            v.sign = -1;
    } else if (std::fabs(x) <= QuarterPi) { // the paths Sin, Cos, Tan take
        v = function == 0   ? NearEstimate<Trig::Sin>(x)
            : function == 1 ? NearEstimate<Trig::Cos>(std::fabs(x))
                            : NearEstimate<Trig::Tan>(x);
    } else {
        v = TrigEstimate(fns[function], x);
    }
    head = v.head * v.sign;
    tail = v.tail * v.sign;
    error = v.bound;
}
#endif

double Sin(double x) {
    const double ax = std::fabs(x);
    if (ax >= TinyLimit && ax <= QuarterPi)
        return Resolve(Function::Sin, x, NearEstimate<Trig::Sin>(x));
    if (ax > QuarterPi && ax < 0x1p20)
        return ReducedNear<Trig::Sin>(x);
    if (!(ax <= std::numeric_limits<double>::max()))
        return x - x; // NaN for +-inf and NaN
    if (ax < TinyLimit)
        return x;
    return Trigonometric<Trig::Sin>(x);
}

double Cos(double x) {
    const double ax = std::fabs(x);
    if (ax >= TinyLimit && ax <= QuarterPi)
        return Resolve(Function::Cos, ax, NearEstimate<Trig::Cos>(ax));
    if (ax > QuarterPi && ax < 0x1p20)
        return ReducedNear<Trig::Cos>(ax);
    if (!(ax <= std::numeric_limits<double>::max()))
        return x - x;
    if (ax < TinyLimit)
        return 1;
    return Trigonometric<Trig::Cos>(x);
}

// The estimates and tests of the two calls. Below pi/4 neither reduces its
// argument (sin keeps the sign, cos takes |x|), so that inlined together
// they share the table point and row; elsewhere the two calls.
void SinCos(double x, double &s, double &c) {
    const double ax = std::fabs(x);
    if (!(ax >= TinyLimit && ax <= QuarterPi)) {
        s = Sin(x);
        c = Cos(x);
        return;
    }
    const Estimate vs = NearEstimate<Trig::Sin>(x),
                   vc = NearEstimate<Trig::Cos>(ax);
    s = Resolve(Function::Sin, x, vs);
    c = Resolve(Function::Cos, ax, vc);
}

double Tan(double x) {
    const double ax = std::fabs(x);
    if (ax >= TinyLimit && ax <= QuarterPi)
        return Resolve(Function::Tan, x, NearEstimate<Trig::Tan>(x));
    if (ax > QuarterPi && ax < 0x1p20)
        return ReducedNear<Trig::Tan>(x);
    if (!(ax <= std::numeric_limits<double>::max()))
        return x - x;
    if (ax < TinyLimit)
        return x;
    return Trigonometric<Trig::Tan>(x);
}

double Atan(double x) {
    const double ax = std::fabs(x);
    if (ax >= 0.25 && ax < 1) {
        const double v = Resolve(Function::Atan, ax, AtanTaylorEstimate(ax));
        return std::signbit(x) ? -v : v;
    }
    if (x != x)
        return x + x;
    if (ax < TinyLimit)
        return x;
    double v;
    if (ax >= 0x1p53) {
        // pi/2 - atan ax < 2^-53 puts atan ax above the midpoint below
        // pi/2's double HalfPiHi, which is within 2^-53.8 of pi/2.
        v = HalfPiHi;
    } else {
        v = Resolve(Function::Atan, ax, AtanEstimate(ax));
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
