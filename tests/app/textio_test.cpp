/*
 * Checks the text helpers that stand behind one header: reading lines, splitting fields,
 * searching, cutting and trimming text, taking paths apart and writing integers. Most tests walk a
 * table and print the input with a failure, so a broken row can be found by its text. The stream
 * tests depend on order, as a read moves the StringStream on and the next call continues from
 * there.
 */
#include "app/textio.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace egsa {
namespace {

using Lines = std::vector<std::string>;

Lines AllLines(const std::string &text) {
    StringStream in(text);
    Lines lines;
    // ReadLine gives empty text both for an empty line and at the end, so AtEnd has to decide when
    // to stop.
    while (!AtEnd(in))
        lines.push_back(ReadLine(in));
    return lines;
}

TEST(ReadLine, Table) {
    // One carriage return before a line feed or before the end of the text belongs to the line end
    // and is dropped. Others stay: "a\r\r\n" gives a with one carriage return, and "a\rb\n" is one
    // line.
    const struct {
        std::string text;
        Lines expected;
    } cases[] = {
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
        {"a\rb\n", {"a\rb"}},
        {"a\r", {"a"}},
        {"a\r\r\n", {"a\r"}},
        {"no line feed at all", {"no line feed at all"}},
        {"\r", {""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AllLines(c.text), c.expected) << "text \"" << c.text << "\"";
}

TEST(ReadLine, AtEndGivesEmptyText) {
    StringStream in("x");
    EXPECT_EQ(ReadLine(in), "x");
    EXPECT_TRUE(AtEnd(in));
    EXPECT_EQ(ReadLine(in), "");
}

TEST(SplitFields, Table) {
    // A doubled quote inside quotes stands for one quote character, while the same pair outside
    // quotes just opens and closes and leaves nothing. A carriage return at the end of a field
    // goes, even before a separator, but blanks stay when the separator is a comma.
    const struct {
        std::string text;
        char separator;
        Lines expected;
    } cases[] = {
        {"a,b", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a"}},
        {",a", ',', {"", "a"}},
        {",,", ',', {"", ""}},
        {",", ',', {""}},
        {"", ',', {}},
        {"1 2", ' ', {"1", "2"}},
        {"1  2", ' ', {"1", "", "2"}},
        {" 1", ' ', {"", "1"}},
        {"1 ", ' ', {"1"}},
        {"\"a,b\",c", ',', {"a,b", "c"}},
        {"a\"\"b,c", ',', {"ab", "c"}},
        {"\"a\"\"b\",c", ',', {"a\"b", "c"}},
        {"a,b\nc,d", ',', {"a", "b"}},
        {"\"a,b\nc,d", ',', {"a,b\nc,d"}},
        {"a\r,b\r", ',', {"a", "b"}},
        {" 1, 2 ", ',', {" 1", " 2 "}},
        {"a,\"\"", ',', {"a"}},
        {"\"x\"\r,\"\"", ',', {"x"}},
        {"1,2 \"3,4\" \"\"", ' ', {"1,2", "3,4"}},
    };
    for (const auto &c : cases) {
        StringStream in(c.text);
        EXPECT_EQ(SplitFields(in, c.separator), c.expected)
            << "text \"" << c.text << "\"";
        // The cutter hands out the same fields one at a time.
        std::string buffer;
        FieldCutter cutter(c.text, c.separator, buffer);
        Lines cut;
        for (std::string_view field; cutter.Next(field);)
            cut.emplace_back(field);
        EXPECT_EQ(cut, c.expected) << "cut \"" << c.text << "\"";
    }
}

TEST(SplitFields, MovesPastTheLineAndReusesTheList) {
    std::string text = "1,2\n3,4,5";
    StringStream in(text);
    // The list starts longer than either result, so entries left over from before would show up in
    // both comparisons.
    std::vector<std::string> fields = {"old", "old", "old", "old"};
    SplitFields(in, ',', fields);
    EXPECT_EQ(fields, (Lines{"1", "2"}));
    SplitFields(in, ',', fields);
    EXPECT_EQ(fields, (Lines{"3", "4", "5"}));
    EXPECT_TRUE(AtEnd(in));
}

TEST(FindText, Table) {
    // The positions are signed because -1 reports a miss. The search respects case, and a start at
    // the very end of the text finds nothing for a needle that is not empty.
    const struct {
        std::string text, needle;
        std::ptrdiff_t start, expected;
    } cases[] = {
        {"<Point><Point>", "<Point>", 0, 0},
        {"<Point><Point>", "<Point>", 1, 7},
        {"<Point><Point>", "<Point>", 8, -1},
        {"<point>", "<Point>", 0, -1},
        {"abc", "", 2, 2},
        {"abc", "abcd", 0, -1},
        {"abc", "c", 3, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindText(c.text, c.needle, c.start), c.expected)
            << c.text << " / " << c.needle << " from " << c.start;
}

// Positions count from 0. A start of -2 is moved to 0 and the full count of 2 still applies,
// giving ab; a start past the end gives empty text, and a count of 99 stops at the last character.
TEST(MidAndTruncate, ClampToTheText) {
    EXPECT_EQ(MidText("abcdef", 2, 3), "cde");
    EXPECT_EQ(MidText("abcdef", 9, 3), "");
    EXPECT_EQ(MidText("abcdef", 4, 99), "ef");
    EXPECT_EQ(MidText("abcdef", -2, 2), "ab");
    EXPECT_EQ(TruncateText("abcdef", 3), "abc");
    EXPECT_EQ(TruncateText("abc", 0), "");
}

TEST(TrimWhiteSpace, BothEndsAndTheEndOnly) {
    EXPECT_EQ(TrimWhiteSpace(" \t\r\n\v\f a b \f\v\n\r\t "), "a b");
    EXPECT_EQ(TrimWhiteSpace(" \t "), "");
    // This character is below the blank in ASCII and yet stays, so trimming must not simply remove
    // whatever sorts below a blank.
    EXPECT_EQ(TrimWhiteSpace(std::string("\x01"
                                         "a",
                                         2)),
              "\x01"
              "a");
    std::string text = "  1,2 3,4 \n";
    TrimTrailingWhiteSpace(text);
    EXPECT_EQ(text, "  1,2 3,4");
    std::string blank = "\n \t";
    TrimTrailingWhiteSpace(blank);
    EXPECT_EQ(blank, "");
}

TEST(PathExtension, Table) {
    // A dot in a folder name does not count, so C:\a.b\file has no extension, while a name ending
    // in a dot has the dot alone.
    const struct {
        std::string path, expected;
    } cases[] = {
        {"C:\\a.b\\file", ""},
        {"x.tar.kmz", ".kmz"},
        {"plan.", "."},
        {".kml", ".kml"},
        {"C:plan.kml", ".kml"},
        {"C:\\old.maps\\plan", ""},
        {"C:\\work\\PLAN.KML", ".KML"},
        {"/home/u/a.b/plan", ""},
        {"dir/plan.kmz", ".kmz"},
        {"", ""},
        {std::string("a.kml\0.x", 8), ".kml"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathExtension(c.path), c.expected) << c.path;
}

TEST(JoinExeDir, Table) {
    // Either slash ends the folder in a Windows path, but the separator passed in does the
    // joining: D:/maps/conv.exe gives D:/maps\x. With the Unix separator a colon is an ordinary
    // character of a folder name.
    const struct {
        std::string exe, name;
        char separator;
        std::string expected;
    } cases[] = {
        {"C:\\tools\\conv\\conv.exe", "varnoskel.ret", '\\',
         "C:\\tools\\conv\\varnoskel.ret"},
        {"C:\\conv.exe", "varnoskel.ret", '\\', "C:\\varnoskel.ret"},
        {"D:/maps/conv.exe", "x", '\\', "D:/maps\\x"},
        {"conv.exe", "x", '\\', "x"},
        {"C:\\tools\\conv.exe", "\\x", '\\', "C:\\tools\\x"},
        {"/opt/egsa/egsa87kml", "varnoskel.ret", '/',
         "/opt/egsa/varnoskel.ret"},
        {"/egsa87kml", "varnoskel.ret", '/', "/varnoskel.ret"},
        {"/a:b/egsa87kml", "x", '/', "/a:b/x"},
        {"", "x", '/', "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JoinExeDir(c.exe, c.name, c.separator), c.expected) << c.exe;
}

TEST(FormatInteger, Table) {
    EXPECT_EQ(FormatInteger(0), "0");
    EXPECT_EQ(FormatInteger(-1), "-1");
    EXPECT_EQ(FormatInteger(1), "1");
    EXPECT_EQ(FormatInteger(2147483647), "2147483647");
    EXPECT_EQ(FormatInteger(NullInteger), "");
}

} // namespace
} // namespace egsa
