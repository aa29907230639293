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
// point and a position as they stand.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <mpfr.h>

#include "check.h"
#include "geodesy/chains.h"
#include "geodesy/elementary.h"

namespace {

using egsa::fuzz::Require;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Describe(const char *name, double x, double got, double want) {
    char text[160];
    std::snprintf(text, sizeof text, "%s(%a) gave %a, MPFR %a", name, x, got,
                  want);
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

void CheckElementary(const char *name, double (*ours)(double),
                     int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
    const double got = ours(x);
    const double nearest = Reference(f, x, MPFR_RNDN);
    if (std::isnan(nearest)) {
        Require(std::isnan(got), "NaN where the function has no value",
                Describe(name, x, got, nearest));
        return;
    }
    Require(SameBits(got, nearest), "the correctly rounded value",
            Describe(name, x, got, nearest));
}

void CheckAll(double x) {
    // The square root is the hardware's, correctly rounded everywhere.
    const double root = egsa::Sqrt(x);
    const double rootWanted = Reference(mpfr_sqrt, x, MPFR_RNDN);
    Require(SameBits(root, rootWanted) ||
                (std::isnan(root) && std::isnan(rootWanted)),
            "Sqrt is correctly rounded", Describe("Sqrt", x, root, rootWanted));
    CheckElementary("Sin", egsa::Sin, mpfr_sin, x);
    CheckElementary("Cos", egsa::Cos, mpfr_cos, x);
    CheckElementary("Tan", egsa::Tan, mpfr_tan, x);
    CheckElementary("Atan", egsa::Atan, mpfr_atan, x);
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
    for (std::size_t i = 0; i < count && i < 3; ++i) {
        CheckAll(DoubleAt(data + 8 * i));
        // Angles of up to four turns either way, where the engine's
        // conversions live.
        CheckAll((FractionAt(data + 8 * i) - 0.5) * 16 * egsa::Pi);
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
    }
    for (std::size_t i = 0; i + 1 < count; i += 2)
        CheckAnyPoint(DoubleAt(data + 8 * i), DoubleAt(data + 8 * i + 8));
    return 0;
}
