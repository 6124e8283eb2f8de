// Macros the grammar misreads, blanked in a copy of the source that only the grammar reads. The
// copy keeps every byte's position, so all texts still come from the source.
// - An export macro in a class head: `class Q_CORE_EXPORT QObject : public Base {...}` is no C++
//   the grammar knows, so it takes the macro for the class name and loses the class and its
//   members. Two names in a row after `class`, `struct` or `union` are only valid when the first
//   is a macro.
// - A macro alone on its line, with or without arguments (`QT_BEGIN_NAMESPACE`, `Q_OBJECT`,
//   `Q_DECLARE_PRIVATE(QWidget)`): the grammar joins it to the declaration that follows, so the
//   first class or member after it can be lost. Only a name spelt as a macro with an underscore
//   counts, and only where it cannot belong to an expression or a list: between the end of a
//   statement, block or line and a new declaration.
// - An annotation macro after a parameter list (`void Lock() EXCLUSIVE_LOCK_FUNCTION() {`): the
//   grammar takes the macro for the function's name. Only before a body (or another such
//   macro), and never after the condition of `if`, `while`, `for` or `switch`, where
//   `if (x) LOG(y)` is a statement.
// - A macro between `if` and its condition (`if FMT_CONSTEXPR20 (x)`, standing for
//   `constexpr`): the grammar takes it for the condition and loses the rest of the body.
// - An export or calling-convention macro among the words of a declaration
//   (`LUA_API lua_CFunction lua_atpanic (...)`, `sljit_u8 *SLJIT_FUNC f(...)`): the grammar can
//   take the type for the name. Only where the line holds nothing but the declaration's words
//   up to its parameter list, and a type and a name stay.
// - A function-like attribute macro of any spelling between a type and the name
//   (`static void printflike(3, 4)` / `args_print_add(...)`): the grammar takes the macro for
//   the function and loses the real one. Only with an argument list no parameter list has.
// - A bare macro alone before a body's `}` (`struct s {` / `UV_HANDLE_FIELDS` / `};`): a member
//   list the macro gives, which the grammar reads as a field it cannot close.
// - A test framework's macro opening a body with the test's name in its list
//   (`TEST_CASE("adds", "[calc]") {`, `SECTION("negative") {`): no definition the grammar
//   knows, so the test and what follows it are lost.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "c_cpp.hpp"
#include "vesk/parsers/code/one_branch.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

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

// Whether the keyword at `kw` stands where a declaration begins: first on its line, or after
// the end of a statement, block, label, template head or attribute, or after `typedef`; not
// inside a list (`for (struct pair p : pairs)`).
bool declaration_start(std::string_view s, size_t kw) {
  size_t k = kw;
  while (k > 0 && line_blank(s[k - 1])) --k;
  if (k == 0 || s[k - 1] == '\n') return true;
  const char p = s[k - 1];
  if (p == ';' || p == '{' || p == '}' || p == '>' || p == ':' || p == ']') return true;
  size_t w = k;
  while (w > 0 && ident_char(s[w - 1])) --w;
  return s.substr(w, k - w) == "typedef";
}

// Whether the `{` at `open` opens a class body rather than a braced initialiser
// (`struct sockaddr_in addr{};`): before its `}` it holds a member's `;` or an access label
// outside nested brackets. Comments and literals are passed over; a body that shows neither
// within a bounded look counts as an initialiser.
bool opens_class_body(std::string_view s, size_t open) {
  constexpr size_t kLook = 16384;
  size_t depth = 0;
  for (size_t k = open + 1; k < s.size() && k - open <= kLook;) {
    const char c = s[k];
    if (c == '"' || c == '\'' || (c == '/' && k + 1 < s.size() && (s[k + 1] == '/' || s[k + 1] == '*'))) {
      k = std::max(k + 1, literal_end(s, k, ConditionalSyntax::C));
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return false;
      --depth;
    } else if (depth == 0 && c == ';') {
      return true;
    } else if (depth == 0 && ident_start(c) && !ident_char(s[k - 1])) {
      const size_t e = ident_end(s, k);
      const std::string_view w = s.substr(k, e - k);
      const size_t after = skip_blanks(s, e);
      if ((w == "public" || w == "private" || w == "protected") && after < s.size() && s[after] == ':')
        return true;
      k = e;
      continue;
    }
    ++k;
  }
  return false;
}

// The [start, end) of the macro in the head whose keyword starts at `kw` and ends at `i`, or
// {0, 0}: the keyword, blanks, a name, blanks (and attributes), the class name (not
// `final`), then (past blanks and comments) `{`, a single `:` or `final`. Two names in a row
// there are no C++ unless the first is a macro, whatever its spelling (`class Foundation_API
// File`, `class _OgreExport Node`); more macros may follow one spelt as a macro. A name not
// spelt as a macro must stand where a declaration begins, and before a `{` of `struct` or
// `union` a class body must follow, since `struct sockaddr_in addr{}` is a variable.
std::pair<size_t, size_t> head_macro_at(std::string_view s, size_t kw, size_t i) {
  const size_t m = skip_blanks(s, i);
  if (m == i) return {0, 0};
  const size_t m_end = ident_end(s, m);
  if (m_end == m) return {0, 0};
  size_t n = skip_blanks(s, m_end);
  // Attributes may follow the macro (`class GTEST_API_ [[nodiscard]] Test {`).
  while (n + 1 < s.size() && s[n] == '[' && s[n + 1] == '[') {
    const size_t close = s.substr(0, std::min(s.size(), n + 256)).find("]]", n + 2);
    if (close == std::string_view::npos) return {0, 0};
    n = skip_blanks(s, close + 2);
  }
  if (n == m_end) return {0, 0};
  size_t n_end = ident_end(s, n);
  if (n_end == n || s.substr(n, n_end - n) == "final") return {0, 0};
  // Further macros before the name (`class TOML_ABSTRACT_INTERFACE TOML_EXPORTED_CLASS node {`):
  // blanked with the first, all spelt as macros.
  size_t macros_end = m_end;
  for (int more = 0; more < 4 && macro_like(s.substr(m, m_end - m)) && macro_like(s.substr(n, n_end - n)); ++more) {
    const size_t next = skip_blanks(s, n_end);
    const size_t next_end = ident_end(s, next);
    if (next == n_end || next_end == next || s.substr(next, next_end - next) == "final") break;
    macros_end = n_end;
    n = next;
    n_end = next_end;
  }
  // Comments may stand between the name and the rest of the head (a class's documentation).
  size_t after = skip_blanks(s, n_end);
  while (after + 1 < s.size() && s[after] == '/' && (s[after + 1] == '/' || s[after + 1] == '*'))
    after = skip_blanks(s, std::max(after + 1, literal_end(s, after, ConditionalSyntax::C)));
  if (after >= s.size()) return {0, 0};
  const bool brace = s[after] == '{';
  const bool opens = brace || (s[after] == ':' && (after + 1 >= s.size() || s[after + 1] != ':'));
  const size_t word_end = ident_end(s, after);
  if (!opens && s.substr(after, word_end - after) != "final") return {0, 0};
  if (macro_like(s.substr(m, m_end - m))) return {m, macros_end};
  if (!declaration_start(s, kw)) return {0, 0};
  if (brace && s.substr(kw, i - kw) != "class" && !opens_class_body(s, after)) return {0, 0};
  return {m, m_end};
}

// The end of `NAME(args)` whose name ends at `i`: the ")" closing a balanced list on the same
// line with no quote inside; `i` itself when no list follows; npos when the list is not such.
size_t call_end(std::string_view s, size_t i) {
  size_t k = i;
  while (k < s.size() && line_blank(s[k])) ++k;
  if (k >= s.size() || s[k] != '(') return i;
  size_t depth = 0;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '\n' || c == '"' || c == '\'') return std::string_view::npos;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return k + 1;
  }
  return std::string_view::npos;
}

// Whether the macro `name` at [a, b) of `s`, alone on its line, stands as a statement: spelt as
// a macro with an underscore, after nothing or the end of a statement, block, label, directive
// or comment in `seen` (the text so far, earlier such macros blanked), and before nothing, a
// directive, a comment, an attribute or the start of a declaration.
bool lone_macro(std::string_view seen, std::string_view s, std::string_view name, size_t a, size_t b) {
  if (!macro_like(name) || name.find('_') == std::string_view::npos) return false;
  size_t before = a;
  while (before > 0 && blank(seen[before - 1])) --before;
  if (before > 0) {
    const char p = seen[before - 1];
    if (p != ';' && p != '{' && p != '}' && p != ':' && p != '/' && p != '>' && p != '"' &&
        !ident_char(p) && p != ')')
      return false;
    // A name or ")" before it ends a directive or a line comment only: `#endif`, `// note`.
    if (ident_char(p) || p == ')') {
      size_t line = seen.rfind('\n', before - 1);
      line = line == std::string_view::npos ? 0 : line + 1;
      while (line < before && line_blank(seen[line])) ++line;
      const std::string_view text = seen.substr(line, before - line);
      if (!text.starts_with('#') && !text.starts_with("//")) return false;
    }
  }
  const size_t next = skip_blanks(s, b);
  if (next >= s.size()) return true;
  const char c = s[next];
  if (ident_start(c)) {
    // `FT_LOCAL( void )\nf( int );`: before a bare name that a list or ";" follows, the macro
    // is the declaration's type; another macro (`Q_PROPERTY(...)`) is no such name.
    const size_t e = ident_end(s, next);
    size_t k = e;
    while (k < s.size() && blank(s[k])) ++k;
    if (k >= s.size() || (s[k] != '(' && s[k] != ';')) return true;
    if (!macro_like(s.substr(next, e - next))) return false;
    // A name a macro makes (`PCRE2_SIZE` / `PRIV(strlen)(PCRE2_SPTR str)`): its list and then a
    // parameter list follow, so the macro before it is the declaration's type too.
    const size_t made = call_end(s, e);
    return made == e || made == std::string_view::npos || skip_blanks(s, made) >= s.size() ||
           s[skip_blanks(s, made)] != '(';
  }
  // A bare name before a body's `}` is a member list a macro gives (`struct s {` /
  // `UV_HANDLE_FIELDS` / `};`): a field without its `;` otherwise, which the grammar cannot
  // close, and the struct and what follows it are lost.
  if (c == '}') return b == a + name.size();
  return c == '#' || c == '/' || c == '~' || c == '[';
}

// A parameter list's ")" ends `seen` at `at` (blanks and `const`, `noexcept`, `override`,
// `final`, `volatile`, "&" between): its "(" found within a bounded look back, after a name,
// a template argument list or an operator's own "()" / "[]", not after a statement keyword.
constexpr std::array<std::string_view, 5> kQualifiers = {"const", "noexcept", "override", "final",
                                                         "volatile"};

bool after_parameter_list(std::string_view seen, size_t at) {
  constexpr std::array<std::string_view, 8> kStatements = {"if",     "for",    "while",  "switch",
                                                           "catch",  "return", "sizeof", "decltype"};
  size_t k = at;
  for (;;) {
    while (k > 0 && (blank(seen[k - 1]) || seen[k - 1] == '&')) --k;
    size_t w = k;
    while (w > 0 && ident_char(seen[w - 1])) --w;
    if (w == k || std::find(kQualifiers.begin(), kQualifiers.end(), seen.substr(w, k - w)) == kQualifiers.end())
      break;
    k = w;
  }
  if (k == 0 || seen[k - 1] != ')') return false;
  // The matching "(": a parameter list is short; a longer look back gives up.
  constexpr size_t kLookBack = 4096;
  size_t depth = 0, open = std::string_view::npos;
  for (size_t j = k; j > 0 && k - j < kLookBack; --j) {
    const char c = seen[j - 1];
    if (c == ')') ++depth;
    else if (c == '(' && --depth == 0) {
      open = j - 1;
      break;
    } else if (c == ';' || c == '{' || c == '}' || c == '"' || c == '\'') {
      return false;
    }
  }
  if (open == std::string_view::npos) return false;
  size_t e = open;
  while (e > 0 && blank(seen[e - 1])) --e;
  if (e == 0) return false;
  const char p = seen[e - 1];
  if (p == '>' || p == ')' || p == ']') return true;
  size_t w = e;
  while (w > 0 && ident_char(seen[w - 1])) --w;
  if (w == e) return false;
  // After another macro's arguments (`Q_UNUSED(a) Q_UNUSED(b)`) it is no annotation.
  const std::string_view before = seen.substr(w, e - w);
  return !macro_like(before) &&
         std::find(kStatements.begin(), kStatements.end(), before) == kStatements.end();
}

// The end of the annotation macro `name` at [a, b) of `s` (its argument list included), or
// npos: after a parameter list, and before a body, a constructor's initialisers or another
// annotation.
size_t annotation_end(std::string_view seen, std::string_view s, std::string_view name, size_t a,
                      size_t b) {
  if (!macro_like(name) || name.find('_') == std::string_view::npos) return std::string_view::npos;
  if (!after_parameter_list(seen, a)) return std::string_view::npos;
  const size_t span = call_end(s, b);
  if (span == std::string_view::npos) return span;
  size_t next = skip_blanks(s, span);
  // Qualifiers may follow it too (`void f() Q_DECL_FINAL const {`).
  for (;;) {
    while (next < s.size() && s[next] == '&') next = skip_blanks(s, next + 1);
    const size_t e = ident_end(s, next);
    if (e == next || std::find(kQualifiers.begin(), kQualifiers.end(), s.substr(next, e - next)) == kQualifiers.end())
      break;
    next = skip_blanks(s, e);
  }
  if (next >= s.size()) return std::string_view::npos;
  const char c = s[next];
  const bool initialisers = c == ':' && (next + 1 >= s.size() || s[next + 1] != ':');
  if (c == '{' || initialisers || macro_like(s.substr(next, ident_end(s, next) - next))) return span;
  return std::string_view::npos;
}

// Whether the macro `name` at [a, b) of `s` stands among the words of a declaration that
// its line holds up to the parameter list: only words, "*" and "&" on the line before it, a
// name after it (with template arguments or none) and then "(", and a type left once every
// such macro is blanked (`LUA_API lua_CFunction lua_atpanic (`, `sljit_u8 *SLJIT_FUNC f(`,
// `extern template FMT_API auto f<char>(`), or a head only a member has (`API explicit A(`,
// `API ~A(`), or a template after it (`FMT_EXPORT template <typename T>`). Standard
// attributes may stand before or right after it (`[[nodiscard]] API std::map<K, V> f(`).
bool declaration_macro(std::string_view s, std::string_view name, size_t line_start, size_t a, size_t b) {
  if (!macro_like(name) || name.find('_') == std::string_view::npos) return false;
  // Words that are no type: the macro may be the type they qualify (`static PCRE2_SPTR f(`).
  constexpr std::array<std::string_view, 11> kSpecifiers = {
      "static", "inline", "extern", "virtual", "explicit", "constexpr", "friend", "register",
      "const", "volatile", "thread_local"};
  auto stays = [&](std::string_view w) {
    return !macro_like(w) && std::find(kSpecifiers.begin(), kSpecifiers.end(), w) == kSpecifiers.end();
  };
  // A declaration's head is short; a longer line is left alone.
  constexpr size_t kHead = 256;
  if (a - line_start > kHead) return false;
  bool type_kept = false;
  // A constructor's initialisers after the parameter list that opens at `open`
  // (`API Name(const A& a) : a_(a) {}`): the head is a member's, with no type.
  auto initialises = [&](size_t open) {
    size_t depth = 0, k = open;
    for (; k < s.size() && k - open <= kHead; ++k) {
      if (s[k] == '"' || s[k] == '\'' || s[k] == ';' || s[k] == '{') return false;
      if (s[k] == '(') ++depth;
      if (s[k] == ')' && --depth == 0) break;
    }
    if (k >= s.size() || s[k] != ')') return false;
    k = skip_blanks(s, k + 1);
    while (true) {
      const size_t e = ident_end(s, k);
      if (e == k || s.substr(k, e - k) != "noexcept") break;
      k = skip_blanks(s, e);
    }
    return k + 1 < s.size() && s[k] == ':' && s[k + 1] != ':';
  };
  // A head only a member has (`explicit`, `virtual`, a destructor's "~"): no type is needed.
  bool member_head = false;
  auto member_word = [](std::string_view w) { return w == "explicit" || w == "virtual"; };
  // Past a standard attribute `[[…]]` at `k` on its line (`[[nodiscard]] API T f(`), or `k`.
  auto attribute_end = [&](size_t k) {
    if (s.substr(k, 2) != "[[") return k;
    const size_t close = s.find("]]", k + 2);
    if (close == std::string_view::npos || close - k > kHead || s.substr(k, close - k).find('\n') != std::string_view::npos)
      return k;
    return close + 2;
  };
  for (size_t k = line_start; k < a;) {
    const char c = s[k];
    if (line_blank(c) || c == '*' || c == '&') {
      ++k;
    } else if (const size_t e = attribute_end(k); e != k) {
      k = e;
    } else if (ident_start(c)) {
      const size_t e = ident_end(s, k);
      if (stays(s.substr(k, e - k))) type_kept = true;
      member_head = member_head || member_word(s.substr(k, e - k));
      k = e;
    } else {
      return false;
    }
  }
  std::string_view last;  // the word before "(": the name
  bool scoped = false;    // `last` was a scope of the word after it (`std::vector`)
  for (size_t k = b; k < s.size() && k - b <= kHead;) {
    const char c = s[k];
    if (line_blank(c) || c == '*' || c == '&') {
      ++k;
    } else if (const size_t e = last.empty() ? attribute_end(k) : k; e != k) {
      k = e;  // `API [[nodiscard]] T f(`
    } else if (c == ':' && k + 1 < s.size() && s[k + 1] == ':' && !last.empty()) {
      // A qualified type or name (`API std::vector<Node> LoadAll(`, `API Ns::T f(`).
      scoped = true;
      k += 2;
    } else if (ident_start(c)) {
      const size_t e = ident_end(s, k);
      if (!last.empty() && !scoped && stays(last)) type_kept = true;
      last = s.substr(k, e - k);
      scoped = false;
      member_head = member_head || member_word(last);
      k = e;
    } else if (c == '~' && last.empty() && k + 1 < s.size() && ident_start(s[k + 1])) {
      member_head = true;  // `MACRO ~Name(`
      ++k;
    } else if (c == '<' && last == "template") {
      return true;  // `FMT_EXPORT template <typename T>`
    } else if (c == '<' && !last.empty() && !scoped) {
      // Template arguments after the name (`extern template API auto f<char>(`), or after a
      // type that a name follows (`API std::vector<Node> LoadAll(`).
      size_t depth = 0;
      for (; k < s.size() && k - b <= kHead && s[k] != '\n'; ++k) {
        if (s[k] == '<') ++depth;
        if (s[k] == '>' && --depth == 0) break;
      }
      if (k >= s.size() || s[k] != '>') return false;
      ++k;
      while (k < s.size() && line_blank(s[k])) ++k;
      if (k < s.size() && s[k] == '(') return type_kept;
    } else {
      return c == '(' && !last.empty() && (type_kept || member_head || initialises(k));
    }
  }
  return false;
}

// Whether the list `(…)` from `b` to `end` holds what an attribute macro takes, never a
// parameter list: numbers and names, one each between commas, no type keyword
// (`printflike(3, 4)`, not `(char **, const char *, ...)` or `(void)`); with `numbers`, only
// numbers.
bool attribute_arguments(std::string_view s, size_t b, size_t end, bool numbers = false) {
  constexpr std::array<std::string_view, 14> kTypeWords = {
      "void",     "char",  "short", "int",    "long",  "float", "double",
      "unsigned", "signed", "bool", "const", "struct", "enum",  "union"};
  const size_t open = s.find('(', b);
  if (open == std::string_view::npos || open + 1 >= end) return false;
  std::string_view inner = s.substr(open + 1, end - open - 2);
  bool any = false;
  while (true) {
    const size_t comma = inner.find(',');
    const std::string_view arg = trim_ws(inner.substr(0, comma));
    if (arg.empty()) return false;
    const bool number = std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool name = ident_end(arg, 0) == arg.size() &&
                      std::find(kTypeWords.begin(), kTypeWords.end(), arg) == kTypeWords.end();
    if (!number && (numbers || !name)) return false;
    any = true;
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return any;
}

// The end of a function-like attribute macro at [a, b) of `s` (its argument list
// included) that stands between a declaration's type and its name, or npos:
// `static void printflike(3, 4)` / `args_print_add(char **buf, ...)`. Only words, "*" and
// "&" come before it on its line, one of them a type; a name follows (on the same line or the
// next), then the name's "(". Any spelling counts: two argument lists in a row after a type
// are no C or C++ without a macro. Keywords that take a list (`decltype(x) f(`) and forms the
// grammar reads (`__attribute__`, `__declspec`) are no such macro.
size_t attribute_macro_end(std::string_view s, std::string_view name, size_t line_start, size_t a,
                           size_t b) {
  constexpr std::array<std::string_view, 16> kTakesList = {
      "decltype",  "sizeof",   "alignof",       "alignas",     "_Alignas",   "typeof",
      "__typeof__", "__typeof", "noexcept",     "throw",       "operator",   "explicit",
      "requires",  "__attribute__", "__attribute", "__declspec"};
  // A declaration's head is short; a longer line is left alone.
  constexpr size_t kHead = 256;
  if (a - line_start > kHead) return std::string_view::npos;
  // Most words have no list after them: that is looked at first.
  size_t open = b;
  while (open < s.size() && line_blank(s[open])) ++open;
  if (open >= s.size() || s[open] != '(') return std::string_view::npos;
  // Before it: specifiers and at least one type word, nothing a statement starts with.
  constexpr std::array<std::string_view, 8> kSpecifiers = {
      "static", "inline", "extern", "const", "volatile", "register", "thread_local", "constexpr"};
  constexpr std::array<std::string_view, 8> kStatements = {"return", "else", "case",   "goto",
                                                           "do",     "new",  "delete", "throw"};
  bool type_kept = false;
  for (size_t k = line_start; k < a;) {
    const char c = s[k];
    if (line_blank(c) || c == '*' || c == '&') {
      ++k;
      continue;
    }
    if (!ident_start(c)) return std::string_view::npos;
    const size_t e = ident_end(s, k);
    const std::string_view w = s.substr(k, e - k);
    if (std::find(kStatements.begin(), kStatements.end(), w) != kStatements.end())
      return std::string_view::npos;
    if (std::find(kSpecifiers.begin(), kSpecifiers.end(), w) == kSpecifiers.end()) type_kept = true;
    k = e;
  }
  if (!type_kept) return std::string_view::npos;
  if (std::find(kTakesList.begin(), kTakesList.end(), name) != kTakesList.end()) return std::string_view::npos;
  const size_t span = call_end(s, b);
  if (span == std::string_view::npos || span == b || !attribute_arguments(s, b, span))
    return std::string_view::npos;
  // After it: the name and its "(", through one line break.
  size_t k = span;
  bool broke = false;
  while (k < s.size() && (blank(s[k]) || s[k] == '*' || s[k] == '&')) {
    if (s[k] == '\n') {
      if (broke) return std::string_view::npos;
      broke = true;
    }
    ++k;
  }
  const size_t e = ident_end(s, k);
  if (e == k) return std::string_view::npos;
  const std::string_view next = s.substr(k, e - k);
  if (next == "if" || next == "while" || next == "for" || next == "switch" || next == "return" ||
      next == "sizeof")
    return std::string_view::npos;
  size_t p = e;
  while (p < s.size() && line_blank(s[p])) ++p;
  if (p >= s.size() || s[p] != '(') return std::string_view::npos;
  // `int f(a) printflike(1, 2);`: numbers alone are the attribute's, not a parameter list.
  const size_t list = call_end(s, e);
  if (list != std::string_view::npos && list != e && attribute_arguments(s, e, list, true))
    return std::string_view::npos;
  return span;
}

// The word of a conditional directive on the line starting at `at` (`if`, `ifdef`, `else`…),
// else empty; `#` may follow blanks and be followed by blanks.
std::string_view conditional_directive(std::string_view s, size_t at) {
  size_t k = at;
  while (k < s.size() && line_blank(s[k])) ++k;
  if (k >= s.size() || s[k] != '#') return {};
  ++k;
  while (k < s.size() && line_blank(s[k])) ++k;
  const size_t e = ident_end(s, k);
  const std::string_view w = s.substr(k, e - k);
  for (std::string_view d : {"if", "ifdef", "ifndef", "elif", "elifdef", "elifndef", "else", "endif"})
    if (w == d) return w;
  return {};
}

// The end of the line at `at`, through lines a backslash continues (the "\n" excluded).
size_t logical_line_end(std::string_view s, size_t at) {
  for (;;) {
    size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) return s.size();
    size_t e = nl;
    if (e > at && s[e - 1] == '\r') --e;
    if (e == at || s[e - 1] != '\\') return nl;
    at = nl + 1;
  }
}

// Conditional directives inside an expression and macro calls joined to string literals: the
// grammar reads a preprocessor line only between declarations and statements, and a call
// only as an operand, so `Limiter(int m) :` / `#if !defined(NDEBUG)` / `max_(m),` / `#endif`
// makes the rest of a class body its initialiser, and `LUA_QL("=") " or "` the rest of a
// file one string. Such a group's directive lines become blanks (both branches are read, as
// the walk reads both anyway; an `#if 0` group stays), and such a call becomes a string
// literal of its length. Comments and literals are passed over.
void blank_inline_misreads(std::string_view source, std::optional<std::string>& out) {
  auto blank_out = [&](size_t a, size_t b) {
    if (!out) out.emplace(source);
    for (size_t k = a; k < b; ++k)
      if ((*out)[k] != '\n') (*out)[k] = ' ';
  };
  char last = 0, before_last = 0;  // the last two significant characters outside literals
  bool after_string = false;       // `last` closes a string literal
  std::vector<bool> groups;        // per open conditional: whether its lines are blanked
  bool line_start = true;
  for (size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (line_start) {
      line_start = false;
      if (const std::string_view d = conditional_directive(source, i); !d.empty()) {
        const size_t e = logical_line_end(source, i);
        bool blanked = false;
        if (d == "if" || d == "ifdef" || d == "ifndef") {
          const std::string_view rest = trim_ws(source.substr(i, e - i));
          const bool never = rest.ends_with(" 0") || rest.ends_with("\t0");
          blanked = !never && (last == ',' || last == '(' || (last == ':' && before_last == ')'));
          groups.push_back(blanked);
        } else if (!groups.empty()) {
          blanked = groups.back();
          if (d == "endif") groups.pop_back();
        }
        if (blanked) blank_out(i, e);
        i = e;
        continue;
      }
    }
    if (c == '\n') {
      line_start = true;
      after_string = false;  // a call joins a literal on its own line only
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = logical_line_end(source, i);
      continue;
    }
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      const size_t e = source.find("*/", i + 2);
      i = e == std::string_view::npos ? source.size() : e + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t k = i + 1;
      while (k < source.size() && source[k] != c && source[k] != '\n') k += source[k] == '\\' ? 2 : 1;
      i = std::min(source.size(), k + 1);
      before_last = last, last = c, after_string = c == '"';
      continue;
    }
    if (line_blank(c)) {
      ++i;
      continue;
    }
    if (ident_start(c) && (i == 0 || !ident_char(source[i - 1]))) {
      const size_t end = ident_end(source, i);
      const std::string_view word = source.substr(i, end - i);
      if (macro_like(word) && end < source.size() && source[end] == '(') {
        // A balanced list on the line, literals inside it passed over.
        size_t k = end, depth = 0;
        for (; k < source.size() && source[k] != '\n'; ++k) {
          const char d = source[k];
          if (d == '"' || d == '\'') {
            size_t q = k + 1;
            while (q < source.size() && source[q] != d && source[q] != '\n') q += source[q] == '\\' ? 2 : 1;
            k = q;
            continue;
          }
          if (d == '(') ++depth;
          if (d == ')' && --depth == 0) break;
        }
        if (k < source.size() && source[k] == ')') {
          size_t next = k + 1;
          while (next < source.size() && line_blank(source[next])) ++next;
          if (after_string || (next < source.size() && source[next] == '"')) {
            if (!out) out.emplace(source);
            (*out)[i] = '"';
            for (size_t q = i + 1; q < k; ++q) (*out)[q] = ' ';
            (*out)[k] = '"';
            before_last = last, last = '"', after_string = true;
            i = k + 1;
            continue;
          }
        }
      }
      before_last = last, last = source[end - 1], after_string = false;
      i = end;
      continue;
    }
    before_last = last, last = c, after_string = false;
    ++i;
  }
}

// The test macros of the common C++ frameworks that open a body and that the grammar cannot
// read as a definition, their list holding a test's name (`TEST_CASE("adds", "[calc]") {`):
// the list is blanked, a fixture's name (the first argument of the fixture forms) kept, so
// `TEST_CASE_METHOD(Fixture, "adds") {` reads as `TEST_CASE_METHOD(Fixture) {`, a function the
// walk names after the test. A section of a test's body (`SECTION("negative") {`, `SUBCASE`,
// `GIVEN` / `WHEN` / `THEN`) is blanked whole: its body is a block of the test.
constexpr std::array<std::string_view, 8> kTestCaseMacros = {
    "TEST_CASE", "SCENARIO", "TEMPLATE_TEST_CASE", "TEMPLATE_TEST_CASE_SIG", "TEMPLATE_PRODUCT_TEST_CASE",
    "TEMPLATE_LIST_TEST_CASE", "TEST_CASE_TEMPLATE", "TEST_CASE_TEMPLATE_DEFINE"};
constexpr std::array<std::string_view, 6> kFixtureTestMacros = {
    "TEST_CASE_METHOD", "SCENARIO_METHOD", "TEST_CASE_FIXTURE", "TEMPLATE_TEST_CASE_METHOD",
    "TEMPLATE_LIST_TEST_CASE_METHOD", "TEMPLATE_PRODUCT_TEST_CASE_METHOD"};
constexpr std::array<std::string_view, 9> kSectionMacros = {"SECTION", "DYNAMIC_SECTION", "SUBCASE", "GIVEN", "AND_GIVEN",
                                                            "WHEN", "AND_WHEN", "THEN", "AND_THEN"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view w) {
  return std::find(names.begin(), names.end(), w) != names.end();
}

// Blanks [a, b) of the copy, keeping its line ends so the grammar's rows stay the source's.
void blank_keeping_lines(std::string& out, size_t a, size_t b) {
  for (size_t k = a; k < b; ++k)
    if (out[k] != '\n') out[k] = ' ';
}

// Where a test macro at [i, end), first on its line, ends (past its list), having blanked
// what the grammar cannot read; npos where `word` is no such macro there: its balanced list
// (literals passed over, bounded) must hold a string and a `{` follow it.
size_t blank_test_macro(std::string_view s, std::string_view word, size_t line_start, size_t i, size_t end,
                        std::optional<std::string>& out) {
  const bool section = listed(kSectionMacros, word), fixture = listed(kFixtureTestMacros, word);
  if (!section && !fixture && !listed(kTestCaseMacros, word)) return std::string_view::npos;
  for (size_t k = line_start; k < i; ++k)
    if (!line_blank(s[k])) return std::string_view::npos;
  const size_t open = skip_blanks(s, end);
  if (open >= s.size() || s[open] != '(') return std::string_view::npos;
  constexpr size_t kMaxList = 4096;
  size_t depth = 0, close = std::string_view::npos;
  bool quoted = false;
  for (size_t k = open; k < s.size() && k - open < kMaxList;) {
    const char c = s[k];
    if (c == '"' || c == '\'' || (c == '/' && k + 1 < s.size() && (s[k + 1] == '/' || s[k + 1] == '*'))) {
      quoted = quoted || c == '"';
      k = std::max(k + 1, literal_end(s, k, ConditionalSyntax::C));
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      close = k;
      break;
    }
    ++k;
  }
  if (close == std::string_view::npos || !quoted) return std::string_view::npos;
  const size_t body = skip_blanks(s, close + 1);
  if (body >= s.size() || s[body] != '{') return std::string_view::npos;
  if (!out) out.emplace(s);
  if (section) {
    blank_keeping_lines(*out, i, close + 1);
    return close + 1;
  }
  size_t from = open + 1;
  if (fixture) {
    from = skip_blanks(s, from);
    while (from < close && (ident_char(s[from]) || s[from] == ':')) ++from;
  }
  blank_keeping_lines(*out, from, close);
  return close + 1;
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
      auto [a, b] = head_macro_at(source, i, end);
      if (b > a) blank_out(a, b);
    } else if (at_word && word == "if") {
      // `if FMT_CONSTEXPR20 (cond)`: a macro for `constexpr` between `if` and its condition.
      const size_t m = skip_blanks(source, end);
      const size_t m_end = ident_end(source, m);
      if (m > end && m_end > m && macro_like(source.substr(m, m_end - m)) &&
          skip_blanks(source, m_end) < source.size() && source[skip_blanks(source, m_end)] == '(')
        blank_out(m, m_end);
    } else if (const size_t e = at_word ? attribute_macro_end(source, word, line_start, i, end)
                                        : std::string_view::npos;
               e != std::string_view::npos) {
      blank_out(i, e);
      i = e;
      continue;
    } else if (const size_t t = at_word && word.size() > 3 ? blank_test_macro(source, word, line_start, i, end, out)
                                                           : std::string_view::npos;
               t != std::string_view::npos) {
      i = t;
      continue;
    } else if (at_word && word.size() > 2 && std::isupper(static_cast<unsigned char>(c))) {
      // Alone on its line, with or without an argument list: only blanks around it.
      const size_t span = call_end(source, end);
      bool alone = span != std::string_view::npos;
      for (size_t k = line_start; k < i && alone; ++k) alone = line_blank(source[k]);
      size_t k = alone ? span : 0;
      while (alone && k < source.size() && line_blank(source[k])) ++k;
      alone = alone && (k == source.size() || source[k] == '\n');
      const std::string_view seen = out ? std::string_view(*out) : source;
      if (alone && lone_macro(seen, source, word, i, span)) {
        blank_out(i, span);
        i = span;
        continue;
      }
      if (const size_t e = annotation_end(seen, source, word, i, end); e != std::string_view::npos) {
        blank_out(i, e);
        i = e;
        continue;
      }
      if (declaration_macro(source, word, line_start, i, end)) {
        blank_out(i, end);
        i = end;
        continue;
      }
    }
    i = end;
  }
  blank_inline_misreads(source, out);
  return out;
}

}  // namespace vesk::parsers::code::c_cpp
