// The per-file constant scan: each language's declaration forms of a string constant, read
// line by line from the raw text (no syntax tree, no regular expressions).
#include <algorithm>
#include <array>
#include <span>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

// A word from this table in front of a name rules out a declaration: in `return x = "a"` the word
// `return` makes modifier_ok fail, so x is not recorded.
constexpr std::string_view STATEMENT_KEYWORDS[] = {
    "return", "if",     "else", "elif",  "for",    "while", "case", "when",  "yield",
    "await",  "throw",  "not",  "and",   "or",     "in",    "is",   "echo",  "print",
    "new",    "typeof", "delete", "type", "unless", "until", "do",  "then",  "with",
    "assert", "del",    "raise", "from", "import", "using", "alias"};
static_assert(std::size(STATEMENT_KEYWORDS) == 34);
// For the languages in KEYWORD_LANGUAGES at least one word before the name must come from this
// table. `const BASE = "/v1"` passes in typescript, while `foo BASE = "/v1"` does not.
constexpr std::string_view DECLARATION_KEYWORDS[] = {
    "let",    "var",     "val",      "pub",      "const",     "final",      "static",    "export",
    "public", "private", "readonly", "internal", "protected", "pub(crate)", "pub(super)"};
static_assert(std::size(DECLARATION_KEYWORDS) == 15);
constexpr std::string_view KEYWORD_LANGUAGES[] = {"vue",   "php",   "rust",    "react",
                                                  "swift", "scala", "angular", "typescript"};
// These attributes are written in the same form as a constant, as in `@doc "text"`, so
// elixir_attribute has to drop them by name.
constexpr std::string_view ELIXIR_RESERVED_ATTRIBUTES[] = {
    "moduledoc", "doc",       "typedoc",    "spec",  "type",    "typep",
    "opaque",    "callback",  "impl",       "behaviour", "derive", "deprecated",
    "since",     "external_resource", "compile", "dialyzer"};
static_assert(std::size(ELIXIR_RESERVED_ATTRIBUTES) == 16);

template <size_t N>
bool one_of(const std::string_view (&table)[N], std::string_view s) {
  return std::find(std::begin(table), std::end(table), s) != std::end(table);
}

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool word_byte(char c) { return alnum(c) || c == '_'; }

std::string_view ltrim(std::string_view s) { return text::trim_start(s); }

// Words separated by Unicode white space.
std::vector<std::string_view> split_words(std::string_view s) {
  // The words are views into `s`, so they last only as long as the text behind it.
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    // next_char moves `i` on, so the start of the character is kept first; a word must end before
    // the white space that closes it. A negative code point counts as part of a word.
    size_t at = i;
    int32_t cp = text::next_char(s, i);
    bool ws = cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp));
    if (ws) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// Cut at the first ':' that has no ':' on either side (a type annotation).
std::string_view cut_single_colon(std::string_view s) {
  // `BASE: &str` gives `BASE`, while `std::string BASE` comes back whole because each of its
  // colons has a neighbour.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ':') continue;
    bool before = i > 0 && s[i - 1] == ':';
    bool after = i + 1 < s.size() && s[i + 1] == ':';
    if (!before && !after) return s.substr(0, i);
  }
  return s;
}

// Accepts a word that may stand before a declared name: a keyword such as `static` or a type such
// as `std::vector<int>`. At least one letter or digit is needed, so a lone `*` fails. The two
// `pub(...)` forms are compared whole because parentheses are not in the permitted set.
bool modifier_ok(std::string_view m) {
  if (one_of(STATEMENT_KEYWORDS, m)) return false;
  if (m == "pub(crate)" || m == "pub(super)") return true;
  bool any = std::any_of(m.begin(), m.end(), alnum);
  return any && std::all_of(m.begin(), m.end(), [](char c) {
           return word_byte(c) || std::string_view("_.<>,?*&[]:").find(c) != std::string_view::npos;
         });
}

// A quoted literal at the start of `s` followed by a clean tail: its content.
std::optional<std::string_view> quoted_value(std::string_view s) {
  auto q = leading_quoted_string(ltrim(s));
  // The tail check keeps out partial expressions: for `"/api" + x` the literal is readable, but it
  // is not the whole value.
  if (!q || !is_clean_tail(q->second)) return std::nullopt;
  return q->first;
}

size_t word_end(std::string_view s, size_t i) {
  while (i < s.size() && word_byte(s[i])) ++i;
  return i;
}

// `in_block` belongs to the caller and carries the state of a `const (` or `var (` group from line
// to line. Inside a group a line needs no keyword, so it is handled apart from the other forms.
bool go_rules(std::string_view t, bool& in_block, ConstTable& table) {
  if (in_block) {
    if (!t.empty() && t.starts_with(")")) in_block = false;
    if (auto a = split_assignment(t)) {
      // One word is `Name = "x"` and two are `Name string = "x"`; the name comes first in both,
      // unlike in the other languages, where declared_name takes the last word.
      auto words = split_words(a->first);
      if ((words.size() == 1 || words.size() == 2) && is_identifier(words[0]))
        if (auto v = quoted_value(a->second)) bind_scanned_constant(table, words[0], *v);
    }
    return true;
  }
  std::optional<std::string_view> rest;
  if (t.starts_with("const")) rest = t.substr(5);
  else if (t.starts_with("var")) rest = t.substr(3);
  if (rest) {
    std::string_view r = ltrim(*rest);
    if (r.starts_with("(")) {
      std::string_view after = ltrim(r.substr(1));
      // Only a parenthesis with nothing but a comment after it opens a group.
      if (after.empty() || after.starts_with("//")) {
        in_block = true;
        return true;
      }
    }
  }
  // split_assignment refuses an `=` that follows a colon, so the short form needs this branch of
  // its own. A left side such as `a, b` is no identifier and falls through.
  if (size_t p = t.find(":="); p != std::string_view::npos) {
    std::string_view left = text::trim(t.substr(0, p));
    if (is_identifier(left))
      if (auto v = quoted_value(t.substr(p + 2))) {
        bind_scanned_constant(table, left, *v);
        return true;
      }
  }
  if (auto d = split_declaration(t, "go")) {
    bind_scanned_constant(table, d->first, d->second);
    return true;
  }
  return false;
}

// Peels `define('BASE', '/v1');` from left to right: name, comma, value, closing parenthesis,
// clean tail. A third argument fails at the parenthesis check. Nothing is bound until all parts
// have matched, so on false the caller can still try the ordinary declaration form.
bool php_define(std::string_view t, ConstTable& table) {
  if (!t.starts_with("define")) return false;
  std::string_view r = ltrim(t.substr(6));
  if (!r.starts_with("(")) return false;
  auto name = leading_quoted_string(r.substr(1));
  if (!name) return false;
  r = ltrim(name->second);
  if (!r.starts_with(",")) return false;
  auto value = leading_quoted_string(ltrim(r.substr(1)));
  if (!value) return false;
  r = ltrim(value->second);
  if (!r.starts_with(")")) return false;
  if (!is_identifier(name->first) || !is_clean_tail(r.substr(1))) return false;
  bind_scanned_constant(table, name->first, value->first);
  return true;
}

bool c_define(std::string_view t, ConstTable& table) {
  if (!t.starts_with("#")) return false;
  std::string_view r = ltrim(t.substr(1));
  // A blank must follow the word, so `#defined` is not taken. The size test comes first because
  // r[6] is read next.
  if (!r.starts_with("define") || r.size() < 7 || (r[6] != ' ' && r[6] != '\t')) return false;
  r = ltrim(r.substr(7));
  size_t e = word_end(r, 0);
  std::string_view name = r.substr(0, e);
  // The name must be followed directly by a blank. This leaves out macros with parameters: in
  // `#define F(x) "a"` the byte after `F` is a parenthesis.
  if (!is_identifier(name) || e >= r.size() || (r[e] != ' ' && r[e] != '\t')) return false;
  auto v = quoted_value(r.substr(e));
  if (!v) return false;
  bind_scanned_constant(table, name, *v);
  return true;
}

// Ruby and Python have no declaration keyword here, so the upper-case spelling of the name is what
// marks a constant. With `cut_annotation`, `BASE: str = "/v1"` is bound as `BASE`.
void upper_assignment(std::string_view t, bool cut_annotation, ConstTable& table) {
  auto a = split_assignment(t);
  if (!a) return;
  std::string_view left = cut_annotation ? cut_single_colon(a->first) : a->first;
  left = text::trim(left);
  if (!is_screaming_case(left)) return;
  if (auto v = quoted_value(a->second)) bind_scanned_constant(table, left, *v);
}

void elixir_attribute(std::string_view t, ConstTable& table) {
  if (!t.starts_with("@")) return;
  // Attributes have no `=`: for `@base "/v1"` the scan starts after the `@`, `e` is 5, the name is
  // `base` and the value is read from the blank on.
  size_t e = word_end(t, 1);
  std::string_view name = t.substr(1, e - 1);
  if (name.empty() || one_of(ELIXIR_RESERVED_ATTRIBUTES, name)) return;
  if (e >= t.size() || (t[e] != ' ' && t[e] != '\t')) return;
  if (auto v = quoted_value(t.substr(e))) bind_scanned_constant(table, name, *v);
}

bool is_ts_family(std::string_view l) {
  return l == "vue" || l == "react" || l == "angular" || l == "typescript";
}

}  // namespace

// Only the first `=` is looked at. If it belongs to an operator such as `==`, `+=`, `=>` or `=~`,
// the line is refused and no later `=` is tried. `A = "x=y"` splits after `A `, and the value
// keeps its own `=`. Neither side is trimmed.
std::optional<std::pair<std::string_view, std::string_view>> split_assignment(std::string_view s) {
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  if (eq > 0 && std::string_view("!%&*+-./:<=>?^|").find(s[eq - 1]) != std::string_view::npos)
    return std::nullopt;
  if (eq + 1 < s.size() && std::string_view("=>~").find(s[eq + 1]) != std::string_view::npos)
    return std::nullopt;
  return std::pair{s.substr(0, eq), s.substr(eq + 1)};
}

// Returns the content and the text after the closing quote, both as views into `s`. The quote must
// be the first byte, so callers trim beforehand where blanks are allowed.
std::optional<std::pair<std::string_view, std::string_view>> leading_quoted_string(
    std::string_view s) {
  if (s.empty() || (s[0] != '"' && s[0] != '\'' && s[0] != '`')) return std::nullopt;
  size_t close = s.find(s[0], 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view content = s.substr(1, close - 1);
  // Escapes are not decoded, so content with a backslash is refused. This also covers an escaped
  // quote: for `"a\"b"` the search stops at the inner quote, and the content `a\` is turned down
  // here.
  if (content.find('\\') != std::string_view::npos) return std::nullopt;
  return std::pair{content, s.substr(close + 1)};
}

// Decides whether a literal was the whole right side. The optional parts are removed in a fixed
// order: `as const`, `.freeze`, one semicolon; after that only a comment may remain. The comment
// marks are accepted whatever the language.
bool is_clean_tail(std::string_view rest) {
  std::string_view r = ltrim(rest);
  if (r.starts_with("as const")) r.remove_prefix(8);
  if (r.starts_with(".freeze")) r.remove_prefix(7);
  r = ltrim(r);
  if (r.starts_with(";")) r.remove_prefix(1);
  r = text::trim(r);
  return r.empty() || r.starts_with("//") || r.starts_with("#") || r.starts_with("/*");
}

// Finds the name on the left of an assignment. Go puts it second, after the keyword and before an
// optional type; elsewhere it is the last word once a type annotation is cut. `static const char
// *NAME[]` gives `*NAME[]`, which is then reduced to `NAME`. The result is a view into `left`, not
// into the local word list.
std::optional<std::string_view> declared_name(std::string_view left, std::string_view language) {
  auto words = split_words(cut_single_colon(left));
  std::string_view candidate;
  std::span<const std::string_view> mods;
  if (language == "go") {
    if (words.size() < 2 || words.size() > 3 || (words[0] != "var" && words[0] != "const"))
      return std::nullopt;
    candidate = words[1];
    mods = std::span(words).first(1);
  } else {
    // At least one word must stand before the name, so the plain reassignment `x = "a"` is not a
    // declaration.
    if (words.size() < 2) return std::nullopt;
    candidate = words.back();
    mods = std::span(words).first(words.size() - 1);
  }
  for (auto m : mods)
    if (!modifier_ok(m)) return std::nullopt;
  if (one_of(KEYWORD_LANGUAGES, language) &&
      std::none_of(mods.begin(), mods.end(),
                   [](std::string_view m) { return one_of(DECLARATION_KEYWORDS, m); }))
    return std::nullopt;
  // A candidate made only of `*` and `&` becomes empty here and is then refused by is_identifier.
  size_t lead = candidate.find_first_not_of("*&");
  candidate.remove_prefix(lead == std::string_view::npos ? candidate.size() : lead);
  if (candidate.ends_with("[]")) candidate.remove_suffix(2);
  if (!is_identifier(candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::pair<std::string_view, std::string_view>> split_declaration(
    std::string_view line, std::string_view language) {
  auto a = split_assignment(line);
  if (!a) return std::nullopt;
  auto name = declared_name(a->first, language);
  if (!name) return std::nullopt;
  auto v = quoted_value(a->second);
  if (!v) return std::nullopt;
  return std::pair{*name, *v};
}

// Reads one line of an object literal. `stack` holds the open levels and lives on between calls: a
// name for the declared object or a named nested one, nullopt for other brackets. When the stack
// runs empty the literal has ended, and the rest of the line is not read.
void scan_object_literal(std::string_view line, std::vector<std::optional<std::string>>& stack,
                         ConstTable& table) {
  // A key is looked for only at the start of a line, after an opening bracket or after a comma.
  // Elsewhere a word before a colon, as in `a ? b : c`, is part of a value.
  bool key_flag = true;
  size_t i = 0;
  while (!stack.empty() && i < line.size()) {
    char c = line[i];
    if (c == '\t' || c == '\r' || c == ' ') { ++i; continue; }
    if (c == '(' || c == '[' || c == '{') {
      // Past 32 open levels the literal is abandoned: no file nests that deep on purpose.
      if (stack.size() >= 32) stack.clear();
      else stack.emplace_back(std::nullopt);
      key_flag = true;
      ++i;
      continue;
    }
    // The loop condition guarantees a level to pop.
    if (c == ')' || c == ']' || c == '}') { stack.pop_back(); key_flag = false; ++i; continue; }
    if (c == ',') { key_flag = true; ++i; continue; }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') return;
    bool taken = false;
    if (key_flag) {
      std::string_view key;
      size_t after;
      bool ok = true;
      if (c == '"' || c == '\'') {
        auto q = leading_quoted_string(line.substr(i));
        if (q) {
          key = q->first;
          after = line.size() - q->second.size();
        } else {
          ok = false;
        }
      } else {
        // If the byte at `i` is not a word byte the key is empty, is_identifier refuses it, and
        // the code at the end of the loop steps over the byte.
        after = word_end(line, i);
        key = line.substr(i, after - i);
      }
      if (ok) {
        size_t j = after;
        while (j < line.size() && text::is_ascii_space(line[j])) ++j;
        // The second test keeps `a::b` from being read as a key.
        if (j < line.size() && line[j] == ':' && !(j + 1 < line.size() && line[j + 1] == ':') &&
            is_identifier(key)) {
          taken = true;
          std::string_view value = line.substr(j + 1);
          std::string_view v = ltrim(value);
          // `v` is a tail of `line`, so the difference in length is its offset; the positions
          // after quoted strings are found in the same way.
          size_t vpos = line.size() - v.size();
          if (v.starts_with("{")) {
            stack.emplace_back(std::string(key));
            // The level was pushed just above with its name, so the brace is skipped; reading it
            // again would add an unnamed level.
            i = vpos + 1;
            key_flag = true;
            continue;
          }
          auto q = leading_quoted_string(v);
          if (q) {
            std::string_view rest = ltrim(q->second);
            if (rest.empty() || rest.starts_with(",") || rest.starts_with("}") ||
                rest.starts_with("//")) {
              // A string below an array or a call has no dotted path. In `list: [{ id: "x" }]` two
              // unnamed levels are open at `id`, so nothing is bound.
              bool all_named = std::all_of(stack.begin(), stack.end(),
                                           [](const auto& l) { return l.has_value(); });
              if (all_named) {
                std::string path;
                for (const auto& l : stack) {
                  if (!path.empty()) path += '.';
                  path += *l;
                }
                // Inside `const ROUTES = { API: { USERS: "/users" } }` this binds
                // `ROUTES.API.USERS` and the bare `USERS`. If another object gives `USERS` a
                // different value, the bare name gets a conflict while the full paths stay
                // distinct.
                bind_scanned_constant(table, path + "." + std::string(key), q->first);
                bind_scanned_constant(table, key, q->first);
              }
            }
            i = line.size() - q->second.size();
          } else {
            // The value is left for the main loop, so that a bracket at its start is put on the
            // stack.
            i = vpos;
          }
          key_flag = false;
          continue;
        }
      }
    }
    if (!taken) {
      // A string is skipped as a whole, so brackets, commas and slashes inside it do not change
      // the state. A backslash takes the next byte with it.
      if (c == '"' || c == '\'' || c == '`') {
        size_t j = i + 1;
        while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
        if (j >= line.size()) return;
        i = j + 1;
      } else {
        ++i;
      }
      key_flag = false;
    }
  }
}

ConstTable scan_file_constants(std::string_view text, std::string_view language) {
  ConstTable table;
  // The stack and `go_block` are the only state that passes from one line to the next.
  std::vector<std::optional<std::string>> stack;
  bool go_block = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // While a literal is open its lines go to the object scanner alone; the declaration forms are
    // tried again once the stack is empty.
    if (!stack.empty()) {
      scan_object_literal(line, stack, table);
      continue;
    }
    std::string_view t = text::trim(line);
    auto declaration = [&](std::string_view lang) {
      if (auto d = split_declaration(t, lang)) {
        bind_scanned_constant(table, d->first, d->second);
        return true;
      }
      return false;
    };
    if (language == "go") {
      go_rules(t, go_block, table);
    } else if (language == "php") {
      if (!php_define(t, table)) declaration("php");
    } else if (language == "ruby") {
      upper_assignment(t, false, table);
    } else if (language == "c_cpp") {
      if (!c_define(t, table)) declaration("c_cpp");
    } else if (language == "python") {
      // Tests the untrimmed line, because indentation marks code inside a class or function; only
      // assignments at the margin count.
      if (!line.starts_with(' ') && !line.starts_with('\t')) upper_assignment(t, true, table);
    } else if (language == "elixir") {
      elixir_attribute(t, table);
    } else if (language == "clojure" || language == "terraform" || language == "proto") {
      // No string-constant form worth folding.
    } else if (is_ts_family(language)) {
      // A plain string is tried first; only when that fails can the line open an object.
      if (declaration(language)) continue;
      auto a = split_assignment(t);
      if (!a) continue;
      std::string_view right = ltrim(a->second);
      if (!right.starts_with("{")) continue;
      auto name = declared_name(a->first, "typescript");
      if (!name) continue;
      // This entry stands for the opening brace, which is why the scan starts one byte after it. A
      // literal closed on the same line leaves the stack empty again.
      stack.emplace_back(std::string(*name));
      scan_object_literal(right.substr(1), stack, table);
    } else {
      declaration(language);
    }
  }
  // Counts 1 only when something was bound, so the sum kept by merge_constant_table is the number
  // of files that supplied constants.
  table.files = table.values.empty() ? 0 : 1;
  return table;
}

}  // namespace vesk::parsers::code::extractors::services
