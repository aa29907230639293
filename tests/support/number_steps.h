// The reading of a number text written out step by step as the number form
// defines it, one plain loop per step, for tests and fuzz targets to hold
// ParseNumber against. It shares nothing with src/app/numbers.cpp: its
// powers of ten come from the C library's decimal conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace egsa::steps {

// 10^n for n >= 0: up to 50 the double nearest to it, which strtod gives
// for "1eN"; beyond, pow(10, n) of the C library the number forms are
// defined with (glibc's). That pow gives the nearest double as well, but
// for 10^210, where it gives the double above; other libraries' pow
// differ in other places, so it is written out here (and held against
// std::pow on glibc by the tests).
inline double TenToThe(std::uint64_t n) {
    if (n == 210)
        return 0x1.8557f31326bbcp+697;
    std::string text = "1e" + std::to_string(n);
    return std::strtod(text.c_str(), nullptr);
}

// The number at the start of text; -1e308 when there is none.
inline double ReadNumber(std::string_view text) {
    const double null = -1e308;
    std::size_t i = 0;
    // A zero byte is none of the bytes a step looks for: the text ends.
    auto at = [&](std::size_t k) -> unsigned {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
    };
    auto digit = [&](std::size_t k) { return at(k) >= '0' && at(k) <= '9'; };
    auto point = [&](std::size_t k) { return at(k) == '.' || at(k) == ','; };

    // 1. Blanks.
    while (at(i) >= 1 && at(i) <= 32)
        i++;
    // 2. Sign.
    bool minus = false;
    if (at(i) == '+' || at(i) == '-') {
        minus = at(i) == '-';
        i++;
    }
    // 3. A digit, or a point and a digit.
    if (!digit(i) && !(point(i) && digit(i + 1)))
        return null;
    // 4. Integer digits.
    double v = 0;
    std::int64_t z = 0;
    for (; digit(i); i++) {
        double code = at(i);
        if (at(i) == '0') {
            z = z + 1;
        } else {
            if (z > 0) {
                v = v * TenToThe(static_cast<std::uint64_t>(z));
                z = 0;
            }
            v = v * 10 + code - 48;
        }
    }
    std::int64_t p = z;
    // 5. Fraction.
    if (point(i)) {
        for (i++; digit(i); i++) {
            double code = at(i);
            if (at(i) == '0') {
                p = p + 1;
            } else {
                if (p > 0) {
                    v = v * TenToThe(static_cast<std::uint64_t>(p));
                    z = z - p;
                    p = 0;
                }
                v = v * 10 + code - 48;
                z = z - 1;
                if (std::isinf(v) || std::isnan(v))
                    return null;
            }
        }
    }
    // 6. Exponent.
    if (at(i) == 'e' || at(i) == 'E') {
        i++;
        while (at(i) >= 1 && at(i) <= 32)
            i++;
        bool negative = false;
        if (at(i) == '+' || at(i) == '-') {
            negative = at(i) == '-';
            i++;
        }
        if (!digit(i))
            return null;
        std::uint64_t e = 0;
        for (; digit(i); i++) {
            e = e * 10 + (at(i) - '0');
            if (e > 0xFFFFFFFFu)
                return null;
        }
        z = negative ? z - static_cast<std::int64_t>(e)
                     : z + static_cast<std::int64_t>(e);
    }
    // 7. Scaling.
    if (z != 0) {
        double t = TenToThe(static_cast<std::uint64_t>(z < 0 ? -z : z));
        if (z > 0)
            v = v * t;
        else
            v = v / t;
    }
    // 8. Sign and overflow.
    if (std::isinf(v) || std::isnan(v))
        return null;
    return minus ? -v : v;
}

} // namespace egsa::steps
