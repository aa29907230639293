#include "app/text.h"

namespace egsa {

std::ptrdiff_t FindText(std::string_view text, std::string_view needle,
                        std::ptrdiff_t start) {
    if (start < 0)
        start = 0;
    std::size_t from = static_cast<std::size_t>(start);
    if (from + needle.size() > text.size())
        return -1;
    std::size_t found = text.find(needle, from);
    return found == std::string_view::npos ? -1
                                           : static_cast<std::ptrdiff_t>(found);
}

std::string_view TrimWhiteSpaceView(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsWhiteSpace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin &&
           IsWhiteSpace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

void TrimTrailingWhiteSpace(std::string &text) {
    std::size_t end = text.size();
    while (end > 0 && IsWhiteSpace(static_cast<unsigned char>(text[end - 1])))
        --end;
    text.resize(end);
}

} // namespace egsa
