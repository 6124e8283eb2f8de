// Small text helpers shared by the code-domain sources: UTF-8 checks and decoding,
// Unicode trimming, ASCII case folding. Private to this library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/graph/text.hpp"

namespace vesk::code_domain::text {

using vesk::text::iequals;
using vesk::text::lossy_utf8;
using vesk::text::next_char;
using vesk::text::trim;
using vesk::text::trim_start;
using vesk::text::valid_utf8;
size_t char_count(std::string_view s);
// The first n scalar values (invalid bytes count as one each).
std::string_view first_chars(std::string_view s, size_t n);

inline bool is_unicode_space(int32_t c) {
  return c >= 0 && vesk::text::is_white_space(static_cast<uint32_t>(c));
}
bool is_unicode_alnum(int32_t c);
bool has_unicode_space(std::string_view s);

constexpr bool is_ascii_ws(char c) { return vesk::text::is_ascii_space(c); }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char lower(char c) { return vesk::text::ascii_lower(c); }
constexpr char upper(char c) { return vesk::text::ascii_upper(c); }
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iends_with(std::string_view s, std::string_view suffix);

}  // namespace vesk::code_domain::text
