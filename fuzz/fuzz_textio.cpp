// ReadLine, SplitFields and FieldCutter over arbitrary text, each against a
// plain rendering of the rules, with FindText and the trimming alongside.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/lines.h"
#include "app/paths.h"
#include "app/text.h"
#include "check.h"

namespace {

using egsa::fuzz::Require;
using Fields = std::vector<std::string>;

// The line at pos and the position after it.
std::string ReferenceLine(std::string_view text, std::size_t &pos) {
    std::size_t start = pos;
    std::size_t stop = start;
    while (stop < text.size() && text[stop] != '\n')
        ++stop;
    pos = stop < text.size() ? stop + 1 : stop;
    if (stop > start && text[stop - 1] == '\r')
        --stop;
    return std::string(text.substr(start, stop - start));
}

// The fields of the line at pos, CSV style, and the position after it.
Fields ReferenceFields(std::string_view text, std::size_t &pos,
                       char separator) {
    Fields fields;
    std::string current;
    bool quoting = false;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '\n' && !quoting)
            break;
        if (c == separator && !quoting) {
            fields.push_back(current);
            current.clear();
        } else if (c == '"') {
            if (quoting && pos < text.size() && text[pos] == '"') {
                current += '"';
                ++pos;
            } else {
                quoting = !quoting;
            }
        } else if (c != '\r') {
            current += c;
        }
    }
    if (!current.empty())
        fields.push_back(current);
    return fields;
}

void CheckLines(std::string_view text) {
    egsa::StringStream in(text);
    std::size_t pos = 0;
    while (!egsa::AtEnd(in)) {
        std::size_t before = in.Position();
        std::string_view line = egsa::ReadLineView(in);
        std::string expected = ReferenceLine(text, pos);
        Require(line == expected, "ReadLine gives the line", text);
        Require(in.Position() == pos, "ReadLine moves past the line", text);
        Require(in.Position() > before, "ReadLine makes progress", text);
        Require(line.empty() ||
                    (line.data() >= text.data() &&
                     line.data() + line.size() <= text.data() + text.size()),
                "the line is a view into the text", text);
    }
    Require(pos == text.size(), "the lines cover the text", text);
    Require(egsa::ReadLine(in).empty(), "ReadLine at the end is empty", text);
}

void CheckFields(std::string_view text, char separator) {
    egsa::StringStream in(text);
    Fields reused = {"stale", "strings", "left", "from", "before"};
    std::size_t pos = 0;
    while (!egsa::AtEnd(in)) {
        std::size_t before = in.Position();
        egsa::StringStream copy(text);
        copy.Seek(before);
        egsa::SplitFields(in, separator, reused);
        Fields expected = ReferenceFields(text, pos, separator);
        Require(reused == expected, "SplitFields gives the fields", text);
        Require(egsa::SplitFields(copy, separator) == expected,
                "both SplitFields forms agree", text);
        Require(in.Position() == pos && copy.Position() == pos,
                "SplitFields moves past the line", text);
        Require(in.Position() > before, "SplitFields makes progress", text);
    }
}

// FieldCutter gives the fields of the text's first line one at a time, as
// SplitFields lists them.
void CheckCutter(std::string_view text, char separator) {
    std::size_t pos = 0;
    Fields expected = ReferenceFields(text, pos, separator);
    std::string buffer = "stale";
    egsa::FieldCutter cutter(text, separator, buffer);
    Fields cut;
    std::string_view field;
    while (cut.size() <= text.size() && cutter.Next(field))
        cut.emplace_back(field);
    Require(cut == expected, "FieldCutter cuts the fields SplitFields lists",
            text);
    Require(!cutter.Next(field), "FieldCutter stays at its end", text);
}

void CheckSearchAndTrim(std::string_view text) {
    if (text.empty())
        return;
    // The first byte decides the needle's length, the rest is searched.
    std::size_t length = static_cast<unsigned char>(text[0]) % 8;
    std::string_view rest = text.substr(1);
    std::string_view needle =
        rest.substr(0, length < rest.size() ? length : rest.size());
    // Starts from -2 to 3: a negative start searches from the beginning.
    std::ptrdiff_t start = static_cast<unsigned char>(text[0]) / 8 % 6 - 2;
    std::ptrdiff_t expected = -1;
    for (std::size_t p = static_cast<std::size_t>(start < 0 ? 0 : start);
         p + needle.size() <= rest.size(); ++p) {
        if (rest.substr(p, needle.size()) == needle) {
            expected = static_cast<std::ptrdiff_t>(p);
            break;
        }
    }
    Require(egsa::FindText(rest, needle, start) == expected,
            "FindText finds the first needle at or after start", text);

    std::string_view trimmed = egsa::TrimWhiteSpaceView(text);
    Require(egsa::TrimWhiteSpace(text) == trimmed,
            "both TrimWhiteSpace forms agree", text);
    Require(trimmed.empty() || (!egsa::IsWhiteSpace(trimmed.front()) &&
                                !egsa::IsWhiteSpace(trimmed.back())),
            "TrimWhiteSpace leaves no white space at either end", text);
    Require(text.find(trimmed) != std::string_view::npos,
            "the trimmed text is part of the text", text);
    std::string tail(text);
    egsa::TrimTrailingWhiteSpace(tail);
    Require(text.substr(0, tail.size()) == tail &&
                (tail.empty() || !egsa::IsWhiteSpace(tail.back())),
            "TrimTrailingWhiteSpace cuts only white space at the end", text);
    for (std::size_t i = tail.size(); i < text.size(); ++i)
        Require(egsa::IsWhiteSpace(text[i]), "only white space is cut", text);

    std::string ext = egsa::PathExtension(text);
    std::string_view path = text.substr(0, text.find('\0'));
    Require(ext.empty() || (ext[0] == '.' && path.size() >= ext.size() &&
                            path.substr(path.size() - ext.size()) == ext &&
                            ext.find_first_of("/\\:", 0) == std::string::npos &&
                            ext.find('.', 1) == std::string::npos),
            "PathExtension is the path's last dotted suffix", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    CheckLines(text);
    CheckFields(text, ',');
    CheckFields(text, ' ');
    CheckCutter(text, ',');
    CheckCutter(text, ' ');
    CheckSearchAndTrim(text);
    return 0;
}
