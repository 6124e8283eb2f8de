// The gitignore-syntax matcher: line parsing and wildcard matching.
#include "vesk/code_domain/ignore.hpp"

#include <cctype>

#include "text.hpp"

namespace vesk::code_domain {

namespace {

// Parses "[...]" starting at p[i] == '['; returns the index after ']' or npos when the
// class never closes.
size_t class_end(std::string_view p, size_t i) {
  size_t j = i + 1;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) ++j;
  if (j < p.size() && p[j] == ']') ++j;  // a leading ']' is literal
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') ++j;
    else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      size_t close = p.find(":]", j + 2);
      if (close != std::string_view::npos) j = close + 1;
    }
    ++j;
  }
  return j < p.size() ? j + 1 : std::string_view::npos;
}

bool posix_class(std::string_view name, int32_t c) {
  if (c < 0 || c > 127) return false;
  int ch = static_cast<int>(c);
  if (name == "alnum") return std::isalnum(ch);
  if (name == "alpha") return std::isalpha(ch);
  if (name == "blank") return ch == ' ' || ch == '\t';
  if (name == "cntrl") return std::iscntrl(ch);
  if (name == "digit") return std::isdigit(ch);
  if (name == "graph") return std::isgraph(ch);
  if (name == "lower") return std::islower(ch);
  if (name == "print") return std::isprint(ch);
  if (name == "punct") return std::ispunct(ch);
  if (name == "space") return std::isspace(ch);
  if (name == "upper") return std::isupper(ch);
  if (name == "xdigit") return std::isxdigit(ch);
  return false;
}

// Does the class p[begin, end) (brackets included) hold the character c?
bool class_holds(std::string_view p, size_t begin, size_t end, int32_t c) {
  size_t j = begin + 1;
  bool negate = false;
  if (p[j] == '!' || p[j] == '^') negate = true, ++j;
  bool hit = false, first = true;
  while (j < end - 1) {
    if (!first && p[j] == ']') break;
    first = false;
    if (p[j] == '[' && j + 1 < end && p[j + 1] == ':') {
      size_t close = p.find(":]", j + 2);
      if (close != std::string_view::npos && close < end) {
        if (posix_class(p.substr(j + 2, close - j - 2), c)) hit = true;
        j = close + 2;
        continue;
      }
    }
    if (p[j] == '\\' && j + 1 < end - 1) ++j;
    int32_t lo = text::next_char(p, j);
    int32_t hi = lo;
    if (j + 1 < end - 1 && p[j] == '-') {
      size_t k = j + 1;
      if (p[k] == '\\' && k + 1 < end - 1) ++k;
      hi = text::next_char(p, k);
      j = k;
    }
    if (c >= lo && c <= hi) hit = true;
  }
  return hit != negate;
}

struct Matcher {
  std::string_view p, t;
  std::vector<uint8_t> failed;  // memo of (pi, ti) pairs known not to match

  bool at(size_t pi, size_t ti) {
    if (failed.empty()) return run(pi, ti);  // no '*': nothing to backtrack over
    size_t key = pi * (t.size() + 1) + ti;
    if (failed[key]) return false;
    bool ok = run(pi, ti);
    if (!ok) failed[key] = 1;
    return ok;
  }

  bool run(size_t pi, size_t ti) {
    while (pi < p.size()) {
      char c = p[pi];
      if (c == '*') {
        size_t start = pi;
        while (pi < p.size() && p[pi] == '*') ++pi;
        bool whole = pi - start >= 2 && (start == 0 || p[start - 1] == '/') &&
                     (pi == p.size() || p[pi] == '/');
        if (whole) {
          if (pi == p.size()) return true;  // trailing "**": everything below
          // "**/": zero or more whole directories.
          if (at(pi + 1, ti)) return true;
          for (size_t k = ti; k < t.size(); ++k)
            if (t[k] == '/' && at(pi + 1, k + 1)) return true;
          return false;
        }
        for (size_t k = ti;; ++k) {
          if (at(pi, k)) return true;
          if (k >= t.size() || t[k] == '/') return false;
        }
      }
      if (ti >= t.size()) return false;
      if (c == '?' || c == '[') {
        if (t[ti] == '/') return false;
        size_t tj = ti;
        int32_t ch = text::next_char(t, tj);
        if (c == '[') {
          size_t end = class_end(p, pi);
          if (end == std::string_view::npos || !class_holds(p, pi, end, ch)) return false;
          pi = end;
        } else {
          ++pi;
        }
        ti = tj;
        continue;
      }
      if (c == '\\' && pi + 1 < p.size()) c = p[++pi];
      if (t[ti] != c) return false;
      ++pi, ++ti;
    }
    return ti == t.size();
  }
};

}  // namespace

bool glob_match(std::string_view glob, std::string_view path) {
  // Most lines are a literal name or "*.ext": answer those without the general matcher.
  std::string_view tail = glob.starts_with('*') ? glob.substr(1) : glob;
  if (tail.find_first_of("*?[\\") == std::string_view::npos) {
    if (tail.size() == glob.size()) return glob == path;
    return path.ends_with(tail) &&
           path.substr(0, path.size() - tail.size()).find('/') == std::string_view::npos;
  }
  Matcher m{glob, path, {}};
  if (glob.find('*') != std::string_view::npos)
    m.failed.assign((glob.size() + 1) * (path.size() + 1), 0);
  return m.at(0, 0);
}

Result<bool> add_ignore_line(IgnoreMatcher& m, std::string_view line, uint32_t line_no) {
  if (line.empty() || line.starts_with('#')) return false;
  // Trailing spaces go unless the last one is escaped.
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    size_t bs = 0;
    while (bs + 1 < end && line[end - 2 - bs] == '\\') ++bs;
    if (bs % 2 == 1) break;
    --end;
  }
  std::string_view s = line.substr(0, end);
  if (s.empty()) return false;
  IgnorePattern pat;
  pat.line = line_no;
  if (s.starts_with('!')) {
    pat.negated = true;
    s.remove_prefix(1);
  }
  // A final unescaped backslash can match nothing.
  size_t bs = 0;
  while (bs < s.size() && s[s.size() - 1 - bs] == '\\') ++bs;
  if (bs % 2 == 1) return fail("pattern ends with an unescaped backslash");
  if (s.ends_with('/')) {
    pat.dir_only = true;
    while (s.ends_with('/')) s.remove_suffix(1);
  }
  if (s.starts_with('/')) {
    pat.anchored = true;
    while (s.starts_with('/')) s.remove_prefix(1);
  }
  if (s.empty()) return fail("pattern matches nothing");
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '/') {
      pat.anchored = true;
    } else if (s[i] == '[') {
      size_t e = class_end(s, i);
      if (e == std::string_view::npos) return fail("unclosed character class '['");
      i = e - 1;
    }
  }
  pat.glob = std::string(s);
  m.patterns.push_back(std::move(pat));
  return true;
}

IgnoreVerdict ignore_verdict(const IgnoreMatcher& m, std::string_view rel, bool is_dir) {
  while (rel.starts_with('/')) rel.remove_prefix(1);
  while (rel.ends_with('/')) rel.remove_suffix(1);
  if (rel.empty()) return IgnoreVerdict::None;
  size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  for (size_t i = m.patterns.size(); i-- > 0;) {
    const IgnorePattern& p = m.patterns[i];
    if (p.dir_only && !is_dir) continue;
    if (glob_match(p.glob, p.anchored ? rel : name))
      return p.negated ? IgnoreVerdict::Whitelist : IgnoreVerdict::Ignore;
  }
  return IgnoreVerdict::None;
}

}  // namespace vesk::code_domain
