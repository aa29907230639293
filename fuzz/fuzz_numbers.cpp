// ParseNumber over arbitrary text, held bit for bit against the steps of the
// number form read one by one, and FormatNumber over the values it gives
// and over arbitrary bit patterns: the written form is well formed, holds at
// most 15 significant digits and reads back to nearly the same value. The
// mutator writes number texts in every form the scan takes and the near
// misses around them, or mutates a part of one.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../tests/support/number_steps.h"
#include "app/numbers.h"
#include "app/numbers_detail.h"
#include "check.h"
#include "shapes.h"

namespace {

using egsa::fuzz::Require;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape of a finite number's text: "-"?, digits, optionally "."
// and digits without a trailing zero, optionally "e", "-"? and digits
// without a leading zero. Returns false when the text has another shape.
bool WellFormed(std::string_view s, bool &exponentForm, int &significant) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    std::size_t intStart = i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    if (i == intStart)
        return false;
    std::string digits(s.substr(intStart, i - intStart));
    std::size_t intDigits = digits.size();
    if (intDigits > 1 && digits[0] == '0')
        return false;
    if (i < s.size() && s[i] == '.') {
        std::size_t fracStart = ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        if (i == fracStart || s[i - 1] == '0')
            return false;
        digits += s.substr(fracStart, i - fracStart);
    }
    exponentForm = false;
    if (i < s.size() && s[i] == 'e') {
        exponentForm = true;
        ++i;
        if (i < s.size() && s[i] == '-')
            ++i;
        std::size_t expStart = i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        if (i == expStart || s[expStart] == '0')
            return false;
        // One digit, not zero, before the point.
        if (intDigits != 1 || digits[0] == '0')
            return false;
    }
    if (i != s.size())
        return false;
    std::size_t first = digits.find_first_not_of('0');
    std::size_t last = digits.find_last_not_of('0');
    significant =
        first == std::string::npos ? 0 : static_cast<int>(last - first + 1);
    return true;
}

void CheckFormatted(double x) {
    std::string s = egsa::FormatNumber(x);
    std::string appended = "prefix";
    egsa::AppendNumber(appended, x);
    Require(appended == "prefix" + s, "AppendNumber adds FormatNumber", s);

    if (x < -1e307) {
        Require(s.empty(), "values below -1e307 are written as empty text", s);
        return;
    }
    if (std::isnan(x) || std::isinf(x)) {
        Require(s == "?", "NaN and +inf are written as ?", s);
        return;
    }
    double a = std::fabs(x);
    bool exponentForm = false;
    int significant = 0;
    if (a != 0 && a < DBL_MIN) {
        // Below the normal range the first digit cut may be a zero, as in
        // 0.26183763457164e-309; only the digits and the read-back count.
        Require(s.find_first_not_of("-0123456789.e") == std::string::npos,
                "a subnormal's text holds only number bytes", s);
        std::size_t mantissa = s.find('e');
        std::string digits;
        for (char c : s.substr(0, mantissa))
            if (IsDigit(c))
                digits += c;
        std::size_t first = digits.find_first_not_of('0');
        Require(first == std::string::npos ||
                    digits.find_last_not_of('0') - first + 1 <= 15,
                "at most 15 significant digits", s);
        double back = egsa::ParseNumber(s);
        Require(back != egsa::NullNumber && std::fabs(back) < 1e-289,
                "a subnormal reads back as tiny", s);
        return;
    }
    Require(WellFormed(s, exponentForm, significant), "number text shape", s);
    Require(significant <= 15, "at most 15 significant digits", s);
    Require((s[0] == '-') == (x < 0), "a minus sign exactly for x < 0", s);
    bool wantExponent = a != 0 && (a <= 1e-15 || a >= 1e15);
    Require(exponentForm == wantExponent,
            "exponent form exactly outside "
            "(1e-15, 1e15)",
            s);

    double back = egsa::ParseNumber(s);
    if (a < 1e-290) {
        // Down here the digits of the text outrun the double's reach.
        Require(back != egsa::NullNumber && std::fabs(back) < 1e-289,
                "a tiny value reads back as tiny", s);
    } else if (a > 1.7976931348623e308) {
        // Rounded to 15 digits the value may no longer fit a double.
        Require(back == egsa::NullNumber || std::fabs(back - x) <= 1e-14 * a,
                "a huge value reads back or overflows", s);
    } else {
        Require(back != egsa::NullNumber && std::fabs(back - x) <= 1e-14 * a,
                "ParseNumber(FormatNumber(x)) is close to x", s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    Require(egsa::ParseNumber(std::string_view()) == egsa::NullNumber,
            "a view of nothing holds no number");
    double x = egsa::ParseNumber(text);
    Require(SameBits(x, egsa::steps::ReadNumber(text)),
            "the scan gives the value of the steps read one by one", text);
    Require(SameBits(x, egsa::detail::ParseNumberByRecurrence(text)),
            "the fast scan gives the recurrence's value", text);
    Require(x == egsa::NullNumber || std::isfinite(x),
            "ParseNumber gives NullNumber or a finite value", text);
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        Require(SameBits(x, egsa::ParseNumber(text.substr(0, zero))),
                "a zero byte ends the text", text);
    CheckFormatted(x);
    if (x != egsa::NullNumber)
        CheckFormatted(-x);

    // The raw bytes as doubles reach every bit pattern, NaNs included.
    for (std::size_t at = 0; at + sizeof(double) <= size && at < 64;
         at += sizeof(double)) {
        double y;
        std::memcpy(&y, data + at, sizeof y);
        CheckFormatted(y);
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data,
                                               std::size_t size,
                                               std::size_t maxSize,
                                               unsigned int seed) {
    egsa::fuzz::Random random(seed);
    switch (random() % 4) {
    case 0:
    case 1:
        return egsa::fuzz::Emit(egsa::fuzz::NumberText(random), data, size,
                                maxSize);
    case 2: {
        // A fresh form in front of or behind what is there.
        std::string text(reinterpret_cast<const char *>(data), size);
        std::string piece = egsa::fuzz::NumberText(random);
        text = random() % 2 ? piece + text : text + piece;
        if (text.size() > maxSize)
            text.resize(maxSize);
        return egsa::fuzz::Emit(text, data, size, maxSize);
    }
    default:
        return LLVMFuzzerMutate(data, size, maxSize);
    }
}
