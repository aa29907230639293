#include "exchange/export_kmz.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <vector>

#include "app/files.h"
#include "app/lines.h"
#include "app/numbers.h"
#include "app/parallel.h"
#include "app/paths.h"
#include "app/text.h"
#include "app/zip.h"
#include "geodesy/chains.h"

namespace egsa {
namespace {

// A text laid together from string literals at compile time.
template <std::size_t Size> struct JoinedText {
    std::array<char, Size> bytes{};
    constexpr std::string_view View() const {
        return std::string_view(bytes.data(), Size);
    }
};

// The literals end to end, without their terminating zeros.
template <std::size_t... Sizes>
constexpr JoinedText<(0 + ... + (Sizes - 1))>
JoinTexts(const char (&...parts)[Sizes]) {
    JoinedText<(0 + ... + (Sizes - 1))> text;
    std::size_t at = 0;
    auto append = [&](const char *part, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i)
            text.bytes[at++] = part[i];
    };
    (append(parts, Sizes), ...);
    return text;
}

constexpr char CreditText[] =
    "EGSA87 drawing objects converted to WGS84 by egsa87kml";

constexpr auto MarkerIconLine = JoinTexts("<href>", MarkerIconUrl, "</href>");
constexpr auto CreditLine =
    JoinTexts("<description>", CreditText, "</description>");

// The prologue, one line feed after each line.
constexpr std::string_view KmlHeaderLines[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\""
    " xmlns:gx=\"http://www.google.com/kml/ext/2.2\""
    " xmlns:kml=\"http://www.opengis.net/kml/2.2\""
    " xmlns:atom=\"http://www.w3.org/2005/Atom\">",
    "<Document>",
    "<Style id=\"RedLineRedPoly\">",
    "<IconStyle>",
    "<Icon>",
    MarkerIconLine.View(),
    "</Icon>",
    "</IconStyle>",
    "<LineStyle>",
    "<color>ff0000ff</color>",
    "<width>2</width>",
    "</LineStyle>",
    "<PolyStyle>",
    "<color>800000ff</color>",
    "</PolyStyle>",
    "</Style>",
    "<Style id=\"NoIconPlacemark\">",
    "<IconStyle>",
    "<Icon></Icon>",
    "</IconStyle>",
    "</Style>",
    "<name>Σχεδιαστικά αντικείμενα</name>",
    CreditLine.View(),
};

constexpr std::string_view KmlFooter = "</Document>\n</kml>\n";

enum class Geometry { Point, LineString, Polygon };

// What the export writes for the tag line of each kind, in Geometry order.
constexpr std::string_view GeometryOpenings[] = {
    "<Point>\n",
    "<LineString>\n",
    "<Polygon>\n<tessellate>1</tessellate>\n<outerBoundaryIs>\n<LinearRing>\n",
};

constexpr std::string_view DrawingFileName = "qel_egsa872kml";
constexpr char ArchiveEntryName[] = "Drawing_Objects.kml";

// A drawing is rewritten in runs, on as many cores as there are, while the
// runs before are being deflated: some 32 runs, so that deflate can start
// early, of 16 to 256 KiB, each worth far more than starting a thread.
std::size_t RunSize(std::size_t drawingSize) {
    return std::clamp<std::size_t>(drawingSize / 32, 16384, 262144);
}

// Buffers for the tuples and the fields that quotes change, kept across
// blocks so that they are reused.
struct Scratch {
    std::string tuple;
    std::string field;
};

// Appends "longitude,latitude,height" for the grid tuple cut at commas;
// fields after the third are not looked at. Without an easting or a
// northing there is no position: both angle texts stay empty.
void AppendTuple(std::string &document, std::string_view tuple,
                 std::string &buffer) {
    double numbers[3] = {NullNumber, NullNumber, NullNumber};
    FieldCutter fields(tuple, ',', buffer);
    std::string_view field;
    for (double &number : numbers) {
        if (!fields.Next(field))
            break;
        number = ParseNumber(field);
    }
    double easting = numbers[0], northing = numbers[1], height = numbers[2];
    if (easting != NullNumber && northing != NullNumber) {
        double phi = 0, lam = 0, gamma = 0;
        GridToWgs84(easting, northing, phi, lam, gamma);
        AppendNumber(document, RadiansToDegrees(lam));
        document += ',';
        AppendNumber(document, RadiansToDegrees(phi));
    } else {
        document += ',';
    }
    document += ',';
    AppendNumber(document, height);
}

// The tags that open a block, in Geometry order.
constexpr std::string_view GeometryTags[] = {"<Point>", "<LineString>",
                                             "<Polygon>"};
static_assert(std::size(GeometryTags) == std::size(GeometryOpenings),
              "a tag and an opening for each geometry");

// The geometry a line opens, tested in the order point, line string,
// polygon; false for a body line.
bool FindGeometryTag(std::string_view line, Geometry &kind) {
    for (std::size_t k = 0; k < std::size(GeometryTags); ++k) {
        if (FindText(line, GeometryTags[k]) >= 0) {
            kind = static_cast<Geometry>(k);
            return true;
        }
    }
    return false;
}

// Rewrites the block whose tag line was just read: the next line is
// skipped, the one after holds the coordinates, the fourth is skipped.
// Lines missing at the end of the input read as empty.
void AppendGeometryBlock(StringStream &in, Geometry kind, std::string &document,
                         Scratch &scratch) {
    document += GeometryOpenings[static_cast<int>(kind)];
    ReadLineView(in);
    std::string_view coordinates = ReadLineView(in);
    ReadLineView(in);
    if (kind == Geometry::Point) {
        // A point's line is split at commas only, blanks and all.
        document += "<coordinates>";
        AppendTuple(document, coordinates, scratch.field);
        document += "</coordinates>\n";
        return;
    }
    document += "<coordinates>\n";
    FieldCutter tuples(coordinates, ' ', scratch.tuple);
    std::string_view tuple;
    while (tuples.Next(tuple)) {
        AppendTuple(document, tuple, scratch.field);
        document += ' ';
    }
    // Drops the blank after the last tuple, or with no tuple the line feed
    // after "<coordinates>".
    TrimTrailingWhiteSpace(document);
    document += "\n</coordinates>\n";
}

// Rewrites the lines from the reader's position to end, a position where a
// line outside any block starts, or the end of the text.
void AppendDrawingLines(StringStream &in, std::size_t end,
                        std::string &document, Scratch &scratch) {
    while (in.Position() < end) {
        std::string_view line = ReadLineView(in);
        Geometry kind;
        if (FindGeometryTag(line, kind)) {
            AppendGeometryBlock(in, kind, document, scratch);
        } else {
            document += line;
            document += '\n';
        }
    }
}

// The start of the line after the one at pos, or the end of the text.
std::size_t NextLine(std::string_view text, std::size_t pos) {
    const std::size_t feed = text.find('\n', pos);
    return feed == std::string_view::npos ? text.size() : feed + 1;
}

// The start of the first line from the line start pos on that holds a
// geometry tag, or the end of the text. Only a '<' can begin a tag, so the
// search runs from one '<' to the next.
std::size_t NextTagLine(std::string_view text, std::size_t pos) {
    for (std::size_t open = text.find('<', pos); open != std::string_view::npos;
         open = text.find('<', open + 1)) {
        std::string_view rest = text.substr(open);
        for (std::string_view tag : GeometryTags) {
            if (rest.compare(0, tag.size(), tag) == 0) {
                const std::size_t feed =
                    text.substr(pos, open - pos).rfind('\n');
                return feed == std::string_view::npos ? pos : pos + feed + 1;
            }
        }
    }
    return text.size();
}

// Where the drawing can be cut into runs that are rewritten apart: the
// positions, about every runSize bytes, where a line outside any block
// starts; 0 first and the size of the text last. A block is never cut, so
// each run reads the same lines as the single pass over the whole text.
std::vector<std::size_t> RunStarts(std::string_view text, std::size_t runSize) {
    std::vector<std::size_t> starts{0};
    std::size_t line = 0; // a line start outside any block
    while (line < text.size()) {
        // Every line start from line to the block's first line is a place
        // to cut; the first one at or past the size of a run comes at the
        // latest at the block, itself a line start.
        const std::size_t block = NextTagLine(text, line);
        while (starts.back() + runSize <= block)
            starts.push_back(NextLine(text, starts.back() + runSize - 1));
        // The tag line and the three lines after it.
        line = block;
        for (int k = 0; k < 4; ++k)
            line = NextLine(text, line);
        if (line - starts.back() >= runSize)
            starts.push_back(line);
    }
    if (starts.back() != text.size() || starts.size() == 1)
        starts.push_back(text.size());
    return starts;
}

// The rewritten lines of the run from begin to end, two of RunStarts. The
// text is built apart and moved out: neighbouring runs are made at the same
// time, and the slots they go to share cache lines.
std::string RewriteRun(std::string_view text, std::size_t begin,
                       std::size_t end) {
    std::string part;
    part.reserve((end - begin) + (end - begin) / 2);
    StringStream in(text);
    in.Seek(begin);
    Scratch scratch;
    AppendDrawingLines(in, end, part, scratch);
    return part;
}

std::string Header() {
    std::string header;
    for (std::string_view line : KmlHeaderLines) {
        header += line;
        header += '\n';
    }
    return header;
}

} // namespace

std::string BuildKmlDocument(std::string_view drawingText) {
    std::string document = Header();
    // WGS84 tuples run a little longer than the grid tuples they replace.
    document.reserve(document.size() + drawingText.size() +
                     drawingText.size() / 2 + KmlFooter.size());
    StringStream in(drawingText);
    Scratch scratch;
    AppendDrawingLines(in, drawingText.size(), document, scratch);
    document += KmlFooter;
    return document;
}

std::string BuildKmlDocumentInRuns(std::string_view drawingText,
                                   std::size_t runSize) {
    const std::vector<std::size_t> starts =
        RunStarts(drawingText, runSize > 0 ? runSize : 1);
    std::string document = Header();
    for (std::size_t run = 0; run + 1 < starts.size(); ++run)
        document += RewriteRun(drawingText, starts[run], starts[run + 1]);
    document += KmlFooter;
    return document;
}

bool ExportDrawingToKmz(std::string_view drawingText,
                        const std::string &archivePath) {
    // The document in parts: the prologue, the runs, the epilogue. Each run
    // is deflated as soon as it and those before it are done, then let go.
    const std::vector<std::size_t> starts =
        RunStarts(drawingText, RunSize(drawingText.size()));
    std::vector<std::string> runs(starts.size() - 1);
    std::vector<std::uint32_t> crcs(runs.size());
    EntryDeflater deflated;
    // Room for the stream: a document deflates to less than half the size
    // of its drawing, as a rule.
    deflated.Reserve(drawingText.size() / 2 + 4096);
    deflated.Append(Header());
    MakeInParallelUseInOrder(
        runs.size(),
        [&](std::size_t run) {
            runs[run] = RewriteRun(drawingText, starts[run], starts[run + 1]);
            crcs[run] = Crc32(runs[run]);
        },
        [&](std::size_t run) {
            deflated.Append(runs[run], crcs[run]);
            std::string().swap(runs[run]);
        });
    deflated.Append(KmlFooter);
    deflated.Finish();

    // The archive replaces an older one only once it is complete. A
    // document that deflate does not make shorter is made again and stored.
    FileZip archive;
    if (!archive.CreateArchive(archivePath))
        return false;
    const platform::LocalTime time = platform::CurrentLocalTime();
    if (!archive.AddDeflatedEntry(deflated, ArchiveEntryName, time))
        archive.AddEntry(BuildKmlDocument(drawingText), ArchiveEntryName, time,
                         false);
    return archive.FinishArchive();
}

bool ExportGridToKmz(const std::string &archivePath) {
    return ExportDrawingToKmz(ReadWholeFile(ExeDirFile(DrawingFileName)),
                              archivePath);
}

} // namespace egsa
