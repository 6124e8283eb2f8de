// Reading a Swift ERROR node again: from the first declaration line the grammar did not build,
// the rest of the node is parsed a declaration at a time, each over its own range.
#include <algorithm>
#include <limits>

#include "state.hpp"

namespace vesk::parsers::code::swift {
namespace {

// ASCII only: a byte of any other letter ends the word being read.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The newline is left out on purpose, so each caller decides whether its reading may go on to the
// next line; `\r` is in, so CRLF lines read alike.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// `class` stands here and in the head list too, so declaration_head tests for a head first and
// looks at the following word to tell the two uses apart.
bool is_modifier(std::string_view w) {
  static constexpr std::string_view kModifiers[] = {
      "public",   "private",     "fileprivate", "internal",   "open",     "package",
      "static",   "class",       "final",       "override",   "mutating", "nonmutating",
      "dynamic",  "convenience", "required",    "indirect",   "lazy",     "weak",
      "unowned",  "nonisolated", "distributed", "optional",   "isolated", "consuming"};
  return std::find(std::begin(kModifiers), std::end(kModifiers), w) != std::end(kModifiers);
}

// `var` and `let` are not heads, so a property line opens no declaration here and stays in the cut
// of whatever came before it.
bool is_head(std::string_view w) {
  static constexpr std::string_view kHeads[] = {"func",   "class",    "struct", "enum",
                                                "protocol", "extension", "actor", "init",
                                                "deinit", "subscript"};
  return std::find(std::begin(kHeads), std::end(kHeads), w) != std::end(kHeads);
}

}  // namespace

namespace {

// The head word of the declaration the line at `at` opens (`func`, `struct`, ...), and in
// `after` where it ends; empty when the line opens none.
std::string_view declaration_head(std::string_view src, size_t at, size_t& after) {
  size_t i = at;
  while (i < src.size() && blank(src[i])) ++i;
  // Attributes (`@MainActor`, `@Test("name", .tags(.x))`), each possibly on its own line.
  for (int guard = 0; guard < 64 && i < src.size() && src[i] == '@'; ++guard) {
    ++i;
    while (i < src.size() && (word_char(src[i]) || src[i] == '.')) ++i;
    if (i < src.size() && src[i] == '(') {
      // Nested parentheses are counted: in `@Test("name", .tags(.x))` the depth runs 1, 2, 1, 0
      // and reading resumes after the last one. Arguments still open at the end of the line make
      // the line no declaration.
      int depth = 0;
      for (; i < src.size() && src[i] != '\n'; ++i) {
        if (src[i] == '(') ++depth;
        if (src[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
      if (depth > 0) return {};
    }
    while (i < src.size() && (blank(src[i]) || src[i] == '\n')) ++i;
  }
  for (int guard = 0; guard < 16 && i < src.size(); ++guard) {
    size_t e = i;
    while (e < src.size() && word_char(src[e])) ++e;
    std::string_view w = src.substr(i, e - i);
    if (w.empty()) return {};
    // A head counts only with one of these characters after it, which covers `init(`, `init?(`,
    // `init<T>` and `deinit {`. A word that runs to the end of the text is no head.
    const bool ends = e < src.size() && (blank(src[e]) || src[e] == '(' || src[e] == '<' || src[e] == '?' ||
                                         src[e] == '!' || src[e] == '{' || src[e] == '\n');
    // `class func f()` reads on to `func`; `class Name` is a class.
    if (is_head(w) && ends) {
      size_t j = e;
      while (j < src.size() && blank(src[j])) ++j;
      size_t k = j;
      while (k < src.size() && word_char(src[k])) ++k;
      std::string_view next = src.substr(j, k - j);
      // With `class var x` the loop moves on to `var`, which is neither head nor modifier, so the
      // line opens nothing; `class final func f()` passes through `final` and gives `func`.
      if (w == "class" && (is_head(next) || is_modifier(next) || next == "var" || next == "let")) {
        i = j;
        continue;
      }
      after = e;
      return w;
    }
    if (!is_modifier(w)) return {};
    i = e;
    // `private(set)`
    if (i < src.size() && src[i] == '(') {
      size_t close = src.find(')', i);
      if (close == std::string_view::npos) return {};
      i = close + 1;
    }
    while (i < src.size() && blank(src[i])) ++i;
  }
  return {};
}

// A type head whose body opens on its own line: its tokens, read through, already give the type
// its members, and parsing it again alone would fail as it did.
bool opens_type_body(std::string_view src, size_t at) {
  size_t after = 0;
  std::string_view w = declaration_head(src, at, after);
  // Function-like heads are let through even with a brace on their line, since no members are read
  // from their loose tokens.
  if (w.empty() || w == "func" || w == "init" || w == "deinit" || w == "subscript") return false;
  // The search starts after the head, so with attributes on earlier lines it is still the head's
  // own line that is looked at. `struct A {` gives true, `struct A` with its brace on the next
  // line gives false.
  size_t eol = src.find('\n', after);
  std::string_view rest = src.substr(after, (eol == std::string_view::npos ? src.size() : eol) - after);
  return rest.find('{') != std::string_view::npos;
}

}  // namespace

// Expects `at` at the start of a line. Reading may pass on to later lines after an attribute, so
// callers working in a range hand over text that is cut off at the range's end.
bool swift_declaration_line(std::string_view src, size_t at) {
  size_t after = 0;
  return !declaration_head(src, at, after).empty();
}

namespace {

enum class Lex : uint8_t { CODE, LINE_COMMENT, BLOCK_COMMENT, QUOTE, MULTI };

// Half-open byte range of one declaration to parse alone.
struct Cut {
  uint32_t begin = 0, end = 0;
};

uint32_t rows_between(std::string_view src, size_t from, size_t to) {
  return static_cast<uint32_t>(std::count(src.begin() + static_cast<std::ptrdiff_t>(from),
                                          src.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

// Cuts [from, to) at its declaration lines at the level it starts at; a `}` closing that level
// ends the type around it, given back in `closes` (byte of the brace, in order with the cuts).
// Whether the line at `at` holds attributes only, its declaration's head on a later line.
bool attributes_only(std::string_view src, size_t at) {
  size_t i = at;
  while (i < src.size() && blank(src[i])) ++i;
  if (i >= src.size() || src[i] != '@') return false;
  size_t eol = src.find('\n', i);
  // Ending the text at this line hides a head further down: `@MainActor` above `func f()` gives
  // true, `@MainActor func f()` gives false.
  return !swift_declaration_line(src.substr(0, eol == std::string_view::npos ? src.size() : eol), at);
}

// One pass over the bytes that follows strings, comments and brackets, so that only a line break
// in plain code outside all brackets can start a cut. Each entry of `closes` pairs the number of
// cuts finished before the brace with the brace's byte, which lets parse_from put both back in
// source order.
void cut_swift(std::string_view src, uint32_t from, uint32_t to, std::vector<Cut>& cuts,
               std::vector<std::pair<size_t, uint32_t>>& closes) {
  Lex lex = Lex::CODE;
  uint32_t block_depth = 0, hashes = 0;
  std::vector<char> open;
  std::vector<size_t> interpolations;  // per open `\(`, the bracket depth it returns at
  std::vector<Lex> back;
  Cut cur{from, to};
  bool in_cut = true;
  // A cut holding only attribute lines so far stays with the declaration they lead.
  bool attrs = attributes_only(src.substr(0, to), from);
  // Does nothing when no cut is running, and drops an empty one.
  auto close_cut = [&](uint32_t at) {
    if (in_cut && at > cur.begin) cuts.push_back(Cut{cur.begin, at});
    in_cut = false;
  };
  for (uint32_t i = from; i < to; ++i) {
    const char ch = src[i];
    const char next = i + 1 < to ? src[i + 1] : '\0';
    if (ch == '\n') {
      if (lex == Lex::LINE_COMMENT) lex = Lex::CODE;
      if (lex == Lex::CODE && open.empty() && interpolations.empty() && i + 1 < to &&
          swift_declaration_line(src.substr(0, to), i + 1)) {
        const bool only = attributes_only(src.substr(0, to), i + 1);
        // For `@A`, `@B` and `func f()` on three lines, all three count as declaration lines, but
        // `attrs` stays true until the `func` line is reached, so they form one cut. Splitting
        // them would parse the attributes without their declaration.
        if (!(attrs && in_cut)) {
          close_cut(i + 1);
          cur = Cut{i + 1, to};
          in_cut = true;
        }
        attrs = only;
      } else if (lex == Lex::CODE) {
        attrs = false;
      }
      continue;
    }
    switch (lex) {
      case Lex::CODE:
        if (ch == '/' && next == '/') {
          lex = Lex::LINE_COMMENT;
          ++i;
        } else if (ch == '/' && next == '*') {
          lex = Lex::BLOCK_COMMENT;
          block_depth = 1;
          ++i;
        } else if (ch == '#' || ch == '"') {
          uint32_t j = i;
          hashes = 0;
          while (j < to && src[j] == '#') ++hashes, ++j;
          if (j >= to || src[j] != '"') break;  // `#if`, `#selector`: no string
          if (j + 2 < to && src[j + 1] == '"' && src[j + 2] == '"') {
            lex = Lex::MULTI;
            i = j + 2;
          } else {
            lex = Lex::QUOTE;
            i = j;
          }
        } else if (ch == '(' || ch == '[' || ch == '{') {
          open.push_back(ch);
        } else if (ch == ')' && !interpolations.empty() && interpolations.back() == open.size()) {
          // The `\(` itself is not in `open`. In `\(f(x))` opened at depth 0, the first `)` comes
          // at depth 1 and closes the call; the second comes at depth 0 and returns to the string.
          interpolations.pop_back();
          lex = back.back();
          back.pop_back();
        } else if (ch == ')' || ch == ']' || ch == '}') {
          if (!open.empty()) {
            open.pop_back();
          } else if (ch == '}') {
            // The cut stops before the brace, which belongs to the type around it. Text after the
            // brace is in no cut until the next declaration line starts one.
            close_cut(i);
            closes.emplace_back(cuts.size(), i);
          }
        }
        break;
      case Lex::LINE_COMMENT:
        break;
      case Lex::BLOCK_COMMENT:
        if (ch == '/' && next == '*') {
          ++block_depth;
          ++i;
        } else if (ch == '*' && next == '/') {
          ++i;
          if (--block_depth == 0) lex = Lex::CODE;
        }
        break;
      case Lex::QUOTE:
      case Lex::MULTI: {
        if (ch == '\\') {
          // `\(` (or `\#(` in a raw string) opens an interpolation.
          uint32_t j = i + 1, h = 0;
          while (j < to && src[j] == '#' && h < hashes) ++h, ++j;
          if (h == hashes && j < to && src[j] == '(') {
            interpolations.push_back(open.size());
            back.push_back(lex);
            lex = Lex::CODE;
            i = j;
          } else if (hashes == 0) {
            // Steps over the escaped character, so `\"` does not end the string. In a raw string a
            // backslash without its hashes is plain text.
            ++i;
          }
          break;
        }
        const bool closes_here = lex == Lex::QUOTE ? ch == '"'
                                                   : ch == '"' && next == '"' && i + 2 < to && src[i + 2] == '"';
        if (!closes_here) break;
        uint32_t j = i + (lex == Lex::MULTI ? 3 : 1), h = 0;
        while (j < to && src[j] == '#' && h < hashes) ++h, ++j;
        // A raw string ends only at a quote with as many hashes as it opened with; with fewer, the
        // quote is content.
        if (h == hashes) {
          i = j - 1;
          lex = Lex::CODE;
        }
        break;
      }
    }
  }
  close_cut(to);
}

void parse_from(std::string_view src, uint32_t cut, uint32_t to, uint32_t cut_row, SwiftResume& rs,
                std::vector<ResumedItem>& out);

}  // namespace

std::vector<ResumedItem> resume_region(TSNode err, std::string_view src, const std::vector<TSNode>& built,
                                       SwiftResume& rs, uint32_t& cut) {
  std::vector<ResumedItem> out;
  const uint32_t from = ts_node_start_byte(err);
  const uint32_t to = std::min<uint32_t>(ts_node_end_byte(err), static_cast<uint32_t>(src.size()));
  // Stays at the end of the node unless a resume point is found and paid for. expand_region keeps
  // the loose nodes that start before `cut`, so this default keeps them all.
  cut = to;
  size_t inside = 0;
  std::optional<uint32_t> resume;
  // The search begins after the node's first line break, so its first line is never the resume
  // point. A cut whose re-parse is an ERROR again from its start must therefore resume further on,
  // over fewer bytes.
  for (size_t nl = src.find('\n', from); nl != std::string_view::npos && nl + 1 < to;
       nl = src.find('\n', nl + 1)) {
    const auto at = static_cast<uint32_t>(nl + 1);
    while (inside < built.size() && ts_node_end_byte(built[inside]) <= at) ++inside;
    // A line inside a node the grammar did build is skipped, unless in_error_below accepts it.
    // `inside` only moves forward, which relies on `built` being in source order.
    if (inside < built.size() && ts_node_start_byte(built[inside]) < at &&
        !in_error_below(built[inside], src, at))
      continue;
    if (swift_declaration_line(src.substr(0, to), at) && !opens_type_body(src.substr(0, to), at)) {
      resume = at;
      break;
    }
  }
  // The budget is compared before it is reduced, as the unsigned subtraction would wrap. A node
  // from byte 100 to 200 resumed at 140 costs 60; with less left, nothing is re-parsed and `cut`
  // keeps its default.
  if (!resume || rs.failed || rs.bytes_left < to - *resume) return out;
  cut = *resume;
  rs.bytes_left -= to - cut;
  parse_from(src, cut, to, ts_node_start_point(err).row + rows_between(src, from, cut), rs, out);
  return out;
}

std::vector<ResumedItem> resume_swallowed(TSNode decl, std::string_view src, SwiftResume& rs) {
  std::vector<ResumedItem> out;
  if (rs.failed) return out;
  const uint32_t to = std::min<uint32_t>(ts_node_end_byte(decl), static_cast<uint32_t>(src.size()));
  auto at = swallow_point(decl, src, &swift_declaration_line);
  // Draws on the same byte budget as resume_region, from the swallow point to the end of the
  // declaration.
  if (!at || rs.bytes_left < to - at->first) return out;
  rs.bytes_left -= to - at->first;
  parse_from(src, at->first, to, at->second, rs, out);
  return out;
}

namespace {

void parse_from(std::string_view src, uint32_t cut, uint32_t to, uint32_t cut_row, SwiftResume& rs,
                std::vector<ResumedItem>& out) {
  std::vector<Cut> cuts;
  std::vector<std::pair<size_t, uint32_t>> closes;
  cut_swift(src, cut, to, cuts, closes);
  auto point = [&](uint32_t at) {
    // Rows are those of the whole file: with `cut_row` 40 and two line breaks before `at`, the
    // result is 42.
    uint32_t row = cut_row + rows_between(src, cut, at);
    size_t nl = at == 0 ? std::string_view::npos : src.rfind('\n', at - 1);
    uint32_t col = static_cast<uint32_t>(at - (nl == std::string_view::npos ? 0 : nl + 1));
    return TSPoint{row, col};
  };
  size_t next_close = 0;
  auto emit_closes = [&](size_t upto) {
    // Gives out the braces that come before cut `upto`. With one cut, a brace and a second cut,
    // the brace is stored with count 1 and so goes out before cut 1; later, the second declaration
    // would be given to the type that had already ended.
    for (; next_close < closes.size() && closes[next_close].first <= upto; ++next_close) {
      ResumedItem c;
      c.close = true;
      // One past the brace, so the type's range includes it.
      c.close_byte = closes[next_close].second + 1;
      c.close_row = point(closes[next_close].second).row;
      out.push_back(c);
    }
  };
  for (size_t k = 0; k < cuts.size(); ++k) {
    emit_closes(k);
    const Cut& c = cuts[k];
    auto parsed = parse_range(rs, src, c.begin, c.end, point(c.begin).row);
    // A failure ends the work here, and parse_file then returns it for the whole file. A cut that
    // merely gives no tree is skipped and the next one is still tried.
    if (rs.failed) break;
    if (!parsed) continue;
    TSNode root = *parsed;
    const uint32_t count = ts_node_named_child_count(root);
    if (ts_node_is_error(root)) {
      // Passed on whole, so that expand_region can read through it and look for a resume point
      // inside it.
      out.push_back(ResumedItem{root});
    } else {
      for (uint32_t i = 0; i < count; ++i) out.push_back(ResumedItem{ts_node_named_child(root, i)});
    }
  }
  // Braces after the last cut, or all of them when there was no cut.
  emit_closes(cuts.size());
}

}  // namespace

}  // namespace vesk::parsers::code::swift
