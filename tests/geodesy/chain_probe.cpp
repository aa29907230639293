// Test tool: runs the two conversions on lines of numbers from standard
// input, for comparison with other geodetic software.
//
//   chain_probe to-grid    reads "latitude longitude" (degrees, WGS84),
//                          writes "easting northing gamma" (m, m, rad)
//   chain_probe to-wgs84   reads "easting northing" (m, EGSA87),
//                          writes "latitude longitude gamma" (deg, deg, rad)
//
// Degrees convert as the converters do; every number is written with
// %.17g. A line that does not hold two numbers is answered with "?".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geodesy/chains.h"

namespace {

constexpr double Pi = 3.141592653589793;

bool ReadPair(const char *line, double &first, double &second) {
    char *end;
    first = std::strtod(line, &end);
    if (end == line)
        return false;
    const char *rest = end;
    second = std::strtod(rest, &end);
    return end != rest;
}

} // namespace

int main(int argc, char **argv) {
    const bool toGrid = argc == 2 && std::strcmp(argv[1], "to-grid") == 0;
    const bool toWgs84 = argc == 2 && std::strcmp(argv[1], "to-wgs84") == 0;
    if (!toGrid && !toWgs84) {
        std::fprintf(stderr, "usage: chain_probe to-grid|to-wgs84\n");
        return 2;
    }
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        double a, b;
        if (!ReadPair(line, a, b)) {
            std::puts("?");
            continue;
        }
        double first, second, gamma;
        if (toGrid) {
            egsa::Wgs84ToGrid(a * Pi / 180, b * Pi / 180, first, second, gamma);
        } else {
            double phi, lam;
            egsa::GridToWgs84(a, b, phi, lam, gamma);
            first = phi * 180 / Pi;
            second = lam * 180 / Pi;
        }
        std::printf("%.17g %.17g %.17g\n", first, second, gamma);
    }
    return 0;
}
