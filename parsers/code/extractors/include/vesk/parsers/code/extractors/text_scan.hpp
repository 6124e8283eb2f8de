// Byte-wise, quote-aware scanners the messaging extractors share. Every one reads UTF-8 by
// bytes, knows the three quote characters (double, single, back) with backslash escapes, caps
// bracketed regions at 2048 bytes and never cuts a multi-byte character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::parsers::code::extractors {

inline constexpr size_t npos = std::string_view::npos;

// A count or offset as a 32-bit cell field, saturating.
constexpr uint32_t capped_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

inline constexpr size_t kRegionLimit = 2048;

// `s` as the content of a JSON string (the graph's one escaper).
std::string json_escape(std::string_view s);
// The largest character boundary at or below `i`; at or past the end gives the length.
size_t floor_char_boundary(std::string_view s, size_t i);

constexpr bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool is_name(char c) { return is_word(c) || c == '$'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
// Whether `i` starts a UTF-8 character of `t` (or is its end).
constexpr bool is_char_boundary(std::string_view t, size_t i) {
  return i >= t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
}
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
constexpr bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
std::string_view trim_blanks(std::string_view s);
// Offset of the first `needle` at or after `from`, or npos. glibc's memmem skips ahead by the
// needle (two-way search), where string_view::find stops at every occurrence of the needle's
// first byte: most of a file for needles such as "io(" or "cron.schedule(".
size_t find_text(std::string_view text, std::string_view needle, size_t from = 0);
inline bool contains_text(std::string_view text, std::string_view needle) {
  return find_text(text, needle) != std::string_view::npos;
}

// Calls `fn` with each line of `text`: cut at line feeds, a carriage return before the line
// feed dropped, a last line without line feed included (an empty text is one empty line).
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  for (size_t start = 0; start <= text.size();) {
    size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

namespace queues {

// Index of the bracket closing an already opened one (`s` starts after the opener); without
// one, the length (at most 2048, moved back to a character boundary). Callers that need a
// real close check the byte there.
size_t find_matching_close(std::string_view s);
// Pieces between top-level commas, untrimmed; an empty text gives one empty piece.
std::vector<std::string_view> split_top_level_commas(std::string_view s);
// Index of the first top-level "->" or "=>".
std::optional<size_t> find_top_level_arrow(std::string_view s);
// Length of the statement starting at `pos`, a fluent chain continued on later lines included.
size_t chain_extent(std::string_view s, size_t pos);

}  // namespace queues
}  // namespace vesk::parsers::code::extractors
