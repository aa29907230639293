// UTF-8 to Windows code page 1253, the host's character set for the object
// list. The table of the code page is generated (cp1253_table.h).
#pragma once

#include <string>
#include <string_view>

namespace egsa {

// UTF-8 to Windows code page 1253: a character the code page lacks becomes
// 0x1F, a byte outside a well-formed sequence passes unchanged.
std::string Utf8ToCp1253(std::string_view text);

// Utf8ToCp1253 in place: no character takes more bytes in code page 1253
// than in UTF-8, so the text only shrinks.
void ConvertToCp1253(std::string &text);

} // namespace egsa
