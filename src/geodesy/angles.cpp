#include "geodesy/angles.h"

#include <cstring>

namespace egsa::angles {

bool Start(double x, SinCos &out) {
    if (!(x >= 0 && x <= TableLimit))
        return false;
    // Adding 1.5 2^44 rounds x to a multiple of 1/256; the difference of the
    // bit patterns counts the multiples.
    constexpr double Rounder = 0x1.8p44;
    const double t = x + Rounder;
    std::uint64_t bt, br;
    std::memcpy(&bt, &t, sizeof bt);
    std::memcpy(&br, &Rounder, sizeof br);
    const int j = int(bt - br);
    const double d = x - (t - Rounder); // exact: |d| <= 2^-9, on x's grid
    const AngleRow &row = AngleTable[j];
    const SinCos at = {
        {row.sinHead, row.sinTail}, {row.cosHead, row.cosTail}, 0x1p-80};
    out = Rotate(at, d);
    return true;
}

} // namespace egsa::angles
