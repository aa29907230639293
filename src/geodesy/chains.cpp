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

void Wgs84ToGrid(double phi, double lam, double &easting, double &northing,
                 double &gamma) {
    double phiG, lamG;
    GeodeticToDatum(phi, lam, phiG, lamG, Wgs84Datum, Ggrs87Datum);
    ProjectForward(phiG, lamG, easting, northing, gamma, Egsa87Projection);
}

} // namespace egsa
