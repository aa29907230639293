#include "app/numbers.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace egsa {
namespace {

struct ParseCase {
    std::string text;
    double expected;
};

TEST(ParseNumber, Table) {
    const double null = NullNumber;
    const ParseCase cases[] = {
        {"23.5", 23.5},
        {"  -3", -3},
        {"+.5", 0.5},
        {",5", 0.5},
        {"12,5", 12.5},
        {"1,234.5", 1.234},
        {"37.9838,23.7275", 37.9838},
        {"1.5e-3", 0.0015},
        {"5E+2", 500},
        {"1e 5", 100000},
        {"1, e5", 1},
        {"1e", null},
        {"- 5", null},
        {".", null},
        {",", null},
        {"", null},
        {"abc", null},
        {"0x10", 0},
        {"1e400", null},
        {"1e-400", 0},
        {"0e400", null}, // 0 times infinity
        {"-1e308", null},
        {"12.", 12},
        {"1200.5", 1200.5},
        {"120.000", 120},
        {"0.000123", 0.000123},
        {"476250.35", 476250.35},
        {"4200000.123", 4200000.123},
        {"23.73028618359841", 23.73028618359841},
        {"\t\n 7", 7},
        {"1e4294967295", null},
        {"1e4294967296", null}, // exponent leaves 32 bits
        {"1e-4294967295", 0},
        {std::string("12\0"
                     "3",
                     4),
         12},
        {"--1", null},
        {"+-1", null},
        {"1e+", null},
    };
    for (const ParseCase &c : cases) {
        double got = ParseNumber(c.text);
        EXPECT_EQ(got, c.expected) << "text \"" << c.text << "\"";
        EXPECT_EQ(ParseNumberByRecurrence(c.text), c.expected)
            << "recurrence, text \"" << c.text << "\"";
    }
}

TEST(ParseNumber, NegativeZeroKeepsItsSign) {
    double z = ParseNumber("-0");
    EXPECT_EQ(z, 0.0);
    EXPECT_TRUE(std::signbit(z));
}

TEST(ParseNumber, DigitsFoldLeftToRight) {
    // 0.1 is read as 1 / 10, and 0.3 as 3 / 10: the same doubles as the
    // literals, which the export's height round trip relies on.
    EXPECT_EQ(ParseNumber("0.1"), 0.1);
    EXPECT_EQ(ParseNumber("0.3"), 0.3);
    EXPECT_EQ(ParseNumber("38.002599207"), 38.002599207);
}

struct FormatCase {
    double x;
    std::string expected;
};

TEST(FormatNumber, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        {23.5, "23.5"},
        {-23.5, "-23.5"},
        {0.1, "0.1"},
        {4200000.123, "4200000.123"},
        {476250.35, "476250.35"},
        {23.73028618359841, "23.7302861835984"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {100, "100"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e-7, "0.0000001"},
        {1.5e-15, "0.0000000000000015"},
        {1e-15, "1e-15"},
        {1e15, "1e15"},
        {999999999999999.9, "1000000000000000"},
        {123456789012345678.0, "1.23456789012346e17"},
        {-2.5e20, "-2.5e20"},
        {NullNumber, ""},
        {std::nan(""), "?"},
        {inf, "?"},
        {-inf, ""},
        {0.9999999999999999, "1"},
        {99.99999999999999, "100"},
        {1.25e-10, "0.000000000125"},
        {-1e307, "-1e307"},
        {-1.5e307, ""},
        {1e308, "1e308"},
        {1, "1"},
        {-1, "-1"},
        {10, "10"},
        {1e14, "100000000000000"},
        {0.5, "0.5"},
        {123.456, "123.456"},
        {-0.001, "-0.001"},
        {2e-16, "2e-16"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(FormatNumber(c.x), c.expected) << "x = " << c.x;
}

TEST(FormatNumber, AppendsWithoutTouchingWhatStands) {
    std::string out = "E=";
    AppendNumber(out, 476250.35);
    out += ',';
    AppendNumber(out, NullNumber);
    EXPECT_EQ(out, "E=476250.35,");
}

TEST(FormatNumber, FifteenDigitNumbersReadBack) {
    const double values[] = {23.7302861835984, 38.0025992070001,
                             4205857.47430001, 0.000123456789012345,
                             1.5e-15,          9.87654321098765e20};
    for (double v : values)
        EXPECT_EQ(ParseNumber(FormatNumber(v)), v) << FormatNumber(v);
}

TEST(PowerOfTen, NearestDoublesThenPow) {
    // Up to 10^50 the nearest double: 10^23 is the tie that rounds down.
    EXPECT_EQ(PowerOfTen(23), 1e23);
    EXPECT_EQ(PowerOfTen(50), 1e50);
    EXPECT_EQ(PowerOfTen(-7), 1 / 1e7);
    // Beyond, glibc's pow(10, n), which differs from the literal at 10^210.
    EXPECT_EQ(PowerOfTen(210), 0x1.8557f31326bbcp+697);
    EXPECT_NE(PowerOfTen(210), 1e210);
    // Every step is a factor of ten; no platform's pow enters the check.
    for (int n = -307; n <= 308; ++n)
        EXPECT_NEAR(PowerOfTen(n) / PowerOfTen(n - 1), 10, 1e-14)
            << "n = " << n;
    EXPECT_TRUE(std::isinf(PowerOfTen(309)));
    EXPECT_EQ(PowerOfTen(-309), 0.0);
}

} // namespace
} // namespace egsa
