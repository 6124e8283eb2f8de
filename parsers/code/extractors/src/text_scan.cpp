// The shared scanners of the messaging extractors: bracket matching, comma splits, arrows,
// fluent chains, the JSON escaper and character boundaries.
#include "vesk/parsers/code/extractors/text_scan.hpp"

#include <string.h>

#include <algorithm>
#include <cstdint>

#include "vesk/graph/json.hpp"

namespace vesk::parsers::code::extractors {

// Scans source text byte by byte without parsing it, returning offsets or views into the caller's
// text, so that text must outlive the views. The bracket scanners share one scheme: quoted runs
// are skipped whole, a depth counter follows brackets of all three shapes alike, and a hit counts
// only at the outer level. Matching and chain scans stop at kRegionLimit bytes, and the cut is
// then moved back so it never splits a UTF-8 character.
std::string json_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  json::escape_into(out, s);
  return out;
}

size_t floor_char_boundary(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

size_t find_text(std::string_view text, std::string_view needle, size_t from) {
  // The range test must come first, because the unsigned subtraction would wrap if from lay past
  // the end.
  if (from > text.size() || text.size() - from < needle.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
             : std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

namespace queues {
namespace {

size_t capped_end(std::string_view s) {
  return s.size() <= kRegionLimit ? s.size() : floor_char_boundary(s, kRegionLimit);
}

// Steps over a quoted run starting at s[i] (the quote); returns the index after the closer,
// or the length when it is unterminated.
size_t skip_quoted(std::string_view s, size_t i, size_t limit) {
  char q = s[i++];
  while (i < limit) {
    if (s[i] == '\\') {
      // The escaped character is skipped too, so \" does not end the run; i may then pass limit,
      // which is why limit and not i is returned.
      i += 2;
      continue;
    }
    if (s[i] == q) return i + 1;
    ++i;
  }
  return limit;
}

}  // namespace

size_t find_matching_close(std::string_view s) {
  size_t limit = std::min(s.size(), kRegionLimit);
  // The text starts just after the opener, which is already counted here: "a(b)c)d" gives 5, as
  // the closer at 3 only ends the inner pair.
  int depth = 1;
  for (size_t i = 0; i < limit;) {
    char c = s[i];
    if (is_quote(c)) {
      i = skip_quoted(s, i, limit);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 1) return i;
      --depth;
    }
    ++i;
  }
  return capped_end(s);
}

std::vector<std::string_view> split_top_level_commas(std::string_view s) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (is_quote(c)) {
      i = skip_quoted(s, i, s.size());
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  // The remainder is pushed even when empty, so empty input gives one empty piece and a trailing
  // comma gives an empty last piece.
  out.push_back(s.substr(start));
  return out;
}

std::optional<size_t> find_top_level_arrow(std::string_view s) {
  int depth = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (is_quote(c)) {
      i = skip_quoted(s, i, s.size());
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (depth == 0 && (c == '-' || c == '=') && i + 1 < s.size() && s[i + 1] == '>')
      return i;
    ++i;
  }
  return std::nullopt;
}

namespace {

// After the line feed at `nl`: does the next line, past blanks and whole `//` comment lines,
// begin with '.'?
bool next_line_continues(std::string_view s, size_t nl) {
  size_t i = nl + 1;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '/') {
      size_t e = s.find('\n', i);
      if (e == std::string_view::npos) return false;
      // Looping again lets several comment lines stand between two links of a chain.
      i = e + 1;
      continue;
    }
    return i < s.size() && s[i] == '.';
  }
  return false;
}

bool line_ends_with_dot(std::string_view s, size_t from, size_t nl) {
  size_t e = nl;
  while (e > from && is_blank(s[e - 1])) --e;
  return e > from && s[e - 1] == '.';
}

}  // namespace

// The result is a length counted from pos, not an offset in s. For "foo\n  .bar();" at 0 it is 12,
// the index of the semicolon, because the second line opens with a dot.
size_t chain_extent(std::string_view s, size_t pos) {
  if (pos > s.size()) return 0;
  std::string_view t = s.substr(pos);
  size_t limit = std::min(t.size(), kRegionLimit);
  int depth = 0;
  size_t line_start = 0;
  for (size_t i = 0; i < limit;) {
    char c = t[i];
    if (is_quote(c)) {
      i = skip_quoted(t, i, limit);
      continue;
    }
    if (c == '/' && i + 1 < limit && t[i + 1] == '/') {
      size_t e = t.find('\n', i);
      if (e == std::string_view::npos || e >= limit) break;
      // Stopping on the line feed instead of after it lets the line-break test below still run for
      // this line.
      i = e;
      continue;
    }
    if ((c == ',' || c == ';') && depth == 0) return i;
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') {
      // A closer without an opener here belongs to a bracket opened before pos, so the chain ends
      // in front of it.
      if (--depth < 0) return i;
    } else if (c == '\n' && depth == 0) {
      if (!line_ends_with_dot(t, line_start, i) && !next_line_continues(t, i)) return i;
      line_start = i + 1;
    }
    ++i;
  }
  return capped_end(t);
}

}  // namespace queues
}  // namespace vesk::parsers::code::extractors
