// Micro-benchmarks of the pieces an export or an import is made of, each
// reporting its cost per number, per vertex or per byte. Run with
// EGSA_BENCH_DRAWING / EGSA_BENCH_KML set to measure the files that
// scripts/bench times end to end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/lines.h"
#include "app/numbers.h"
#include "exchange/cp1253.h"
#include "exchange/export_kmz.h"
#include "exchange/import_kml.h"
#include "geodesy/chains.h"
#include "sample.h"

#ifdef EGSA_BENCH_PROJ
#include <proj.h>
#endif

namespace egsa::bench {
namespace {

constexpr double kPi = 3.141592653589793;

// Call it after the timed loop, since state.iterations() is the finished count only then. The rate
// flag multiplies items by iterations and divides by the time, and kInvert turns that into seconds
// per item: 1000 items over 200 iterations in 0.004 s give 0.004 / 200000 = 2e-8, which the
// console shows as 20n.
void PerItem(benchmark::State &state, std::size_t items, const char *name) {
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * items));
    state.counters[name] =
        benchmark::Counter(static_cast<double>(items),
                           benchmark::Counter::kIsIterationInvariantRate |
                               benchmark::Counter::kInvert);
}

// The export document of the sample, built once.
const std::string &ExportDocument() {
    // The first caller builds the document before its timed loop starts. The deflate and CRC
    // benchmarks then share the same bytes.
    static const std::string document = BuildKmlDocument(GetSample().drawing);
    return document;
}

// --- Numbers ---------------------------------------------------------------

void ParseNumbers(benchmark::State &state,
                  const std::vector<std::string_view> &views) {
    for (auto _ : state) {
        // Summing the results and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the ParseNumber calls as unused.
        double sum = 0;
        for (std::string_view t : views)
            sum += ParseNumber(t);
        benchmark::DoNotOptimize(sum);
    }
    PerItem(state, views.size(), "ns/number");
}

void BM_ParseNumber_Grid(benchmark::State &state) {
    ParseNumbers(state, GetSample().gridNumbers);
}
BENCHMARK(BM_ParseNumber_Grid);

void BM_ParseNumber_Degrees(benchmark::State &state) {
    ParseNumbers(state, GetSample().degreeNumbers);
}
BENCHMARK(BM_ParseNumber_Degrees);

// Values of the kinds the converters write: degrees from the export, grid
// metres from the import.
std::vector<double> OutputValues(bool degrees) {
    // The flag names the output, not the source: degrees come from the grid pairs, and metres come
    // from the latitude, longitude pairs in radians.
    const Sample &s = GetSample();
    std::vector<double> values;
    const std::vector<double> &src = degrees ? s.grid : s.wgs84;
    // The cap counts numbers, not pairs, so at most 100,000 pairs are converted. The loop test i +
    // 1 < n leaves out a last value that has no partner.
    std::size_t n = src.size() < 200000 ? src.size() : 200000;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        double a, b, gamma;
        if (degrees) {
            GridToWgs84(src[i], src[i + 1], a, b, gamma);
            // GridToWgs84 gives latitude in a and longitude in b, both in radians. Longitude goes
            // first, as in a KML tuple.
            values.push_back(b * 180 / kPi);
            values.push_back(a * 180 / kPi);
        } else {
            Wgs84ToGrid(src[i], src[i + 1], a, b, gamma);
            values.push_back(a);
            values.push_back(b);
        }
    }
    return values;
}

void AppendNumbers(benchmark::State &state, const std::vector<double> &v) {
    std::string out;
    for (auto _ : state) {
        // Clearing normally keeps the string's buffer, so iterations after the first measure
        // formatting rather than the growth of the string.
        out.clear();
        for (double x : v) {
            AppendNumber(out, x);
            // The comma is part of the measured cost, one for each number.
            out += ',';
        }
        benchmark::DoNotOptimize(out.data());
    }
    PerItem(state, v.size(), "ns/number");
}

void BM_AppendNumber_Degrees(benchmark::State &state) {
    // OutputValues runs to its end before AppendNumbers enters the timed loop, so the geodesy is
    // not in the figure.
    AppendNumbers(state, OutputValues(true));
}
BENCHMARK(BM_AppendNumber_Degrees);

void BM_AppendNumber_Grid(benchmark::State &state) {
    AppendNumbers(state, OutputValues(false));
}
BENCHMARK(BM_AppendNumber_Grid);

// Takes the same values as BM_AppendNumber_Degrees, but uses each result on its own instead of
// collecting them in one string, so the two ns/number figures can be compared.
void BM_FormatNumber_Degrees(benchmark::State &state) {
    std::vector<double> v = OutputValues(true);
    for (auto _ : state) {
        std::size_t total = 0;
        for (double x : v)
            total += FormatNumber(x).size();
        benchmark::DoNotOptimize(total);
    }
    PerItem(state, v.size(), "ns/number");
}
BENCHMARK(BM_FormatNumber_Degrees);

// --- Geodesy ---------------------------------------------------------------

void BM_GridToWgs84(benchmark::State &state) {
    const std::vector<double> &g = GetSample().grid;
    for (auto _ : state) {
        double sum = 0;
        // Coordinates lie flat as easting, northing, so the index moves by two. An odd last value
        // is skipped, which agrees with the g.size() / 2 vertices reported below.
        for (std::size_t i = 0; i + 1 < g.size(); i += 2) {
            double phi, lam, gamma;
            GridToWgs84(g[i], g[i + 1], phi, lam, gamma);
            sum += phi + lam;
        }
        benchmark::DoNotOptimize(sum);
    }
    PerItem(state, g.size() / 2, "ns/vertex");
}
// The unit changes only the time columns. The ns/vertex counter is worked out separately in
// PerItem.
BENCHMARK(BM_GridToWgs84)->Unit(benchmark::kMillisecond);

void BM_Wgs84ToGrid(benchmark::State &state) {
    const std::vector<double> &w = GetSample().wgs84;
    for (auto _ : state) {
        double sum = 0;
        // The pairs here are latitude, longitude in radians, the order in which ExtractKml stores
        // them.
        for (std::size_t i = 0; i + 1 < w.size(); i += 2) {
            double e, n, gamma;
            Wgs84ToGrid(w[i], w[i + 1], e, n, gamma);
            sum += e + n;
        }
        benchmark::DoNotOptimize(sum);
    }
    PerItem(state, w.size() / 2, "ns/vertex");
}
BENCHMARK(BM_Wgs84ToGrid)->Unit(benchmark::kMillisecond);

#ifdef EGSA_BENCH_PROJ
// The peer: PROJ's C API over the same points, for the transformation that
// scripts/bench gives cs2cs (TM87 on GRS80 with a three-parameter shift, and
// WGS84), longitude and latitude in degrees in PROJ's order.
constexpr const char *Tm87Definition =
    "+proj=tmerc +lat_0=0 +lon_0=24 +k=0.9996 +x_0=500000 +y_0=0 "
    "+ellps=GRS80 +towgs84=-199.87,74.79,246.62,0,0,0,0 +type=crs";
constexpr const char *Wgs84Definition = "+proj=longlat +datum=WGS84 +type=crs";

// Runs proj_trans_generic over copies of the pairs (first, second) each
// iteration; an error on the state when PROJ cannot set it up, or when its
// first point lies more than a few millimetres from expected (the chain's).
void ProjTransform(benchmark::State &state, const std::vector<double> &pairs,
                   bool fromGrid, const double expected[2], double tolerance) {
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *raw = fromGrid ? proj_create_crs_to_crs(ctx, Tm87Definition,
                                                Wgs84Definition, nullptr)
                       : proj_create_crs_to_crs(ctx, Wgs84Definition,
                                                Tm87Definition, nullptr);
    // Normalizing returns a second object whose axis order is longitude, latitude or easting,
    // northing, whatever the definitions say. When creation failed, raw is null and P becomes null
    // too, so one test covers both failures.
    PJ *P = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;
    if (!P) {
        state.SkipWithError("PROJ could not set up the transformation");
    } else {
        // PROJ overwrites its input, so each iteration needs a fresh copy of the pairs. The copy
        // is made with the timer paused.
        std::vector<double> work(pairs.size());
        const std::size_t n = pairs.size() / 2;
        for (auto _ : state) {
            state.PauseTiming();
            work = pairs;
            state.ResumeTiming();
            // Both coordinates sit in one array: x starts at work[0] and y at work[1], each with a
            // stride of two doubles, so point i is work[2i], work[2i + 1]. Null pointers with a
            // count of zero leave out height and time.
            proj_trans_generic(P, PJ_FWD, work.data(), 2 * sizeof(double), n,
                               work.data() + 1, 2 * sizeof(double), n, nullptr,
                               0, 0, nullptr, 0, 0);
            benchmark::DoNotOptimize(work.data());
        }
        PerItem(state, n, "ns/vertex");
        // After the loop, work holds the last iteration's output. The test is written as a negated
        // <= so that a NaN, which fails every comparison, is reported as a disagreement as well.
        // With no points, work[0] is not read.
        if (n > 0 && !(std::fabs(work[0] - expected[0]) <= tolerance &&
                       std::fabs(work[1] - expected[1]) <= tolerance))
            state.SkipWithError("PROJ's first point disagrees with the chain");
    }
    // Both objects are released before the context they were created in. Either may be null here,
    // which proj_destroy accepts.
    proj_destroy(P);
    proj_destroy(raw);
    proj_context_destroy(ctx);
}

void BM_Proj_GridToWgs84(benchmark::State &state) {
    const std::vector<double> &g = GetSample().grid;
    // The zeros give lonLat a defined value when the sample has no pair. ProjTransform then has n
    // == 0 and does not compare.
    double phi = 0, lam = 0, gamma;
    if (g.size() >= 2)
        GridToWgs84(g[0], g[1], phi, lam, gamma);
    const double lonLat[2] = {lam * 180 / kPi, phi * 180 / kPi};
    // The tolerance is in degrees here: 1e-7 of a degree of latitude is about 11 mm on the ground,
    // close to the 0.01 m used in the other direction.
    ProjTransform(state, g, true, lonLat, 1e-7);
}
BENCHMARK(BM_Proj_GridToWgs84)->Unit(benchmark::kMillisecond);

void BM_Proj_Wgs84ToGrid(benchmark::State &state) {
    // The sample holds latitude, longitude in radians; PROJ takes longitude,
    // latitude in degrees.
    const std::vector<double> &w = GetSample().wgs84;
    // Swapping the axes and changing the units happens once, before timing, so PROJ's figure
    // covers only its own transformation.
    std::vector<double> lonLat(w.size());
    for (std::size_t i = 0; i + 1 < w.size(); i += 2) {
        lonLat[i] = w[i + 1] * 180 / kPi;
        lonLat[i + 1] = w[i] * 180 / kPi;
    }
    double grid[2] = {0, 0}, gamma;
    if (w.size() >= 2)
        Wgs84ToGrid(w[0], w[1], grid[0], grid[1], gamma);
    ProjTransform(state, lonLat, false, grid, 0.01);
}
BENCHMARK(BM_Proj_Wgs84ToGrid)->Unit(benchmark::kMillisecond);
#endif

// --- zlib ------------------------------------------------------------------

// Raw deflate of the export document at the archive's parameters, as one
// call with the whole input and an output buffer of deflateBound.
void BM_DeflateExportDocument(benchmark::State &state) {
    const std::string &doc = ExportDocument();
    // An empty document would make the ratio below a division by zero. The return after
    // SkipWithError leaves without entering the timed loop.
    if (doc.empty()) {
        state.SkipWithError("the export pass gave an empty document");
        return;
    }
    // The buffer lives outside the loop, so only the first resize allocates and fills it. Later
    // iterations ask for the same size.
    std::vector<unsigned char> out;
    uLong compressed = 0;
    for (auto _ : state) {
        z_stream z;
        // The zeroed zalloc, zfree and opaque fields tell deflateInit2 to use zlib's own
        // allocator, so they must be set before that call.
        std::memset(&z, 0, sizeof z);
        // Negative window bits select raw deflate with a 32 KiB window and neither zlib header nor
        // checksum. Setup and deflateEnd are inside the loop, so the cost of the compressor's
        // state counts too.
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                     Z_DEFAULT_STRATEGY);
        // deflateBound depends on the stream's parameters, so it comes after the initialization.
        // With that much room, a single Z_FINISH call can complete the stream.
        out.resize(deflateBound(&z, doc.size()));
        // The cast only satisfies zlib's non-const pointer type, since deflate does not write to
        // its input.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(doc.data()));
        z.avail_in = static_cast<uInt>(doc.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        compressed = z.total_out;
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * doc.size()));
    // Vertices are those of the drawing, so this figure can be added to the ones of BM_ExportPass
    // and the CRC benchmark.
    PerItem(state, GetSample().DrawingVertices(), "ns/vertex");
    state.counters["bytes"] = static_cast<double>(doc.size());
    // Compressed size over original size: 200 bytes from 1000 give 0.2, so smaller is better.
    state.counters["ratio"] =
        static_cast<double>(compressed) / static_cast<double>(doc.size());
}
BENCHMARK(BM_DeflateExportDocument)->Unit(benchmark::kMillisecond);

void BM_Crc32ExportDocument(benchmark::State &state) {
    const std::string &doc = ExportDocument();
    for (auto _ : state) {
        // Zero is the starting value for a new CRC-32, and the whole document goes through in one
        // call.
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(doc.data()),
                          static_cast<uInt>(doc.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * doc.size()));
    PerItem(state, GetSample().DrawingVertices(), "ns/vertex");
}
BENCHMARK(BM_Crc32ExportDocument)->Unit(benchmark::kMillisecond);

// --- Lines and fields ------------------------------------------------------

void BM_ReadLineView_Kml(benchmark::State &state) {
    const std::string &text = GetSample().kml;
    for (auto _ : state) {
        // A new stream for each iteration starts again at the first line. Its construction is part
        // of the measured time.
        StringStream in(text);
        std::size_t lines = 0;
        while (!in.AtEnd()) {
            benchmark::DoNotOptimize(ReadLineView(in).data());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * text.size()));
    PerItem(state, GetSample().KmlVertices(), "ns/vertex");
}
BENCHMARK(BM_ReadLineView_Kml)->Unit(benchmark::kMillisecond);

// SplitFields of the drawing's coordinate lines at blanks, then of every
// tuple at commas: the field work of the export pass.
void BM_SplitFields_Drawing(benchmark::State &state) {
    const Sample &s = GetSample();
    // Collecting the lines before the timed loop keeps line reading out of the field cost. The
    // views are used after this inner stream is gone, so they must point into s.drawing, which
    // lives as long as the sample.
    std::vector<std::string_view> lines;
    {
        StringStream in(s.drawing);
        while (!in.AtEnd()) {
            std::string_view line = ReadLineView(in);
            // In the generated layout only coordinate lines contain a comma, so the test passes
            // over tags and names.
            if (line.find(',') != std::string_view::npos)
                lines.push_back(line);
        }
    }
    // Both vectors are declared outside the loop, so their storage can be reused from line to line
    // and from tuple to tuple.
    std::vector<std::string> tuples, fields;
    for (auto _ : state) {
        std::size_t count = 0;
        for (std::string_view line : lines) {
            StringStream in(line);
            SplitFields(in, ' ', tuples);
            for (const std::string &t : tuples) {
                StringStream tin(t);
                SplitFields(tin, ',', fields);
                count += fields.size();
            }
        }
        benchmark::DoNotOptimize(count);
    }
    PerItem(state, s.DrawingVertices(), "ns/vertex");
}
BENCHMARK(BM_SplitFields_Drawing)->Unit(benchmark::kMillisecond);

// --- The two passes on text in memory --------------------------------------

void BM_ExportPass(benchmark::State &state) {
    const Sample &s = GetSample();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string doc = BuildKmlDocument(s.drawing);
        // The byte rate below is measured on the drawing text read, while out_bytes reports the
        // size of the document produced.
        size = doc.size();
        benchmark::DoNotOptimize(doc.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * s.drawing.size()));
    PerItem(state, s.DrawingVertices(), "ns/vertex");
    state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ExportPass)->Unit(benchmark::kMillisecond);

// BuildObjectList is timed without the conversion to code page 1253, which
// BM_Utf8ToCp1253_ObjectList measures by itself.
void BM_ImportScan(benchmark::State &state) {
    const Sample &s = GetSample();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string list = BuildObjectList(s.kml);
        size = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * s.kml.size()));
    PerItem(state, s.KmlVertices(), "ns/vertex");
    state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ImportScan)->Unit(benchmark::kMillisecond);

void BM_Utf8ToCp1253_ObjectList(benchmark::State &state) {
    // The library may call a benchmark function several times while it settles the iteration
    // count. The static makes the import scan run once for all those calls.
    static const std::string list = BuildObjectList(GetSample().kml);
    for (auto _ : state) {
        std::string out = Utf8ToCp1253(list);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * list.size()));
    PerItem(state, GetSample().KmlVertices(), "ns/vertex");
}
BENCHMARK(BM_Utf8ToCp1253_ObjectList)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace egsa::bench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so whatever is left is an error. Leaving here avoids
    // building the sample for a mistyped command.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Builds the sample before any benchmark starts. The context entries must be added before the
    // run, because the reporter prints them ahead of the results.
    const egsa::bench::Sample &s = egsa::bench::GetSample();
    benchmark::AddCustomContext("sample", s.source);
    benchmark::AddCustomContext("drawing_vertices",
                                std::to_string(s.DrawingVertices()));
    benchmark::AddCustomContext("kml_vertices",
                                std::to_string(s.KmlVertices()));
    benchmark::AddCustomContext("drawing_bytes",
                                std::to_string(s.drawing.size()));
    benchmark::AddCustomContext("kml_bytes", std::to_string(s.kml.size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
