// UTF-8 to Windows code page 1253, the host's character set for the object
// list. The table of the code page is generated (cp1253_table.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace egsa {

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at
// text[i], i < text.size(), and its character; 0 when the byte there starts
// none: an ASCII byte, a continuation byte, an overlong form, a surrogate, a
// character above U+10FFFF, or a sequence cut short. A byte that starts none
// is ill-formed on its own; the next sequence may start right after it.
inline std::size_t DecodeUtf8(std::string_view text, std::size_t i,
                              char32_t &character) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    character = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if (k == 1 ? next < low || next > high : next < 0x80 || next > 0xBF)
            return 0;
        character = character << 6 | (next & 0x3F);
    }
    return length;
}

// UTF-8 to Windows code page 1253: a character the code page lacks becomes
// 0x1F, a byte outside a well-formed sequence passes unchanged.
std::string Utf8ToCp1253(std::string_view text);

// Utf8ToCp1253 in place: no character takes more bytes in code page 1253
// than in UTF-8, so the text only shrinks.
void ConvertToCp1253(std::string &text);

} // namespace egsa
