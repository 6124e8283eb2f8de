// The gitignore-syntax matcher: line parsing and wildcard matching.
#include "vesk/code_domain/ignore.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <vector>

#include "text.hpp"

namespace vesk::code_domain {

namespace {

// The first ":]" at or after `from`. Queries come with growing `from`, so one earlier answer
// stays valid until passed: a line of many "[:" costs one scan, not one per opener.
struct PosixCloseFinder {
  std::string_view p;
  size_t cached = 0;
  bool have = false;
  size_t at_or_after(size_t from) {
    if (!have || (cached != std::string_view::npos && cached < from)) {
      cached = p.find(":]", from);
      have = true;
    }
    return cached;
  }
};

// Parses "[...]" starting at p[i] == '['; returns the index after ']' or npos when the
// class never closes.
size_t class_end(std::string_view p, size_t i) {
  size_t j = i + 1;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) ++j;
  if (j < p.size() && p[j] == ']') ++j;  // a leading ']' is literal
  PosixCloseFinder closes{p};
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') ++j;
    else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      size_t close = closes.at_or_after(j + 2);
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
  PosixCloseFinder closes{p};
  while (j < end - 1) {
    if (!first && p[j] == ']') break;
    first = false;
    if (p[j] == '[' && j + 1 < end && p[j + 1] == ':') {
      size_t close = closes.at_or_after(j + 2);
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

// One pattern element. A glob is matched segment by segment ('/' never matches inside a
// segment), each segment by a set of reachable text positions, so the cost is bounded by
// pattern length times path length and the memory by the longer of the two.
using Token = GlobToken;

// Splits the glob into tokens; none when a character class never closes (such a glob
// matches nothing).
std::optional<std::vector<Token>> tokenize(std::string_view p) {
  std::vector<Token> out;
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (c == '*') {
      out.push_back({Token::Kind::Star});
      ++i;
    } else if (c == '?') {
      out.push_back({Token::Kind::Any});
      ++i;
    } else if (c == '[') {
      size_t e = class_end(p, i);
      if (e == std::string_view::npos) return std::nullopt;
      out.push_back({Token::Kind::Class, 0, static_cast<uint32_t>(i), static_cast<uint32_t>(e)});
      i = e;
    } else {
      bool escaped = c == '\\' && i + 1 < p.size();
      if (escaped) c = p[++i];
      // An escaped '/' still separates, but "**\/" is no whole-directory wildcard.
      out.push_back({c == '/' ? Token::Kind::Slash : Token::Kind::Lit, c == '/' ? char(escaped) : c});
      ++i;
    }
  }
  return out;
}

// Does the token run `toks` (no Slash inside) match the whole segment `t`? A run of
// stars is one star.
bool segment_match(std::string_view p, std::span<const Token> toks, std::string_view t,
                   std::vector<uint8_t>& cur, std::vector<uint8_t>& next) {
  cur.assign(t.size() + 1, 0);
  cur[0] = 1;
  for (const Token& tok : toks) {
    next.assign(t.size() + 1, 0);
    bool any = false;
    if (tok.kind == Token::Kind::Star) {
      bool on = false;
      for (size_t k = 0; k <= t.size(); ++k) {
        on = on || cur[k];
        next[k] = on;
      }
      any = on;
    } else {
      for (size_t k = 0; k < t.size(); ++k) {
        if (!cur[k]) continue;
        if (tok.kind == Token::Kind::Lit) {
          if (t[k] == tok.lit) next[k + 1] = 1, any = true;
          continue;
        }
        size_t kk = k;
        int32_t ch = text::next_char(t, kk);
        if (tok.kind == Token::Kind::Any || class_holds(p, tok.begin, tok.end, ch))
          next[kk] = 1, any = true;
      }
    }
    if (!any) return false;
    cur.swap(next);
  }
  return cur[t.size()] != 0;
}

// The glob's segments: token ranges between separators, each marked when it is a whole "**"
// (two or more stars, not followed by an escaped '/').
std::vector<GlobSegment> split_segments(std::span<const Token> all) {
  std::vector<GlobSegment> segs;
  size_t from = 0;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i].kind != Token::Kind::Slash) continue;
    auto run = all.subspan(from, i - from);
    bool stars = run.size() >= 2 && (i == all.size() || all[i].lit == 0);
    for (const Token& tk : run) stars = stars && tk.kind == Token::Kind::Star;
    segs.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(i), stars});
    from = i + 1;
  }
  return segs;
}

bool general_match(std::string_view p, std::string_view t) {
  auto toks = tokenize(p);
  if (!toks) return false;
  struct Seg {
    std::span<const Token> toks;
    bool globstar;
  };
  std::vector<Seg> segs;
  std::span<const Token> all(*toks);
  for (const GlobSegment& g : split_segments(all))
    segs.push_back({all.subspan(g.begin, g.end - g.begin), g.globstar});
  std::vector<std::string_view> text_segs;
  for (size_t s = 0;;) {
    size_t slash = t.find('/', s);
    text_segs.push_back(t.substr(s, slash == std::string_view::npos ? slash : slash - s));
    if (slash == std::string_view::npos) break;
    s = slash + 1;
  }
  const size_t n = text_segs.size();
  // at[j]: the pattern so far has consumed text segments [0, j) and the '/' after them.
  std::vector<uint8_t> at(n, 0), nxt(n, 0), cur, next;
  at[0] = 1;
  for (size_t i = 0; i < segs.size(); ++i) {
    bool last = i + 1 == segs.size();
    if (segs[i].globstar) {
      if (last) return std::find(at.begin(), at.end(), 1) != at.end();  // everything below
      bool on = false;  // zero or more whole directories
      for (size_t j = 0; j < n; ++j) at[j] = on = on || at[j];
      continue;
    }
    std::fill(nxt.begin(), nxt.end(), 0);
    bool any = false;
    for (size_t j = 0; j < n; ++j) {
      if (!at[j] || !segment_match(p, segs[i].toks, text_segs[j], cur, next)) continue;
      if (last) {
        if (j + 1 == n) return true;
      } else if (j + 1 < n) {
        nxt[j + 1] = 1, any = true;
      }
    }
    if (!any) return false;
    at.swap(nxt);
  }
  return false;
}

// Does `path` hold `seg` as one whole segment?
bool has_segment(std::string_view path, std::string_view seg) {
  for (size_t at = path.find(seg); at != std::string_view::npos; at = path.find(seg, at + 1)) {
    size_t end = at + seg.size();
    if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/')) return true;
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view path) {
  // Most lines are a literal name or "*.ext": answer those without the general matcher.
  std::string_view tail = glob.starts_with('*') ? glob.substr(1) : glob;
  if (tail.find_first_of("*?[\\") == std::string_view::npos) {
    if (tail.size() == glob.size()) return glob == path;
    return path.ends_with(tail) &&
           path.substr(0, path.size() - tail.size()).find('/') == std::string_view::npos;
  }
  return general_match(glob, path);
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
  // Any match starts with the glob's text before its first wildcard or escape and ends with
  // its text after the last one (a class counts from '[' to ']').
  size_t first = s.find_first_of("*?[\\");
  size_t last = s.find_last_of("*?[]\\");
  auto index = static_cast<uint32_t>(m.patterns.size());
  m.literal_prefix.emplace_back(first == std::string_view::npos ? s : s.substr(0, first));
  std::string_view tail = last == std::string_view::npos ? s : s.substr(last + 1);
  if (last != std::string_view::npos && tail.starts_with('/')) tail.remove_prefix(1);  // "**/x" takes "x"
  m.literal_suffix.emplace_back(tail);
  m.literal_segment.emplace_back();
  if (pat.anchored) {
    // Checked above: every class closes, so the glob tokenizes.
    auto toks = tokenize(s);
    const auto base = static_cast<uint32_t>(m.tokens.size());
    std::vector<GlobSegment> segs = toks ? split_segments(*toks) : std::vector<GlobSegment>{};
    if (toks) m.tokens.insert(m.tokens.end(), toks->begin(), toks->end());
    for (GlobSegment g : segs) {
      g.literal = !g.globstar;
      std::string text;
      for (uint32_t t = g.begin; t < g.end; ++t) {
        g.literal = g.literal && (*toks)[t].kind == Token::Kind::Lit;
        text.push_back((*toks)[t].lit);
      }
      // The longest literal segment: a match holds it as one whole segment of the path,
      // wherever the glob's "**" let it stand ("deep" of "**/deep/**").
      if (g.literal && text.size() > m.literal_segment.back().size()) m.literal_segment.back() = text;
      if (g.literal) m.literal_names.insert(std::move(text));
      g.begin += base;
      g.end += base;
      m.segments.push_back(g);
    }
    m.state_word.push_back(m.state_word.back() + static_cast<uint32_t>((segs.size() + 63) / 64));
  } else {
    m.state_word.push_back(m.state_word.back());
  }
  m.first_segment.push_back(static_cast<uint32_t>(m.segments.size()));
  if (m.literal_suffix.back().empty())
    m.unkeyed.push_back(index);
  else
    m.by_last_byte[static_cast<unsigned char>(m.literal_suffix.back().back())].push_back(index);
  if (!pat.anchored && m.literal_suffix.back().empty()) m.name_unkeyed.push_back(index);
  m.patterns.push_back(std::move(pat));
  return true;
}

IgnoreVerdict ignore_verdict(const IgnoreMatcher& m, std::string_view rel, bool is_dir) {
  while (rel.starts_with('/')) rel.remove_prefix(1);
  while (rel.ends_with('/')) rel.remove_suffix(1);
  if (rel.empty()) return IgnoreVerdict::None;
  size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  // The last matching pattern decides: walk both candidate lists from their ends, always
  // taking the later pattern first.
  const auto& keyed = m.by_last_byte[static_cast<unsigned char>(rel.back())];
  size_t a = keyed.size(), b = m.unkeyed.size();
  while (a > 0 || b > 0) {
    uint32_t i = 0;
    if (b == 0 || (a > 0 && keyed[a - 1] > m.unkeyed[b - 1]))
      i = keyed[--a];
    else
      i = m.unkeyed[--b];
    const IgnorePattern& p = m.patterns[i];
    if (p.dir_only && !is_dir) continue;
    std::string_view t = p.anchored ? rel : name;
    if (!t.starts_with(m.literal_prefix[i]) || !t.ends_with(m.literal_suffix[i])) continue;
    // One search of the path in place of the general matcher, whose cost grows with the
    // path's depth: most deep paths hold no "deep" of a "**/deep/**".
    if (!m.literal_segment[i].empty() && !has_segment(t, m.literal_segment[i])) continue;
    if (glob_match(p.glob, t)) return p.negated ? IgnoreVerdict::Whitelist : IgnoreVerdict::Ignore;
  }
  return IgnoreVerdict::None;
}

namespace {

bool bit(const uint64_t* w, size_t i) { return (w[i / 64] >> (i % 64)) & 1; }
void set_bit(uint64_t* w, size_t i) { w[i / 64] |= uint64_t{1} << (i % 64); }

// Does segment g of pattern i's glob match the whole entry name?
bool segment_holds(const IgnoreMatcher& m, size_t i, const GlobSegment& g, std::string_view name) {
  std::span<const Token> toks(m.tokens.data() + g.begin, g.end - g.begin);
  if (g.literal) {
    if (toks.size() != name.size()) return false;
    for (size_t k = 0; k < name.size(); ++k)
      if (toks[k].lit != name[k]) return false;
    return true;
  }
  std::vector<uint8_t> cur, next;
  return segment_match(m.patterns[i].glob, toks, name, cur, next);
}

// Adds the positions a "**" that matches no directory leads to: after a globstar that is not
// the glob's last segment, the next segment may match at once.
void close_over_globstars(const IgnoreMatcher& m, size_t i, uint64_t* w) {
  const size_t b = m.first_segment[i], n = m.first_segment[i + 1] - b;
  for (size_t pos = 0; pos + 1 < n; ++pos)
    if (bit(w, pos) && m.segments[b + pos].globstar) set_bit(w, pos + 1);
}

bool compiled(const IgnoreMatcher& m, size_t i) {
  return m.first_segment[i + 1] > m.first_segment[i];
}

// The anchored patterns without a literal ending whose last segment is live in the state's
// bits, in pattern order (those with one are found by the name's last byte), and whether a directory no literal segment names leaves the state as it is.
void finish_state(const IgnoreMatcher& m, IgnoreDirState& st) {
  st.ending.clear();
  st.still = true;
  std::vector<uint64_t> w;
  for (size_t i = 0; i < m.patterns.size(); ++i) {
    if (!compiled(m, i)) continue;
    const size_t b = m.first_segment[i], n = m.first_segment[i + 1] - b;
    const uint64_t* at = st.words.data() + m.state_word[i];
    if (m.literal_suffix[i].empty() && bit(at, n - 1)) st.ending.push_back(static_cast<uint32_t>(i));
    if (!st.still) continue;
    // Such a name keeps each "**" and ends each literal; any other segment might match it.
    w.assign(m.state_word[i + 1] - m.state_word[i], 0);
    for (size_t pos = 0; pos < n && st.still; ++pos) {
      if (!bit(at, pos)) continue;
      const GlobSegment& g = m.segments[b + pos];
      if (g.globstar) set_bit(w.data(), pos);
      else if (!g.literal && pos + 1 < n) st.still = false;
    }
    close_over_globstars(m, i, w.data());
    st.still = st.still && std::equal(w.begin(), w.end(), at);
  }
}

}  // namespace

IgnoreStatePtr ignore_start_state(const IgnoreMatcher& m) {
  auto st = std::make_shared<IgnoreDirState>();
  st->words.assign(m.state_word.back(), 0);
  for (size_t i = 0; i < m.patterns.size(); ++i) {
    if (!compiled(m, i)) continue;
    uint64_t* w = st->words.data() + m.state_word[i];
    set_bit(w, 0);
    close_over_globstars(m, i, w);
  }
  finish_state(m, *st);
  return st;
}

IgnoreStatePtr ignore_enter_dir(const IgnoreMatcher& m, const IgnoreStatePtr& at,
                                std::string_view name) {
  if (!at || m.segments.empty()) return at;
  if (at->still && !m.literal_names.contains(std::string(name))) return at;
  std::vector<uint64_t> next(at->words.size(), 0);
  for (size_t i = 0; i < m.patterns.size(); ++i) {
    if (!compiled(m, i)) continue;
    const uint64_t* w = at->words.data() + m.state_word[i];
    uint64_t* nw = next.data() + m.state_word[i];
    const size_t words = m.state_word[i + 1] - m.state_word[i];
    bool alive = false;
    for (size_t k = 0; k < words; ++k) alive = alive || w[k] != 0;
    if (!alive) continue;  // no match can start again below
    const size_t b = m.first_segment[i], n = m.first_segment[i + 1] - b;
    for (size_t pos = 0; pos < n; ++pos) {
      if (!bit(w, pos)) continue;
      const GlobSegment& g = m.segments[b + pos];
      if (g.globstar) set_bit(nw, pos);  // "**" takes the directory
      // A last segment cannot take a directory: the entry's own name would be left over.
      else if (pos + 1 < n && segment_holds(m, i, g, name)) set_bit(nw, pos + 1);
    }
    close_over_globstars(m, i, nw);
  }
  if (next == at->words) return at;
  auto st = std::make_shared<IgnoreDirState>();
  st->words = std::move(next);
  finish_state(m, *st);
  return st;
}

IgnoreVerdict ignore_verdict_at(const IgnoreMatcher& m, const IgnoreDirState& at,
                                std::string_view name, bool is_dir) {
  if (name.empty()) return IgnoreVerdict::None;
  // The last matching pattern decides: three candidate lists (patterns that can end like the
  // name, unanchored ones that can end any way, anchored ones without a literal ending that
  // can end here), walked from their ends, always taking the later pattern first.
  const auto& keyed = m.by_last_byte[static_cast<unsigned char>(name.back())];
  const auto& unkeyed = m.name_unkeyed;
  const auto& ending = at.ending;
  size_t a = keyed.size(), b = unkeyed.size(), c = ending.size();
  while (a > 0 || b > 0 || c > 0) {
    uint32_t i = 0;
    const uint32_t ka = a > 0 ? keyed[a - 1] : 0, kb = b > 0 ? unkeyed[b - 1] : 0,
                   kc = c > 0 ? ending[c - 1] : 0;
    if (a > 0 && (b == 0 || ka > kb) && (c == 0 || ka > kc))
      i = keyed[--a];
    else if (b > 0 && (c == 0 || kb > kc))
      i = unkeyed[--b];
    else
      i = ending[--c];
    const IgnorePattern& p = m.patterns[i];
    if (p.dir_only && !is_dir) continue;
    bool hit = false;
    if (!p.anchored) {
      if (!name.starts_with(m.literal_prefix[i]) || !name.ends_with(m.literal_suffix[i])) continue;
      hit = glob_match(p.glob, name);
    } else {
      const size_t n = m.first_segment[i + 1] - m.first_segment[i];
      if (n == 0 || m.state_word[i + 1] > at.words.size() ||
          !bit(at.words.data() + m.state_word[i], n - 1))
        continue;
      std::string_view suffix = m.literal_suffix[i];
      if (size_t slash = suffix.rfind('/'); slash != std::string_view::npos)
        suffix.remove_prefix(slash + 1);
      if (!name.ends_with(suffix)) continue;
      // The name is the glob's last segment: a "**" there takes it, any other must match it.
      const GlobSegment& last = m.segments[m.first_segment[i + 1] - 1];
      hit = last.globstar || segment_holds(m, i, last, name);
    }
    if (hit) return p.negated ? IgnoreVerdict::Whitelist : IgnoreVerdict::Ignore;
  }
  return IgnoreVerdict::None;
}

}  // namespace vesk::code_domain
