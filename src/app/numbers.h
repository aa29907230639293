// Number text forms: the exact text of the numbers scanned from and written
// to the exchange files, and the decimal form of a result code. The
// operations keep no state and never throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace egsa {

// The value that stands for no number.
constexpr double NullNumber = -1e308;

// The number at the start of text (after bytes 1 to 32), with "." or "," as
// the decimal point; NullNumber when there is none or it overflows. Reading
// stops at the first byte that does not belong to the number; a zero byte
// ends the text.
double ParseNumber(std::string_view text);

// At most 15 significant digits, no trailing zeros, the exponent form only
// for magnitudes at or below 1e-15 or from 1e15 on; "" below -1e307 (so for
// NullNumber and -inf), "?" for NaN and +inf.
std::string FormatNumber(double x);

// Appends FormatNumber(x) to out without a temporary text.
void AppendNumber(std::string &out, double x);

// The integer that stands for no number; FormatInteger writes it as "".
constexpr std::int32_t NullInteger = INT32_MIN;

// Decimal digits with a leading "-" for a negative n.
std::string FormatInteger(std::int32_t n);

} // namespace egsa
