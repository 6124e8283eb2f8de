// Text helpers shared by the reader and the validators: character counts, Unicode
// whitespace, and the quoted form that warnings show values in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::engine::overlay {

// The file label every warning starts with.
inline constexpr std::string_view kLabel = ".vesk/overlay.toml";

bool valid_utf8(std::string_view s);
// Number of Unicode scalar values (an invalid byte counts as one).
uint64_t char_count(std::string_view s);
bool is_white_space(uint32_t cp);
bool has_white_space(std::string_view s);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
inline bool is_blank(std::string_view s) {
  return trim(s).empty();
}
bool has_control_char(std::string_view s);
// The value in double quotes, escaped so that any character is visible: "a\tb", "\u{200b}".
std::string quote_value(std::string_view s);

}  // namespace vesk::engine::overlay
