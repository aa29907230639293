#include "exchange/cp1253.h"

#include <string>

#include <gtest/gtest.h>

namespace egsa {
namespace {

TEST(Utf8ToCp1253, Table) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain ASCII ~\x7f", "plain ASCII ~\x7f"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"\xce\x91\xce\x92\xce\x93\xce\x94\xce\x95\xce\x96\xce\x97\xce\x98"
         "\xce\x99\xce\x9a\xce\x9b\xce\x9c\xce\x9d\xce\x9e\xce\x9f\xce\xa0"
         "\xce\xa1\xce\xa3\xce\xa4\xce\xa5\xce\xa6\xce\xa7\xce\xa8\xce\xa9",
         "\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\xd0"
         "\xd1\xd3\xd4\xd5\xd6\xd7\xd8\xd9"}, // capital letters, no 0xD2
        {"\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce\xb8"
         "\xce\xb9\xce\xba\xce\xbb\xce\xbc\xce\xbd\xce\xbe\xce\xbf\xcf\x80"
         "\xcf\x81\xcf\x82\xcf\x83\xcf\x84\xcf\x85\xcf\x86\xcf\x87\xcf\x88"
         "\xcf\x89",
         "\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef\xf0"
         "\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9"}, // small letters, final sigma
        {"\xce\x86\xce\xac\xce\x90\xcf\x8e", "\xa2\xdc\xc0\xfe"}, // tonos
        {"\xe2\x82\xac \xe2\x80\x99 \xc2\xa0", "\x80 \x92 \xa0"}, // euro
        {"caf\xc3\xa9", "caf\x1f"},   // e acute lacks
        {"\xf0\x9f\x98\x80", "\x1f"}, // four-byte character
        {"\xc2\x81", "\x1f"},         // C1 control, undefined
        {"\xe9t\xe9", "\xe9t\xe9"},   // Latin-1, not UTF-8
        {"\xce", "\xce"},             // sequence cut at the end
        {"\xce\xb1\xce", "\xe1\xce"}, // ... after a letter
        {"\xe2\x82x", "\xe2\x82x"},   // three-byte cut short
        {"\xc0\xaf \xe0\x80\xaf", "\xc0\xaf \xe0\x80\xaf"}, // overlong
        {"\xed\xa0\x80", "\xed\xa0\x80"},                   // surrogate
        {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},           // above U+10FFFF
        {"\x80\xbf", "\x80\xbf"}, // lone continuation bytes
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8ToCp1253(c.text), c.expected) << c.text;
}

// In place, the text only shrinks and what it held is gone.
TEST(ConvertToCp1253, InPlaceAsUtf8ToCp1253) {
    std::string text = "\xce\x91\xce\xb1 \xe2\x82\xac caf\xc3\xa9 \xce";
    const std::string expected = Utf8ToCp1253(text);
    ConvertToCp1253(text);
    EXPECT_EQ(text, "\xc1\xe1 \x80 caf\x1f \xce");
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace egsa
