/*
 * Checks the search for a piece of text and the trimming of white space, at the ends of the text
 * and with empty input.
 */
#include "app/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace egsa {
namespace {

TEST(FindText, Table) {
    // Positions count from 0, and -1 means not found. Starting at 1 skips the first <Point>, 7
    // characters long, and finds the second at 7; an empty needle is found at the start position.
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

TEST(TrimWhiteSpace, BothEndsAndTheEndOnly) {
    EXPECT_EQ(TrimWhiteSpace(" \t\r\n\v\f a b \f\v\n\r\t "), "a b");
    EXPECT_EQ(TrimWhiteSpace(" \t "), "");
    // The literal is split because \x01a would be read as the single character 0x1A.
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

} // namespace
} // namespace egsa
