// A broken invariant in a fuzz target: report it with the input's context
// and abort, so that libFuzzer keeps the input as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace egsa::fuzz {

inline void Require(bool condition, const char *what,
                    std::string_view detail = {}) {
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    if (!detail.empty()) {
        std::size_t shown = detail.size() < 400 ? detail.size() : 400;
        std::fprintf(stderr, "  detail (%zu bytes): %.*s\n", detail.size(),
                     static_cast<int>(shown), detail.data());
    }
    std::abort();
}

// A line-oriented pass gives the same output for CR LF line ends and with
// or without a last line feed. Where both apply, a byte of the text picks
// one, so that each input costs one more pass, not two.
template <class Pass>
void RequireLineEndsChangeNothing(Pass pass, std::string_view text,
                                  const std::string &output) {
    const bool crlfApplies = text.find('\r') == std::string_view::npos;
    const bool feedApplies = !text.empty() && text.back() != '\n';
    const bool pickFeed =
        crlfApplies && feedApplies &&
        (static_cast<unsigned char>(text[text.size() / 2]) & 1);
    if (crlfApplies && !pickFeed) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        Require(pass(crlf) == output, "CR LF line ends change nothing", text);
    }
    if (feedApplies && (pickFeed || !crlfApplies)) {
        std::string terminated(text);
        terminated += '\n';
        Require(pass(terminated) == output, "a last line feed changes nothing",
                text);
    }
}

} // namespace egsa::fuzz
