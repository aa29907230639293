// Compile-time checks of the rows that the operations trust.
#include "geodesy/tables.h"

namespace egsa {
namespace {

// Evaluated by the compiler for the assertions below, so a bad row stops the build; the operations
// index the tables without a check.
constexpr bool DatumsReachEllipsoids() {
    for (const Datum &d : Datums)
        if (d.ellipsoid < 0 || d.ellipsoid >= int(std::size(Ellipsoids)))
            return false;
    return true;
}

// With six datums, row 5 passes and 6 fails.
constexpr bool ProjectionsReachDatums() {
    for (const GridProjection &p : Projections)
        if (p.datum < 0 || p.datum >= int(std::size(Datums)))
            return false;
    return true;
}

// The kind is stored as a plain integer, so the enum alone would not keep out another value.
constexpr bool ProjectionKindsKnown() {
    for (const GridProjection &p : Projections)
        if (p.kind != TransverseMercator && p.kind != Hatt)
            return false;
    return true;
}

// ShiftDatum goes by way of WGS84. With seven zeros X1 = 0 + (1 + 0) X, so the WGS84 half of a
// shift leaves the point in place.
constexpr bool Wgs84IsIdentity() {
    const Datum &d = Datums[Wgs84Datum];
    return d.dx == 0 && d.dy == 0 && d.dz == 0 && d.rx == 0 && d.ry == 0 &&
           d.rz == 0 && d.ds == 0;
}

static_assert(DatumsReachEllipsoids(), "a datum names a missing ellipsoid");
static_assert(ProjectionsReachDatums(), "a projection names a missing datum");
static_assert(ProjectionKindsKnown(), "a projection of unknown kind");
static_assert(Wgs84IsIdentity(), "the WGS84 datum must not shift");
// The named constants are bare row numbers; this catches a reordering of the rows.
static_assert(Projections[Egsa87Projection].kind == TransverseMercator &&
                  Projections[Egsa87Projection].datum == Ggrs87Datum,
              "the EGSA87 grid is TM on GGRS87");

} // namespace
} // namespace egsa
