// Where the strings and comments of a Rust-like or Python text lie, for the code guard. A
// plain byte scan; anything left open runs to the end of the text.
#include <algorithm>

#include "vesk/parsers/code/extractors/code_guard.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the UTF-8 sequence led by `c` (1 for a stray continuation byte).
size_t utf8_len(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// End (exclusive) of a double-quoted string opening at i, backslash escapes.
size_t escaped_string_end(std::string_view t, size_t i, char q) {
  size_t j = i + 1;
  while (j < t.size()) {
    if (t[j] == '\\') { j += 2; continue; }
    if (t[j] == q) return j + 1;
    ++j;
  }
  return t.size();
}

// A raw string "r#*\"...\"#*" whose 'r' is at i; 0 when the text at i is no raw string.
size_t raw_string_end(std::string_view t, size_t i) {
  size_t j = i + 1, hashes = 0;
  while (j < t.size() && t[j] == '#') { ++hashes; ++j; }
  if (j >= t.size() || t[j] != '"') return 0;
  ++j;
  while (j < t.size()) {
    if (t[j] == '"') {
      size_t k = j + 1, h = 0;
      while (k < t.size() && h < hashes && t[k] == '#') { ++h; ++k; }
      if (h == hashes) return k;
    }
    ++j;
  }
  return t.size();
}

// A character literal opening at i, or 0 (a lifetime such as 'a is none).
size_t char_literal_end(std::string_view t, size_t i) {
  if (i + 1 >= t.size()) return 0;
  if (t[i + 1] == '\\') {
    for (size_t j = i + 3; j < t.size() && j <= i + 12; ++j)
      if (t[j] == '\'') return j + 1;
    return 0;
  }
  size_t n = utf8_len(static_cast<unsigned char>(t[i + 1]));
  size_t close = i + 1 + n;
  if (t[i + 1] != '\'' && close < t.size() && t[close] == '\'') return close + 1;
  return 0;
}

}  // namespace

std::vector<NonCodeSpan> c_like_non_code_spans(std::string_view t) {
  std::vector<NonCodeSpan> out;
  size_t i = 0;
  auto add = [&](size_t s, size_t e) { out.push_back({s, e}); i = e; };
  while (i < t.size()) {
    char c = t[i];
    bool prev_ident = i > 0 && ident_byte(t[i - 1]);
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      size_t e = t.find('\n', i);
      add(i, e == std::string_view::npos ? t.size() : e);
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t j = i + 2, depth = 1;
      while (j < t.size() && depth > 0) {
        if (t[j] == '/' && j + 1 < t.size() && t[j + 1] == '*') { ++depth; j += 2; }
        else if (t[j] == '*' && j + 1 < t.size() && t[j + 1] == '/') { --depth; j += 2; }
        else ++j;
      }
      add(i, j);
    } else if (c == '"' && t.substr(i, 3) == "\"\"\"") {
      size_t e = t.find("\"\"\"", i + 3);
      add(i, e == std::string_view::npos ? t.size() : e + 3);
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
      add(i, escaped_string_end(t, i, '"'));
    } else if (c == '\'') {
      size_t e = char_literal_end(t, i);
      if (e) add(i, e);
      else ++i;
    } else if (c == 'r' && !prev_ident) {
      size_t e = raw_string_end(t, i);
      if (e) add(i, e);
      else ++i;
    } else if (c == 'b' && !prev_ident && i + 1 < t.size() && t[i + 1] == 'r') {
      size_t e = raw_string_end(t, i + 1);
      if (e) add(i, e);
      else ++i;
    } else {
      ++i;
    }
  }
  return out;
}

std::vector<NonCodeSpan> python_non_code_spans(std::string_view t) {
  std::vector<NonCodeSpan> out;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '#') {
      size_t e = t.find('\n', i);
      e = e == std::string_view::npos ? t.size() : e;
      out.push_back({i, e});
      i = e;
    } else if (c == '"' || c == '\'') {
      size_t e;
      if (t.substr(i, 3) == std::string(3, c)) {
        size_t j = i + 3;
        e = t.size();
        while (j < t.size()) {
          if (t[j] == '\\') { j += 2; continue; }
          if (t.substr(j, 3) == std::string(3, c)) { e = j + 3; break; }
          ++j;
        }
      } else {
        e = escaped_string_end(t, i, c);
      }
      out.push_back({i, std::min(e, t.size())});
      i = std::min(e, t.size());
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
