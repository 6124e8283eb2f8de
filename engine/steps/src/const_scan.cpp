// Per-file constant scan: per-language line rules and the object-literal walker.
#include "vesk/engine/steps/const_scan.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/graph/language.hpp"

namespace vesk::engine::build::lang_build {
namespace {

using sv = std::string_view;

// Collects string constants from one source file line by line, without a real parse.
// scan_file_constants picks a rule by language; the rules cut the line into name and value and
// accept the value only when a plain quoted literal is all that stands there. Two pieces of state
// outlive a line: whether a Go declaration block is open, and the stack of open levels of an
// object literal. While that stack is not empty, lines go to the object walker instead of the
// language rule. Accepted pairs end in bind_scanned_constant, which may still refuse them.
constexpr sv STATEMENT_KEYWORDS[] = {
    "return", "if",   "else",  "elif",   "for",   "while",  "case",   "when",  "yield",
    "await",  "throw", "not",  "and",    "or",    "in",     "is",     "echo",  "print",
    "new",    "typeof", "delete", "type", "unless", "until", "do",    "then",  "with",
    "assert", "del",  "raise", "from",   "import", "using", "alias",
};
static_assert(std::size(STATEMENT_KEYWORDS) == 34);

// Matched against whole words split at white space, which is why "pub(crate)" and "pub(super)"
// stand here with their brackets.
constexpr sv DECLARATION_KEYWORDS[] = {
    "let",    "var",     "val",      "pub",      "const",     "final",      "static",    "export",
    "public", "private", "readonly", "internal", "protected", "pub(crate)", "pub(super)",
};
static_assert(std::size(DECLARATION_KEYWORDS) == 15);

using graph::Language;
// The language of a scanned file; none for a name outside the language table.
using Lang = std::optional<Language>;

// Here one of the modifiers must be a declaration keyword. Elsewhere some word before the name is
// enough, so in C++ `string host = "a"` counts as a declaration.
constexpr Language KEYWORD_REQUIRED_LANGUAGES[] = {
    Language::VUE,   Language::PHP,   Language::RUST,    Language::REACT,
    Language::SWIFT, Language::SCALA, Language::ANGULAR, Language::TYPESCRIPT};

// These attributes hold documentation, types or compiler settings, so `@doc "text"` must not
// become a constant.
constexpr sv ELIXIR_RESERVED_ATTRIBUTES[] = {
    "moduledoc", "doc",    "typedoc",   "spec",       "type",  "typep",
    "opaque",    "callback", "impl",    "behaviour",  "derive", "deprecated",
    "since",     "external_resource", "compile", "dialyzer",
};
static_assert(std::size(ELIXIR_RESERVED_ATTRIBUTES) == 16);

// Counts each open bracket as well as each named object level, since both push onto the same
// stack.
constexpr size_t kMaxObjectDepth = 32;

bool in(sv word, std::span<const sv> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool ident_char(char c) { return ascii_alnum(c) || c == '_'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// Byte length of a White_Space code point starting at i (UTF-8), 0 when there is none.
size_t ws_at(sv s, size_t i) {
  if (i >= s.size()) return 0;
  // Bytes past the end read as 0, so a sequence cut off by the end of the text matches nothing and
  // is never read out of range.
  auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 &&
      ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  // Callers loop for as long as the length is non-zero, so 0, also returned at the end of the
  // text, is what stops them.
  return 0;
}

sv trim_start(sv s) {
  size_t i = 0;
  while (size_t n = ws_at(s, i)) i += n;
  return s.substr(i);
}

sv trim_end(sv s) {
  while (!s.empty()) {
    // Steps back one, two, then three bytes and asks whether a white-space code point of exactly
    // that length starts there. Requiring the exact length means the code point ends where the
    // view ends.
    if (ws_at(s, s.size() - 1) == 1) s.remove_suffix(1);
    else if (s.size() >= 2 && ws_at(s, s.size() - 2) == 2) s.remove_suffix(2);
    else if (s.size() >= 3 && ws_at(s, s.size() - 3) == 3) s.remove_suffix(3);
    else break;
  }
  return s;
}

sv trim(sv s) { return trim_end(trim_start(s)); }

std::vector<sv> split_words(sv s) {
  std::vector<sv> out;
  size_t i = 0;
  while (i < s.size()) {
    if (size_t n = ws_at(s, i)) {
      i += n;
      continue;
    }
    size_t start = i;
    while (i < s.size() && !ws_at(s, i)) ++i;
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

struct Assignment {
  sv left, right;
};

// The first '=' only; compound operators and comparisons are no assignment.
std::optional<Assignment> split_assignment(sv t) {
  size_t eq = t.find('=');
  if (eq == sv::npos) return std::nullopt;
  // Only the first '=' is judged and no later one is tried. `a != "b"` and `a += "b"` are refused
  // by the character before it, `a == "b"` and `a => "b"` by the one after.
  if (eq > 0 && sv("!%&*+-./:<=>?^|").find(t[eq - 1]) != sv::npos) return std::nullopt;
  if (eq + 1 < t.size() && sv("=>~").find(t[eq + 1]) != sv::npos) return std::nullopt;
  return Assignment{t.substr(0, eq), t.substr(eq + 1)};
}

struct Quoted {
  sv content, rest;
};

// No escape handling: a value holding a backslash is not a plain constant.
std::optional<Quoted> leading_quoted_string(sv t) {
  if (t.empty() || !is_quote(t[0])) return std::nullopt;
  // The closing quote must be the same character as the opening one, so `"it's"` is read whole.
  size_t close = t.find(t[0], 1);
  if (close == sv::npos) return std::nullopt;
  sv content = t.substr(1, close - 1);
  if (content.find('\\') != sv::npos) return std::nullopt;
  return Quoted{content, t.substr(close + 1)};
}

// Nothing but a terminator or a comment may follow the value: a concatenation or a call
// means the constant is computed.
bool is_clean_tail(sv rest) {
  // The suffixes come off in a fixed order: `as const` or `.freeze`, then one semicolon. `"x" as
  // const;` is reduced to nothing and passes, while `"x" + y` leaves `+ y` and fails.
  sv r = trim_start(rest);
  if (r.starts_with("as const")) r.remove_prefix(8);
  if (r.starts_with(".freeze")) r.remove_prefix(7);
  r = trim_start(r);
  if (r.starts_with(';')) r.remove_prefix(1);
  r = trim(r);
  return r.empty() || r.starts_with("//") || r.starts_with('#') || r.starts_with("/*");
}

// A quoted value with a clean tail at the start of `t` (after white space).
std::optional<sv> clean_quoted_value(sv t) {
  auto q = leading_quoted_string(trim_start(t));
  if (!q || !is_clean_tail(q->rest)) return std::nullopt;
  return q->content;
}

// The text before the first ':' that has no ':' beside it (a type annotation).
sv before_single_colon(sv s) {
  // `const name: string` is cut to `const name`, but the paired colons in `std::string name` are
  // stepped over and the text comes back whole.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ':') continue;
    bool prev = i > 0 && s[i - 1] == ':';
    bool next = i + 1 < s.size() && s[i + 1] == ':';
    if (!prev && !next) return s.substr(0, i);
  }
  return s;
}

bool valid_modifier(sv m) {
  // Keeps statements from passing as declarations: in `return x = "a"` the word before the name is
  // a keyword of this list.
  if (in(m, STATEMENT_KEYWORDS)) return false;
  if (m == "pub(crate)" || m == "pub(super)") return true;
  // A word of punctuation alone, such as a lone `*`, is no type or keyword and is refused.
  if (std::none_of(m.begin(), m.end(), ascii_alnum)) return false;
  return std::all_of(m.begin(), m.end(), [](char c) {
    return ascii_alnum(c) || sv("_.<>,?*&[]:").find(c) != sv::npos;
  });
}

// Takes the left side of an assignment and returns the bare name, or none when the words before it
// don't read as a declaration. The returned view points into `left`.
std::optional<sv> declared_name(sv left, Lang language) {
  auto words = split_words(before_single_colon(left));
  sv candidate;
  std::span<const sv> modifiers;
  if (language == Language::GO) {
    // Go puts the type after the name, so the name is the second word, not the last: `var host
    // string` gives `host`.
    if (words.size() < 2 || words.size() > 3 || (words[0] != "var" && words[0] != "const"))
      return std::nullopt;
    candidate = words[1];
    modifiers = std::span(words).first(1);
  } else {
    if (words.size() < 2) return std::nullopt;
    candidate = words.back();
    modifiers = std::span(words).first(words.size() - 1);
  }
  if (!std::all_of(modifiers.begin(), modifiers.end(), valid_modifier)) return std::nullopt;
  // With no known language this demand is skipped and valid modifiers alone are enough.
  if (language &&
      std::find(std::begin(KEYWORD_REQUIRED_LANGUAGES), std::end(KEYWORD_REQUIRED_LANGUAGES),
                *language) != std::end(KEYWORD_REQUIRED_LANGUAGES) &&
      std::none_of(modifiers.begin(), modifiers.end(),
                   [](sv m) { return in(m, DECLARATION_KEYWORDS); }))
    return std::nullopt;
  // Strips declarator marks stuck to the name, so `char *name[]` yields `name`. A candidate of
  // nothing but `*` or `&` becomes empty, which is_identifier refuses.
  size_t lead = candidate.find_first_not_of("*&");
  candidate = lead == sv::npos ? sv() : candidate.substr(lead);
  if (candidate.ends_with("[]")) candidate.remove_suffix(2);
  if (!is_identifier(candidate)) return std::nullopt;
  return candidate;
}

struct Binding {
  sv name, value;
};

std::optional<Binding> split_declaration(sv line, Lang language) {
  auto a = split_assignment(line);
  if (!a) return std::nullopt;
  auto name = declared_name(a->left, language);
  if (!name) return std::nullopt;
  auto value = clean_quoted_value(a->right);
  if (!value) return std::nullopt;
  return Binding{*name, *value};
}

using ObjectStack = std::vector<std::optional<std::string>>;  // none: an unnamed level

// Binds the key twice, once by its full path and once alone: under levels `API` and `users`, key
// `list` is stored as `API.users.list` and as `list`. If any level is unnamed, as inside an array
// or a call, no path can be formed and neither name is stored.
void bind_object_key(ConstTable& table, const ObjectStack& stack, sv key, sv value) {
  if (std::all_of(stack.begin(), stack.end(), [](const auto& l) { return l.has_value(); })) {
    std::string path;
    for (const auto& l : stack) path += *l + ".";
    path += key;
    bind_scanned_constant(table, path, value);
    bind_scanned_constant(table, key, value);
  }
}

// One line of an open object literal of the TypeScript family.
void scan_object_literal(sv line, ObjectStack& stack, ConstTable& table) {
  // Not carried over from the previous line: each line of an open literal may begin with a key.
  bool key_flag = true;
  size_t i = 0;
  // Once the outermost level closes the stack is empty, and what remains of the line is ignored.
  while (!stack.empty() && i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      // Abandon a literal nested this deep rather than track it.
      if (stack.size() >= kMaxObjectDepth) stack.clear();
      else stack.emplace_back(std::nullopt);
      // The first word after an opening bracket may be a key, even when the level itself has no
      // name.
      key_flag = true;
      ++i;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      // Any closer pops one level, without checking that it is the same kind as the opener. The
      // loop condition guarantees there is a level to pop.
      stack.pop_back();
      key_flag = false;
      ++i;
      continue;
    }
    if (c == ',') {
      key_flag = true;
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (key_flag) {
      std::optional<sv> key;
      size_t after = i;
      if (c == '"' || c == '\'') {
        if (auto q = leading_quoted_string(line.substr(i))) {
          key = q->content;
          // `rest` is a suffix of the line, so the difference in length is the index just past the
          // closing quote.
          after = line.size() - q->rest.size();
        }
      } else {
        size_t j = i;
        while (j < line.size() && ident_char(line[j])) ++j;
        // The run may be empty when the character can't be part of a name. is_identifier then
        // refuses the empty key and the character is handled further down.
        key = line.substr(i, j - i);
        after = j;
      }
      if (key) {
        size_t k = after;
        while (size_t n = ws_at(line, k)) k += n;
        // A doubled colon is not a key separator.
        bool colon = k < line.size() && line[k] == ':' &&
                     !(k + 1 < line.size() && line[k + 1] == ':');
        if (colon && is_identifier(*key)) {
          size_t v = k + 1;
          while (size_t n = ws_at(line, v)) v += n;
          if (v < line.size() && line[v] == '{') {
            // `users: {` opens a named level. Scanning resumes after the brace, where the next key
            // may stand on the same line.
            stack.emplace_back(std::string(*key));
            i = v + 1;
            continue;  // key flag stays set
          }
          key_flag = false;
          if (auto q = leading_quoted_string(line.substr(v))) {
            // The literal must be the whole value. `a: "x", b: "y"` binds both keys, while `a: "x"
            // + y` binds nothing because `+` follows the string.
            sv rest = trim_start(q->rest);
            if (rest.empty() || rest.starts_with(',') || rest.starts_with('}') ||
                rest.starts_with("//"))
              bind_object_key(table, stack, *key, q->content);
            // Resumes after the literal whether or not it was bound, so its content is never taken
            // for structure.
            i = line.size() - q->rest.size();
          } else {
            // Resumes at the value with the key flag off, so in `a: b ? c : d` the word before the
            // second colon is not mistaken for a key. The next comma turns the flag on again.
            i = v;
          }
          continue;
        }
      }
    }
    // No key here: step over a string literal whole so its braces and commas don't count.
    if (is_quote(c)) {
      // A backslash steps over two characters, so an escaped quote does not end the string early
      // and a brace behind it still doesn't count.
      size_t j = i + 1;
      while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
      if (j >= line.size()) break;  // unterminated: the rest of the line is ignored
      i = j + 1;
    } else {
      ++i;
    }
    key_flag = false;
  }
}

// True means that the line had the right form, not that the value was stored:
// bind_scanned_constant may refuse it. Callers use the result to decide whether to try their next
// rule.
bool bind(ConstTable& table, std::optional<Binding> b) {
  if (!b) return false;
  bind_scanned_constant(table, b->name, b->value);
  return true;
}

// Name run of [A-Za-z0-9_] at the start of s.
sv ident_run(sv s) {
  size_t j = 0;
  while (j < s.size() && ident_char(s[j])) ++j;
  return s.substr(0, j);
}

struct GoState {
  bool in_block = false;
};

void scan_go(sv t, GoState& st, ConstTable& table) {
  // Inside a block the lines carry no `const` or `var`, so the name comes first, optionally
  // followed by its type: `Host string = "a"` binds `Host`.
  if (st.in_block) {
    if (!t.empty() && t.starts_with(')')) st.in_block = false;
    if (auto a = split_assignment(t)) {
      auto words = split_words(a->left);
      if ((words.size() == 1 || words.size() == 2) && is_identifier(words[0]))
        if (auto v = clean_quoted_value(a->right)) bind_scanned_constant(table, words[0], *v);
    }
    return;
  }
  std::optional<sv> rest;
  if (t.starts_with("const")) rest = t.substr(5);
  else if (t.starts_with("var")) rest = t.substr(3);
  if (rest) {
    sv r = trim_start(*rest);
    if (r.starts_with('(')) {
      sv after = trim_start(r.substr(1));
      // Only a parenthesis with nothing but a comment behind it opens a block; with other text
      // after it the line goes on to the single-line rules.
      if (after.empty() || after.starts_with("//")) {
        st.in_block = true;
        return;
      }
    }
  }
  // The short form has no keyword, so the whole left side must be one identifier; `a, b := "x",
  // "y"` is not taken.
  if (size_t at = t.find(":="); at != sv::npos) {
    sv left = trim(t.substr(0, at));
    if (is_identifier(left))
      if (auto v = clean_quoted_value(t.substr(at + 2))) {
        bind_scanned_constant(table, left, *v);
        return;
      }
  }
  bind(table, split_declaration(t, Language::GO));
}

std::optional<Binding> php_define(sv t) {
  if (!t.starts_with("define")) return std::nullopt;
  sv r = trim_start(t.substr(6));
  if (!r.starts_with('(')) return std::nullopt;
  auto name = leading_quoted_string(trim_start(r.substr(1)));
  if (!name) return std::nullopt;
  r = trim_start(name->rest);
  if (!r.starts_with(',')) return std::nullopt;
  auto value = leading_quoted_string(trim_start(r.substr(1)));
  if (!value) return std::nullopt;
  r = trim_start(value->rest);
  // The bracket must close right after the second argument, so a `define` with a third argument is
  // not taken.
  if (!r.starts_with(')')) return std::nullopt;
  if (!is_identifier(name->content) || !is_clean_tail(r.substr(1))) return std::nullopt;
  return Binding{name->content, value->content};
}

std::optional<Binding> c_define(sv t) {
  if (!t.starts_with('#')) return std::nullopt;
  sv r = trim_start(t.substr(1));
  // The size test comes first so that reading the character after the word stays in range. That
  // character must be a blank, which keeps longer words starting with "define" out.
  if (!r.starts_with("define") || r.size() < 7 || (r[6] != ' ' && r[6] != '\t'))
    return std::nullopt;
  r = trim_start(r.substr(7));
  sv name = ident_run(r);
  // A name that fills the rest of the line has no value. Refusing it here also keeps the next read
  // of `r[name.size()]` in range.
  if (!is_identifier(name) || name.size() >= r.size()) return std::nullopt;
  if (r[name.size()] != ' ' && r[name.size()] != '\t') return std::nullopt;  // f(x): a macro
  auto v = clean_quoted_value(r.substr(name.size()));
  if (!v) return std::nullopt;
  return Binding{name, *v};
}

std::optional<Binding> upper_assignment(sv t, bool cut_annotation) {
  auto a = split_assignment(t);
  if (!a) return std::nullopt;
  // With the cut, `HOST: str = "a"` gives `HOST`. Without it a colon stays in the name and the
  // case test refuses the line.
  sv name = trim(cut_annotation ? before_single_colon(a->left) : a->left);
  if (!is_screaming_case(name)) return std::nullopt;
  auto v = clean_quoted_value(a->right);
  if (!v) return std::nullopt;
  return Binding{name, *v};
}

std::optional<Binding> elixir_attribute(sv t) {
  if (!t.starts_with('@')) return std::nullopt;
  sv name = ident_run(t.substr(1));
  if (name.empty() || in(name, ELIXIR_RESERVED_ATTRIBUTES)) return std::nullopt;
  sv r = t.substr(1 + name.size());
  // An attribute is set by a blank and a value, without '='. `@host` alone, or followed directly
  // by other text, only reads it.
  if (r.empty() || (r[0] != ' ' && r[0] != '\t')) return std::nullopt;
  auto v = clean_quoted_value(r);
  if (!v) return std::nullopt;
  return Binding{name, *v};
}

// Tries a plain string constant first. Failing that, a declaration whose value starts with `{`
// opens the object stack under its name.
void scan_typescript(sv t, Lang language, ObjectStack& stack, ConstTable& table) {
  if (bind(table, split_declaration(t, language))) return;
  auto a = split_assignment(t);
  if (!a) return;
  sv right = trim_start(a->right);
  if (!right.starts_with('{')) return;
  // TypeScript is passed whatever the front-end language is, so an object literal needs a
  // declaration keyword in all of them.
  auto name = declared_name(a->left, Language::TYPESCRIPT);
  if (!name) return;
  stack.emplace_back(std::string(*name));
  // Scans what follows the brace on the same line. `const A = { b: "x" }` opens and closes here;
  // otherwise the stack stays filled and scan_file_constants sends the next line to the walker.
  scan_object_literal(right.substr(1), stack, table);
}

}  // namespace

ConstTable scan_file_constants(std::string_view text, std::string_view language_name) {
  ConstTable table;
  // A name outside the language table gives no value, which equals none of the languages below, so
  // such a file falls to the general declaration rule at the end.
  const Lang language = graph::language_from_name(language_name);
  if (language == Language::CLOJURE || language == Language::TERRAFORM ||
      language == Language::PROTO)
    return table;
  ObjectStack stack;
  GoState go;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == sv::npos ? text.size() : nl;
    sv line = text.substr(start, end - start);
    if (line.ends_with('\r') && nl != sv::npos) line.remove_suffix(1);
    start = nl == sv::npos ? text.size() : nl + 1;

    // Must come before the language rules: a line inside an open literal belongs to the walker,
    // which skips indentation itself.
    if (!stack.empty()) {
      scan_object_literal(line, stack, table);
      continue;
    }
    sv t = trim(line);
    if (language == Language::GO) {
      scan_go(t, go, table);
    } else if (language == Language::PHP) {
      if (!bind(table, php_define(t))) bind(table, split_declaration(t, Language::PHP));
    } else if (language == Language::RUBY) {
      bind(table, upper_assignment(t, false));
    } else if (language == Language::C_CPP) {
      if (!bind(table, c_define(t))) bind(table, split_declaration(t, Language::C_CPP));
    } else if (language == Language::PYTHON) {
      // Tests the untrimmed line, because in Python indentation is what tells a module-level
      // constant from one inside a class or function.
      if (!line.starts_with(' ') && !line.starts_with('\t')) bind(table, upper_assignment(t, true));
    } else if (language == Language::ELIXIR) {
      bind(table, elixir_attribute(t));
    } else if (language && graph::is_front_end(*language)) {
      scan_typescript(t, language, stack, table);
    } else {
      bind(table, split_declaration(t, language));
    }
  }
  // A file counts only when it gave at least one constant, so merged tables sum up the files that
  // contributed.
  table.files = table.values.empty() ? 0 : 1;
  return table;
}

}  // namespace vesk::engine::build::lang_build
