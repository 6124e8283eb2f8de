// Number and id reading the report and git readers share. Private to this library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/graph/text.hpp"

namespace vesk::snapshots::detail {

// 40 or 64 lower-case hexadecimal digits.
inline bool is_lower_sha(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The whole text as decimal digits after an optional sign; none on overflow or anything else.
inline std::optional<int64_t> parse_i64(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (!neg) return int64_t(v);
  return v == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v);
}

// An optional '+' and decimal digits that fit in 32 bits.
inline std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(v);
}

// Unicode white space trimmed at both ends; a text that starts and ends with an ASCII byte
// that is not white space (most lines) comes back without a scan.
inline std::string_view trim_text(std::string_view s) {
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !(c == ' ' || (c >= '\t' && c <= '\r')); };
  if (!s.empty() && plain(s.front()) && plain(s.back())) return s;
  return vesk::text::trim(s);
}

// The bytes as text: the bytes themselves when they are valid UTF-8 (ASCII runs checked a
// word at a time), else a copy in `scratch` with each invalid sequence replaced by U+FFFD.
std::string_view utf8_text(std::string_view bytes, std::string& scratch);

}  // namespace vesk::snapshots::detail
