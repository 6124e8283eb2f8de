// Export macros in class heads. `class Q_CORE_EXPORT QObject : public Base {...}` is no C++ the
// grammar knows: it reads the macro as the class name and loses the class and its members. Two
// names in a row after `class`, `struct` or `union` are only valid when the first is a macro,
// so such a first name, written in capitals, is blanked in a copy of the source that only the
// grammar reads. The copy keeps every byte's position, so all texts come from the source.
#include <string>
#include <string_view>

#include "c_cpp.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

bool ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

size_t ident_end(std::string_view s, size_t i) {
  if (i >= s.size() || !ident_start(s[i])) return i;
  while (i < s.size() && ident_char(s[i])) ++i;
  return i;
}

// Macro spelling: capitals, digits and underscores, with at least two capitals.
bool macro_like(std::string_view w) {
  size_t caps = 0;
  for (char c : w) {
    if (c >= 'A' && c <= 'Z') ++caps;
    else if (c != '_' && !(c >= '0' && c <= '9')) return false;
  }
  return caps >= 2;
}

// The [start, end) of the macro in the head whose keyword ends at `i`, or {0, 0}: the keyword,
// blanks, a macro-like name, blanks, the class name (not `final`), then `{`, a single `:` or
// `final`.
std::pair<size_t, size_t> head_macro_at(std::string_view s, size_t i) {
  const size_t m = skip_blanks(s, i);
  if (m == i) return {0, 0};
  const size_t m_end = ident_end(s, m);
  if (m_end == m || !macro_like(s.substr(m, m_end - m))) return {0, 0};
  const size_t n = skip_blanks(s, m_end);
  if (n == m_end) return {0, 0};
  const size_t n_end = ident_end(s, n);
  if (n_end == n || s.substr(n, n_end - n) == "final") return {0, 0};
  const size_t after = skip_blanks(s, n_end);
  if (after >= s.size()) return {0, 0};
  const bool opens = s[after] == '{' || (s[after] == ':' && (after + 1 >= s.size() || s[after + 1] != ':'));
  const size_t word_end = ident_end(s, after);
  if (!opens && s.substr(after, word_end - after) != "final") return {0, 0};
  return {m, m_end};
}

}  // namespace

std::optional<std::string> without_class_head_macros(std::string_view source) {
  std::optional<std::string> out;
  for (size_t i = 0; i < source.size();) {
    if (!ident_start(source[i])) {
      ++i;
      continue;
    }
    const size_t end = ident_end(source, i);
    const std::string_view word = source.substr(i, end - i);
    const bool at_word = i == 0 || !ident_char(source[i - 1]);
    if (at_word && (word == "class" || word == "struct" || word == "union")) {
      auto [a, b] = head_macro_at(source, end);
      if (b > a) {
        if (!out) out.emplace(source);
        out->replace(a, b - a, b - a, ' ');
      }
    }
    i = end;
  }
  return out;
}

}  // namespace vesk::parsers::code::c_cpp
