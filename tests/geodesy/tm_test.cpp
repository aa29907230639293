#include "geodesy/tm.h"

#include <string>

#include <gtest/gtest.h>

#include "geodesy/geodesy_vectors.h"
#include "geodesy/tables.h"

namespace egsa {
namespace {

using test::NotANumber;
using test::Radians;
using test::Unchecked;

// The central meridian of a row, exactly as stored.
constexpr double OnMeridian = -1000;

// Forward vectors in degrees; tolerances are half a unit of the last
// printed digit. On the central meridian the easting is FE exactly.
TEST(TmForward, Vectors) {
    const struct {
        const char *what;
        int row;
        double phiDeg, lamDeg;
        double easting, northing, gamma;
        double tolE, tolN, tolG;
    } vectors[] = {
        {"row 0, equator", 0, 0, OnMeridian, 500000, 0, 0, 0, 0, 0},
        {"row 0, 38 on the meridian", 0, 38, OnMeridian, 500000, 4205815.0205,
         0, 0, 5e-5, 0},
        {"row 6, 40 on the meridian", 6, 40, OnMeridian, 500000, 4427757.2192,
         0, 0, 5e-5, 0},
        {"row 0, 38, 23.7", 0, 38, 23.7, 473660.7722, 4205857.4743,
         -0.0032236145, 5e-5, 5e-5, 5e-11},
        {"row 0, three degrees west", 0, 38, 21, 236578.6239, 4210063.0345,
         Unchecked, 5e-5, 5e-5, 0},
        {"row 0, southern", 0, -10, 24, 500000, -1105412.4922, 0, 0, 5e-5, 0},
        {"row 0, not a number", 0, NotANumber, 24, NotANumber, NotANumber,
         NotANumber, 0, 0, 0},
    };
    for (const auto &v : vectors) {
        const double lam = v.lamDeg == OnMeridian
                               ? Projections[v.row].centralMeridian
                               : Radians(v.lamDeg);
        double easting, northing, gamma;
        TmForward(Radians(v.phiDeg), lam, easting, northing, gamma, v.row);
        const std::string what = v.what;
        test::ExpectClose(easting, v.easting, v.tolE, what + " easting");
        test::ExpectClose(northing, v.northing, v.tolN, what + " northing");
        test::ExpectClose(gamma, v.gamma, v.tolG, what + " gamma");
    }
}

TEST(TmInverse, FalseOriginIsEquatorOnMeridian) {
    for (int row : {0, 6, 13, 27}) {
        const GridProjection &p = Projections[row];
        double phi, lam, gamma;
        TmInverse(p.falseEasting, p.falseNorthing, phi, lam, gamma, row);
        EXPECT_EQ(phi, 0) << "row " << row;
        EXPECT_EQ(lam, p.centralMeridian) << "row " << row;
        EXPECT_EQ(gamma, 0) << "row " << row;
    }
}

// Forward then inverse; the truncated series close to 1e-14 rad near the
// central meridian and lose closure with distance from it.
TEST(TmInverse, ReturnsTheForwardPoint) {
    const struct {
        int row;
        double phiDeg, lamDeg;
        double tol; // rad
    } points[] = {
        {0, 38, 23.7, 1e-14},   {0, 38, 24.3, 1e-14},  {0, 35, 23.9, 1e-14},
        {0, 41.5, 24.2, 1e-14}, {0, -10, 23.8, 1e-14}, {6, 40, 21.2, 1e-14},
        {27, 37, 23.9, 1e-14},  {0, 38, 21, 1e-10},    {0, 36, 27, 1.5e-10},
    };
    for (const auto &p : points) {
        double easting, northing, gamma, phi, lam;
        TmForward(Radians(p.phiDeg), Radians(p.lamDeg), easting, northing,
                  gamma, p.row);
        double gammaBack;
        TmInverse(easting, northing, phi, lam, gammaBack, p.row);
        const std::string what = "row " + std::to_string(p.row) + " at " +
                                 std::to_string(p.phiDeg) + ", " +
                                 std::to_string(p.lamDeg);
        EXPECT_NEAR(phi, Radians(p.phiDeg), p.tol) << what;
        EXPECT_NEAR(lam, Radians(p.lamDeg), p.tol) << what;
        EXPECT_NEAR(gammaBack, gamma, 1e3 * p.tol) << what;
    }
}

} // namespace
} // namespace egsa
