/*
 * Makes the one Sample that the benchmarks share: a drawing text and a KML text, with the
 * coordinates and number fields cut from them. Build reads each text from a file or generates it
 * from random shapes, then the two extract functions walk it line by line and split its tuples.
 * The number fields are views into the Sample's own strings, so both texts must be final before
 * extraction, and a copied Sample would still refer to the original's text. Fixed seeds make
 * generated texts repeatable for a given vertex count.
 */
#include "sample.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/files.h"
#include "app/lines.h"
#include "app/numbers.h"
#include "app/text.h"

namespace egsa::bench {
namespace {

constexpr double kPi = 3.141592653589793;
// Limits only the number texts kept for the parsing benchmarks. The coordinate vectors take every
// vertex.
constexpr std::size_t kMaxNumberTexts = 300000;

// A small deterministic generator (64-bit LCG, upper bits).
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The state wraps modulo 2^64, which is the generator's modulus. Its upper 53 bits fit a
    // double exactly, and scaling by 2^-53 gives a value from 0 up to but not including 1.
    double Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
    }
    double Uniform(double a, double b) { return a + (b - a) * Next(); }
    // Both ends are included: Between(2, 80) truncates a value in [0, 79) to 0..78 and so returns
    // 2..80.
    int Between(int a, int b) {
        return a + static_cast<int>(Next() * (b - a + 1));
    }

  private:
    std::uint64_t state_;
};

enum class Kind { Point, Line, Polygon };

// The coordinates lie flat as x, y pairs: easting and northing for the drawing, longitude and
// latitude for the KML.
struct Shape {
    Kind kind;
    std::vector<double> xy;
};

// About 10 % of the vertices in points, the rest in lines and polygons.
std::vector<Shape> Shapes(Random &rng, std::size_t vertices, double x0,
                          double x1, double y0, double y1, double scale) {
    std::vector<Shape> shapes;
    std::size_t total = 0;
    // The count is tested only between shapes, so the total can pass the request by up to 79
    // vertices, when a line of 80 starts one short of it.
    while (total < vertices) {
        // These four draws happen for each shape, even for points, which ignore step. Adding,
        // removing or reordering a draw changes every generated text that follows from the seed.
        double r = rng.Next();
        Shape s;
        double x = rng.Uniform(x0, x1), y = rng.Uniform(y0, y1);
        double step = rng.Uniform(5, 400) * scale;
        // By count, 55 % of shapes are points, 25 % lines and 20 % polygons. Lines average 41
        // vertices and closed polygons 32.5, so a shape averages 17.3 and points hold about 3 % of
        // all vertices.
        if (r < 0.55) {
            s.kind = Kind::Point;
            s.xy = {x, y};
        } else if (r < 0.8) {
            s.kind = Kind::Line;
            int n = rng.Between(2, 80);
            for (int i = 0; i < n; ++i) {
                s.xy.push_back(x);
                s.xy.push_back(y);
                // A random walk: each coordinate moves by at most one step either way, so a line
                // may wander out of the starting box.
                x += (rng.Next() - 0.5) * 2 * step;
                y += (rng.Next() - 0.5) * 2 * step;
            }
        } else {
            s.kind = Kind::Polygon;
            int n = rng.Between(3, 60);
            for (int i = 0; i < n; ++i) {
                // The angle only increases while the radius varies between 2.4 and 5.6 steps, so
                // the ring goes once round its centre without crossing itself.
                double a = 2 * kPi * i / n,
                       rr = step * 4 * (0.6 + 0.8 * rng.Next());
                s.xy.push_back(x + rr * std::cos(a));
                s.xy.push_back(y + rr * std::sin(a));
            }
            // Repeats the first vertex to close the ring, so a polygon of n corners has n + 1
            // vertices. ExtractKml drops this one again.
            s.xy.push_back(s.xy[0]);
            s.xy.push_back(s.xy[1]);
        }
        total += s.xy.size() / 2;
        shapes.push_back(std::move(s));
    }
    return shapes;
}

// The format must take exactly one double, and the result must stay under 64 characters, because
// snprintf returns the full length even when it cuts the text. "%.3f," with 4650000 needs 12.
void Appendf(std::string &out, const char *format, double v) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format, v);
    out.append(buffer, static_cast<std::size_t>(n));
}

std::string GenerateDrawing(std::size_t vertices) {
    Random rng(87);
    std::string out;
    int id = 0;
    // Shapes finishes before the loop body runs, so the point heights drawn below continue the
    // same random sequence after all the shapes.
    for (const Shape &s :
         Shapes(rng, vertices, 100000, 900000, 3850000, 4650000, 1.0)) {
        out += "<Placemark>\n<name>Σημείο ";
        out += std::to_string(++id);
        out += "</name>\n<styleUrl>#RedLineRedPoly</styleUrl>\n";
        // One tag line comes before the coordinates for all three kinds, which keeps the tuples at
        // the fixed line position that ExtractDrawing reads.
        out += s.kind == Kind::Point  ? "<Point>\n"
               : s.kind == Kind::Line ? "<LineString>\n"
                                      : "<Polygon>\n";
        out += "<coordinates>\n";
        for (std::size_t i = 0; i < s.xy.size(); i += 2) {
            if (i)
                out += ' ';
            Appendf(out, "%.3f,", s.xy[i]);
            Appendf(out, "%.3f,", s.xy[i + 1]);
            if (s.kind == Kind::Point)
                Appendf(out, "%.2f", rng.Uniform(0, 2500));
            else
                out += '0';
        }
        out += "\n</coordinates>\n";
        out += s.kind == Kind::Point  ? "</Point>\n"
               : s.kind == Kind::Line ? "</LineString>\n"
                                      : "</LinearRing>\n</outerBoundaryIs>\n"
                                        "</Polygon>\n";
        out += "</Placemark>\n";
    }
    return out;
}

std::string GenerateKml(std::size_t vertices) {
    Random rng(88);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
        "\t<name>bench.kml</name>\n\t<Folder>\n\t\t<name>Bench</name>\n";
    int id = 0;
    // The scale turns steps of 5 to 400 into 0.00005 to 0.004 degrees, roughly the same ground
    // size as in the drawing, as 1e-5 degree of latitude is about 1.1 m.
    for (const Shape &s : Shapes(rng, vertices, 19.6, 28.2, 34.9, 41.7, 1e-5)) {
        out += "\t\t<Placemark>\n\t\t\t<name>Οδός ";
        out += std::to_string(++id);
        out += "</name>\n";
        // Each tuple ends with a blank, the last one too. ForEachTuple skips the empty piece after
        // it.
        auto tuples = [&] {
            for (std::size_t i = 0; i < s.xy.size(); i += 2) {
                Appendf(out, "%.14f,", s.xy[i]);
                Appendf(out, "%.14f,0 ", s.xy[i + 1]);
            }
        };
        if (s.kind == Kind::Point) {
            out += "\t\t\t<Point>\n\t\t\t\t<coordinates>";
            Appendf(out, "%.14f,", s.xy[0]);
            Appendf(out, "%.14f,", s.xy[1]);
            Appendf(out, "%.2f", rng.Uniform(0, 2500));
            out += "</coordinates>\n\t\t\t</Point>\n";
        } else if (s.kind == Kind::Line) {
            out += "\t\t\t<LineString>\n\t\t\t\t<tessellate>1</tessellate>\n"
                   "\t\t\t\t<coordinates>\n\t\t\t\t\t";
            tuples();
            out += "\n\t\t\t\t</coordinates>\n\t\t\t</LineString>\n";
        } else {
            out += "\t\t\t<Polygon>\n\t\t\t\t<tessellate>1</tessellate>\n"
                   "\t\t\t\t<outerBoundaryIs>\n\t\t\t\t\t<LinearRing>\n"
                   "\t\t\t\t\t\t<coordinates>\n\t\t\t\t\t\t\t";
            tuples();
            out += "\n\t\t\t\t\t\t</coordinates>\n\t\t\t\t\t</LinearRing>\n"
                   "\t\t\t\t</outerBoundaryIs>\n\t\t\t</Polygon>\n";
        }
        out += "\t\t</Placemark>\n";
    }
    out += "\t</Folder>\n</Document>\n</kml>\n";
    return out;
}

// Blank- or white-space-separated pieces of text, empty ones skipped.
template <class F> void ForEachTuple(std::string_view text, F f) {
    // "1,2  3,4 " calls f with "1,2" and "3,4". The pieces are views into text, so they last only
    // as long as its characters.
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsWhiteSpace(text[i]))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !IsWhiteSpace(text[j]))
            ++j;
        if (j > i)
            f(text.substr(i, j - i));
        i = j;
    }
}

// The comma-separated fields of a tuple, at most three.
int Fields(std::string_view tuple, std::string_view field[3]) {
    int n = 0;
    std::size_t i = 0;
    // The <= lets a trailing comma yield an empty last field: "5,6," gives "5", "6" and "", while
    // "5,6" gives two. Entries of field from the returned count on are left untouched.
    while (n < 3 && i <= tuple.size()) {
        std::size_t j = tuple.find(',', i);
        if (j == std::string_view::npos)
            j = tuple.size();
        field[n++] = tuple.substr(i, j - i);
        i = j + 1;
    }
    return n;
}

void ExtractDrawing(Sample &s) {
    StringStream in(s.drawing);
    while (!in.AtEnd()) {
        std::string_view line = ReadLineView(in);
        if (line.find("<Point>") == std::string_view::npos &&
            line.find("<LineString>") == std::string_view::npos &&
            line.find("<Polygon>") == std::string_view::npos)
            continue;
        // Relies on the fixed layout: the opening coordinates tag, one line with all the tuples,
        // then the closing tag.
        ReadLineView(in);
        std::string_view coordinates = ReadLineView(in);
        ReadLineView(in);
        ForEachTuple(coordinates, [&](std::string_view tuple) {
            std::string_view f[3];
            int n = Fields(tuple, f);
            // Two values are stored for every tuple, even a short one, so grid always stays in
            // pairs.
            s.grid.push_back(ParseNumber(n > 0 ? f[0] : ""));
            s.grid.push_back(ParseNumber(n > 1 ? f[1] : ""));
            for (int k = 0; k < n && s.gridNumbers.size() < kMaxNumberTexts;
                 ++k)
                s.gridNumbers.push_back(f[k]);
        });
    }
}

void ExtractKml(Sample &s) {
    StringStream in(s.kml);
    bool polygon = false;
    while (!in.AtEnd()) {
        std::string_view line = ReadLineView(in);
        if (line.find("<Point>") != std::string_view::npos ||
            line.find("<LineString>") != std::string_view::npos)
            polygon = false;
        if (line.find("<Polygon>") != std::string_view::npos)
            polygon = true;
        std::size_t p = line.find("<coordinates>");
        if (p == std::string_view::npos)
            continue;
        // The tuples of every line up to "</coordinates>", as views.
        std::vector<std::string_view> tuples;
        // 13 is the length of "<coordinates>", so rest starts right after the tag. Tuples may
        // begin on this same line, as they do for generated points.
        std::string_view rest = line.substr(p + 13);
        for (;;) {
            // Without a closing tag q is npos and substr takes the whole line. The loop then reads
            // on until the tag or the end of the text.
            std::size_t q = rest.find("</coordinates>");
            ForEachTuple(rest.substr(0, q),
                         [&](std::string_view t) { tuples.push_back(t); });
            if (q != std::string_view::npos || in.AtEnd())
                break;
            rest = ReadLineView(in);
        }
        // Drops the closing vertex without comparing it with the first: a square written as five
        // tuples gives four positions.
        if (polygon && !tuples.empty())
            tuples.pop_back();
        // The flag covers one coordinates block, so a further ring in the same polygon keeps its
        // last tuple.
        polygon = false;
        for (std::string_view tuple : tuples) {
            std::string_view f[3];
            int n = Fields(tuple, f);
            // A tuple without both coordinates is left out whole, so the latitude, longitude pairs
            // stay aligned.
            if (n < 2)
                continue;
            double lon = ParseNumber(f[0]), lat = ParseNumber(f[1]);
            s.wgs84.push_back(lat * kPi / 180);
            s.wgs84.push_back(lon * kPi / 180);
            for (int k = 0; k < n && s.degreeNumbers.size() < kMaxNumberTexts;
                 ++k)
                s.degreeNumbers.push_back(f[k]);
        }
    }
}

Sample Build() {
    Sample s;
    const char *drawingPath = std::getenv("EGSA_BENCH_DRAWING");
    const char *kmlPath = std::getenv("EGSA_BENCH_KML");
    std::size_t vertices = 200000;
    // Applies only to texts that are generated. A value with no leading number makes strtoul
    // return 0, which gives an empty drawing and a KML without placemarks.
    if (const char *v = std::getenv("EGSA_BENCH_VERTICES"))
        vertices = std::strtoul(v, nullptr, 10);
    s.source = "generated";
    // A variable set to an empty string counts as unset. One file is enough to make source "file",
    // even if the other text is generated.
    if (drawingPath && *drawingPath) {
        s.drawing = ReadWholeFile(drawingPath);
        s.source = "file";
    } else {
        s.drawing = GenerateDrawing(vertices);
    }
    if (kmlPath && *kmlPath) {
        s.kml = ReadWholeFile(kmlPath);
        s.source = "file";
    } else {
        s.kml = GenerateKml(vertices);
    }
    ExtractDrawing(s);
    ExtractKml(s);
    return s;
}

} // namespace

const Sample &GetSample() {
    static const Sample sample = Build();
    return sample;
}

} // namespace egsa::bench
