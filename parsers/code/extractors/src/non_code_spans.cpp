// Where the strings, comments, heredoc bodies and embedded documents of a source text lie,
// for the code guard and the command-line scans. Plain byte scans over ASCII tests; anything
// left open runs to the end of the text.
#include <algorithm>
#include <optional>

#include "vesk/parsers/code/extractors/code_guard.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

constexpr size_t kEscapedCharEnd = 12;  // an escaped character literal covers at most 12 bytes
constexpr size_t kWideCharEnd = 6;      // quote, up to four bytes of one character, quote

bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool high(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// End (exclusive) of a quoted string opening at i, backslash escapes; open: the text's end.
size_t escaped_string_end(std::string_view t, size_t i, char q) {
  size_t j = i + 1;
  while (j < t.size()) {
    if (t[j] == '\\') { j += 2; continue; }
    if (t[j] == q) return j + 1;
    ++j;
  }
  return t.size();
}

// A quoted string that cannot span lines (Go, JavaScript): an unclosed one ends at its line's
// end, so a stray quote (an apostrophe in JSX text) hides no more than its line.
size_t line_string_end(std::string_view t, size_t i, char q) {
  size_t j = i + 1;
  while (j < t.size() && t[j] != '\n') {
    if (t[j] == '\\') { j += 2; continue; }
    if (t[j] == q) return j + 1;
    ++j;
  }
  return std::min(j, t.size());
}

// A block string of three `q` at i: the body holds no escapes.
size_t triple_string_end(std::string_view t, size_t i) {
  if (i + 6 > t.size()) return t.size();
  size_t e = t.find(std::string_view(t.data() + i, 3), i + 3);
  return e == std::string_view::npos ? t.size() : e + 3;
}

size_t line_end(std::string_view t, size_t i) {
  size_t e = t.find('\n', i);
  return e == std::string_view::npos ? t.size() : e;
}

// A raw string "r#*\"...\"#*" whose 'r' is at i; 0 when the text at i is no raw string.
size_t raw_string_end(std::string_view t, size_t i) {
  size_t j = i + 1, hashes = 0;
  while (j < t.size() && t[j] == '#') { ++hashes; ++j; }
  if (j >= t.size() || t[j] != '"') return 0;
  for (++j; j < t.size(); ++j) {
    if (t[j] != '"' || j + 1 + hashes > t.size()) continue;
    size_t k = j + 1;
    while (k < j + 1 + hashes && t[k] == '#') ++k;
    if (k == j + 1 + hashes) return k;
  }
  return t.size();
}

// The 'r' at i may open a raw string: no identifier byte before it, or a 'b' that has none.
bool raw_string_start(std::string_view t, size_t i) {
  if (i == 0 || !ident_byte(t[i - 1])) return true;
  return t[i - 1] == 'b' && (i == 1 || !ident_byte(t[i - 2]));
}

// A character literal opening at i, or 0 (a lifetime such as 'a is none).
size_t char_literal_end(std::string_view t, size_t i) {
  if (i + 1 >= t.size() || t[i + 1] == '\'') return 0;
  char c = t[i + 1];
  if (c == '\\') {
    for (size_t j = i + 3; j < std::min(i + kEscapedCharEnd, t.size()); ++j)
      if (t[j] == '\'') return j + 1;
    return 0;
  }
  if (!high(c)) return i + 2 < t.size() && t[i + 2] == '\'' ? i + 3 : 0;
  for (size_t j = i + 2; j < std::min(i + kWideCharEnd, t.size()); ++j) {
    if (t[j] == '\'') return j + 1;
    if (!high(t[j])) return 0;
  }
  return 0;
}

// The byte offset of each line's first byte, for the terminator searches.
struct LineIndex {
  std::string_view text;
  std::vector<size_t> starts;
  bool built = false;

  // The first line starting at or after `from`.
  size_t first_at_or_after(size_t from) {
    if (!built) {
      starts.push_back(0);
      for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
      built = true;
    }
    return static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), from) -
                               starts.begin());
  }
};

// The end of a heredoc body starting at `body`: the end of the first line that, after its
// leading white space, starts with `name` and no identifier byte after it; else the text's end.
size_t heredoc_end(std::string_view t, size_t body, std::string_view name, LineIndex& lines) {
  for (size_t k = lines.first_at_or_after(body); k < lines.starts.size(); ++k) {
    size_t s = lines.starts[k], e = line_end(t, s);
    while (s < e && white(t[s])) ++s;
    if (e - s < name.size() || t.compare(s, name.size(), name) != 0) continue;
    size_t after = s + name.size();
    if (after >= t.size() || !ident_byte(t[after])) return e;
  }
  return t.size();
}

// A heredoc opener at i: the name and the offset after it, or none.
std::optional<std::pair<std::string_view, size_t>> heredoc_opener(std::string_view t, size_t i,
                                                                  HashDialect d) {
  size_t j;
  if (d == HashDialect::Ruby) {
    if (t.substr(i, 3) != "<<~" && t.substr(i, 3) != "<<-") return std::nullopt;
    j = i + 3;
  } else if (d == HashDialect::Php) {
    if (t.substr(i, 3) != "<<<") return std::nullopt;
    j = i + 3;
    while (j < t.size() && white(t[j])) ++j;
    if (j >= t.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  char quote = 0;
  if (j < t.size() && (t[j] == '"' || t[j] == '\'' || t[j] == '`')) quote = t[j++];
  if (j >= t.size() || !((t[j] >= 'a' && t[j] <= 'z') || (t[j] >= 'A' && t[j] <= 'Z') || t[j] == '_'))
    return std::nullopt;
  size_t start = j;
  while (j < t.size() && ident_byte(t[j])) ++j;
  std::string_view name = t.substr(start, j - start);
  if (quote) {
    if (j >= t.size() || t[j] != quote) return std::nullopt;
    ++j;
  }
  return std::pair{name, j};
}

}  // namespace

std::vector<NonCodeSpan> c_like_non_code_spans(std::string_view t, CDialect d) {
  std::vector<NonCodeSpan> out;
  size_t i = 0;
  auto add = [&](size_t s, size_t e) { out.push_back({s, e}); i = e; };
  while (i < t.size()) {
    char c = t[i];
    if (c == '"' && t.substr(i, 3) == "\"\"\"") {
      add(i, triple_string_end(t, i));
    } else if (c == '"' && i > 0 &&
               (t[i - 1] == '@' || (t[i - 1] == '$' && i > 1 && t[i - 2] == '@'))) {
      // Verbatim string: "" stands for one quote, backslashes are plain.
      size_t j = i + 1;
      while (j < t.size()) {
        if (t[j] == '"') {
          if (j + 1 < t.size() && t[j + 1] == '"') { j += 2; continue; }
          ++j;
          break;
        }
        ++j;
      }
      add(i, std::min(j, t.size()));
    } else if (c == '"') {
      add(i, d == CDialect::Rust ? escaped_string_end(t, i, '"') : line_string_end(t, i, '"'));
    } else if (c == '`' && d == CDialect::Go) {
      size_t close = t.find('`', i + 1);
      add(i, close == std::string_view::npos ? t.size() : close + 1);
    } else if ((c == '`' || c == '\'') && d == CDialect::Script) {
      bool triple = c == '\'' && t.substr(i, 3) == "'''";
      add(i, triple ? triple_string_end(t, i) : c == '`' ? escaped_string_end(t, i, c) : line_string_end(t, i, c));
    } else if (c == '\'') {
      size_t e = char_literal_end(t, i);
      if (e) add(i, e);
      else ++i;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      add(i, line_end(t, i));
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t j = i + 2, depth = 1;
      while (j < t.size() && depth > 0) {
        if (t[j] == '/' && j + 1 < t.size() && t[j + 1] == '*') { ++depth; j += 2; }
        else if (t[j] == '*' && j + 1 < t.size() && t[j + 1] == '/') { --depth; j += 2; }
        else ++j;
      }
      add(i, j);
    } else if (c == 'r' && d == CDialect::Rust && raw_string_start(t, i)) {
      size_t e = raw_string_end(t, i);
      if (e) add(i, e);
      else ++i;
    } else {
      ++i;
    }
  }
  return out;
}

std::vector<NonCodeSpan> python_non_code_spans(std::string_view t, HashDialect d) {
  std::vector<NonCodeSpan> out;
  LineIndex lines{t, {}, false};
  std::string_view terminator;  // the pending heredoc's name; empty: none pending
  size_t i = 0;
  auto add = [&](size_t s, size_t e) { out.push_back({s, e}); i = e; };
  while (i < t.size()) {
    char c = t[i];
    if (c == '"' || c == '\'') {
      bool triple = d == HashDialect::Python && i + 2 < t.size() && t[i + 1] == c && t[i + 2] == c;
      add(i, triple ? triple_string_end(t, i) : escaped_string_end(t, i, c));
    } else if (c == '#') {
      if (d == HashDialect::Php && i + 1 < t.size() && t[i + 1] == '[') ++i;
      else add(i, line_end(t, i));
    } else if (c == '/' && d == HashDialect::Php && i + 1 < t.size() && t[i + 1] == '/') {
      add(i, line_end(t, i));
    } else if (c == '/' && d == HashDialect::Php && i + 1 < t.size() && t[i + 1] == '*') {
      size_t close = i + 4 <= t.size() ? t.find("*/", i + 2) : std::string_view::npos;
      add(i, close == std::string_view::npos ? t.size() : close + 2);
    } else if (c == '=' && d == HashDialect::Ruby && (i == 0 || t[i - 1] == '\n') &&
               t.substr(i, 6) == "=begin") {
      size_t e = t.size();
      for (size_t nl = t.find('\n', i); nl != std::string_view::npos; nl = t.find('\n', nl + 1))
        if (t.substr(nl + 1, 4) == "=end") {
          e = line_end(t, nl + 1);
          break;
        }
      add(i, e);
    } else if (c == '<' && d != HashDialect::Python) {
      if (auto opener = heredoc_opener(t, i, d)) {
        terminator = opener->first;  // never empty: a name has a first letter
        i = opener->second;
      } else {
        ++i;
      }
    } else if (c == '\n' && !terminator.empty()) {
      size_t body = i + 1;
      size_t e = heredoc_end(t, body, terminator, lines);
      terminator = {};
      if (body < e) add(body, e);
      else i = body;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
