// Benchmark inputs: a drawing-object text and a KML text, read from the
// files named by EGSA_BENCH_DRAWING and EGSA_BENCH_KML (as bench/generate.py
// writes them), or made here of about EGSA_BENCH_VERTICES vertices (default
// 200,000) in the same layouts; and the coordinates the converters convert.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace egsa::bench {

struct Sample {
    std::string drawing;       // host drawing-object text, grid metres
    std::string kml;           // Google Earth style KML, WGS84 degrees
    std::vector<double> grid;  // easting, northing of every drawing tuple
    std::vector<double> wgs84; // latitude, longitude (rad) of every
                               // position the import converts
    // Number fields of the drawing and of the KML, as views into the texts
    // above (the first 300,000 of each).
    std::vector<std::string_view> gridNumbers;
    std::vector<std::string_view> degreeNumbers;
    std::string source; // "file" or "generated"

    std::size_t DrawingVertices() const { return grid.size() / 2; }
    std::size_t KmlVertices() const { return wgs84.size() / 2; }
};

// Built once on first use.
const Sample &GetSample();

} // namespace egsa::bench
