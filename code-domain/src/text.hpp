// Small text helpers shared by the code-domain sources: UTF-8 checks and decoding,
// Unicode trimming, ASCII case folding. Private to this library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::code_domain::text {

// Decodes the scalar value at `i` and advances `i`; returns -1 (and advances one byte)
// on an invalid sequence, including surrogates and overlong forms.
int32_t next_char(std::string_view s, size_t& i);
bool valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);
size_t char_count(std::string_view s);
// The first n scalar values (invalid bytes count as one each).
std::string_view first_chars(std::string_view s, size_t n);

bool is_unicode_space(int32_t c);
bool is_unicode_alnum(int32_t c);
// Unicode White_Space trimmed at both ends (invalid bytes are not white space).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
bool has_unicode_space(std::string_view s);

constexpr bool is_ascii_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool iends_with(std::string_view s, std::string_view suffix);

}  // namespace vesk::code_domain::text
