// Well-formedness of an XML document as a non-validating parser such as
// expat judges it, for the export target: UTF-8 throughout, no control
// characters but tab, line feed and carriage return, an optional XML
// declaration first, comments and processing instructions, exactly one root
// element, start and end tags that nest and match, attributes quoted, named
// once and free of '<', character data without '<', a bare '&' or "]]>",
// character references to allowed characters, the five predefined entities
// only, CDATA sections closed, and nothing but white space, comments and
// processing instructions around the root. A document type declaration is
// refused, where expat would read it: the documents checked have none.
// Held against Python's expat on 3,000 mutated KML documents, the two agree
// but on those with a document type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace egsa::fuzz {

class XmlCheck {
  public:
    // True when text is a well-formed document; else why says what and
    // where.
    static bool WellFormed(std::string_view text, std::string &why) {
        return Check(text, false, why);
    }

    // True when text is well-formed but for faults of its text: bytes that
    // are no UTF-8 or no character XML allows, an '&' that begins no
    // reference XML takes, a '<' that begins no markup (not followed by a
    // letter, '_', ':', a byte from 0x80, '/', '!' or '?'). Names and the
    // structure are held as strictly as by WellFormed.
    static bool WellFormedButText(std::string_view text, std::string &why) {
        return Check(text, true, why);
    }

    // True when text holds no '&', no '<' that begins no markup and only
    // UTF-8 of characters XML allows: text that no mending changes.
    static bool PlainText(std::string_view text) {
        XmlCheck check(text, false);
        while (!check.End()) {
            if (check.At("&") ||
                (check.At("<") && !check.MarkupAfter(check.pos_ + 1)))
                return false;
            std::uint32_t c;
            if (!check.NextChar(c))
                return false;
        }
        return true;
    }

  private:
    XmlCheck(std::string_view text, bool textFaults)
        : text_(text), textFaults_(textFaults) {}

    static bool Check(std::string_view text, bool textFaults,
                      std::string &why) {
        XmlCheck check(text, textFaults);
        const bool ok = check.Document();
        if (!ok)
            why = check.why_ + " at byte " + std::to_string(check.pos_);
        return ok;
    }

    // One character of text; with text faults passed over, a byte that is
    // none is passed over.
    bool TextChar() {
        std::uint32_t c;
        if (NextChar(c))
            return true;
        if (!textFaults_)
            return false;
        ++pos_;
        return true;
    }

    // A reference in text; with text faults passed over, an '&' that begins
    // none is passed over.
    bool TextReference() {
        const std::size_t at = pos_;
        if (Reference())
            return true;
        if (!textFaults_)
            return false;
        pos_ = at + 1;
        return true;
    }

    // Whether the byte at i can follow a '<' that begins markup.
    bool MarkupAfter(std::size_t i) const {
        if (i >= text_.size())
            return false;
        const auto c = static_cast<unsigned char>(text_[i]);
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
               c == ':' || c >= 0x80 || c == '/' || c == '!' || c == '?';
    }

    bool Fail(const char *what) {
        why_ = what;
        return false;
    }

    // Compared byte by byte: most bytes differ at the first, and a memcmp
    // would go through the fuzzer's interceptor each time.
    bool At(std::string_view s) const {
        if (pos_ >= text_.size() || text_.size() - pos_ < s.size())
            return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (text_[pos_ + i] != s[i])
                return false;
        return true;
    }

    bool End() const { return pos_ >= text_.size(); }

    // The code point of the UTF-8 sequence at pos_, moving past it; false
    // for a malformed, overlong or surrogate sequence or a character XML
    // does not allow.
    bool NextChar(std::uint32_t &c) {
        const auto byte = [&](std::size_t i) {
            return static_cast<unsigned char>(text_[pos_ + i]);
        };
        const unsigned char b = byte(0);
        if (b < 0x80) {
            if (!Allowed(b))
                return Fail("a character XML does not allow");
            c = b;
            ++pos_;
            return true;
        }
        std::size_t length = b < 0x80             ? 1
                             : (b & 0xE0) == 0xC0 ? 2
                             : (b & 0xF0) == 0xE0 ? 3
                             : (b & 0xF8) == 0xF0 ? 4
                                                  : 0;
        if (length == 0 || pos_ + length > text_.size())
            return Fail("malformed UTF-8");
        c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return Fail("malformed UTF-8");
            c = c << 6 | (byte(i) & 0x3F);
        }
        constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return Fail("malformed UTF-8");
        if (!Allowed(c))
            return Fail("a character XML does not allow");
        pos_ += length;
        return true;
    }

    static bool Allowed(std::uint32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    }

    // Name characters by the ranges of XML 1.0, fifth edition, but the byte
    // order mark, which expat's older tables leave out.
    static bool NameStart(std::uint32_t c) {
        return c != 0xFEFF && NameStartRange(c);
    }

    static bool NameStartRange(std::uint32_t c) {
        return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') ||
               (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
               (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
               (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
               (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
               (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
               (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0xEFFFF);
    }

    static bool NameChar(std::uint32_t c) {
        return NameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') ||
               c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
               (c >= 0x203F && c <= 0x2040);
    }

    static bool NameByte(unsigned char c) { return NameChar(c) || c >= 0x80; }

    // A name of the text, which outlives the check.
    bool Name(std::string_view &name) {
        const std::size_t start = pos_;
        for (bool first = true; !End(); first = false) {
            const std::size_t at = pos_;
            std::uint32_t c;
            if (!NextChar(c))
                return false;
            if (!(first ? NameStart(c) : NameChar(c))) {
                pos_ = at;
                break;
            }
        }
        if (pos_ == start)
            return Fail("a name expected");
        name = text_.substr(start, pos_ - start);
        return true;
    }

    bool Space() const {
        return !End() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                          text_[pos_] == '\n' || text_[pos_] == '\r');
    }

    void SkipSpace() {
        while (Space())
            ++pos_;
    }

    // "&name;" or a character reference, from the '&'.
    bool Reference() {
        ++pos_;
        if (At("#")) {
            ++pos_;
            const bool hex = At("x");
            if (hex)
                ++pos_;
            std::uint32_t c = 0;
            std::size_t digits = 0;
            for (; !End() && text_[pos_] != ';'; ++pos_, ++digits) {
                const char d = text_[pos_];
                int v = d >= '0' && d <= '9'          ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                      : -1;
                if (v < 0)
                    return Fail("a bad character reference");
                c = c > 0x10FFFF ? c : c * (hex ? 16 : 10) + v;
            }
            if (End() || digits == 0 || !Allowed(c) ||
                (c >= 0xD800 && c <= 0xDFFF))
                return Fail("a bad character reference");
            ++pos_;
            return true;
        }
        std::string_view name;
        if (!Name(name) || !At(";"))
            return Fail("a bad entity reference");
        ++pos_;
        if (name != "amp" && name != "lt" && name != "gt" && name != "quot" &&
            name != "apos")
            return Fail("an undeclared entity");
        return true;
    }

    bool Comment() {
        pos_ += 4; // "<!--"
        for (;;) {
            if (End())
                return Fail("an unclosed comment");
            if (At("--")) {
                if (!At("-->"))
                    return Fail("\"--\" inside a comment");
                pos_ += 3;
                return true;
            }
            if (!TextChar())
                return false;
        }
    }

    bool ProcessingInstruction() {
        pos_ += 2; // "<?"
        std::string_view target;
        if (!Name(target))
            return false;
        std::string lower;
        for (char c : target)
            lower +=
                static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == "xml")
            return Fail("an XML declaration out of place");
        if (!At("?>") && !Space())
            return Fail("a bad processing instruction");
        for (;;) {
            if (End())
                return Fail("an unclosed processing instruction");
            if (At("?>")) {
                pos_ += 2;
                return true;
            }
            if (!TextChar())
                return false;
        }
    }

    // The XML declaration: version, then encoding and standalone, in order.
    bool Declaration() {
        pos_ += 5; // "<?xml"
        std::string_view name;
        std::string seen;
        for (;;) {
            const bool spaced = Space();
            SkipSpace();
            if (At("?>")) {
                pos_ += 2;
                return seen.substr(0, 1) == "1" ? true
                                                : Fail("no version declared");
            }
            if (!spaced || !Name(name))
                return Fail("a bad XML declaration");
            const char *order = name == "version"      ? "1"
                                : name == "encoding"   ? "2"
                                : name == "standalone" ? "3"
                                                       : nullptr;
            if (!order || (seen.empty() && *order != '1') ||
                (!seen.empty() && seen.back() >= *order))
                return Fail("a bad XML declaration");
            seen += order;
            SkipSpace();
            if (!At("="))
                return Fail("a bad XML declaration");
            ++pos_;
            SkipSpace();
            if (End() || (text_[pos_] != '"' && text_[pos_] != '\''))
                return Fail("a bad XML declaration");
            const char quote = text_[pos_++];
            const std::size_t close = text_.find(quote, pos_);
            if (close == std::string_view::npos ||
                !DeclaredValue(*order, text_.substr(pos_, close - pos_)))
                return Fail("a bad XML declaration");
            pos_ = close + 1;
        }
    }

    // version "1." and digits, an encoding name, standalone "yes" or "no".
    static bool DeclaredValue(char which, std::string_view value) {
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        const auto letter = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        };
        if (which == '1') {
            if (value.size() < 3 || value.substr(0, 2) != "1.")
                return false;
            for (char c : value.substr(2))
                if (!digit(c))
                    return false;
            return true;
        }
        if (which == '2') {
            if (value.empty() || !letter(value[0]))
                return false;
            for (char c : value)
                if (!letter(c) && !digit(c) && c != '.' && c != '_' && c != '-')
                    return false;
            return true;
        }
        return value == "yes" || value == "no";
    }

    bool StartTag(bool &empty, std::string_view &name) {
        ++pos_; // '<'
        if (!Name(name))
            return false;
        std::vector<std::string_view> attributes;
        for (;;) {
            const bool spaced = Space();
            SkipSpace();
            if (At("/>")) {
                pos_ += 2;
                empty = true;
                return true;
            }
            if (At(">")) {
                ++pos_;
                empty = false;
                return true;
            }
            std::string_view attribute;
            if (!spaced || !Name(attribute))
                return Fail("a bad start tag");
            for (std::string_view seen : attributes)
                if (seen == attribute)
                    return Fail("an attribute named twice");
            attributes.push_back(attribute);
            SkipSpace();
            if (!At("="))
                return Fail("an attribute without a value");
            ++pos_;
            SkipSpace();
            if (End() || (text_[pos_] != '"' && text_[pos_] != '\''))
                return Fail("an unquoted attribute value");
            const char quote = text_[pos_++];
            for (;;) {
                if (End())
                    return Fail("an unclosed attribute value");
                const char c = text_[pos_];
                if (c == quote) {
                    ++pos_;
                    break;
                }
                if (c == '<') {
                    if (!textFaults_ || MarkupAfter(pos_ + 1))
                        return Fail("'<' in an attribute value");
                    ++pos_;
                    continue;
                }
                if (c == '&') {
                    if (!TextReference())
                        return false;
                    continue;
                }
                if (!TextChar())
                    return false;
            }
        }
    }

    // Comments, processing instructions and white space, outside the root.
    bool Misc() {
        for (;;) {
            SkipSpace();
            if (At("<!--")) {
                if (!Comment())
                    return false;
            } else if (At("<?")) {
                if (!ProcessingInstruction())
                    return false;
            } else {
                return true;
            }
        }
    }

    bool Document() {
        if (At("\xEF\xBB\xBF"))
            pos_ += 3;
        if (At("<?xml") && text_.size() > pos_ + 5 &&
            !NameByte(static_cast<unsigned char>(text_[pos_ + 5])))
            if (!Declaration())
                return false;
        if (!Misc())
            return false;
        if (!At("<") || At("</") || At("<!"))
            return Fail("no root element");
        std::vector<std::string_view> open;
        do {
            // Most bytes are text: only '<', '&' and ']' begin anything else.
            if (!End() && text_[pos_] != '<' && text_[pos_] != '&' &&
                text_[pos_] != ']') {
                if (!TextChar())
                    return false;
            } else if (textFaults_ && At("<") && !MarkupAfter(pos_ + 1)) {
                ++pos_;
            } else if (At("<!--")) {
                if (!Comment())
                    return false;
            } else if (At("<![CDATA[")) {
                const std::size_t close = text_.find("]]>", pos_ + 9);
                if (close == std::string_view::npos)
                    return Fail("an unclosed CDATA section");
                pos_ += 9;
                while (pos_ < close) {
                    if (!TextChar())
                        return false;
                }
                pos_ = close + 3;
            } else if (At("<?")) {
                if (!ProcessingInstruction())
                    return false;
            } else if (At("</")) {
                pos_ += 2;
                std::string_view name;
                if (!Name(name))
                    return false;
                SkipSpace();
                if (!At(">"))
                    return Fail("a bad end tag");
                ++pos_;
                if (open.empty() || open.back() != name)
                    return Fail("an end tag that does not match");
                open.pop_back();
            } else if (At("<!")) {
                return Fail("a declaration inside the document");
            } else if (At("<")) {
                bool empty = false;
                std::string_view name;
                if (!StartTag(empty, name))
                    return false;
                if (!empty)
                    open.push_back(name);
            } else if (At("&")) {
                if (!TextReference())
                    return false;
            } else if (At("]]>")) {
                return Fail("\"]]>\" in character data");
            } else {
                if (End())
                    return Fail("unclosed elements at the end");
                if (!TextChar())
                    return false;
            }
        } while (!open.empty());
        if (!Misc())
            return false;
        return End() ? true : Fail("content after the root element");
    }

    std::string_view text_;
    bool textFaults_;
    std::size_t pos_ = 0;
    std::string why_;
};

} // namespace egsa::fuzz
