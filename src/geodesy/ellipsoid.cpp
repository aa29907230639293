#include "geodesy/ellipsoid.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "geodesy/angles.h"
#include "geodesy/elementary.h"
#include "geodesy/tables.h"

namespace egsa {
namespace {

const Ellipsoid &EllipsoidOf(int datum) {
    return Ellipsoids[Datums[datum].ellipsoid];
}

// Coefficients of phi, sin 2phi, sin 4phi, sin 6phi and sin 8phi in the
// meridian arc. The e^8 terms of S4 (0.25) and S8 are the values the stored
// drawings were made with, not the binomial ones.
struct ArcSeries {
    double S0, S2, S4, S6, S8;
};

constexpr ArcSeries MeridianArcSeries(double e2) {
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double e8 = e6 * e2;
    ArcSeries s{};
    s.S0 =
        1 + 0.75 * e2 + 0.703125 * e4 + 0.68359375 * e6 + 0.67291259765625 * e8;
    s.S2 = 0.375 * e2 + 0.46875 * e4 + 0.5126953125 * e6 + 0.538330078125 * e8;
    s.S4 = 0.05859375 * e4 + 0.1025390625 * e6 + 0.25 * e8;
    s.S6 = 0.01139322916666667 * e6 + 0.025634765625 * e8;
    s.S8 = 0.002408551504771226 * e8;
    return s;
}

using angles::ArcSines;

// The bracket is summed left to right, then scaled by a (1 - e2).
double ArcFromSines(double phi, double a, double e2, const ArcSeries &s,
                    const ArcSines &sines) {
    const double b0 = s.S0 * phi;
    const double b2 = s.S2 * sines.s2;
    const double b4 = s.S4 * sines.s4;
    const double b6 = s.S6 * sines.s6;
    const double b8 = s.S8 * sines.s8;
    const double bracket = b0 - b2 + b4 - b6 + b8;
    return a * (1 - e2) * bracket;
}

// The arc alone needs no sin phi.
double ArcLength(double phi, double a, double e2, const ArcSeries &s) {
    const ArcSines sines = {0, Sin(2 * phi), Sin(4 * phi), Sin(6 * phi),
                            Sin(8 * phi)};
    return ArcFromSines(phi, a, e2, s, sines);
}

// The quantities that depend on the ellipsoid alone, worked out once by the
// compiler with the same IEEE operations as at run time (no contraction, no
// other rounding), so that every call sees the bits a call would compute.
struct EllipsoidQuantities {
    double e2;  // 1 - (1 - f)^2
    double ep2; // (1 - (1 - f)^2) / (1 - f)^2
    ArcSeries series;
};

constexpr EllipsoidQuantities QuantitiesFor(const Ellipsoid &ellipsoid) {
    const double f = 1 / ellipsoid.inverseFlattening;
    const double e2 = 1 - (1 - f) * (1 - f);
    const double ep2 = (1 - (1 - f) * (1 - f)) / ((1 - f) * (1 - f));
    return {e2, ep2, MeridianArcSeries(e2)};
}

constexpr EllipsoidQuantities Quantities[] = {
    QuantitiesFor(Ellipsoids[0]),
    QuantitiesFor(Ellipsoids[1]),
    QuantitiesFor(Ellipsoids[2]),
    QuantitiesFor(Ellipsoids[3]),
};
static_assert(std::size(Quantities) == std::size(Ellipsoids),
              "one row of quantities per ellipsoid");

const EllipsoidQuantities &QuantitiesOf(int datum) {
    return Quantities[Datums[datum].ellipsoid];
}

} // namespace

double EccentricitySquared(int datum) { return QuantitiesOf(datum).e2; }

double SecondEccentricitySquared(int datum) { return QuantitiesOf(datum).ep2; }

double PrimeVerticalRadius(double phi, int datum) {
    return PrimeVerticalRadiusOfSine(Sin(phi), datum);
}

double PrimeVerticalRadiusOfSine(double s, int datum) {
    const double a = EllipsoidOf(datum).semiMajorAxis;
    const double e2 = EccentricitySquared(datum);
    return a / Sqrt(1 - e2 * (s * s));
}

double MeridianRadius(double phi, int datum) {
    const double a = EllipsoidOf(datum).semiMajorAxis;
    const double e2 = EccentricitySquared(datum);
    const double s = Sin(phi);
    const double w = 1 - e2 * (s * s);
    return a * (1 - e2) / PowThreeHalves(w);
}

double MeridianArc(double phi, int datum) {
    const double a = EllipsoidOf(datum).semiMajorAxis;
    const EllipsoidQuantities &q = QuantitiesOf(datum);
    return ArcLength(phi, a, q.e2, q.series);
}

double FootpointLatitude(double y, int projection, double *sinPhi,
                         angles::RoundingCounts *counts) {
    // Every pass is odd in y (the sines are odd, N is even, and rounding to
    // nearest is symmetric), so a southern y runs as its mirror, where the
    // bases reach.
    if (y < 0) {
        const double phi = -FootpointLatitude(-y, projection, sinPhi, counts);
        if (sinPhi)
            *sinPhi = -*sinPhi;
        return phi;
    }
    const GridProjection &row = Projections[projection];
    const double a = EllipsoidOf(row.datum).semiMajorAxis;
    const double e2 = EccentricitySquared(row.datum);
    const ArcSeries &series = QuantitiesOf(row.datum).series;
    const double y1 = y / row.scaleFactor;
    // Newton-like steps with the slope N in place of M: slower, but the
    // fixed point is the same. 1e-17 lies below the spacing of doubles, so
    // the loop ends when a pass changes nothing, or else after pass 100.
    // Many northings end in a two-cycle one unit in the last place apart;
    // from the pass that repeats the value of two passes back, the values
    // alternate, so the hundredth is known without running the rest.
    double phi = y1 / a;
    double phiBack2 = std::numeric_limits<double>::quiet_NaN();
    // The first pass calls its sines directly: five independent calls are
    // quicker than the serial start of the bases for one use. From the
    // second, where the steps have become small, the sines come from bases
    // near phi (0 <= phi <= 1.6), set anew when phi leaves them; where bases
    // cannot be set, the direct calls from then on.
    angles::ArcBases bases;
    bool based = false, basable = true;
    for (int pass = 1; pass <= 100; ++pass) {
        const double phiPrev = phi;
        if (pass > 1 && basable && !(based && angles::Serves(bases, phiPrev)))
            basable = based = angles::StartBases(phiPrev, bases);
        const ArcSines sines = based ? angles::NearSines(phiPrev, bases, counts)
                                     : angles::DirectSines(phiPrev);
        const double m = ArcFromSines(phiPrev, a, e2, series, sines);
        const double s = sines.s1;
        const double N = a / Sqrt(1 - e2 * (s * s));
        phi = phiPrev + (y1 - m) / N;
        if (std::fabs(phi - phiPrev) <= 1e-17) {
            // A pass that left phi as it was has its sine already.
            if (sinPhi)
                *sinPhi = phi == phiPrev ? s : Sin(phi);
            return phi;
        }
        if (phi == phiBack2) {
            phi = (100 - pass) % 2 == 0 ? phi : phiPrev;
            break;
        }
        phiBack2 = phiPrev;
    }
    if (sinPhi)
        *sinPhi = Sin(phi);
    return phi;
}

} // namespace egsa
