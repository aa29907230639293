#include "geodesy/chains.h"

namespace egsa {
void ProjectForward(double, double, double&, double&, double&, int) {}
void ProjectInverse(double, double, double&, double&, double&, int) {}
void GridToWgs84(double, double, double& phi, double& lam, double& gamma) {
    phi = lam = gamma = 0;
}
void Wgs84ToGrid(double, double, double& easting, double& northing,
                 double& gamma) {
    easting = northing = gamma = 0;
}
} // namespace egsa
