// The shared text primitives.
#include "vesk/graph/text.hpp"

#include <cstring>

namespace vesk::text {

// The result is a view into the caller's buffer and must not outlive it. Input that is all white
// space is used up by the first loop, and the second then stops at once on the empty view.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_uppered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// The caller supplies a valid code point, since only its size is looked at here, to choose one to
// four bytes. For example U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Sizes are compared in bytes first, which also keeps b[i] in range in the loop.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Decodes the character at i, which must be below s.size(). On success i moves past the whole
// sequence; on failure the result is -1 and i moves by exactly one byte, so a caller's loop always
// advances and tries again at the very next byte.
int32_t next_char(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  size_t len = 0;
  // min is the smallest code point that needs the sequence length, so an overlong form can be told
  // apart: C0 80 decodes to 0, below 0x80, and is refused.
  int32_t cp = 0, min = 0;
  if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F, min = 0x80;
  else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F, min = 0x800;
  else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07, min = 0x10000;
  else {
    ++i;
    return -1;
  }
  if (i + len > s.size()) {
    ++i;
    return -1;
  }
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    // Checked before the byte is consumed, so E2 followed by 'A' gives -1 for E2 and then 'A' as
    // its own character.
    if ((c & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Besides overlong forms this refuses the surrogates (ED A0 80 gives 0xD800) and values past the
  // Unicode limit (F4 90 80 80 gives 0x110000).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    // ASCII runs eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t w;
      // Copied because p + i may not be aligned for a uint64_t. The mask tests the top bit of
      // every byte, so byte order does not matter.
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    // The eight-byte steps can land exactly on the end, where next_char must not be called.
    if (i >= s.size()) break;
    if (next_char(s, i) < 0) return false;
  }
  return true;
}

// The Unicode White_Space set. U+200B, the zero width space, is outside it and so is never
// trimmed.
bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

namespace {
// Moves i even when the answer is false, so trim_start passes a copy while trim_end relies on the
// move. An invalid byte counts as not white space.
bool space_at(std::string_view s, size_t& i) {
  int32_t c = next_char(s, i);
  return c >= 0 && is_white_space(static_cast<uint32_t>(c));
}
}  // namespace

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // An ASCII byte is a character of its own: only the ASCII white space is trimmed.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      if (!is_ascii_space(s[i])) break;
      ++i;
      continue;
    }
    size_t j = i;
    if (!space_at(s, j)) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Trailing ASCII white space, then an ASCII byte that is not: the decoder never takes an
  // ASCII byte into a longer sequence, so that byte ends the last character that is not
  // white space, as the forward decode below would find.
  size_t k = s.size();
  while (k > 0 && is_ascii_space(s[k - 1])) --k;
  if (k == 0 || static_cast<unsigned char>(s[k - 1]) < 0x80) return s.substr(0, k);
  // Forward, remembering where the last character that is not white space ended: decoding
  // from the start keeps invalid bytes in step with what trim_start sees.
  size_t end = 0;
  // space_at does the stepping. For C3 A9 C2 A0 (é, then a no-break space) end becomes 2 after the
  // first character and stays there.
  for (size_t i = 0; i < s.size();)
    if (!space_at(s, i)) end = i;
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// White space must follow the word: with "def", the input "def  f" gives "f", while "define" and a
// bare "def" give nullopt. "def " gives an empty view, which is still a match.
std::optional<std::string_view> after_word(std::string_view s, std::string_view word) {
  if (!s.starts_with(word)) return std::nullopt;
  std::string_view rest = s.substr(word.size());
  std::string_view trimmed = trim_start(rest);
  if (trimmed.size() == rest.size()) return std::nullopt;
  return trimmed;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    // One U+FFFD per refused byte, not per broken sequence: a cut-off E2 82 becomes two of them,
    // so the output can outgrow the reserved size.
    if (next_char(s, i) < 0) out += "\xEF\xBF\xBD";
    else out.append(s.substr(start, i - start));
  }
  return out;
}

// nullopt means the path holds no NUL; a value is the error message, with each NUL spelled as a
// backslash and a zero.
std::optional<std::string> nul_in_path(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::nullopt;
  std::string out = "the path ";
  for (char c : path) out += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
  out += " holds a NUL byte";
  return out;
}

// "a\r\n\nb" gives "a", "" and "b". A final newline adds no empty line, and empty input gives no
// lines. The views point into s.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < s.size()) {
    const size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// Splits at separators and case changes and uppercases the parts: "HTTPServer2Go" gives HTTP,
// SERVER2, GO.
std::vector<std::string> name_parts(std::string_view name) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_' || c == '-' || c == '.' || c == ':') {
      // Runs of separators, or one at the start, add no empty parts.
      if (!parts.back().empty()) parts.emplace_back();
      continue;
    }
    // A capital starts a part after a lowercase letter or digit, or when it ends a run of capitals
    // and a lowercase letter follows, as the S in "HTTPServer" does.
    const bool hump = upper(c) && i > 0 &&
                      (lower_or_digit(name[i - 1]) ||
                       (upper(name[i - 1]) && i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z'));
    if (hump && !parts.back().empty()) parts.emplace_back();
    parts.back().push_back(ascii_upper(c));
  }
  // Left empty by a trailing separator or an empty name.
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

}  // namespace vesk::text
