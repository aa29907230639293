#include "geodesy/hatt.h"

#include <string>

#include <gtest/gtest.h>

#include "geodesy/geodesy_vectors.h"
#include "geodesy/tables.h"

namespace egsa {
namespace {

using test::Radians;

TEST(HattForward, Vectors) {
    const GridProjection &p = Projections[test::HattRow];
    for (const test::HattVector &v : test::HattRowVectors) {
        double x, y, gamma;
        HattForward(p.originLatitude + Radians(v.dphiDeg),
                    p.centralMeridian + Radians(v.dlamDeg), p.originLatitude,
                    p.centralMeridian, x, y, gamma, test::HattRow);
        const std::string what = v.what;
        test::ExpectClose(x, v.x, v.tolXY, what + " x");
        test::ExpectClose(y, v.y, v.tolXY, what + " y");
        test::ExpectClose(gamma, v.gamma, v.tolG, what + " gamma");
    }
}

// Rows 24 and 25 (origin 40 45 N): M0 takes the power 1.5 rounded once; with
// w sqrt(w) in its place y here ends in ...770f1 and ...e3146.
TEST(HattForward, MeridianRadiusPowerAtFortyFortyFive) {
    const struct {
        double dphiDeg, dlamDeg, x, y;
    } cases[] = {
        {-0.25, -0.25, -0x1.4b15b9cb26cb3p+14, -0x1.b1421a5c770f0p+14},
        {-0.25, 0.1, 0x1.08de41e028e5fp+13, -0x1.b1a75300e3145p+14},
    };
    const GridProjection &p = Projections[24];
    for (const auto &c : cases) {
        double x, y, gamma;
        HattForward(p.originLatitude + Radians(c.dphiDeg),
                    p.centralMeridian + Radians(c.dlamDeg), p.originLatitude,
                    p.centralMeridian, x, y, gamma, 24);
        EXPECT_EQ(x, c.x) << c.dphiDeg << ", " << c.dlamDeg;
        EXPECT_EQ(y, c.y) << c.dphiDeg << ", " << c.dlamDeg;
    }
}

TEST(HattInverse, OriginIsZero) {
    for (int row : {20, 21, 24, 25}) {
        const GridProjection &p = Projections[row];
        double phi, lam, gamma;
        HattInverse(0, 0, p.originLatitude, p.centralMeridian, phi, lam, gamma,
                    row);
        EXPECT_EQ(phi, p.originLatitude) << "row " << row;
        EXPECT_EQ(lam, p.centralMeridian) << "row " << row;
        EXPECT_EQ(gamma, 0) << "row " << row;
    }
}

// Forward then inverse about a sheet origin; the third-order series close
// to about 5e-12 rad at 0.1 degree and 2e-10 rad at a quarter degree.
TEST(HattInverse, ReturnsTheForwardPoint) {
    const struct {
        int row;
        double dphiDeg, dlamDeg;
        double tol; // rad
    } points[] = {
        {20, 0.1, 0.1, 6e-12},      {20, -0.1, 0.1, 6e-12},
        {21, 0.1, -0.1, 6e-12},     {24, -0.1, -0.1, 6e-12},
        {20, -0.25, 0.25, 2.5e-10},
    };
    for (const auto &q : points) {
        const GridProjection &p = Projections[q.row];
        const double phi0 = p.originLatitude, lam0 = p.centralMeridian;
        const double phiIn = phi0 + Radians(q.dphiDeg);
        const double lamIn = lam0 + Radians(q.dlamDeg);
        double x, y, gamma, phi, lam, gammaBack;
        HattForward(phiIn, lamIn, phi0, lam0, x, y, gamma, q.row);
        HattInverse(x, y, phi0, lam0, phi, lam, gammaBack, q.row);
        const std::string what = "row " + std::to_string(q.row) + " offset " +
                                 std::to_string(q.dphiDeg) + ", " +
                                 std::to_string(q.dlamDeg);
        EXPECT_NEAR(phi, phiIn, q.tol) << what;
        EXPECT_NEAR(lam, lamIn, q.tol) << what;
        EXPECT_EQ(gammaBack, gamma) << what; // same x, y, same expression
    }
}

} // namespace
} // namespace egsa
