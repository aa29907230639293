// Lines, fields, paths and whole files: the byte-level operations that the
// exchange files depend on. Text is a std::string of bytes; nothing here
// converts a character set or a line end unless it says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace egsa {

// The integer that stands for no number; FormatInteger writes it as "".
constexpr std::int32_t NullInteger = INT32_MIN;

// Decimal digits with a leading "-" for a negative n.
std::string FormatInteger(std::int32_t n);

// A reader over a text in memory. It does not own the text, which must
// outlive it.
class StringStream {
  public:
    explicit StringStream(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    std::size_t Position() const { return pos_; }
    std::string_view Text() const { return text_; }
    void Seek(std::size_t pos) {
        pos_ = pos < text_.size() ? pos : text_.size();
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// True when no byte is left.
inline bool AtEnd(const StringStream &in) { return in.AtEnd(); }

// The next line without its line feed (and one carriage return before it);
// the last line may lack its line feed, and a lone carriage return as the
// very last byte is dropped. The view points into the reader's text.
std::string_view ReadLineView(StringStream &in);
inline std::string ReadLine(StringStream &in) {
    return std::string(ReadLineView(in));
}

// The fields of the next line, CSV style: separator, double quotes that
// group and "" for a quote, carriage returns dropped, an empty last field
// dropped. Fills fields (reusing its strings) and moves past the line.
void SplitFields(StringStream &in, char separator,
                 std::vector<std::string> &fields);
inline std::vector<std::string> SplitFields(StringStream &in, char separator) {
    std::vector<std::string> fields;
    SplitFields(in, separator, fields);
    return fields;
}

// Cuts the fields of a text one at a time, exactly as SplitFields lists
// them: double quotes group ("" for a quote) and are dropped, carriage
// returns are dropped, a line feed ends the text, an empty last field is
// dropped. Fields are views into the text, or into buffer when quotes or
// carriage returns change them, so a line of millions of fields needs no
// storage per field.
class FieldCutter {
  public:
    // buffer holds the fields that need changing; it is reused by the caller.
    FieldCutter(std::string_view text, char separator, std::string &buffer)
        : text_(text), separator_(separator), buffer_(buffer) {}

    // Sets field to the next field, valid until the next call; false when
    // no field is left.
    bool Next(std::string_view &field);

    // Bytes of the text used so far, the line feed that ended it included.
    std::size_t Consumed() const;

  private:
    std::string_view text_;
    char separator_;
    std::string &buffer_;
    std::size_t pos_ = 0;
    bool done_ = false;
};

// Position of the first needle at or after start, or -1.
std::ptrdiff_t FindText(std::string_view text, std::string_view needle,
                        std::ptrdiff_t start = 0);

// Count bytes from position, both clamped to the text.
std::string MidText(std::string_view text, std::ptrdiff_t position,
                    std::ptrdiff_t count);

// The first n bytes (n clamped to the text).
std::string TruncateText(std::string_view text, std::ptrdiff_t n);

// White space for trimming: the bytes 9 to 13 and 32.
constexpr bool IsWhiteSpace(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// The text without white space at both ends.
std::string_view TrimWhiteSpaceView(std::string_view text);
inline std::string TrimWhiteSpace(std::string_view text) {
    return std::string(TrimWhiteSpaceView(text));
}

// Removes white space from the end of text, in place.
void TrimTrailingWhiteSpace(std::string &text);

// The last path component's part from its last dot, dot included, or "".
// Backslash, slash and colon separate components; a zero byte ends the path.
std::string PathExtension(std::string_view path);

// The directory of exePath joined to name, by the rules of the platform
// whose separator is given: '\\' splits at backslash, slash and colon and
// keeps the separator of a drive root such as C:\; '/' splits at slashes
// and keeps the root "/". An empty directory gives the name alone.
std::string JoinExeDir(std::string_view exePath, std::string_view name,
                       char separator);

// Full path of name in the directory of the running executable.
std::string ExeDirFile(std::string_view name);

// True for an existing entry that is not a directory.
bool IsExistingFile(const std::string &path);

// Deletes a file; true when it was deleted.
bool RemoveFile(const std::string &path);

// All bytes of the file exactly as stored, or "" when it is missing, a
// folder, unreadable, or 2^31 - 1 bytes or longer.
std::string ReadWholeFile(const std::string &path);

// Replaces the file with exactly these bytes; true on success. The bytes go
// to a temporary file next to path, which is renamed over path only when
// every write succeeded, so a failure leaves the old file as it was.
bool WriteWholeFile(const std::string &path, std::string_view bytes);

// The local date and time of the computer, to the second.
platform::LocalTime CurrentLocalTime();

// A file written under a temporary name next to its target and renamed over
// the target by Commit. Destroying it uncommitted removes the temporary file
// and leaves the target untouched.
class SafeOutputFile {
  public:
    SafeOutputFile() = default;
    SafeOutputFile(const SafeOutputFile &) = delete;
    SafeOutputFile &operator=(const SafeOutputFile &) = delete;
    ~SafeOutputFile();

    // Creates the temporary file for target; false when it cannot.
    bool Create(const std::string &target);
    bool IsOpen() const { return file_.IsOpen(); }
    // Appends bytes; false on failure, which sticks.
    bool Write(const void *data, std::size_t count);
    // Closes the temporary file and renames it over the target; true when
    // every write, the close and the rename succeeded.
    bool Commit();

  private:
    void Discard();
    platform::OutputFile file_;
    std::string target_;
    std::string temporary_;
};

} // namespace egsa
