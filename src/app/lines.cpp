#include "app/lines.h"

#include <cstdint>
#include <cstring>

namespace egsa {

std::string_view ReadLineView(StringStream &in) {
    std::string_view text = in.Text();
    std::size_t start = in.Position();
    if (start >= text.size())
        return std::string_view();
    std::size_t feed = text.find('\n', start);
    std::size_t stop;
    if (feed == std::string_view::npos) {
        stop = text.size();
        in.Seek(text.size());
    } else {
        stop = feed;
        in.Seek(feed + 1);
    }
    if (stop > start && text[stop - 1] == '\r')
        --stop;
    return text.substr(start, stop - start);
}

void SplitFields(StringStream &in, char separator,
                 std::vector<std::string> &fields) {
    std::string_view rest = in.Text().substr(in.Position());
    std::string buffer;
    FieldCutter cutter(rest, separator, buffer);
    std::size_t count = 0;
    for (std::string_view field; cutter.Next(field); ++count) {
        if (fields.size() <= count)
            fields.emplace_back();
        fields[count].assign(field.data(), field.size());
    }
    fields.resize(count);
    in.Seek(in.Position() + cutter.Consumed());
}

std::size_t FieldCutter::Consumed() const {
    return pos_ < text_.size() && text_[pos_] == '\n' ? pos_ + 1 : pos_;
}

bool FieldCutter::Next(std::string_view &field) {
    if (done_)
        return false;
    std::size_t start = pos_;
    bool copied = false;
    bool quoting = false;
    // Ordinary bytes go by eight at a time until a separator, a quote, a
    // carriage return or a line feed may be among them.
    {
        const std::uint64_t ones = 0x0101010101010101ULL;
        const std::uint64_t highs = 0x8080808080808080ULL;
        const std::uint64_t sep = ones * static_cast<unsigned char>(separator_);
        auto has = [&](std::uint64_t x, std::uint64_t b) {
            std::uint64_t y = x ^ b;
            return (y - ones) & ~y & highs;
        };
        while (pos_ + 8 <= text_.size()) {
            std::uint64_t x;
            std::memcpy(&x, text_.data() + pos_, 8);
            if (has(x, sep) | has(x, ones * '"') | has(x, ones * '\r') |
                has(x, ones * '\n'))
                break;
            pos_ += 8;
        }
    }
    for (; pos_ < text_.size(); ++pos_) {
        char c = text_[pos_];
        if (!quoting && (c == separator_ || c == '\n'))
            break;
        if (c == '"' || c == '\r') {
            if (!copied)
                buffer_.assign(text_, start, pos_ - start);
            copied = true;
            if (c == '"' && quoting && pos_ + 1 < text_.size() &&
                text_[pos_ + 1] == '"') {
                buffer_ += '"';
                ++pos_;
            } else if (c == '"') {
                quoting = !quoting;
            }
        } else if (copied) {
            buffer_ += c;
        }
    }
    field =
        copied ? std::string_view(buffer_) : text_.substr(start, pos_ - start);
    if (pos_ < text_.size() && text_[pos_] == separator_) {
        ++pos_;
        return true;
    }
    done_ = true;
    return !field.empty();
}

} // namespace egsa
