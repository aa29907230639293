// HATT projection: plane coordinates x (east) and y (north), metres, about
// an origin (phi0, lam0), by third-order series. Only the row's datum is
// read; no offset or scale factor enters. Nothing is reported.
#pragma once

namespace egsa {

// Latitude phi, longitude lam (rad) to x, y (m) about the origin phi0, lam0
// (rad), with the grid convergence gamma (rad).
void HattForward(double phi, double lam, double phi0, double lam0, double &x,
                 double &y, double &gamma, int projection);

// x, y (m) about the origin phi0, lam0 (rad) to latitude phi, longitude lam
// (rad), with the grid convergence gamma (rad).
void HattInverse(double x, double y, double phi0, double lam0, double &phi,
                 double &lam, double &gamma, int projection);

} // namespace egsa
