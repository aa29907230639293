// The export pass over arbitrary drawing-object text, without the archive,
// on the calling thread: the document is the fixed prologue, the body and
// the fixed epilogue; it is well-formed XML (xml_check.h) whenever its tags
// are, whatever faults the body's text held; a body without geometry tags
// that needs no mending is copied line by line; line ends of CR LF or a
// missing last line feed do not change the document (tried on one input in
// four); cutting the drawing into runs does not either (at most some 16
// runs, a run a line for small drawings), nor does deflating the document in
// parts apart (one input in four): zlib's inflate and crc32 give the document
// of the single pass back. One input in 64, picked by a hash of its bytes,
// takes the parallel export on two to four threads, runs sized by its first
// two bytes (at most some 32), which must inflate to the same document byte
// for byte. The mutator puts in blocks of every kind and body lines with the
// faults of real drawings, or writes whole drawings of well-formed tags.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <zlib.h>

#include "app/zip.h"
#include "check.h"
#include "exchange/export_kmz.h"
#include "shapes.h"
#include "xml_check.h"

namespace {

using egsa::fuzz::Require;
using egsa::fuzz::RequireLineEndsChangeNothing;

constexpr std::string_view Footer = "</Document>\n</kml>\n";

bool HasGeometryTag(std::string_view text) {
    return text.find("<Point>") != std::string_view::npos ||
           text.find("<LineString>") != std::string_view::npos ||
           text.find("<Polygon>") != std::string_view::npos;
}

// Each line of text without its line end, followed by a line feed.
std::string CopiedBody(std::string_view text) {
    std::string body;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t stop = text.find('\n', pos);
        std::size_t next =
            stop == std::string_view::npos ? text.size() : stop + 1;
        if (stop == std::string_view::npos)
            stop = text.size();
        if (stop > pos && text[stop - 1] == '\r')
            --stop;
        body.append(text.substr(pos, stop - pos));
        body += '\n';
        pos = next;
    }
    return body;
}

// Whether zlib's inflate makes exactly document of the raw deflate stream
// and crc32 gives crc for it. The inflater is kept from input to input:
// setting one up costs more than inflating a document.
bool InflatesTo(const std::string &stream, std::uint32_t crc,
                const std::string &document) {
    // Set up in place: zlib's state points back at its stream.
    static z_stream zs{};
    static const bool ready = inflateInit2(&zs, -15) == Z_OK;
    Require(ready, "zlib's inflate sets up");
    static std::string out;
    Require(inflateReset(&zs) == Z_OK, "zlib's inflate resets");
    out.resize(document.size() + 1); // room to see a longer output
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&zs, Z_FINISH);
    const std::size_t made = out.size() - zs.avail_out;
    return status == Z_STREAM_END && zs.avail_in == 0 &&
           made == document.size() &&
           std::memcmp(out.data(), document.data(), made) == 0 &&
           crc == crc32(0, reinterpret_cast<const Bytef *>(document.data()),
                        static_cast<uInt>(document.size()));
}

// The document deflated in one to eight parts apart, cut where the text's
// last byte and drawn say, each primed with all that precedes it.
void CheckParts(std::string_view text, const std::string &document,
                std::size_t drawn) {
    static egsa::PartDeflater deflater;
    const std::size_t size = text.size();
    egsa::DeflatedParts parts;
    const std::size_t count =
        1 + (size > 0 ? static_cast<unsigned char>(text[size - 1]) % 8 : 0);
    std::size_t from = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        // Each cut a little before its even share, never before the last.
        const std::size_t share = document.size() * i / count;
        const std::size_t to =
            i == count ? document.size()
                       : std::max(from, share - std::min(share, drawn % 97));
        std::string_view whole(document);
        parts.Append(deflater.Deflate(
            whole.substr(0, from), whole.substr(from, to - from), i == count));
        from = to;
    }
    Require(parts.Finished(), "the parts deflate", text);
    Require(InflatesTo(parts.Stream(), parts.Crc(), document),
            "the parts inflate to the document of the single pass, their "
            "CRC-32 the document's",
            text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string document = egsa::BuildKmlDocument(text);

    static const std::string empty = egsa::BuildKmlDocument("");
    Require(empty.size() > Footer.size() &&
                empty.compare(empty.size() - Footer.size(), Footer.size(),
                              Footer) == 0,
            "the empty document ends in the epilogue", empty);
    std::string_view header(empty.data(), empty.size() - Footer.size());
    Require(document.compare(0, header.size(), header) == 0,
            "the document starts with the prologue", document);
    Require(document.size() >= header.size() + Footer.size() &&
                document.compare(document.size() - Footer.size(), Footer.size(),
                                 Footer) == 0,
            "the document ends in the epilogue", document);
    // A polygon tag line of 9 bytes writes about 110.
    Require(document.size() <= empty.size() + 32 * text.size(),
            "the document grows linearly with the text", document);

    // Whatever faults the body's text holds, the export mends them: the
    // document is well-formed whenever its tags are.
    using egsa::fuzz::XmlCheck;
    std::string why;
    if (XmlCheck::WellFormedButText(document, why))
        Require(XmlCheck::WellFormed(document, why),
                "a document of well-formed tags is well-formed", why);

    // A body that needs no mending is copied as it stands.
    if (!HasGeometryTag(text) && XmlCheck::PlainText(text))
        Require(document.substr(header.size(), document.size() - header.size() -
                                                   Footer.size()) ==
                    CopiedBody(text),
                "a body without geometry tags is copied line by line", text);

    // Each pass costs a grid-to-WGS84 chain a tuple: the line ends are
    // tried on one input in four, picked by its length, the runs below
    // on every input, the parts on one in four, picked by the hash.
    const std::uint32_t hash = egsa::fuzz::InputHash(text);
    if (size % 4 == 1)
        RequireLineEndsChangeNothing(
            [](std::string_view t) { return egsa::BuildKmlDocument(t); }, text,
            document);

    // However the drawing is cut into runs, the runs rewrite to the same:
    // runs of a size the input's first bytes give, one input in four a run
    // at every line start, but no smaller than a sixteenth of the drawing:
    // each run costs a pass's setting up, and a drawing of a run a line
    // would cost some fifty passes.
    const std::size_t drawn = size >= 2 ? data[0] | data[1] << 8 : 1;
    const std::size_t runSize =
        std::max(size / 16, drawn % 4 == 0 ? 1 : 1 + drawn % 512);
    Require(egsa::BuildKmlDocumentInRuns(text, runSize) == document,
            "runs of any size give the document of the single pass", text);

    // The document deflated in parts on this thread, each primed with what
    // precedes it, cut where the input's last bytes say, on one input in
    // four: deflating and inflating cost more than a pass. The deflater is
    // kept from input to input, as the export keeps one per thread: each
    // part starts it afresh, and setting it up costs more than a pass.
    if (hash % 4 == 0)
        CheckParts(text, document, drawn);

    // The parallel export, runs of a size the first bytes give, no less
    // than a 32nd of the drawing: starting a thread costs more than a pass
    // over an input, and a part more than a run. With 32 parts of a
    // document past 36 KiB (a drawing of a thousand short tuples), the ends
    // of the parts after the first fill a part's window.
    if (hash / 4 % 64 == 0) {
        const std::size_t parallelRunSize =
            std::max<std::size_t>(1 + drawn % 8192, size / 32);
        const unsigned threads = 2 + hash / 256 % 3;
        const egsa::DeflatedParts deflated =
            egsa::DeflateKmlDocument(text, parallelRunSize, threads);
        Require(deflated.Finished(), "the parallel parts deflate", text);
        Require(InflatesTo(deflated.Stream(), deflated.Crc(), document),
                "the parallel export inflates to the single pass's document, "
                "its CRC-32 the document's",
                text);
    }
    return 0;
}

namespace {

using egsa::fuzz::OneIn;
using egsa::fuzz::PickOf;
using egsa::fuzz::Random;

// A block as the host writes it, or a near miss of one: the tag line, a
// line skipped, the coordinate line, a line skipped.
std::string Block(Random &random) {
    constexpr std::string_view tags[] = {
        "<Point>",       "<LineString>", "<Polygon>",    "<Placemark><Point>",
        "  <Polygon>  ", "<Point >",     "<PointStyle>", "<LineString><Point>",
        "<polygon>"};
    constexpr std::string_view skipped[] = {
        "<coordinates>", "", "<outerBoundaryIs><LinearRing><coordinates>",
        "</coordinates>", "<Point>"};
    std::string block(PickOf(random, tags));
    block += '\n';
    if (OneIn(random, 12))
        return block; // the text ends inside the block
    block += PickOf(random, skipped);
    block += '\n';
    const std::size_t counts[] = {0, 1, 1, 2, 3, 5, 12};
    const std::size_t count =
        counts[egsa::fuzz::Pick(random, std::size(counts))];
    std::string line = egsa::fuzz::Tuples(random, egsa::fuzz::GridTuple, count);
    if (OneIn(random, 6))
        line = "\"" + line + "\"";
    if (OneIn(random, 8))
        line.insert(egsa::fuzz::Pick(random, line.size() + 1), "\" \"");
    std::replace(line.begin(), line.end(), '\n', ' ');
    block += line;
    block += OneIn(random, 6) ? "\r\n" : "\n";
    block += PickOf(random, skipped);
    block += '\n';
    return block;
}

// A body line with the faults drawings carry into the document.
std::string BodyLine(Random &random) {
    constexpr std::string_view lines[] = {
        "<name>A & B</name>",
        "<name>x < y</name>",
        "<name>\xc1\xe8\xde\xed\xe1</name>", // code page 1253 bytes
        "<name>Τ1 Παλαμήδι</name>",
        "<name>\x01\x02\x1b</name>",
        "<description><![CDATA[<b>bold</b> & ]]></description>",
        "<description><![CDATA[ never closed",
        "<!-- a comment -->",
        "<!-- an open comment",
        "</Placemark>",
        "<Placemark>",
        "<Folder>",
        "</Folder>",
        "<styleUrl>#RedLineRedPoly</styleUrl>",
        "<name>&amp; &lt; &#945; &bogus;</name>",
        "<name></name>",
        "<name>",
        "\xef\xbb\xbf<Folder>",
        "]]>",
        "-->",
        "<?xml version=\"1.0\"?>",
    };
    std::string line(PickOf(random, lines));
    line += OneIn(random, 5) ? "\r\n" : "\n";
    return line;
}

// A drawing as the host writes it, its tags well-formed, its names and
// descriptions with the text faults that the export mends.
std::string Drawing(Random &random) {
    constexpr std::string_view texts[] = {
        "Fish & Chips",
        "a < b",
        "\xd4\xef\xf0\xef\xe3\xf1\xe1\xf6\xe9\xea\xfc",
        "Τ1 Παλαμήδι",
        "x\x1fy",
        "\x01\x0b",
        "&amp; &#945; &#x3b1; &nbsp; &#0;",
        "<![CDATA[a & b < c]]>",
        "<!-- note & -->",
        "plain",
        "",
        "\xff\x81",
        "\xce",
        "a&b;",
        "&#xD800;",
        "<b>bold</b>",
        "&#9;&#10;&#13;&#x10FFFF;&#x110000;&#65534;",
        "\xef\xbf\xbe\xef\xbf\xbf"};
    // Half the drawings need no mending.
    constexpr std::string_view plainTexts[] = {"plain",
                                               "",
                                               "Τ1 Παλαμήδι",
                                               "<b>bold</b>",
                                               "&amp; &lt; &#945;",
                                               "<![CDATA[ c ]]>",
                                               "<!-- note -->",
                                               "tab\there"};
    const bool faults = OneIn(random, 2);
    const auto text = [&] {
        return faults ? PickOf(random, texts) : PickOf(random, plainTexts);
    };
    constexpr std::string_view geometries[] = {"Point", "LineString",
                                               "Polygon"};
    std::string d = "<Folder>\n<name>";
    d += text();
    d += "</name>\n";
    for (std::size_t n = 1 + egsa::fuzz::Pick(random, 5); n-- > 0;) {
        d += "<Placemark>\n<name>";
        d += text();
        d += "</name>\n";
        if (OneIn(random, 3)) {
            d += "<description>";
            d += text();
            d += "</description>\n";
        }
        d += "<styleUrl>#RedLineRedPoly</styleUrl>\n";
        const std::string_view kind = PickOf(random, geometries);
        const bool point = kind == "Point";
        d += "<" + std::string(kind) + ">\n<coordinates>\n";
        std::string line =
            egsa::fuzz::Tuples(random, egsa::fuzz::GridTuple,
                               point ? 1 : 2 + egsa::fuzz::Pick(random, 4));
        std::replace(line.begin(), line.end(), '\n', ' ');
        d += line;
        d += "\n</coordinates>\n";
        if (kind == "Polygon")
            d += "</LinearRing>\n</outerBoundaryIs>\n";
        d += "</" + std::string(kind) + ">\n</Placemark>\n";
    }
    d += "</Folder>\n";
    return d;
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data,
                                               std::size_t size,
                                               std::size_t maxSize,
                                               unsigned int seed) {
    Random random(seed);
    std::string_view text(reinterpret_cast<const char *>(data), size);
    switch (random() % 6) {
    case 0:
    case 1:
        return egsa::fuzz::Emit(
            egsa::fuzz::Spliced(text, Block(random), random, maxSize), data,
            size, maxSize);
    case 2:
        return egsa::fuzz::Emit(
            egsa::fuzz::Spliced(text, BodyLine(random), random, maxSize), data,
            size, maxSize);
    case 3:
        if (size > 2048 && OneIn(random, 2))
            return egsa::fuzz::Emit(egsa::fuzz::WithoutLines(text, random),
                                    data, size, maxSize);
        return egsa::fuzz::Emit(egsa::fuzz::WithoutLine(text, random), data,
                                size, maxSize);
    case 4:
        if (OneIn(random, 2))
            return egsa::fuzz::Emit(Drawing(random), data, size, maxSize);
        [[fallthrough]];
    default:
        return LLVMFuzzerMutate(data, size, maxSize);
    }
}
