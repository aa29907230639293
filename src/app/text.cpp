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

std::string MidText(std::string_view text, std::ptrdiff_t position,
                    std::ptrdiff_t count) {
    std::ptrdiff_t length = static_cast<std::ptrdiff_t>(text.size());
    position = position < 0 ? 0 : position > length ? length : position;
    count = count < 0                   ? 0
            : count > length - position ? length - position
                                        : count;
    return std::string(text.substr(static_cast<std::size_t>(position),
                                   static_cast<std::size_t>(count)));
}

std::string TruncateText(std::string_view text, std::ptrdiff_t n) {
    return MidText(text, 0, n);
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
