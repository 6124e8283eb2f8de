// Text rules the parsers share: UTF-8 validity and Unicode white-space trimming.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/text.hpp"

namespace vesk::parsers::code {

// Sets of texts that answer look-ups by string_view without a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
inline bool is_valid_utf8(std::string_view s) { return vesk::text::valid_utf8(s); }

// Trims Unicode White_Space characters (ASCII and the multi-byte ones such as U+00A0,
// U+2003, U+3000) from both ends. Invalid bytes are kept as they are.
inline std::string_view trim_ws(std::string_view s) { return vesk::text::trim(s); }

// The longest prefix of at most `max_bytes` bytes that does not end inside a UTF-8 character.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

// The words of `s` split at runs of Unicode White_Space.
std::vector<std::string_view> split_ws(std::string_view s);

// A copy of `s` with each space separator beyond ASCII (U+00A0, U+2003, U+3000, ...) written
// as as many ASCII spaces as it has bytes, or none where `s` holds none: offsets and lines
// stay put. Line and paragraph separators and U+0085 are kept, since they end lines.
std::optional<std::string> spaced_separators(std::string_view s);

// Removes from `texts`, in place, every text equal to one of `listed`; the rest keep their
// order.
void retain_unlisted(std::vector<std::string>& texts, const std::vector<std::string>& listed);

// A JVM type written with its package ("okhttp3.Authenticator", "java.util.List<T>"): the
// qualifier as a reference's base ("java.util") and the type's name, or none for a bare
// name or a nested one ("JsonAdapter.Factory": a package starts lower case, a type upper).
std::optional<std::pair<std::string_view, std::string_view>> package_qualified_type(std::string_view text);

}  // namespace vesk::parsers::code
