// Splitting at Unicode white space, and space separators written as ASCII spaces.
#include "vesk/parsers/code/text.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace vesk::parsers::code {

// Gives nullopt when nothing needs replacing, so the caller can go on using `s`. Each byte of a
// separator becomes one space, which keeps the length and all byte offsets: U+00A0 (C2 A0) turns
// into two spaces.
std::optional<std::string> spaced_separators(std::string_view s) {
  std::optional<std::string> out;
  for (size_t i = 0; i < s.size();) {
    // Every such separator is a sequence that starts with a byte of 0xC2 or above.
    if (static_cast<unsigned char>(s[i]) < 0xC2) {
      ++i;
      continue;
    }
    size_t at = i;
    // `next_char` moves `i` past the character, so the bytes from `at` to `i` are the ones to
    // overwrite.
    int32_t c = vesk::text::next_char(s, i);
    // The line breaks U+0085, U+2028 and U+2029 stay as they are.
    if (c <= 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029 ||
        !vesk::text::is_white_space(static_cast<uint32_t>(c)))
      continue;
    if (!out) out.emplace(s);
    std::fill(out->begin() + static_cast<std::ptrdiff_t>(at), out->begin() + static_cast<std::ptrdiff_t>(i), ' ');
  }
  return out;
}

// The words are views into `s`. Runs of white space, leading and trailing ones included, give no
// empty words.
std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  size_t word = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    int32_t c = vesk::text::next_char(s, i);  // an invalid byte belongs to a word
    bool space = c >= 0 && vesk::text::is_white_space(static_cast<uint32_t>(c));
    if (space) {
      if (word != std::string_view::npos) out.push_back(s.substr(word, at - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = at;
    }
  }
  if (word != std::string_view::npos) out.push_back(s.substr(word));
  return out;
}

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // `s[cut]` is the first byte dropped. While it continues a character the cut moves back: "aé"
  // cut at 2 bytes gives "a".
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

void retain_unlisted(std::vector<std::string>& texts, const std::vector<std::string>& listed) {
  if (texts.empty() || listed.empty()) return;
  // The set holds views into `listed`, which therefore must not change until the erase is done.
  std::unordered_set<std::string_view> drop(listed.begin(), listed.end());
  std::erase_if(texts, [&](const std::string& t) { return drop.contains(t); });
}

// Splits at the last dot after dropping type arguments: "java.util.List<String>" gives "java.util"
// and "List", while "Map.Entry" fails because its head starts with a capital. Both parts are views
// into the caller's text.
std::optional<std::pair<std::string_view, std::string_view>> package_qualified_type(std::string_view text) {
  text = trim_ws(text.substr(0, text.find('<')));
  size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  std::string_view head = text.substr(0, dot), name = text.substr(dot + 1);
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!lower(head.front()) || !upper(name.front())) return std::nullopt;
  // Only ASCII letters, digits, '_', '$' and '.' pass, so an array type such as "java.util.List[]"
  // is refused.
  for (char c : text)
    if (!(lower(c) || upper(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.')) return std::nullopt;
  return std::pair{head, name};
}

}  // namespace vesk::parsers::code
