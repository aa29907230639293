// The pieces of the number forms that tests and fuzz targets look at on
// their own; the converter calls only app/numbers.h.
#pragma once

#include <string_view>

namespace egsa::detail {

// The digit recurrence that ParseNumber is defined by, step for step;
// ParseNumber gives the same value by a shorter road where one exists.
double ParseNumberByRecurrence(std::string_view text);

// 10^n as the number forms compute it: the nearest double for 0 <= n <= 50,
// 1 / 10^-n for -50 <= n < 0, glibc's pow(10, n) otherwise up to |n| = 308;
// infinity above 308 and 0 below -308.
double PowerOfTen(int n);

} // namespace egsa::detail
