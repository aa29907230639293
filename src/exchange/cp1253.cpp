/*
 * Rewrites UTF-8 text in place as code page 1253. One loop alternates between moving a run of
 * ASCII down and decoding one sequence, whose character a binary search of the generated table
 * turns into a byte. The copying variant runs the same loop on its own copy.
 */
#include "exchange/cp1253.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "exchange/cp1253_table.h"

namespace egsa {
namespace {

constexpr bool IsSortedByCharacter(const Cp1253Row *rows, std::size_t count) {
    // Strictly ascending, so a character listed twice fails the build too.
    for (std::size_t i = 1; i < count; ++i)
        if (rows[i - 1].character >= rows[i].character)
            return false;
    return true;
}
static_assert(IsSortedByCharacter(Cp1253Table, std::size(Cp1253Table)),
              "the lookup searches the table by halves");

unsigned char Cp1253Byte(char32_t character) {
    std::size_t low = 0, high = std::size(Cp1253Table);
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        if (Cp1253Table[middle].character < character)
            low = middle + 1;
        else
            high = middle;
    }
    // low is now the first row not below character, or the row count if there is none.
    if (low < std::size(Cp1253Table) && Cp1253Table[low].character == character)
        return Cp1253Table[low].byte;
    return 0x1F;
}

} // namespace

void ConvertToCp1253(std::string &text) {
    char *data = &text[0];
    const std::size_t size = text.size();
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < size) {
        // A run of ASCII bytes, eight at a time, moves over unchanged.
        std::size_t run = i;
        while (run + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + run, 8);
            // Some byte has its top bit set; the next loop finds which.
            if (word & 0x8080808080808080ULL)
                break;
            run += 8;
        }
        while (run < size && static_cast<unsigned char>(data[run]) < 0x80)
            ++run;
        // out never passes i, so unread bytes stay intact; the two ranges may overlap.
        if (out != i)
            std::memmove(data + out, data + i, run - i);
        out += run - i;
        i = run;
        if (i == size)
            break;
        char32_t character;
        std::size_t length = DecodeUtf8(text, i, character);
        if (length == 0) {
            data[out++] = data[i++];
        } else {
            // The euro sign, E2 82 AC, becomes 0x80: out grows by 1, i by 3.
            data[out++] = static_cast<char>(Cp1253Byte(character));
            i += length;
        }
    }
    text.resize(out);
}

std::string Utf8ToCp1253(std::string_view text) {
    std::string converted(text);
    ConvertToCp1253(converted);
    return converted;
}

} // namespace egsa
