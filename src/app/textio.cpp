#include "app/textio.h"

#include <cstdint>
#include <cstring>

namespace egsa {

std::string FormatInteger(std::int32_t n) {
    if (n == NullInteger)
        return std::string();
    return std::to_string(n);
}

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

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

} // namespace

std::string PathExtension(std::string_view path) {
    std::size_t length = path.find('\0');
    if (length != std::string_view::npos)
        path = path.substr(0, length);
    std::size_t component = 0;
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) {
            component = i;
            break;
        }
    }
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < component)
        return std::string();
    return std::string(path.substr(dot));
}

std::string JoinExeDir(std::string_view exePath, std::string_view name,
                       char separator) {
    bool windows = separator == '\\';
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = exePath.size(); i > 0; --i) {
        char c = exePath[i - 1];
        if (windows ? IsPathSeparator(c) : c == '/') {
            cut = i - 1;
            break;
        }
    }
    std::string_view directory;
    if (cut != std::string_view::npos) {
        bool keepSeparator = windows ? cut == 2 && exePath[1] == ':' : cut == 0;
        directory = exePath.substr(0, keepSeparator ? cut + 1 : cut);
    }
    std::string path(directory);
    if (!path.empty() && path.back() != separator &&
        (name.empty() || name.front() != separator))
        path += separator;
    path.append(name.data(), name.size());
    return path;
}

std::string ExeDirFile(std::string_view name) {
    return JoinExeDir(platform::ExecutablePath(), name,
                      platform::DirectorySeparator());
}

bool IsExistingFile(const std::string &path) {
    return platform::IsExistingFile(path);
}

bool RemoveFile(const std::string &path) { return platform::RemoveFile(path); }

std::string ReadWholeFile(const std::string &path) {
    if (!platform::IsExistingFile(path))
        return std::string();
    platform::InputFile file;
    if (!file.Open(path) || file.Size() >= 0x7FFFFFFFu)
        return std::string();
    std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
    if (!bytes.empty() && !file.ReadAt(0, &bytes[0], bytes.size()))
        return std::string();
    return bytes;
}

bool WriteWholeFile(const std::string &path, std::string_view bytes) {
    SafeOutputFile file;
    return file.Create(path) && file.Write(bytes.data(), bytes.size()) &&
           file.Commit();
}

platform::LocalTime CurrentLocalTime() { return platform::CurrentLocalTime(); }

SafeOutputFile::~SafeOutputFile() { Discard(); }

bool SafeOutputFile::Create(const std::string &target) {
    Discard();
    // A fresh name next to the target, never one that already exists.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate =
            target + ".~" + std::to_string(attempt) + ".tmp";
        if (file_.CreateNew(candidate)) {
            target_ = target;
            temporary_ = candidate;
            return true;
        }
        if (!platform::IsExistingFile(candidate))
            return false;
    }
    return false;
}

bool SafeOutputFile::Write(const void *data, std::size_t count) {
    return file_.Write(data, count);
}

bool SafeOutputFile::Commit() {
    if (!file_.IsOpen())
        return false;
    bool ok = file_.Close() && platform::ReplaceFile(temporary_, target_);
    if (ok)
        temporary_.clear();
    Discard();
    return ok;
}

void SafeOutputFile::Discard() {
    if (file_.IsOpen())
        file_.Close();
    if (!temporary_.empty())
        platform::RemoveFile(temporary_);
    temporary_.clear();
    target_.clear();
}

} // namespace egsa
