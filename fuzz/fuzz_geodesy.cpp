// The engine's elementary functions and the two conversions at doubles the
// fuzzer picks. Sin, Cos, Tan and Atan are held against MPFR: each gives the
// correctly rounded value, bit for bit, the sign of zero included; NaN where
// the function has no value (infinities and NaN), Atan(+-inf) the double
// nearest to +-pi/2. Sqrt, the hardware's, is held to MPFR's rounded root.
// A grid point of Greece taken to WGS84 and back returns within 3.5 mm; any
// other double and any latitude and longitude, NaN and infinities included,
// goes through both conversions without a fault, and a NaN or an infinity
// in gives no finite position out.
//
// The input is read as doubles, eight bytes each: the first three as bit
// patterns and as angles of a few turns, the next two as a grid point of
// Greece and as a latitude and a longitude, and all of them as a grid
// point and a position as they stand. A byte past the last whole double
// picks the build of the elementary functions the first goes through:
// the engine's, or one with every call forced through the accurate phase
// or through the last (fuzz/CMakeLists.txt), each held against MPFR alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include <mpfr.h>

#include "check.h"
#include "geodesy/chains.h"
#include "geodesy/elementary.h"

// The elementary functions built again with EGSA_ELEMENTARY_FORCE 1 and 2.
namespace egsa_accurate {
double Sin(double x);
double Cos(double x);
void SinCos(double x, double &s, double &c);
double Tan(double x);
double Atan(double x);
} // namespace egsa_accurate
namespace egsa_last {
double Sin(double x);
double Cos(double x);
void SinCos(double x, double &s, double &c);
double Tan(double x);
double Atan(double x);
} // namespace egsa_last

namespace {

using egsa::fuzz::Require;

// One build of Sin, Cos, SinCos, Tan and Atan.
struct Phase {
    const char *name;
    double (*sin)(double);
    double (*cos)(double);
    void (*sinCos)(double, double &, double &);
    double (*tan)(double);
    double (*atan)(double);
};

const Phase Phases[] = {
    {"", egsa::Sin, egsa::Cos, egsa::SinCos, egsa::Tan, egsa::Atan},
    {"accurate ", egsa_accurate::Sin, egsa_accurate::Cos, egsa_accurate::SinCos,
     egsa_accurate::Tan, egsa_accurate::Atan},
    {"last ", egsa_last::Sin, egsa_last::Cos, egsa_last::SinCos, egsa_last::Tan,
     egsa_last::Atan},
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Describe(const char *phase, const char *name, double x, double got,
                     double want) {
    char text[180];
    std::snprintf(text, sizeof text, "%s%s(%a) gave %a, MPFR %a", phase, name,
                  x, got, want);
    return text;
}

// MPFR's value of f at x rounded to a double in the given direction, in
// the exponent range of doubles, so that subnormal results round once.
double Reference(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x,
                 mpfr_rnd_t rounding) {
    static const bool doubleRange = [] {
        return mpfr_set_emin(-1073) == 0 && mpfr_set_emax(1024) == 0;
    }();
    Require(doubleRange, "MPFR takes the exponent range of doubles");
    mpfr_t in, out;
    mpfr_init2(in, 53);
    mpfr_init2(out, 53);
    mpfr_set_d(in, x, MPFR_RNDN);
    const int ternary = f(out, in, rounding);
    mpfr_subnormalize(out, ternary, rounding);
    const double value = mpfr_get_d(out, rounding);
    mpfr_clear(in);
    mpfr_clear(out);
    return value;
}

// Checks ours(x) and returns it.
double CheckElementary(const Phase &phase, const char *name,
                       double (*ours)(double),
                       int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
    const double got = ours(x);
    const double nearest = Reference(f, x, MPFR_RNDN);
    if (std::isnan(nearest)) {
        Require(std::isnan(got), "NaN where the function has no value",
                Describe(phase.name, name, x, got, nearest));
        return got;
    }
    Require(SameBits(got, nearest), "the correctly rounded value",
            Describe(phase.name, name, x, got, nearest));
    return got;
}

void CheckAll(const Phase &phase, double x) {
    // The square root is the hardware's, correctly rounded everywhere.
    const double root = egsa::Sqrt(x);
    const double rootWanted = Reference(mpfr_sqrt, x, MPFR_RNDN);
    Require(SameBits(root, rootWanted) ||
                (std::isnan(root) && std::isnan(rootWanted)),
            "Sqrt is correctly rounded",
            Describe("", "Sqrt", x, root, rootWanted));
    const double sine = CheckElementary(phase, "Sin", phase.sin, mpfr_sin, x);
    const double cosine = CheckElementary(phase, "Cos", phase.cos, mpfr_cos, x);
    double s, c;
    phase.sinCos(x, s, c);
    Require((SameBits(s, sine) || (std::isnan(s) && std::isnan(sine))) &&
                (SameBits(c, cosine) || (std::isnan(c) && std::isnan(cosine))),
            "SinCos gives Sin and Cos",
            Describe(phase.name, "SinCos", x, s, c));
    CheckElementary(phase, "Tan", phase.tan, mpfr_tan, x);
    CheckElementary(phase, "Atan", phase.atan, mpfr_atan, x);
}

// A grid point of Greece from two fractions in [0, 1), in the box of
// eastings 200 to 800 km and northings 3850 to 4600 km. The heights the
// datum shift drops make the round trip miss by about 2 mm at 38 degrees,
// more towards the box's corners: 3.0 mm at most on a 5 km mesh.
void CheckRoundTrip(double u, double v) {
    const double easting = 200000 + 600000 * u;
    const double northing = 3850000 + 750000 * v;
    double phi, lam, gamma, e, n;
    egsa::GridToWgs84(easting, northing, phi, lam, gamma);
    egsa::Wgs84ToGrid(phi, lam, e, n, gamma);
    char text[160];
    std::snprintf(text, sizeof text, "%.17g %.17g back as %.17g %.17g", easting,
                  northing, e, n);
    Require(std::hypot(e - easting, n - northing) <= 0.0035,
            "grid to WGS84 and back returns within 3.5 mm", text);
}

void CheckAnyPoint(double a, double b) {
    double phi, lam, gamma, e, n;
    egsa::GridToWgs84(a, b, phi, lam, gamma);
    if (!std::isfinite(a) || !std::isfinite(b))
        Require(!std::isfinite(phi) || !std::isfinite(lam),
                "a NaN or an infinity gives no finite position");
    egsa::Wgs84ToGrid(a, b, e, n, gamma);
    if (!std::isfinite(a) || !std::isfinite(b))
        Require(!std::isfinite(e) || !std::isfinite(n),
                "a NaN or an infinity gives no finite grid point");
}

bool SameOrNaN(double a, double b) {
    return SameBits(a, b) || (std::isnan(a) && std::isnan(b));
}

using Single = void (*)(double, double, double &, double &, double &);
using Many = void (*)(const double *, const double *, double *, double *,
                      double *, std::size_t);

// The batch conversion of n points a[k], b[k], the outputs written over
// the inputs, gives the bits of n single calls, the convergence as well
// where it is asked for. Of a long batch, every eighth point and those
// about the end of its first block of 128 are held to single calls.
void CheckBatch(Single single, Many many, const double *a, const double *b,
                std::size_t n, bool convergence) {
    constexpr std::size_t Most = 130;
    double x[Most], y[Most], g[Most];
    std::copy(a, a + n, x);
    std::copy(b, b + n, y);
    many(x, y, x, y, convergence ? g : nullptr, n);
    for (std::size_t k = 0; k < n; ++k) {
        if (n > 8 && k % 8 != 0 && (k < 126 || k > 129))
            continue;
        double xk, yk, gk;
        single(a[k], b[k], xk, yk, gk);
        Require(SameOrNaN(x[k], xk) && SameOrNaN(y[k], yk) &&
                    (!convergence || SameOrNaN(g[k], gk)),
                "a batch conversion gives the bits of single calls");
    }
}

double DoubleAt(const std::uint8_t *data) {
    double x;
    std::memcpy(&x, data, sizeof x);
    return x;
}

// [0, 1) from the eight bytes at data.
double FractionAt(const std::uint8_t *data) {
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    return static_cast<double>(bits >> 11) * 0x1p-53;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    const std::size_t count = size / 8;
    const unsigned pick = size % 8 == 0 ? 0 : data[size - 1];
    const Phase &phase = Phases[pick % std::size(Phases)];
    for (std::size_t i = 0; i < count && i < 3; ++i) {
        // The forced phases, slow by design, take the first double only,
        // as it stands or as an angle by the byte's next digit in base 3.
        const bool forced = i == 0 && &phase != &Phases[0];
        const Phase &p = i == 0 ? phase : Phases[0];
        if (!forced || pick / 3 % 2 == 0)
            CheckAll(p, DoubleAt(data + 8 * i));
        // Angles of up to four turns either way, where the engine's
        // conversions live.
        if (!forced || pick / 3 % 2 == 1)
            CheckAll(p, (FractionAt(data + 8 * i) - 0.5) * 16 * egsa::Pi);
    }
    if (count >= 5) {
        CheckRoundTrip(FractionAt(data + 24), FractionAt(data + 32));
        // Any latitude and longitude, the poles included, in degrees as the
        // converters take them.
        const double latitude = 180 * FractionAt(data + 24) - 90;
        const double longitude = 720 * FractionAt(data + 32) - 360;
        CheckAnyPoint(egsa::DegreesToRadians(latitude),
                      egsa::DegreesToRadians(longitude));
        double phi, lam, gamma;
        egsa::GridToWgs84(DoubleAt(data + 24), DoubleAt(data + 32), phi, lam,
                          gamma);
        Require(!std::isfinite(phi) ||
                    std::fabs(egsa::RadiansToDegrees(phi)) <= 90.000001,
                "a finite latitude lies within the poles");
        // Three points of Greece a step of up to 100 m apart, and a
        // position's neighbours: neighbouring points share work in the batch
        // conversions. One input in 64, by its first byte, takes 130, more
        // than one block of the batches.
        double e[130], n[130], lat[130], lon[130];
        const int points = data[0] % 64 == 0 ? 130 : 3;
        const double step = 100 * FractionAt(data + 16);
        for (int k = 0; k < points; ++k) {
            e[k] = 200000 + 600000 * FractionAt(data + 24) + step * k;
            n[k] = 3850000 + 750000 * FractionAt(data + 32) - step * k / 2;
            lat[k] = egsa::DegreesToRadians(latitude) + step * k * 1e-7;
            lon[k] = egsa::DegreesToRadians(longitude) + step * k * 1e-7;
        }
        CheckBatch(egsa::GridToWgs84, egsa::GridToWgs84Many, e, n, points,
                   true);
        CheckBatch(egsa::Wgs84ToGrid, egsa::Wgs84ToGridMany, lat, lon, points,
                   false);
    }
    double a[4], b[4];
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < count; i += 2, ++pairs) {
        a[pairs] = DoubleAt(data + 8 * i);
        b[pairs] = DoubleAt(data + 8 * i + 8);
        CheckAnyPoint(a[pairs], b[pairs]);
    }
    CheckBatch(egsa::GridToWgs84, egsa::GridToWgs84Many, a, b, pairs,
               size % 2 == 0);
    CheckBatch(egsa::Wgs84ToGrid, egsa::Wgs84ToGridMany, a, b, pairs,
               size % 2 != 0);
    return 0;
}
