// Text helpers shared by the reader and the validators: character counts, Unicode
// whitespace, and the quoted form that warnings show values in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/graph/text.hpp"

namespace vesk::engine::overlay {

// The file label every warning starts with.
inline constexpr std::string_view kLabel = ".vesk/overlay.toml";

using vesk::text::is_white_space;
using vesk::text::trim;
using vesk::text::trim_start;
using vesk::text::valid_utf8;
// Number of Unicode scalar values (an invalid byte counts as one).
uint64_t char_count(std::string_view s);
bool has_white_space(std::string_view s);
inline bool is_blank(std::string_view s) {
  return trim(s).empty();
}
bool has_control_char(std::string_view s);
// The value in double quotes, escaped so that any character is visible: "a\tb", "\u{200b}".
std::string quote_value(std::string_view s);

}  // namespace vesk::engine::overlay
