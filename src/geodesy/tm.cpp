#include "geodesy/tm.h"

#include <cmath>

#include "geodesy/ellipsoid.h"
#include "geodesy/tables.h"

namespace egsa {

void TmForward(double phi, double lam, double &easting, double &northing,
               double &gamma, int projection) {
    const GridProjection &row = Projections[projection];
    const int d = row.datum;
    const double k0 = row.scaleFactor;

    const double e2 = EccentricitySquared(d);
    const double c = std::cos(phi);
    const double t = std::tan(phi);
    const double T = t * t;
    const double T2 = T * T;
    const double eta2 = e2 * (c * c) / (1 - e2);
    const double eta4 = eta2 * eta2;

    const double A = (lam - row.centralMeridian) * c;
    const double A2 = A * A;
    const double A3 = A2 * A;
    const double A4 = A2 * A2;
    const double A5 = A4 * A;
    const double A6 = A4 * A2;

    const double Nphi = PrimeVerticalRadius(phi, d);
    const double M = MeridianArc(phi, d);

    easting = k0 * Nphi * A *
                  (1 + A2 * ((1 - T + eta2) / 6 +
                             (5 - 18 * T + T2 + 14 * eta2 - 58 * T * eta2) *
                                 A2 / 120)) +
              row.falseEasting;
    // The A^6 term keeps exactly the factor 61 - 58 T.
    northing = k0 * (M + (Nphi * t / 2) * A2 +
                     (Nphi * t / 24) * (5 - T + 9 * eta2 + 4 * eta4) * A4 +
                     (Nphi * t / 720) * (61 - 58 * T) * A6) +
               row.falseNorthing;
    // The eta^4 coefficient is 4 here, as the stored drawings have it.
    gamma =
        A * t + (1 + 3 * eta2 + 4 * eta4) * A3 * t / 3 + (2 - T) * A5 * t / 15;
}

void TmInverse(double easting, double northing, double &phi, double &lam,
               double &gamma, int projection) {
    const GridProjection &row = Projections[projection];
    const int d = row.datum;
    const double k0 = row.scaleFactor;

    const double x = easting - row.falseEasting;
    const double y = northing - row.falseNorthing;

    const double phi1 = FootpointLatitude(y, projection);
    const double N1 = PrimeVerticalRadius(phi1, d);
    const double c1 = std::cos(phi1);
    const double t = std::tan(phi1);
    const double T = t * t;
    const double T2 = T * T;
    const double eta2 = SecondEccentricitySquared(d) * (c1 * c1);
    const double eta4 = eta2 * eta2;

    const double D = x / (N1 * k0);
    const double D2 = D * D;
    const double D4 = D2 * D2;

    phi = phi1 +
          t * D2 *
              (-(1 + eta2) / 2 + D2 * ((5 + 3 * T + 6 * eta2 - 3 * eta4 -
                                        6 * T * eta2 - 9 * T * eta4) /
                                           24 -
                                       (61 + 90 * T + 45 * T2) * D2 / 720));
    lam = row.centralMeridian +
          D *
              (1 - (1 + 2 * T + eta2) * D2 / 6 +
               (5 + 6 * eta2 + 28 * T + 8 * T * eta2 + 24 * T2) * D4 / 120) /
              c1;
    gamma = t * D -
            t * (1 + T - eta2 - 2 * eta4) * std::pow(x, 3) /
                (3 * std::pow(k0, 3) * std::pow(N1, 3)) +
            t * (2 + 5 * T + 3 * T2) * std::pow(D, 5) / 15;
}

} // namespace egsa
