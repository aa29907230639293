// The import's scan over arbitrary text, without the file write: the object
// list is made of well-formed object lines, no more of them than geometry
// tags in the text, and line ends of CR LF or a missing last line feed do
// not change it. The code-page conversion keeps every ASCII byte.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "exchange/import_kml.h"

namespace {

using egsa::fuzz::Require;
using egsa::fuzz::RequireLineEndsChangeNothing;

std::size_t Occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1))
        ++count;
    return count;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

void CheckObjectList(std::string_view text, const std::string &list) {
    if (list.empty())
        return;
    Require(list.back() == '\n', "the object list ends in a line feed", list);
    std::size_t lines = 0;
    for (std::size_t begin = 0; begin < list.size();) {
        std::size_t end = list.find('\n', begin);
        std::string_view line(list.data() + begin, end - begin);
        Require(StartsWith(line, "(\"POINT\" \"") ||
                    StartsWith(line, "(\"POLYLINE\" ") ||
                    StartsWith(line, "(\"POLYGON\" "),
                "an object line starts with its kind", line);
        Require(line.size() >= 10 && line.back() == ')',
                "an object line ends in )", line);
        ++lines;
        begin = end + 1;
    }
    std::size_t tags = Occurrences(text, "<Point>") +
                       Occurrences(text, "<LineString>") +
                       Occurrences(text, "<Polygon>");
    Require(lines <= tags, "at most one object line per geometry tag", list);
    // A vertex group of about 40 bytes needs a tuple of at least 3.
    Require(list.size() <= 64 * text.size() + 64,
            "the object list grows linearly with the text", list);
}

// The ASCII bytes of text in order, without 0x1F, which stands for a
// character the code page lacks.
std::string AsciiBytes(std::string_view text) {
    std::string bytes;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x80 && c != 0x1F)
            bytes += c;
    return bytes;
}

void CheckCodePage(std::string_view text) {
    std::string converted = egsa::Utf8ToCp1253(text);
    Require(converted.size() <= text.size(),
            "the code page takes no more bytes than UTF-8", text);
    Require(AsciiBytes(converted) == AsciiBytes(text),
            "the code page conversion keeps the ASCII bytes", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string list = egsa::BuildObjectList(text);
    CheckObjectList(text, list);
    CheckCodePage(text);
    CheckCodePage(list);

    RequireLineEndsChangeNothing(
        [](std::string_view t) { return egsa::BuildObjectList(t); }, text,
        list);
    return 0;
}
