// Number text forms: the exact text scanned from and written to the
// exchange files. Both operations keep no state and never throw.
#pragma once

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

// The digit recurrence that ParseNumber is defined by, step for step;
// ParseNumber gives the same value by a shorter road where one exists.
double ParseNumberByRecurrence(std::string_view text);

// At most 15 significant digits, no trailing zeros, the exponent form only
// for magnitudes at or below 1e-15 or from 1e15 on; "" below -1e307 (so for
// NullNumber and -inf), "?" for NaN and +inf.
std::string FormatNumber(double x);

// Appends FormatNumber(x) to out without a temporary text.
void AppendNumber(std::string &out, double x);

// 10^n as the number forms compute it: the nearest double for 0 <= n <= 50,
// 1 / 10^-n for -50 <= n < 0, glibc's pow(10, n) otherwise up to |n| = 308;
// infinity above 308 and 0 below -308.
double PowerOfTen(int n);

} // namespace egsa
