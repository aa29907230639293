#include "geodesy/ellipsoid.h"

#include <cmath>
#include <cstddef>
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

// The arc's series of each ellipsoid, worked out once by the compiler as the
// eccentricities are.
struct EllipsoidQuantities {
    double e2;
    ArcSeries series;
};

constexpr EllipsoidQuantities QuantitiesFor(const Ellipsoid &ellipsoid) {
    const double e2 = EccentricitiesOf(ellipsoid).e2;
    return {e2, MeridianArcSeries(e2)};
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

double PrimeVerticalRadius(double phi, int datum) {
    return PrimeVerticalRadiusOfSine(Sin(phi), datum);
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

double MeridianArcOfSines(double phi, const angles::ArcSines &sines,
                          int datum) {
    const double a = EllipsoidOf(datum).semiMajorAxis;
    const EllipsoidQuantities &q = QuantitiesOf(datum);
    return ArcFromSines(phi, a, q.e2, q.series, sines);
}

namespace {

// One footpoint iteration, advanced a pass at a time so that independent
// iterations can run side by side. Every pass is odd in y (the sines are
// odd, N is even, and rounding to nearest is symmetric), so a southern y
// runs as its mirror, where the bases reach. Bases depend on their own
// latitude alone, so that a lane that runs one point after another keeps
// them for the next point, and holds a second set for the first passes:
// neighbouring points of a line reach the same bases.
struct Footpoint {
    double a, e2, y1;
    const ArcSeries *series;
    double phi, phiBack2, sinPhi;
    const angles::ArcBases *last; // the last pass's bases, or none
    bool south, basable, done, sineKnown;
    bool based, firstBased;
    bool near; // the last point's later passes found bases set
    int pass;
    angles::ArcBases bases, firstBases;
};

// A lane that holds no bases yet.
[[gnu::always_inline]] inline void OpenLane(Footpoint &f) {
    f.based = f.firstBased = false;
    f.near = true;
}

[[gnu::always_inline]] inline void StartFootpoint(Footpoint &f, double y,
                                                  int projection) {
    const GridProjection &row = Projections[projection];
    f.south = y < 0;
    f.a = EllipsoidOf(row.datum).semiMajorAxis;
    f.e2 = EccentricitySquared(row.datum);
    f.series = &QuantitiesOf(row.datum).series;
    f.y1 = (f.south ? -y : y) / row.scaleFactor;
    f.phi = f.y1 / f.a;
    f.phiBack2 = std::numeric_limits<double>::quiet_NaN();
    f.basable = true;
    f.done = false;
    f.sineKnown = false;
    f.last = nullptr;
    f.pass = 1;
}

// Where a lane's own bases do not serve, another lane's may (the other
// lane has often just run the point before): those are copied, as set.
[[gnu::always_inline]] inline bool CopiedBases(const Footpoint *others,
                                               int count, bool first,
                                               double phi,
                                               angles::ArcBases &to) {
    for (int j = 0; j < count; ++j) {
        const Footpoint &o = others[j];
        const angles::ArcBases &b = first ? o.firstBases : o.bases;
        if ((first ? o.firstBased : o.based) && angles::Serves(b, phi)) {
            to = b;
            return true;
        }
    }
    return false;
}

// Newton-like steps with the slope N in place of M: slower, but the fixed
// point is the same. 1e-17 lies below the spacing of doubles, so the
// iteration ends when a pass changes nothing, or else after pass 100. Many
// northings end in a two-cycle one unit in the last place apart; from the
// pass that repeats the value of two passes back, the values alternate, so
// the hundredth is known without running the rest. A lone first pass calls
// its sines directly: five independent calls are quicker than the serial
// start of the bases for one use; a lane of many points (Keep) sets
// bases there too, for the points after. From the second pass, where the
// steps have become small, the sines come from bases near phi (0 <= phi <=
// 1.6), set anew when phi leaves them; where bases cannot be set, the direct
// calls for the rest of the point. Whichever bases serve, a sine they decide is
// the correctly rounded value, so the results do not depend on them.
template <bool Keep>
[[gnu::always_inline]] inline void
FootpointPass(Footpoint &f, angles::RoundingCounts *counts,
              const Footpoint *others = nullptr, int otherCount = 0) {
    const double phiPrev = f.phi;
    ArcSines sines;
    if (f.pass == 1) {
        // Bases for the first pass are set only while points come near
        // each other: for scattered ones the direct calls are quicker.
        bool usable =
            Keep && f.firstBased && angles::Serves(f.firstBases, phiPrev);
        if (Keep && !usable) {
            if (CopiedBases(others, otherCount, true, phiPrev, f.firstBases))
                usable = f.firstBased = true;
            else if (f.near)
                usable = f.firstBased =
                    angles::StartBases(phiPrev, f.firstBases);
        }
        f.last = usable ? &f.firstBases : nullptr;
        sines = usable ? angles::NearSines(phiPrev, f.firstBases, counts)
                       : angles::DirectSines(phiPrev);
    } else {
        const bool serves = f.based && angles::Serves(f.bases, phiPrev);
        bool found = serves;
        if (f.basable && !serves) {
            found = CopiedBases(others, otherCount, false, phiPrev, f.bases);
            f.basable = f.based = found || angles::StartBases(phiPrev, f.bases);
        }
        if (f.pass == 2)
            f.near = found;
        f.last = f.based ? &f.bases : nullptr;
        sines = f.based ? angles::NearSines(phiPrev, f.bases, counts)
                        : angles::DirectSines(phiPrev);
    }
    const double m = ArcFromSines(phiPrev, f.a, f.e2, *f.series, sines);
    const double s = sines.s1;
    const double N = f.a / Sqrt(1 - f.e2 * (s * s));
    const double phi = phiPrev + (f.y1 - m) / N;
    f.phi = phi;
    if (std::fabs(phi - phiPrev) <= 1e-17) {
        // A pass that left phi as it was has its sine already.
        f.done = true;
        f.sineKnown = phi == phiPrev;
        f.sinPhi = s;
    } else if (phi == f.phiBack2) {
        f.phi = (100 - f.pass) % 2 == 0 ? phi : phiPrev;
        f.done = true;
    } else if (f.pass == 100) {
        f.done = true;
    }
    f.phiBack2 = phiPrev;
    ++f.pass;
}

[[gnu::always_inline]] inline double FinishFootpoint(const Footpoint &f,
                                                     double *sinPhi) {
    if (sinPhi) {
        const double s = f.sineKnown ? f.sinPhi : Sin(f.phi);
        *sinPhi = f.south ? -s : s;
    }
    return f.south ? -f.phi : f.phi;
}

// cos and tan of the footpoint: from the lanes of the last pass's bases
// where that pass ran at the result and their bounds decide them, else the
// direct calls (at the mirror of a southern point: cos is even, tan odd).
[[gnu::always_inline]] inline void
FinishCosTan(const Footpoint &f, double &cosPhi, double &tanPhi) {
    double t;
    if (f.sineKnown && f.last) {
        const angles::LaneOfPhi l = angles::LanesOfPhi(f.phi, *f.last);
        cosPhi = l.cosDecided ? l.cosPhi : Cos(f.phi);
        if (!angles::RoundTangent(l.s, l.c, l.err, t))
            t = Tan(f.phi);
    } else {
        cosPhi = Cos(f.phi);
        t = Tan(f.phi);
    }
    tanPhi = f.south ? -t : t;
}

} // namespace

double FootpointLatitude(double y, int projection, double *sinPhi,
                         angles::RoundingCounts *counts) {
    Footpoint f;
    OpenLane(f);
    StartFootpoint(f, y, projection);
    do
        FootpointPass<false>(f, counts);
    while (!f.done);
    return FinishFootpoint(f, sinPhi);
}

// SideBySide lanes, each taking the next point when its own is done: the
// passes of one overlap the serial chain of square root and divisions of
// the others.
void FootpointLatitudes(const double *y, std::size_t count, int projection,
                        double *phi, double *sinPhi, double *cosPhi,
                        double *tanPhi) {
    Footpoint f[SideBySide];
    std::size_t point[SideBySide];
    std::size_t next = 0;
    int running = 0;
    for (int k = 0; k < SideBySide; ++k) {
        OpenLane(f[k]);
        f[k].done = true;
        if (next < count) {
            point[k] = next;
            StartFootpoint(f[k], y[next++], projection);
            ++running;
        }
    }
    while (running > 0) {
        for (int k = 0; k < SideBySide; ++k) {
            if (f[k].done)
                continue;
            FootpointPass<true>(f[k], nullptr, f, SideBySide);
            if (!f[k].done)
                continue;
            phi[point[k]] = FinishFootpoint(f[k], &sinPhi[point[k]]);
            FinishCosTan(f[k], cosPhi[point[k]], tanPhi[point[k]]);
            if (next < count) {
                point[k] = next;
                StartFootpoint(f[k], y[next++], projection);
            } else {
                --running;
            }
        }
    }
}

} // namespace egsa
