/*
 * Holds the reading and writing of numbers to exact results, down to the last bit of a double.
 * Tables give fixed cases; ParseNumber is then compared with steps::ReadNumber, a step-by-step
 * reader from the test support, on texts around 2^53 and on random ones. PowerOfTen is checked
 * against references that differ from range to range. Where the sign of zero or the last bit
 * matters, the comparison goes through BitsOf, since == takes 0 and -0 as equal.
 */
#include "app/numbers.h"
#include "app/numbers_detail.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/number_steps.h"

namespace egsa {
namespace {

using detail::ParseNumberByRecurrence;
using detail::PowerOfTen;

struct ParseCase {
    std::string text;
    double expected;
};

// Copies the bytes, because reading the integer through a double pointer would break the aliasing
// rules. The table can so name an expected double by its exact bits.
double FromBits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The fill to 16 hexadecimal digits keeps leading zeros, so equal texts mean equal bits: 1.0 gives
// 0x3ff0000000000000 and -0.0 gives 0x8000000000000000.
std::string BitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(16) << std::setfill('0') << bits;
    return s.str();
}

TEST(ParseNumber, Table) {
    const double null = NullNumber;
    // Comma and point both serve as the decimal mark, and reading stops at the first character
    // that cannot continue the number: 1,234.5 ends at the second mark as 1.234, and 0x10 ends at
    // the x as 0. A blank may follow the e, but a blank after the mark ends the number, so "1, e5"
    // is 1. An exponent of 4294967296 wrapped to 32 bits would be 0 and give 1 instead of null.
    // The literal with the zero byte is split because \03 would be a single octal escape.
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
        // v × 10 + code − 48 rounds twice once v × 10 passes 2^53.
        {"019528590031,60600094", FromBits(0x42122ffa8b3e6c8c)},
        {"-1.47448256194981716e-24", FromBits(0xbafc8548b46605d3)},
        {"1781666382203554.98173751149772755", FromBits(0x431951aa1f472a8d)},
        {"144494544373233249351,05507907", FromBits(0x441f550efa2b91f4)},
    };
    for (const ParseCase &c : cases) {
        // Both readers answer to the same expected value, so the table also shows that they agree
        // with each other on these texts.
        double got = ParseNumber(c.text);
        EXPECT_EQ(got, c.expected) << "text \"" << c.text << "\"";
        EXPECT_EQ(ParseNumberByRecurrence(c.text), c.expected)
            << "recurrence, text \"" << c.text << "\"";
    }
}

TEST(ParseNumber, NegativeZeroKeepsItsSign) {
    double z = ParseNumber("-0");
    // 0.0 == -0.0 holds, so this line alone would accept a lost sign; the signbit check catches
    // it.
    EXPECT_EQ(z, 0.0);
    EXPECT_TRUE(std::signbit(z));
}

TEST(ParseNumber, DigitsFoldLeftToRight) {
    // 0.1 is read as 1 / 10, and 0.3 as 3 / 10: the same doubles as the
    // literals, which the export's height round trip relies on.
    EXPECT_EQ(ParseNumber("0.1"), 0.1);
    // 3 × 0.1 gives 0.30000000000000004, so this case tells a division by 10 from a multiplication
    // by a tenth.
    EXPECT_EQ(ParseNumber("0.3"), 0.3);
    EXPECT_EQ(ParseNumber("38.002599207"), 38.002599207);
}

// Compares ParseNumber bit for bit with the steps read one by one.
void ExpectStepByStep(const std::string &text) {
    double want = steps::ReadNumber(text);
    double got = ParseNumber(text);
    EXPECT_EQ(BitsOf(got), BitsOf(want)) << "text \"" << text << "\"";
}

TEST(ParseNumber, StepByStepAtTheExactIntegerBound) {
    // Around 2^53 the last digit step's v × 10 + code leaves the exact
    // integers first; the same digits with a point or an exponent go the
    // same road up to the final scaling.
    const std::uint64_t bound = std::uint64_t(1) << 53;
    // Some exponents stand on the two sides of a change: 10^22 is the last power of ten that a
    // double holds exactly and 10^23 is rounded, while 10^-50 and 10^-51 fall into different
    // ranges of the PowerOfTen test below.
    const char *const tails[] = {"",     ".",    ".0",   ",00", "e0",
                                 "e1",   "e-1",  "e-20", "e22", "E+23",
                                 "e-50", "e-51", "e300", ".5",  ",25e-3"};
    for (std::uint64_t w = bound - 64; w <= bound + 64; ++w) {
        std::string digits = std::to_string(w);
        for (const char *tail : tails) {
            ExpectStepByStep(digits + tail);
            ExpectStepByStep("-" + digits + tail);
            // One more digit takes the value to about 9 × 10^16, well beyond 2^53 =
            // 9007199254740992. The leading zeros in the next line lengthen the text without
            // changing its value.
            ExpectStepByStep(digits + "0" + tail);
            ExpectStepByStep("00" + digits + tail);
        }
        // These numbers have 16 digits, so the mark takes 17 places, from before the first digit
        // to after the last, as a comma at even places and a point at odd ones.
        for (std::size_t at = 0; at <= digits.size(); ++at) {
            std::string split = digits;
            split.insert(at, 1, at % 2 ? '.' : ',');
            ExpectStepByStep(split);
            ExpectStepByStep(split + "000");
            ExpectStepByStep(split + "e7");
        }
    }
}

// A random number text: blanks, a sign, 1 to 40 digits with leading and
// trailing zeros and runs of nines, a point or a comma somewhere, and an
// exponent now and then.
std::string RandomNumberText(std::mt19937_64 &random) {
    // n must be at least 1, as a remainder by 0 is undefined. count starts at 1 and leadingZeros
    // stays below it, which keeps the calls further down within that rule.
    auto below = [&](unsigned n) {
        return static_cast<unsigned>(random() % n);
    };
    std::string text;
    if (below(8) == 0)
        text.append(below(3) + 1, below(2) ? ' ' : '\t');
    if (below(3) == 0)
        text += below(2) ? '-' : '+';
    unsigned count = below(40) + 1;
    unsigned leadingZeros = below(4) == 0 ? below(count) : 0;
    unsigned trailingZeros = below(4) == 0 ? below(count - leadingZeros) : 0;
    unsigned nines = below(5) == 0 ? below(count) : 0;
    std::string digits;
    // Zeros at either end win over the nines: count 10 with 2 leading zeros, 4 nines and 3
    // trailing zeros gives 00, 9999, one random digit and 000.
    for (unsigned k = 0; k < count; ++k) {
        if (k < leadingZeros || k >= count - trailingZeros)
            digits += '0';
        else if (k < leadingZeros + nines)
            digits += '9';
        else
            digits += static_cast<char>('0' + below(10));
    }
    if (below(4) != 0)
        digits.insert(below(count + 1), 1, below(2) ? '.' : ',');
    text += digits;
    if (below(3) == 0) {
        text += below(2) ? 'e' : 'E';
        unsigned sign = below(3);
        if (sign != 0)
            text += sign == 1 ? '+' : '-';
        // About one exponent in six is drawn from 0 to 399, far enough to overflow or underflow a
        // double; the others stay below 60.
        unsigned reach = below(6) == 0 ? 400 : 60;
        text += std::to_string(below(reach));
    }
    return text;
}

// EGSA_NUMBER_TEXTS sets how many texts to try (by hand, e.g. 1000000).
TEST(ParseNumber, StepByStepOnRandomTexts) {
    const char *wanted = std::getenv("EGSA_NUMBER_TEXTS");
    long texts = wanted ? std::atol(wanted) : 20000;
    // The fixed seed makes the same program try the same texts on its next run, so a failure can
    // be repeated.
    std::mt19937_64 random(13);
    for (long k = 0; k < texts; ++k) {
        std::string text = RandomNumberText(random);
        double want = steps::ReadNumber(text);
        double got = ParseNumber(text);
        if (BitsOf(got) != BitsOf(want)) {
            ADD_FAILURE() << "text \"" << text << "\": " << BitsOf(got)
                          << ", the steps give " << BitsOf(want);
            // Stops at the first difference, so that one fault does not fill the log with
            // thousands of failures.
            return;
        }
    }
}

struct FormatCase {
    double x;
    std::string expected;
};

TEST(FormatNumber, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers are written with at most 15 significant digits, which turns 0.1 + 0.2 into 0.3. The
    // notation follows the value before rounding: 999999999999999.9 is below 1e15 and is written
    // out as 1000000000000000, while 1e15 itself takes the exponent form. Null is a range rather
    // than a single value, as -1e307 is still written but -1.5e307 and minus infinity give empty
    // text. NaN and plus infinity give a question mark.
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
    // A decimal number of up to 15 significant digits survives the way through a double and back.
    // The values cover plain notation, the long row of zeros of 1.5e-15 and the exponent form.
    const double values[] = {23.7302861835984, 38.0025992070001,
                             4205857.47430001, 0.000123456789012345,
                             1.5e-15,          9.87654321098765e20};
    for (double v : values)
        EXPECT_EQ(ParseNumber(FormatNumber(v)), v) << FormatNumber(v);
}

TEST(PowerOfTen, Table) {
    // 10^23 is the tie that rounds down; from 10^51 on glibc's pow(10, n),
    // which at 10^210 differs from the nearest double (the literal).
    const struct {
        int n;
        double expected;
    } cases[] = {
        {23, 1e23},
        {50, 1e50},
        {-7, 1 / 1e7},
        {210, 0x1.8557f31326bbcp+697},
        {309, std::numeric_limits<double>::infinity()},
        {-309, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BitsOf(PowerOfTen(c.n)), BitsOf(c.expected)) << "n = " << c.n;
    // Shows that the 210 row above means something: a table of nearest doubles would fail it.
    EXPECT_NE(PowerOfTen(210), 1e210);
}

double NearestPowerOfTen(int n) {
    std::string text = "1e" + std::to_string(n);
    return std::strtod(text.c_str(), nullptr);
}

// Every entry, bit for bit, range by range against a reference of its own.
// The second row takes the number steps' powers for glibc's pow; the last
// row checks that they are.
TEST(PowerOfTen, EveryEntryBitForBit) {
    using Power = double (*)(int n);
    const Power table = [](int n) { return PowerOfTen(n); };
    // The cast allows no negative n, which would become a huge exponent; the rows that use this
    // function start at 23 or above.
    const Power stepsPower = [](int n) {
        return steps::TenToThe(static_cast<std::uint64_t>(n));
    };
    // 10^n = 5^n 2^n, exact while 5^n < 2^53, that is up to 10^22.
    const Power exact = [](int n) {
        // For n = 3 this gives 125, and ldexp then raises the exponent by 3 to make 1000 without
        // rounding.
        std::uint64_t fives = 1;
        for (int k = 0; k < n; ++k)
            fives *= 5;
        return std::ldexp(static_cast<double>(fives), n);
    };
    const Power oneOverNearest = [](int n) {
        return 1 / NearestPowerOfTen(-n);
    };
    const Power nearest = [](int n) { return NearestPowerOfTen(n); };
    const Power glibcPow = [](int n) { return std::pow(10.0, n); };
    // Both bounds are inclusive. The first four rows together cover -308 to 308 without a gap; the
    // others compare again with glibc's pow. The last row runs on to 400, where both sides have to
    // be infinity.
    const struct {
        const char *what;
        int from, to;
        Power tested, reference;
        bool glibcOnly;
    } ranges[] = {
        {"10^n, exactly 5^n 2^n", 0, 22, table, exact, false},
        {"10^n, the steps' power", 23, 308, table, stepsPower, false},
        {"10^-n, 1 / the nearest 10^n", -50, -1, table, oneOverNearest, false},
        {"10^-n, the nearest double", -308, -51, table, nearest, false},
        {"10^n, glibc's pow", 51, 308, table, glibcPow, true},
        {"10^-n, glibc's pow, the nearest double", -308, -51, table, glibcPow,
         true},
        {"the steps' 10^n, glibc's pow", 51, 400, stepsPower, glibcPow, true},
    };
#ifdef __GLIBC__
    const bool glibc = true;
#else
    const bool glibc = false; // pow(10, n) is glibc's only on glibc
#endif
    for (const auto &r : ranges) {
        if (r.glibcOnly && !glibc)
            continue;
        for (int n = r.from; n <= r.to; ++n)
            EXPECT_EQ(BitsOf(r.tested(n)), BitsOf(r.reference(n)))
                << r.what << ", n = " << n;
    }
}

TEST(FormatInteger, Table) {
    // The null integer gives empty text, while -2147483647, one above the least 32-bit value, is
    // still written as a number.
    const struct {
        std::int32_t n;
        const char *expected;
    } cases[] = {
        {0, "0"},
        {-1, "-1"},
        {1, "1"},
        {2147483647, "2147483647"},
        {-2147483647, "-2147483647"},
        {NullInteger, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatInteger(c.n), c.expected) << c.n;
}

} // namespace
} // namespace egsa
