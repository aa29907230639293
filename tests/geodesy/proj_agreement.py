"""The EGSA87 <-> WGS84 conversions against PROJ's cs2cs over Greece.

The chain probe (a test build of the two conversions) and cs2cs convert the
same grid of points, longitude 19.5 to 29.7 degrees and latitude 34.7 to
41.8 degrees every 0.1 degree, in both directions: WGS84 to the grid, and
the grid images of those points back to WGS84. The differences are
horizontal distances in millimetres; the largest and the median must stay
within the measured bounds below. Under a cross-compiling emulator the
probe is the Windows build, run through it; cs2cs is the host's. Without
cs2cs (PROJ) the case is skipped.
"""
import argparse
import math
import os
import statistics
import subprocess

from support.converter import check, main, missing_peer, skip_missing_peer

# Measured agreement in millimetres (largest, median), with a small margin,
# over the whole grid of points and over those within 3 degrees of the
# central meridian (longitude 21 to 27 degrees).
BOUNDS = {
    ("WGS84 to EGSA87", "all"): (4.5, 0.75),    # 4.170, 0.708
    ("WGS84 to EGSA87", "near"): (1.05, 0.7),   # 0.967, 0.662
    ("EGSA87 to WGS84", "all"): (30.0, 0.9),    # 28.614, 0.847
    ("EGSA87 to WGS84", "near"): (1.05, 0.7),   # 0.994, 0.671
}

TMERC = ["+proj=tmerc", "+lat_0=0", "+lon_0=24", "+k=0.9996", "+x_0=500000",
         "+y_0=0", "+ellps=GRS80", "+towgs84=-199.87,74.79,246.62,0,0,0,0"]
LONGLAT = ["+proj=longlat", "+datum=WGS84"]

# WGS84, for turning latitude and longitude differences into metres.
A = 6378137.0
F = 1 / 298.257223563
E2 = 1 - (1 - F) ** 2


def grid_of_points():
    """(longitude, latitude) in degrees, every 0.1 degree over Greece."""
    lons = [round(19.5 + 0.1 * i, 1) for i in range(103)]
    lats = [round(34.7 + 0.1 * j, 1) for j in range(72)]
    return [(lon, lat) for lat in lats for lon in lons]


def run(command, lines):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    done = subprocess.run(command, input="".join(l + "\n" for l in lines),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, env=env, timeout=600, check=True)
    rows = [line.split() for line in done.stdout.splitlines() if line.strip()]
    check(len(rows) == len(lines),
          f"{command[0]}: {len(rows)} lines for {len(lines)} points")
    return [[float(v) for v in row[:2]] for row in rows]


def cs2cs(source, target, pairs):
    command = ["cs2cs", "-f", "%.15g"] + source + ["+to"] + target
    return run(command, [f"{a!r} {b!r}" for a, b in pairs])


def probe_command(converter):
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args, _ = parser.parse_known_args()
    probe = os.path.abspath(args.probe)
    return converter.emulator + [probe]


def metres_on_wgs84(lat, dlat_deg, dlon_deg):
    """Horizontal length of a small latitude/longitude difference."""
    phi = math.radians(lat)
    w = 1 - E2 * math.sin(phi) ** 2
    M = A * (1 - E2) / w ** 1.5
    N = A / math.sqrt(w)
    return math.hypot(M * math.radians(dlat_deg),
                      N * math.cos(phi) * math.radians(dlon_deg))


def near_meridian(point):
    return 21.0 <= point[0] <= 27.0


def summarise(direction, points, mm):
    """Prints the table rows of one direction and checks its bounds."""
    for part, chosen in (("all", lambda p: True), ("near", near_meridian)):
        pairs = [(d, p) for d, p in zip(mm, points) if chosen(p)]
        largest, (lon, lat) = max(pairs)
        median = statistics.median(d for d, _ in pairs)
        span = "19.5 to 29.7 E" if part == "all" else "21 to 27 E"
        print(f"| {direction} | {span} | {len(pairs)} | {largest:.3f} "
              f"| {lon:.1f} E, {lat:.1f} N | {median:.3f} |")
        bound_largest, bound_median = BOUNDS[(direction, part)]
        check(largest <= bound_largest,
              f"{direction}, {span}: largest {largest:.3f} mm > {bound_largest}")
        check(median <= bound_median,
              f"{direction}, {span}: median {median:.3f} mm > {bound_median}")


def test_agreement_with_cs2cs(converter):
    if missing_peer("cs2cs"):
        return skip_missing_peer("cs2cs")
    probe = probe_command(converter)
    points = grid_of_points()
    print("| direction | longitudes | points | largest (mm) | at | median (mm) |")
    print("|---|---|---|---|---|---|")

    # WGS84 to the grid: distance between the two grid points.
    peer_grid = cs2cs(LONGLAT, TMERC, points)
    ours = run(probe + ["to-grid"], [f"{lat!r} {lon!r}" for lon, lat in points])
    mm = [1000 * ((e - pe) ** 2 + (n - pn) ** 2) ** 0.5
          for (e, n), (pe, pn) in zip(ours, peer_grid)]
    summarise("WGS84 to EGSA87", points, mm)

    # The grid back to WGS84, from the peer's grid images of the points.
    peer_wgs = cs2cs(TMERC, LONGLAT, peer_grid)
    ours = run(probe + ["to-wgs84"], [f"{e!r} {n!r}" for e, n in peer_grid])
    mm = [1000 * metres_on_wgs84(plat, lat - plat, lon - plon)
          for (lat, lon), (plon, plat) in zip(ours, peer_wgs)]
    summarise("EGSA87 to WGS84", points, mm)


if __name__ == "__main__":
    main(globals())
