// The text primitives every library shares, each in one place so that all agree byte for
// byte: ASCII white space and case, strict UTF-8 decoding and validation, Unicode White_Space
// and trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::text {

// The C locale's white space: space, \t, \n, \v, \f, \r.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// Copies with ASCII letters folded; other bytes are kept as they are.
std::string ascii_lowered(std::string_view s);
std::string ascii_uppered(std::string_view s);
// ASCII white space trimmed at both ends.
std::string_view trim_ascii(std::string_view s);
// Equal when equal after folding ASCII letters; other bytes compare as they are.
bool iequals(std::string_view a, std::string_view b);

// Appends the UTF-8 form of scalar value `cp` (the caller has ruled out surrogates and values
// above U+10FFFF).
void append_utf8(std::string& out, uint32_t cp);
// Decodes the scalar value at `i` and advances `i`; an invalid sequence (overlong forms,
// surrogates, above U+10FFFF, cut off by the end) gives -1 and advances one byte.
int32_t next_char(std::string_view s, size_t& i);
// Strict UTF-8, as next_char decodes it.
bool valid_utf8(std::string_view s);
// A copy with every invalid sequence (as next_char sees it) replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);
// "the path {} holds a NUL byte" (the NUL shown as \0) for a path the file system would cut
// short at its NUL and so take for another one; none for an ordinary path.
std::optional<std::string> nul_in_path(std::string_view path);
// The Unicode White_Space property (ASCII space and controls \t-\r, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(uint32_t cp);
// White_Space trimmed at the start, the end or both; invalid bytes are not white space.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);
// The text after `word` where `s` starts with it and White_Space follows, that white space
// trimmed: "global\u00a0using X" and "global using X" both give "using X"; none otherwise.
std::optional<std::string_view> after_word(std::string_view s, std::string_view word);

// Calls f(line) for each line of `text`, split at '\n' with one '\r' before it dropped, in one
// pass; a text ending in '\n' gives a last, empty line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t at = 0;
  while (at <= text.size()) {
    const size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
}

// The texts joined by `sep`.
inline std::string join(std::span<const std::string> xs, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (i) out += sep;
    out += xs[i];
  }
  return out;
}

// Lines of a text: cut at each line feed, a carriage return just before it dropped; a final
// line feed starts no further line and an empty text has none. Views into `s`.
std::vector<std::string_view> split_lines(std::string_view s);

// The parts of a name split at '_', '-', '.', ':' and camel-case humps, upper-cased:
// "apiPw" -> API PW, "APIKey" -> API KEY, "cart_service-URL" -> CART SERVICE URL.
std::vector<std::string> name_parts(std::string_view name);

}  // namespace vesk::text
