#include "geodesy/geocentric.h"

#include <cmath>
#include <cstddef>

#include "geodesy/elementary.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/tables.h"

namespace egsa {

void GeodeticToGeocentric(double phi, double lam, double &X, double &Y,
                          double &Z, int datum) {
    const double a = Ellipsoids[Datums[datum].ellipsoid].semiMajorAxis;
    const double e2 = EccentricitySquared(datum);
    double s, c, sinLam, cosLam;
    SinCos(phi, s, c);
    SinCos(lam, sinLam, cosLam);
    // PrimeVerticalRadius(phi, datum), sharing sin phi.
    const double N = a / Sqrt(1 - e2 * (s * s));
    X = N * c * cosLam;
    Y = N * c * sinLam;
    Z = N * (1 - e2) * s;
}

void ShiftDatum(double X, double Y, double Z, double &Xt, double &Yt,
                double &Zt, int source, int target) {
    const Datum &A = Datums[source];
    const double X1 = A.dx + (1 + A.ds) * (X - A.rz * Y + A.ry * Z);
    const double Y1 = A.dy + (1 + A.ds) * (A.rz * X + Y - A.rx * Z);
    const double Z1 = A.dz + (1 + A.ds) * (-A.ry * X + A.rx * Y + Z);
    // The same formula with the target's parameters negated: the
    // translation comes off after the rotation, and 1 - ds stands in for
    // 1 / (1 + ds).
    const Datum &B = Datums[target];
    Xt = -B.dx + (1 - B.ds) * (X1 + B.rz * Y1 - B.ry * Z1);
    Yt = -B.dy + (1 - B.ds) * (-B.rz * X1 + Y1 + B.rx * Z1);
    Zt = -B.dz + (1 - B.ds) * (B.ry * X1 - B.rx * Y1 + Z1);
}

namespace {

// One-argument arctangent and its quadrant rule; the test is written so
// that a coordinate that is not a number gives a longitude that is not one,
// rather than a quadrant's -pi/2.
[[gnu::always_inline]] inline double Longitude(double X, double Y) {
    double lam;
    if (!(std::fabs(X) <= 0.001)) {
        lam = Atan(Y / X);
        if (X < 0)
            lam = Atan(Y / X) + Pi;
    } else if (std::isnan(Y)) {
        lam = Y;
    } else {
        lam = Y > 0 ? Pi / 2 : -Pi / 2;
        if (X < 0)
            lam = Pi - lam;
    }
    return lam;
}

// The latitude's iteration, advanced a pass at a time so that independent
// iterations can run side by side: until N changes by at most 5e-5 m, or
// after pass 100.
struct LatitudeIteration {
    double a, e2, Z, p, phi, Nprev;
    int passes;
    bool done;
};

[[gnu::always_inline]] inline void
StartLatitude(LatitudeIteration &g, double X, double Y, double Z, int datum) {
    g.a = Ellipsoids[Datums[datum].ellipsoid].semiMajorAxis;
    g.e2 = EccentricitySquared(datum);
    g.Z = Z;
    g.p = Sqrt(X * X + Y * Y);
    g.phi = Atan((1 + SecondEccentricitySquared(datum)) * Z / g.p);
    g.Nprev = g.a;
    g.passes = 0;
    g.done = false;
}

[[gnu::always_inline]] inline void LatitudePass(LatitudeIteration &g) {
    const double s = Sin(g.phi);
    const double N = g.a / Sqrt(1 - g.e2 * (s * s));
    g.phi = Atan((g.Z + g.e2 * N * s) / g.p);
    g.done = std::fabs(N - g.Nprev) <= 5e-5 || ++g.passes == 100;
    g.Nprev = N;
}

} // namespace

void GeocentricToGeodetic(double X, double Y, double Z, double &phi,
                          double &lam, int datum) {
    lam = Longitude(X, Y);
    LatitudeIteration g;
    StartLatitude(g, X, Y, Z, datum);
    do
        LatitudePass(g);
    while (!g.done);
    phi = g.phi;
}

void GeodeticToDatum(double phi, double lam, double &phiT, double &lamT,
                     int source, int target) {
    double X, Y, Z, Xt, Yt, Zt;
    GeodeticToGeocentric(phi, lam, X, Y, Z, source);
    ShiftDatum(X, Y, Z, Xt, Yt, Zt, source, target);
    GeocentricToGeodetic(Xt, Yt, Zt, phiT, lamT, target);
}

void GeodeticToDatums(const double *phi, const double *lam, std::size_t count,
                      double *phiT, double *lamT, int source, int target) {
    LatitudeIteration g[SideBySide];
    std::size_t point[SideBySide];
    std::size_t next = 0;
    int running = 0;
    // Starts lane k on the next point; its longitude is written at once.
    const auto start = [&](int k) {
        const std::size_t i = point[k] = next++;
        double X, Y, Z, Xt, Yt, Zt;
        GeodeticToGeocentric(phi[i], lam[i], X, Y, Z, source);
        ShiftDatum(X, Y, Z, Xt, Yt, Zt, source, target);
        StartLatitude(g[k], Xt, Yt, Zt, target);
        lamT[i] = Longitude(Xt, Yt);
    };
    for (int k = 0; k < SideBySide && next < count; ++k, ++running)
        start(k);
    for (int k = running; k < SideBySide; ++k)
        g[k].done = true;
    while (running > 0) {
        for (int k = 0; k < SideBySide; ++k) {
            if (g[k].done)
                continue;
            LatitudePass(g[k]);
            if (!g[k].done)
                continue;
            phiT[point[k]] = g[k].phi;
            if (next < count)
                start(k);
            else
                --running;
        }
    }
}

} // namespace egsa
