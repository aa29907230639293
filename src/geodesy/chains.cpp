#include "geodesy/chains.h"

#include "geodesy/geocentric.h"
#include "geodesy/hatt.h"
#include "geodesy/tables.h"
#include "geodesy/tm.h"

namespace egsa {

void ProjectForward(double phi, double lam, double &easting, double &northing,
                    double &gamma, int projection) {
    const GridProjection &row = Projections[projection];
    switch (row.kind) {
    case TransverseMercator:
        TmForward(phi, lam, easting, northing, gamma, projection);
        break;
    case Hatt:
        HattForward(phi, lam, row.originLatitude, row.centralMeridian, easting,
                    northing, gamma, projection);
        break;
    default:
        break;
    }
}

void ProjectInverse(double easting, double northing, double &phi, double &lam,
                    double &gamma, int projection) {
    const GridProjection &row = Projections[projection];
    switch (row.kind) {
    case TransverseMercator:
        TmInverse(easting, northing, phi, lam, gamma, projection);
        break;
    case Hatt:
        HattInverse(easting, northing, row.originLatitude, row.centralMeridian,
                    phi, lam, gamma, projection);
        break;
    default:
        break;
    }
}

void GridToWgs84(double easting, double northing, double &phi, double &lam,
                 double &gamma) {
    double phiG, lamG;
    ProjectInverse(easting, northing, phiG, lamG, gamma, Egsa87Projection);
    GeodeticToDatum(phiG, lamG, phi, lam, Ggrs87Datum, Wgs84Datum);
}

void GridToWgs84Many(const double *easting, const double *northing, double *phi,
                     double *lam, double *gamma, std::size_t count) {
    const GridProjection &row = Projections[Egsa87Projection];
    std::size_t k = 0;
    if (row.kind == TransverseMercator) {
        for (; k + SideBySide <= count; k += SideBySide) {
            double e[SideBySide], n[SideBySide];
            for (int j = 0; j < SideBySide; ++j) {
                e[j] = easting[k + j];
                n[j] = northing[k + j];
            }
            double phiG[SideBySide], lamG[SideBySide], g[SideBySide];
            TmInverses(e, n, phiG, lamG, g, Egsa87Projection);
            double phiW[SideBySide], lamW[SideBySide];
            GeodeticToDatums(phiG, lamG, phiW, lamW, Ggrs87Datum, Wgs84Datum);
            for (int j = 0; j < SideBySide; ++j) {
                phi[k + j] = phiW[j];
                lam[k + j] = lamW[j];
                if (gamma)
                    gamma[k + j] = g[j];
            }
        }
    }
    for (; k < count; ++k) {
        double g;
        GridToWgs84(easting[k], northing[k], phi[k], lam[k], g);
        if (gamma)
            gamma[k] = g;
    }
}

void Wgs84ToGrid(double phi, double lam, double &easting, double &northing,
                 double &gamma) {
    double phiG, lamG;
    GeodeticToDatum(phi, lam, phiG, lamG, Wgs84Datum, Ggrs87Datum);
    ProjectForward(phiG, lamG, easting, northing, gamma, Egsa87Projection);
}

void Wgs84ToGridMany(const double *phi, const double *lam, double *easting,
                     double *northing, double *gamma, std::size_t count) {
    std::size_t k = 0;
    for (; k + SideBySide <= count; k += SideBySide) {
        double p[SideBySide], l[SideBySide];
        for (int j = 0; j < SideBySide; ++j) {
            p[j] = phi[k + j];
            l[j] = lam[k + j];
        }
        double phiG[SideBySide], lamG[SideBySide];
        GeodeticToDatums(p, l, phiG, lamG, Wgs84Datum, Ggrs87Datum);
        for (int j = 0; j < SideBySide; ++j) {
            double g;
            ProjectForward(phiG[j], lamG[j], easting[k + j], northing[k + j], g,
                           Egsa87Projection);
            if (gamma)
                gamma[k + j] = g;
        }
    }
    for (; k < count; ++k) {
        double g;
        Wgs84ToGrid(phi[k], lam[k], easting[k], northing[k], g);
        if (gamma)
            gamma[k] = g;
    }
}

} // namespace egsa
