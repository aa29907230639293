/*
 * Checks the stored projection table against angles and an arc worked out afresh. The first test
 * turns degrees, minutes and seconds into radians and compares kind, origin latitude and central
 * meridian row by row. The second runs MeridianArc on the stored origin latitude and datum and
 * sets the result against the stored false northing. Both reach rows by index, so reordering the
 * table breaks them even when its values are right.
 */
#include "geodesy/tables.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "geodesy/ellipsoid.h"
#include "geodesy/geodesy_vectors.h"

namespace egsa {
namespace {

using test::Radians;

// Minutes and seconds are added to the degrees, so degrees must not be negative: -9 and 30 minutes
// would give -8.5. For 23, 27, 58.815 the sum is 23 + 0.45 + 0.0163375 = 23.4663375.
double Sexagesimal(double degrees, double minutes, double seconds) {
    return degrees + minutes / 60 + seconds / 3600;
}

// Every stored radian value stands for the angle the grid is defined by;
// a slip in a digit moves it far more than the 1e-15 rad allowed here.
TEST(Projections, AnglesAreTheGridDefinitions) {
    // clang-format off
    const struct {
        int row;
        int kind;
        // The latitude has no seconds because the origins listed here fall on whole minutes.
        double lat0Deg, lat0Min;
        double lon0Deg, lon0Min, lon0Sec;
    } rows[] = {
        {0,  TransverseMercator, 0,  0,  24, 0,  0},
        {1,  TransverseMercator, 0,  0,  -9, 0,  0},
        {2,  TransverseMercator, 0,  0,  -3, 0,  0},
        {3,  TransverseMercator, 0,  0,  3,  0,  0},
        {4,  TransverseMercator, 0,  0,  9,  0,  0},
        {5,  TransverseMercator, 0,  0,  15, 0,  0},
        {6,  TransverseMercator, 0,  0,  21, 0,  0},
        {7,  TransverseMercator, 0,  0,  27, 0,  0},
        {8,  TransverseMercator, 0,  0,  33, 0,  0},
        {9,  TransverseMercator, 0,  0,  39, 0,  0},
        {10, TransverseMercator, 0,  0,  33, 0,  0},
        {11, TransverseMercator, 0,  0,  21, 0,  0},
        {12, TransverseMercator, 0,  0,  27, 0,  0},
        {13, TransverseMercator, 0,  0,  -3, 0,  0},
        {14, TransverseMercator, 0,  0,  3,  0,  0},
        {15, TransverseMercator, 0,  0,  9,  0,  0},
        {16, TransverseMercator, 0,  0,  15, 0,  0},
        {17, TransverseMercator, 0,  0,  21, 0,  0},
        {18, TransverseMercator, 0,  0,  27, 0,  0},
        {19, TransverseMercator, 0,  0,  33, 0,  0},
        {20, Hatt,               38, 15, 23, 27, 58.815},
        {21, Hatt,               37, 45, 23, 57, 58.815},
        {22, Hatt,               37, 45, 23, 27, 58.815},
        {23, Hatt,               38, 15, 23, 57, 58.815},
        {24, Hatt,               40, 45, 22, 57, 58.815},
        {25, Hatt,               40, 45, 22, 27, 58.815},
        {26, TransverseMercator, 34, 0,  20, 42, 58.815},
        {27, TransverseMercator, 34, 0,  23, 42, 58.815},
        {28, TransverseMercator, 34, 0,  26, 42, 58.815},
    };
    // clang-format on
    ASSERT_EQ(std::size(rows), std::size(Projections));
    // The sizes were asserted equal first, so a row added to the table without a line here stops
    // the test, and no index runs past the end.
    for (const auto &r : rows) {
        const GridProjection &p = Projections[r.row];
        const std::string what = "row " + std::to_string(r.row);
        EXPECT_EQ(p.kind, r.kind) << what;
        EXPECT_NEAR(p.originLatitude,
                    Radians(Sexagesimal(r.lat0Deg, r.lat0Min, 0)), 1e-15)
            << what;
        const double lon0Deg =
            r.lon0Deg < 0 ? -Sexagesimal(-r.lon0Deg, r.lon0Min, 0)
                          : Sexagesimal(r.lon0Deg, r.lon0Min, r.lon0Sec);
        EXPECT_NEAR(p.centralMeridian, Radians(lon0Deg), 1e-15) << what;
    }
}

// The TM3 rows carry their 34 degree origin in the false northing: minus
// k0 times the meridian arc to 34 degrees, as stored to the millimetre.
TEST(Projections, Tm3FalseNorthingIsTheOriginArc) {
    for (int row : {26, 27, 28}) {
        const GridProjection &p = Projections[row];
        const double arc =
            p.scaleFactor * MeridianArc(p.originLatitude, p.datum);
        EXPECT_NEAR(arc, 3762911.9617, 5e-5) << "row " << row;
        // The false northing is the negated arc, so the two cancel. The 0.002 leaves room for its
        // rounding to the millimetre, while the arc itself is held to half a unit of its fourth
        // decimal.
        EXPECT_NEAR(p.falseNorthing + arc, 0, 0.002) << "row " << row;
    }
}

} // namespace
} // namespace egsa
