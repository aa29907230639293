// Shared pieces of the geodesy test tables: the converters' angle units and
// a comparison that understands "not checked" and "not a number".
#pragma once

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace egsa::test {

constexpr double Pi = 3.141592653589793;

// An expected value that the vector does not check.
constexpr double Unchecked = std::numeric_limits<double>::infinity();
// An expected value that must not be a number.
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Degrees to radians and back as the converters do it, multiplying first.
inline double Radians(double degrees) { return degrees * Pi / 180; }
inline double Degrees(double radians) { return radians * 180 / Pi; }

// All the digits of a double, for failure messages.
inline std::string Digits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// got within tol of expected; NotANumber expects NaN, Unchecked passes.
inline void ExpectClose(double got, double expected, double tol,
                        const std::string &what) {
    if (expected == Unchecked)
        return;
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << what << ": got " << Digits(got);
        return;
    }
    EXPECT_LE(std::fabs(got - expected), tol)
        << what << ": got " << Digits(got) << ", expected " << Digits(expected);
}

} // namespace egsa::test
