// Pieces of the texts the converters read, made at random for the targets'
// mutators: number texts in every form the number scan takes and the near
// misses around them, grid and WGS84 tuples, and the splice of a piece into
// an input at a line start; and the hash that picks the inputs of a check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size,
                                        std::size_t maxSize);

namespace egsa::fuzz {

using Random = std::minstd_rand;

inline std::size_t Pick(Random &random, std::size_t count) {
    return count == 0 ? 0 : random() % count;
}

template <std::size_t N>
std::string_view PickOf(Random &random, const std::string_view (&items)[N]) {
    return items[Pick(random, N)];
}

inline bool OneIn(Random &random, unsigned n) { return random() % n == 0; }

// bytes mutated as libFuzzer mutates them, within at most limit bytes.
inline std::string MutatedBytes(std::string bytes, std::size_t limit) {
    const std::size_t size = bytes.size();
    bytes.resize(std::max(limit, size));
    bytes.resize(LLVMFuzzerMutate(
        reinterpret_cast<std::uint8_t *>(bytes.data()), size, bytes.size()));
    return bytes;
}

inline void AppendDigits(std::string &out, Random &random, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Runs of zeros take the scan's counting path.
        out += OneIn(random, 3) ? '0' : static_cast<char>('0' + random() % 10);
    }
}

// A number text: blanks (bytes 1 to 32), a sign, integer digits, a point
// ("." or ","), fraction digits, an exponent with blanks and a sign, and a
// tail; each part may be missing, too long or a near miss.
inline std::string NumberText(Random &random) {
    std::string s;
    for (std::size_t n = OneIn(random, 3) ? Pick(random, 4) : 0; n-- > 0;)
        s += static_cast<char>(1 + random() % 32);
    constexpr std::string_view signs[] = {"", "", "", "-", "+", "--", "+-"};
    s += PickOf(random, signs);
    const std::size_t lengths[] = {0,  1,  1,  2,  3,  6,  15,
                                   16, 17, 19, 20, 25, 40, 330};
    AppendDigits(s, random, lengths[Pick(random, std::size(lengths))]);
    if (!OneIn(random, 3)) {
        s += OneIn(random, 3) ? ',' : '.';
        AppendDigits(s, random, lengths[Pick(random, std::size(lengths) - 1)]);
    }
    if (OneIn(random, 3)) {
        s += OneIn(random, 2) ? 'e' : 'E';
        if (OneIn(random, 5))
            s += static_cast<char>(1 + random() % 32);
        s += PickOf(random, signs);
        constexpr std::string_view exponents[] = {
            "",    "0",   "1",   "5",          "15",         "22",
            "23",  "289", "307", "308",        "309",        "323",
            "324", "330", "400", "4294967295", "4294967296", "99999999999"};
        s += PickOf(random, exponents);
    }
    constexpr std::string_view tails[] = {"",
                                          "",
                                          "",
                                          " ",
                                          ",",
                                          "x",
                                          ".5",
                                          "e",
                                          std::string_view("\0"
                                                           "9",
                                                           2),
                                          ",0",
                                          " 1"};
    s += PickOf(random, tails);
    return s;
}

// A decimal of the given whole digits and up to four fraction digits.
inline std::string Decimal(Random &random, long low, long high) {
    std::string s =
        std::to_string(low + static_cast<long>(random() % (high - low + 1)));
    if (!OneIn(random, 4)) {
        s += '.';
        AppendDigits(s, random, 1 + Pick(random, 4));
    }
    return s;
}

// "E,N" or "E,N,h" in EGSA87 metres; now and then a field empty, far off or
// a number text of any form.
inline std::string GridTuple(Random &random) {
    if (OneIn(random, 12))
        return NumberText(random) + "," + NumberText(random);
    std::string t = Decimal(random, 100000, 900000) + "," +
                    Decimal(random, 3800000, 4700000);
    if (!OneIn(random, 3))
        t += "," + Decimal(random, -50, 2900);
    if (OneIn(random, 16))
        t += ",7";
    return t;
}

// "lon,lat" or "lon,lat,h" in degrees about Greece, and the odd one out.
inline std::string WgsTuple(Random &random) {
    if (OneIn(random, 12))
        return NumberText(random) + "," + NumberText(random);
    std::string t = Decimal(random, 19, 29) + "," + Decimal(random, 34, 41);
    if (!OneIn(random, 3))
        t += "," + Decimal(random, -50, 2900);
    return t;
}

// Tuples joined by blanks, or by the white space of one of the layouts
// writers use.
template <class Tuple>
std::string Tuples(Random &random, Tuple tuple, std::size_t count) {
    constexpr std::string_view gaps[] = {" ", " ", "  ", "\t", " \n", "\n"};
    const std::string_view gap = PickOf(random, gaps);
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            s += gap;
        s += tuple(random);
    }
    return s;
}

// text with piece put in at a line start (or at the end); the result is
// cut to limit bytes.
inline std::string Spliced(std::string_view text, std::string_view piece,
                           Random &random, std::size_t limit) {
    std::size_t at = text.empty() ? 0 : Pick(random, text.size() + 1);
    const std::size_t feed = text.find('\n', at);
    at = at == 0 ? 0 : feed == std::string_view::npos ? text.size() : feed + 1;
    std::string out(text.substr(0, at));
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    out += piece;
    out += text.substr(at);
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

// text without the line at a random place.
inline std::string WithoutLine(std::string_view text, Random &random) {
    if (text.empty())
        return std::string();
    std::size_t at = Pick(random, text.size());
    const std::size_t start = text.rfind('\n', at);
    const std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
    const std::size_t feed = text.find('\n', at);
    const std::size_t end =
        feed == std::string_view::npos ? text.size() : feed + 1;
    return std::string(text.substr(0, begin)) + std::string(text.substr(end));
}

// text without a stretch of whole lines at a random place, up to half of
// it: big inputs cost every check more, and the fuzzer keeps a smaller
// input that reaches the same code in place of a big one.
inline std::string WithoutLines(std::string_view text, Random &random) {
    if (text.empty())
        return std::string();
    const std::size_t start = text.rfind('\n', Pick(random, text.size()));
    const std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
    const std::size_t want = begin + Pick(random, text.size() / 2 + 1);
    const std::size_t feed =
        want >= text.size() ? std::string_view::npos : text.find('\n', want);
    const std::size_t end =
        feed == std::string_view::npos ? text.size() : feed + 1;
    return std::string(text.substr(0, begin)) + std::string(text.substr(end));
}

// The bytes hashed (FNV-1a), to pick the inputs that take a costly check
// evenly, where a byte of an input, mostly tag text, would not.
inline std::uint32_t InputHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Puts text into the fuzzer's buffer; falls back to a byte mutation when it
// does not fit.
inline std::size_t Emit(const std::string &text, std::uint8_t *data,
                        std::size_t size, std::size_t maxSize) {
    if (text.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::copy(text.begin(), text.end(), data);
    return text.size();
}

} // namespace egsa::fuzz
