// Macros the grammar misreads, blanked in a copy of the source that only the grammar reads. The
// copy keeps every byte's position, so all texts still come from the source.
// - An export macro in a class head: `class Q_CORE_EXPORT QObject : public Base {...}` is no C++
//   the grammar knows, so it takes the macro for the class name and loses the class and its
//   members. Two names in a row after `class`, `struct` or `union` are only valid when the first
//   is a macro.
// - A macro alone on its line (`QT_BEGIN_NAMESPACE`, `Q_OBJECT`): the grammar joins it to the
//   declaration that follows, so the first class after it or the first member after it is lost.
//   Only a name spelt as a macro with an underscore counts, and only where it cannot belong to an
//   expression or a list: between the end of a statement, block or line and a new declaration.
#include <cctype>
#include <string>
#include <string_view>

#include "c_cpp.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

bool ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool line_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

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

// Whether the name at [a, b), alone on its line, is a statement-like macro: spelt as a macro
// with an underscore, after nothing or the end of a statement, block, label or line, and before
// nothing or the start of a name, a directive, a comment or an attribute.
bool lone_macro(std::string_view s, size_t a, size_t b) {
  const std::string_view w = s.substr(a, b - a);
  if (!macro_like(w) || w.find('_') == std::string_view::npos) return false;
  size_t before = a;
  while (before > 0 && blank(s[before - 1])) --before;
  if (before > 0) {
    const char p = s[before - 1];
    if (p != ';' && p != '{' && p != '}' && p != ':' && p != '/' && p != '>' && p != '"' &&
        !ident_char(p) && p != ')')
      return false;
    // A name or ")" before it ends a directive or a line comment only: `#endif`, `// note`.
    if (ident_char(p) || p == ')') {
      size_t line = s.rfind('\n', before - 1);
      line = line == std::string_view::npos ? 0 : line + 1;
      while (line < before && line_blank(s[line])) ++line;
      const std::string_view text = s.substr(line, before - line);
      if (!text.starts_with('#') && !text.starts_with("//")) return false;
    }
  }
  const size_t next = skip_blanks(s, b);
  if (next >= s.size()) return true;
  const char c = s[next];
  return ident_start(c) || c == '#' || c == '/' || c == '~' || c == '[';
}

}  // namespace

std::optional<std::string> without_misread_macros(std::string_view source) {
  std::optional<std::string> out;
  auto blank_out = [&](size_t a, size_t b) {
    if (!out) out.emplace(source);
    out->replace(a, b - a, b - a, ' ');
  };
  size_t line_start = 0;
  for (size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (c == '\n') {
      line_start = ++i;
      continue;
    }
    if (!ident_start(c)) {
      ++i;
      continue;
    }
    const size_t end = ident_end(source, i);
    const std::string_view word = source.substr(i, end - i);
    const bool at_word = i == 0 || !ident_char(source[i - 1]);
    if (at_word && (word == "class" || word == "struct" || word == "union")) {
      auto [a, b] = head_macro_at(source, end);
      if (b > a) blank_out(a, b);
    } else if (at_word && word.size() > 2 && std::isupper(static_cast<unsigned char>(c))) {
      // Alone on its line: only blanks between the line's start and the name, and after it.
      bool alone = true;
      for (size_t k = line_start; k < i && alone; ++k) alone = line_blank(source[k]);
      size_t k = end;
      while (alone && k < source.size() && line_blank(source[k])) ++k;
      alone = alone && (k == source.size() || source[k] == '\n');
      if (alone && lone_macro(source, i, end)) blank_out(i, end);
    }
    i = end;
  }
  return out;
}

}  // namespace vesk::parsers::code::c_cpp
