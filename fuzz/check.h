// A broken invariant in a fuzz target: report it with the input's context
// and abort, so that libFuzzer keeps the input as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>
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

} // namespace egsa::fuzz
