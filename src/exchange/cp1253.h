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
std::size_t DecodeUtf8(std::string_view text, std::size_t i,
                       char32_t &character);

// UTF-8 to Windows code page 1253: a character the code page lacks becomes
// 0x1F, a byte outside a well-formed sequence passes unchanged.
std::string Utf8ToCp1253(std::string_view text);

// Utf8ToCp1253 in place: no character takes more bytes in code page 1253
// than in UTF-8, so the text only shrinks.
void ConvertToCp1253(std::string &text);

} // namespace egsa
