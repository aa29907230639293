// The two conversions the converters use, between the EGSA87 grid
// (projection row 0: TM87 on GGRS87) and WGS84, and the dispatch of a
// projection row by its kind. Radians and metres; gamma is the grid
// convergence in radians.
#pragma once

namespace egsa {

// Forward projection of any row of Projections by its kind.
void ProjectForward(double phi, double lam, double& easting, double& northing,
                    double& gamma, int projection);

// Inverse projection of any row of Projections by its kind.
void ProjectInverse(double easting, double northing, double& phi, double& lam,
                    double& gamma, int projection);

// EGSA87 grid (m) to WGS84 latitude and longitude (rad).
void GridToWgs84(double easting, double northing, double& phi, double& lam,
                 double& gamma);

// WGS84 latitude and longitude (rad) to the EGSA87 grid (m).
void Wgs84ToGrid(double phi, double lam, double& easting, double& northing,
                 double& gamma);

} // namespace egsa
