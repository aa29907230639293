#include "geodesy/geocentric.h"

#include <cmath>

#include "geodesy/elementary.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/tables.h"

namespace egsa {

void GeodeticToGeocentric(double phi, double lam, double &X, double &Y,
                          double &Z, int datum) {
    const double a = Ellipsoids[Datums[datum].ellipsoid].semiMajorAxis;
    const double e2 = EccentricitySquared(datum);
    const double s = Sin(phi);
    const double c = Cos(phi);
    // PrimeVerticalRadius(phi, datum), sharing sin phi.
    const double N = a / Sqrt(1 - e2 * (s * s));
    X = N * c * Cos(lam);
    Y = N * c * Sin(lam);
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

void GeocentricToGeodetic(double X, double Y, double Z, double &phi,
                          double &lam, int datum) {
    const double a = Ellipsoids[Datums[datum].ellipsoid].semiMajorAxis;
    const double e2 = EccentricitySquared(datum);
    const double ep2 = SecondEccentricitySquared(datum);

    // One-argument arctangent and its quadrant rule; the test is written so
    // that a coordinate that is not a number gives a longitude that is not
    // one, rather than a quadrant's -pi/2.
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

    const double p = Sqrt(X * X + Y * Y);
    phi = Atan((1 + ep2) * Z / p);
    double Nprev = a;
    for (int pass = 0; pass < 100; ++pass) {
        const double s = Sin(phi);
        const double N = a / Sqrt(1 - e2 * (s * s));
        phi = Atan((Z + e2 * N * s) / p);
        if (std::fabs(N - Nprev) <= 5e-5)
            break;
        Nprev = N;
    }
}

void GeodeticToDatum(double phi, double lam, double &phiT, double &lamT,
                     int source, int target) {
    double X, Y, Z, Xt, Yt, Zt;
    GeodeticToGeocentric(phi, lam, X, Y, Z, source);
    ShiftDatum(X, Y, Z, Xt, Yt, Zt, source, target);
    GeocentricToGeodetic(Xt, Yt, Zt, phiT, lamT, target);
}

} // namespace egsa
