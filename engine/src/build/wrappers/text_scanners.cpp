// Wrapper call scanners: quote-aware, bracket-counting byte walks with fixed limits.
#include "build/wrappers/text_scanners.hpp"

#include <algorithm>
#include <array>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::engine::build::grafts {
namespace {

using parsers::code::extractors::is_quote;
// Identifier characters of the scans: ASCII letters, digits, '_' and '$'.
constexpr bool is_ident(char c) { return parsers::code::extractors::is_name(c); }
constexpr bool is_open(char c) { return c == '(' || c == '[' || c == '{'; }
constexpr bool is_close(char c) { return c == ')' || c == ']' || c == '}'; }
// UTF-8 bytes of the form 10xxxxxx, which never start a character.
constexpr bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Index just past the string that opens at `i` (the end of the text when it never closes).
size_t skip_string(std::string_view s, size_t i) {
  // The closing quote must be the same character as the opening one. A backslash hides the byte
  // after it, so an escaped quote does not end the string.
  char q = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == q) return j + 1;
  }
  return s.size();
}

// The lower form is compared with the source text and the upper form is what a hit reports.
struct Verb {
  std::string_view lower, upper;
};
constexpr std::array<Verb, 7> kVerbs = {{{"get", "GET"},
                                         {"post", "POST"},
                                         {"put", "PUT"},
                                         {"patch", "PATCH"},
                                         {"delete", "DELETE"},
                                         {"head", "HEAD"},
                                         {"options", "OPTIONS"}}};
// Bounds the look-ahead in bytes, counted from the opening bracket, so a stray '<' costs little.
constexpr size_t kTypeArgLimit = 256;

// Offset after the type arguments opening at `i` ('<' or '['), or none.
std::optional<size_t> skip_type_args(std::string_view text, size_t i) {
  // Open brackets are stacked so that each closer must match its own kind: "<Map[string]>" ends at
  // offset 13, while "<[>]" gives none.
  std::vector<char> stack;
  size_t end = std::min(text.size(), i + kTypeArgLimit);
  for (size_t j = i; j < end; ++j) {
    char c = text[j];
    if (c == '<' || c == '[') {
      stack.push_back(c);
    } else if (c == '>' || c == ']') {
      if (stack.empty() || stack.back() != (c == '>' ? '<' : '[')) return std::nullopt;
      stack.pop_back();
      // An empty stack means the outermost bracket has just closed; the result points past it.
      if (stack.empty()) return j + 1;
    } else if (c == '\n' || c == '\r' || c == '(' || c == ')' || c == ';' || c == '=' ||
               static_cast<unsigned char>(c) > 127) {
      // These bytes suggest a comparison or other code and not a type list, so the scan gives up.
      // Refusing '=' also rules out arrow types.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// Collects the text between a call's brackets, starting just after the opening one. For f("a)", b)
// and pos 2 it returns the text "a)", b with the closer at offset 9, since the bracket inside the
// string is not counted.
ArgWindow scan_string_window(std::string_view text, size_t pos) {
  // A start beyond the text or in the middle of a UTF-8 character gives a default window. A start
  // exactly at the end is allowed and gives an empty, unclosed one.
  if (pos > text.size() || (pos < text.size() && is_continuation(text[pos]))) return {};
  size_t end = std::min(text.size(), pos + kArgWindow);
  // Starts at 1 for the bracket that was opened before pos.
  int depth = 1;
  size_t i = pos;
  while (i < end) {
    char c = text[i];
    if (is_quote(c)) {
      // A string running past the window leaves the scan unclosed.
      size_t j = i + 1;
      bool shut = false;
      for (; j < end; ++j) {
        if (text[j] == '\\') {
          ++j;
          continue;
        }
        if (text[j] == c) {
          shut = true;
          break;
        }
      }
      if (!shut) break;
      i = j + 1;
      continue;
    }
    if (is_open(c)) ++depth;
    // Only depth is tracked, not which kind of bracket closes which.
    if (is_close(c) && --depth == 0) return {text.substr(pos, i - pos), true, i};
    ++i;
  }
  // Moves the cut back to a character boundary so the returned text never ends in half a
  // character. The offset 0 has no meaning when the window is unclosed.
  size_t cut = parsers::code::extractors::floor_char_boundary(text, end);
  return {text.substr(pos, cut - pos), false, 0};
}

// Looks only before the offset, so a newline at the offset itself still belongs to the current
// line. In "ab\ncd" offset 4 gives 3.
size_t line_start_of(std::string_view text, size_t offset) {
  size_t nl = text.substr(0, std::min(offset, text.size())).rfind('\n');
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// Cuts at commas outside strings and brackets and keeps the blanks: "a, f(b, c)" gives "a" and "
// f(b, c)". The parts are views into args, so that text has to outlive them.
std::vector<std::string_view> split_top_level_args(std::string_view args) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < args.size();) {
    char c = args[i];
    if (is_quote(c)) {
      i = skip_string(args, i);
      continue;
    }
    if (is_open(c)) ++depth;
    else if (is_close(c)) --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(args.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  // The rest is added even when empty, so an empty list gives one empty part and a trailing comma
  // adds one.
  out.push_back(args.substr(start));
  return out;
}

// Decides from the text before a position whether that position lies in a comment. A leading
// marker settles it at once, '*' being the usual start of a continued block comment line.
bool in_comment(std::string_view before) {
  std::string_view lead = text::trim_start(before);
  for (std::string_view m : {"//", "#", "*", "--", "/*"})
    if (lead.starts_with(m)) return true;
  bool block = false;
  for (size_t i = 0; i < before.size();) {
    char c = before[i];
    if (block) {
      if (c == '*' && i + 1 < before.size() && before[i + 1] == '/') {
        block = false;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (is_quote(c)) {
      // Comment marks inside a string are skipped with it. An unclosed string takes up the rest,
      // and the answer is then no.
      i = skip_string(before, i);
      continue;
    }
    if (c == '/' && i + 1 < before.size() && before[i + 1] == '/') return true;
    if (c == '/' && i + 1 < before.size() && before[i + 1] == '*') {
      block = true;
      i += 2;
      continue;
    }
    // A '#' past the start counts only with a blank on both sides or at the end of the text: "x #
    // y" is a comment, "a#b" is not.
    if (c == '#') {
      bool after_blank = i == 0 || before[i - 1] == '\t' || before[i - 1] == '\n' ||
                         before[i - 1] == '\r' || before[i - 1] == ' ';
      bool blank_next = i + 1 == before.size() || before[i + 1] == '\t' || before[i + 1] == '\n' ||
                        before[i + 1] == '\f' || before[i + 1] == '\r' || before[i + 1] == ' ';
      if (after_blank && blank_next) return true;
    }
    ++i;
  }
  // True when a block comment was opened and not closed before the end of the text.
  return block;
}

// Looks for a typed parameter such as "id: int". A quote met first ends the search with no, and a
// colon inside brackets, as in "{a: 1}", does not count.
bool has_top_level_colon(std::string_view text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (is_quote(c)) return false;
    if (is_open(c) || c == '<') ++depth;
    else if (is_close(c) || c == '>') --depth;
    else if (c == ':' && depth == 0) {
      // A double colon is a scope mark, so both characters are passed over.
      if (i + 1 < text.size() && text[i + 1] == ':') {
        ++i;
        continue;
      }
      return true;
    }
  }
  return false;
}

// Tells a definition from a call by the word before the name or by what follows the brackets. The
// word must match in full, so "mydef" is not "def".
bool is_definition_header(std::string_view before, std::string_view args, std::string_view after) {
  std::string_view b = text::trim_end(before);
  size_t start = b.size();
  while (start > 0 && is_ident(b[start - 1])) --start;
  std::string_view word = b.substr(start);
  for (std::string_view k : {"fn", "def", "fun", "func", "function"})
    if (word == k) return true;
  std::string_view a = text::trim_start(after);
  if (a.empty()) return false;
  // A colon after the brackets can also follow a call that ends a condition, so a typed parameter
  // is required as well.
  if (a.front() == ':') return has_top_level_colon(args);
  // Before a brace, arguments without quotes are enough: "send(x) {" counts as a definition,
  // "send("orders") {" does not.
  if (a.front() == '{')
    return has_top_level_colon(args) || std::none_of(args.begin(), args.end(), is_quote);
  return false;
}

// Adds the form where a receiver stands between the keyword and the name, as in "func (b Bus)
// send(", which the word test misses because the text before the name ends in a bracket.
bool is_own_declaration(std::string_view before, std::string_view args, std::string_view after) {
  if (is_definition_header(before, args, after)) return true;
  std::string_view lead = text::trim_start(before);
  // With exactly four characters nothing separates the keyword from the name, so it is not a
  // declaration and lead[4] is never read out of range.
  if (!lead.starts_with("func") || lead.size() == 4) return false;
  char next = lead[4];
  return next == '(' || text::is_ascii_space(next);
}

// Accepts an argument that is one whole literal, with or without a name: topic = "orders" gives
// orders. The value is a view of the raw text, with escapes left as written.
std::optional<LiteralArg> literal_argument(std::string_view arg) {
  std::string_view t = text::trim(arg);
  if (t.empty()) return std::nullopt;
  std::string_view value = t;
  if (!(t.front() >= '0' && t.front() <= '9')) {
    size_t run = 0;
    while (run < t.size() && is_ident(t[run])) ++run;
    if (run > 0) {
      std::string_view rest = text::trim_start(t.substr(run));
      // A single ':' or '=' marks a named argument; "::", "==" and "=>" are operators and leave
      // the value as it is.
      bool colon = rest.size() >= 1 && rest[0] == ':' && !(rest.size() >= 2 && rest[1] == ':');
      bool equals = rest.size() >= 1 && rest[0] == '=' && !(rest.size() >= 2 && (rest[1] == '=' || rest[1] == '>'));
      if (colon || equals) {
        value = text::trim_start(rest.substr(1));
        if (value.empty()) return std::nullopt;
      }
    }
  }
  // A symbol such as :orders counts as a literal too and is reported with ':' as its quote
  // character.
  if (value.size() >= 2 && value[0] == ':' && std::all_of(value.begin() + 1, value.end(), is_ident))
    return LiteralArg{value.substr(1), ':'};
  size_t i = 0;
  // Skips one string prefix letter, and only if a quote follows directly, so an ordinary name
  // starting with f is not mistaken for one.
  if (value.size() >= 2 && std::string_view("$@BFRUbfru").find(value[0]) != std::string_view::npos &&
      (value[1] == '"' || value[1] == '\''))
    i = 1;
  if (i >= value.size() || !is_quote(value[i])) return std::nullopt;
  char q = value[i];
  for (size_t j = i + 1; j < value.size(); ++j) {
    if (value[j] == '\\') {
      ++j;
      continue;
    }
    if (value[j] == q) {
      // Text after the closing quote means an expression such as "a" + b, whose value is not known
      // here.
      if (j + 1 != value.size()) return std::nullopt;
      return LiteralArg{value.substr(i + 1, j - i - 1), q};
    }
  }
  return std::nullopt;
}

// Finds calls of a name, or of its verb methods if receiver is set: "api" then matches api.get(
// and reports GET. Each hit holds the verb, the offset of the name and the offset of the opening
// bracket.
std::vector<CallSiteHit> find_call_sites(std::string_view text, std::string_view name, bool receiver) {
  std::vector<CallSiteHit> hits;
  if (name.empty()) return hits;
  std::string pattern(name);
  if (receiver) pattern += '.';
  // One counter for each verb and a last one for plain calls, so that many GET calls cannot use up
  // the room for POST.
  std::array<size_t, kVerbs.size() + 1> counts{};
  for (size_t p = text.find(pattern); p != std::string_view::npos; p = text.find(pattern, p + pattern.size())) {
    // Rejects a match inside a longer name, such as "myapi" for "api"; "this.api" passes because a
    // dot is not part of a name.
    if (p > 0 && is_ident(text[p - 1])) continue;
    size_t i = p + pattern.size();
    std::string_view verb;
    size_t slot = kVerbs.size();
    if (receiver) {
      size_t run = i;
      while (run < text.size() && is_ident(text[run])) ++run;
      std::string_view word = text.substr(i, run - i);
      for (size_t v = 0; v < kVerbs.size(); ++v)
        if (text::iequals(word, kVerbs[v].lower)) {
          verb = kVerbs[v].upper;
          slot = v;
        }
      if (verb.empty()) continue;
      i = run;
    }
    if (i < text.size() && (text[i] == '<' || text[i] == '[')) {
      auto past = skip_type_args(text, i);
      // If the bracket does not close as a type list, this match is dropped and the search goes
      // on.
      if (!past) continue;
      i = *past;
    }
    if (i >= text.size() || text[i] != '(') continue;
    // Continues instead of stopping, since a later match may belong to a verb that still has room.
    if (counts[slot] >= kHitsPerVerb) continue;
    ++counts[slot];
    hits.push_back({verb, p, i});
  }
  return hits;
}

}  // namespace vesk::engine::build::grafts
