/*
 * Checks how text is cut into lines and a line into fields, by tables of inputs with the lists
 * they must give. The line tests drain a StringStream by asking AtEnd and then calling ReadLine.
 * The field tests put the same text through SplitFields, which reads from the stream, and through
 * FieldCutter, which is given the text itself, and hold both to one expected list.
 */
#include "app/lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace egsa {
namespace {

using Lines = std::vector<std::string>;

Lines AllLines(const std::string &text) {
    StringStream in(text);
    Lines lines;
    // AtEnd is asked before the read, so empty text gives no lines and a closing line feed adds no
    // empty one.
    while (!AtEnd(in))
        lines.push_back(ReadLine(in));
    return lines;
}

TEST(ReadLine, Table) {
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
    // A separator ends a field, and an empty field after the last separator is dropped: ",," gives
    // two empty fields, not three. Quotes hide separators and line feeds, so an unclosed quote
    // carries the field on past the line's end.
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
    // Four old entries against two new fields show that leftovers are removed; the second call
    // then has to grow the list again.
    std::vector<std::string> fields = {"old", "old", "old", "old"};
    SplitFields(in, ',', fields);
    EXPECT_EQ(fields, (Lines{"1", "2"}));
    SplitFields(in, ',', fields);
    EXPECT_EQ(fields, (Lines{"3", "4", "5"}));
    EXPECT_TRUE(AtEnd(in));
}

} // namespace
} // namespace egsa
