// The export pass over arbitrary drawing-object text, without the archive:
// the document is the fixed prologue, the body and the fixed epilogue; a
// body without geometry tags is copied line by line; line ends of CR LF or
// a missing last line feed do not change the document; cutting the drawing
// into runs does not either, nor does deflating the runs' parts apart: zlib's
// inflate and crc32 give the document of the single pass back.
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/support/zlib_reference.h"
#include "app/zip.h"
#include "check.h"
#include "exchange/export_kmz.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string document = egsa::BuildKmlDocument(text);

    std::string empty = egsa::BuildKmlDocument("");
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

    if (!HasGeometryTag(text))
        Require(document.substr(header.size(), document.size() - header.size() -
                                                   Footer.size()) ==
                    CopiedBody(text),
                "a body without geometry tags is copied line by line", text);

    RequireLineEndsChangeNothing(
        [](std::string_view t) { return egsa::BuildKmlDocument(t); }, text,
        document);

    // However the drawing is cut into runs, the runs rewrite to the same.
    for (std::size_t runSize : {1, 7, 64})
        Require(egsa::BuildKmlDocumentInRuns(text, runSize) == document,
                "runs of any size give the document of the single pass", text);

    // The runs deflated apart, of a size the input's first bytes give, so
    // that the fuzzer finds the sizes where the parts' streams meet badly.
    const std::size_t partSize =
        size >= 2 ? 1 + (data[0] | data[1] << 8) % 8192 : 1;
    const egsa::DeflatedParts deflated =
        egsa::DeflateKmlDocument(text, partSize);
    Require(deflated.Finished(), "the parts deflate", text);
    Require(egsa::test::ZlibInflate(deflated.Stream()) == document,
            "the parts inflate to the document of the single pass", text);
    Require(deflated.Crc() == egsa::test::ZlibCrc32(document),
            "the parts' CRC-32 is the document's", text);
    return 0;
}
