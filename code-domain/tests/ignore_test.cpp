#include "vesk/code_domain/ignore.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>

namespace vesk::code_domain {
namespace ignore_test {

IgnoreMatcher matcher(std::initializer_list<const char*> lines) {
  IgnoreMatcher m;
  uint32_t n = 0;
  for (const char* l : lines) {
    auto r = add_ignore_line(m, l, ++n);
    EXPECT_TRUE(r.has_value()) << l;
  }
  return m;
}

constexpr IgnoreVerdict I = IgnoreVerdict::Ignore, W = IgnoreVerdict::Whitelist,
                        N = IgnoreVerdict::None;

TEST(Ignore, Verdicts) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> lines;
    const char* path;
    bool dir;
    IgnoreVerdict want;
  };
  const Case kCases[] = {
      {"name at any depth", {"*.log"}, "a/b/x.log", false, I},
      {"star stops at slash", {"a*b"}, "a/b", false, N},
      {"anchored by leading slash", {"/build"}, "build", true, I},
      {"anchored not deeper", {"/build"}, "src/build", true, N},
      {"inner slash anchors", {"doc/frotz"}, "x/doc/frotz", false, N},
      {"inner slash matches from root", {"doc/frotz"}, "doc/frotz", false, I},
      {"dir only skips files", {"logs/"}, "logs", false, N},
      {"dir only matches dirs", {"logs/"}, "a/logs", true, I},
      {"negation last wins", {"*.log", "!keep.log"}, "keep.log", false, W},
      {"later ignore beats earlier negation", {"!keep.log", "*.log"}, "keep.log", false, I},
      {"leading double star", {"**/foo"}, "a/b/foo", false, I},
      {"leading double star zero dirs", {"**/foo"}, "foo", false, I},
      {"trailing double star", {"abc/**"}, "abc/x/y", false, I},
      {"trailing double star not itself", {"abc/**"}, "abc", true, N},
      {"middle double star", {"a/**/b"}, "a/x/y/b", false, I},
      {"middle double star zero", {"a/**/b"}, "a/b", false, I},
      {"other stars are one star", {"a**b"}, "axxb", false, I},
      {"question mark", {"?.c"}, "x.c", false, I},
      {"question not slash", {"a?b"}, "a/b", false, N},
      {"class", {"[ab].txt"}, "b.txt", false, I},
      {"negated class", {"[!ab].txt"}, "b.txt", false, N},
      {"range", {"v[0-9]"}, "v7", false, I},
      {"posix class", {"[[:digit:]]x"}, "3x", false, I},
      {"escaped hash", {"\\#notes"}, "#notes", false, I},
      {"escaped bang", {"\\!x"}, "!x", false, I},
      {"trailing spaces dropped", {"a.txt   "}, "a.txt", false, I},
      {"escaped trailing space kept", {"a\\ "}, "a ", false, I},
      {"case sensitive", {"*.LOG"}, "x.log", false, N},
      {"root never matches", {"*"}, "", true, N},
      {"unicode question", {"?.md"}, "é.md", false, I},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ignore_verdict(matcher(c.lines), c.path, c.dir), c.want);
  }
}

TEST(Ignore, LinesThatAddNothingOrFail) {
  IgnoreMatcher m;
  EXPECT_EQ(add_ignore_line(m, ""), Result<bool>(false));
  EXPECT_EQ(add_ignore_line(m, "# comment"), Result<bool>(false));
  EXPECT_EQ(add_ignore_line(m, "   "), Result<bool>(false));
  for (const char* bad : {"[abc", "x\\", "!", "/"}) {
    SCOPED_TRACE(bad);
    auto r = add_ignore_line(m, bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().message.empty());
  }
  EXPECT_TRUE(m.patterns.empty());
  EXPECT_EQ(add_ignore_line(m, "!x"), Result<bool>(true));
  EXPECT_TRUE(m.patterns[0].negated);
}

// The plain backtracking matcher over whole paths: the definition the segment matcher
// must agree with. Classes are limited to "[chars]" and "[!chars]" of ASCII letters.
bool reference_match(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  auto char_len = [&](size_t i) {
    auto b = static_cast<unsigned char>(t[i]);
    return (b & 0xE0) == 0xC0 && i + 1 < t.size() ? size_t{2} : size_t{1};  // only é occurs
  };
  while (pi < p.size()) {
    char c = p[pi];
    if (c == '*') {
      size_t start = pi;
      while (pi < p.size() && p[pi] == '*') ++pi;
      bool whole = pi - start >= 2 && (start == 0 || p[start - 1] == '/') &&
                   (pi == p.size() || p[pi] == '/');
      if (whole) {
        if (pi == p.size()) return true;
        if (reference_match(p, pi + 1, t, ti)) return true;
        for (size_t k = ti; k < t.size(); ++k)
          if (t[k] == '/' && reference_match(p, pi + 1, t, k + 1)) return true;
        return false;
      }
      for (size_t k = ti;; ++k) {
        if (reference_match(p, pi, t, k)) return true;
        if (k >= t.size() || t[k] == '/') return false;
      }
    }
    if (ti >= t.size()) return false;
    if (c == '?' || c == '[') {
      if (t[ti] == '/') return false;
      size_t n = char_len(ti);
      if (c == '[') {
        size_t close = p.find(']', pi);
        if (close == std::string_view::npos) return false;
        std::string_view body = p.substr(pi + 1, close - pi - 1);
        bool neg = body.starts_with('!');
        if (neg) body.remove_prefix(1);
        bool hit = n == 1 && body.find(t[ti]) != std::string_view::npos;
        if (hit == neg) return false;
        pi = close + 1;
      } else {
        ++pi;
      }
      ti += n;
      continue;
    }
    if (c == '\\' && pi + 1 < p.size()) c = p[++pi];
    if (t[ti] != c) return false;
    ++pi, ++ti;
  }
  return ti == t.size();
}

TEST(Ignore, SegmentMatcherAgreesWithBacktracking) {
  static constexpr std::string_view kGlobParts[] = {"a", "b", "/", "*", "**", "?", "[ab]",
                                                    "[!a]", "\\*", "\\/", "\\", "\xC3\xA9"};
  static constexpr std::string_view kTextParts[] = {"a", "b", "/", "*", "\xC3\xA9"};
  std::mt19937 rng(20261216);
  size_t matched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string glob, path;
    for (int i = std::uniform_int_distribution<int>(1, 7)(rng); i-- > 0;)
      glob += kGlobParts[rng() % std::size(kGlobParts)];
    for (int i = std::uniform_int_distribution<int>(0, 8)(rng); i-- > 0;)
      path += kTextParts[rng() % std::size(kTextParts)];
    bool want = reference_match(glob, 0, path, 0);
    matched += want;
    ASSERT_EQ(glob_match(glob, path), want) << "glob '" << glob << "' path '" << path << "'";
  }
  EXPECT_GT(matched, 500u);   // the cases exercise matches, not only misses
}

TEST(Ignore, LongPatternLineOnLongPath) {
  // A crafted multi-kilobyte line must neither blow up nor change the verdict.
  std::string glob;
  for (int i = 0; i < 2000; ++i) glob += "*a";
  glob += "*b";
  std::string path = std::string(3000, 'a') + "/" + std::string(3000, 'a');
  EXPECT_FALSE(glob_match(glob, path));
  EXPECT_TRUE(glob_match("**/" + glob.substr(0, 200) + "*", path));
}

TEST(Ignore, ManyPosixClassOpenersStayValid) {
  // Openers without a closing ":]" are plain class members; the class still closes.
  std::string cls = "[";
  for (int i = 0; i < 3000; ++i) cls += "[:a";
  cls += "]x";
  IgnoreMatcher m;
  ASSERT_EQ(add_ignore_line(m, cls), Result<bool>(true));
  EXPECT_EQ(ignore_verdict(m, ":x", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(ignore_verdict(m, "bx", false), IgnoreVerdict::None);
  std::string unclosed = "x";
  unclosed += cls.substr(0, cls.size() - 2);
  EXPECT_FALSE(add_ignore_line(m, unclosed).has_value());
}

TEST(Ignore, ManyStarsWithoutMatch) {
  std::string glob = "*a*a*a*a*a*a*a*a*a*a*a*b";
  std::string path(200, 'a');
  EXPECT_FALSE(glob_match(glob, path));
}

// The verdict as every pattern tried in turn would give it, the last match deciding.
IgnoreVerdict every_pattern_verdict(const IgnoreMatcher& m, std::string_view rel, bool is_dir) {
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

TEST(Ignore, IndexedVerdictAgreesWithTryingEveryPattern) {
  static constexpr std::string_view kGlobParts[] = {"a", "b", "c", "/", "*", "**", "?", "[ab]",
                                                    "[!a]", "\\*", "\\b", "]", "\xC3\xA9"};
  static constexpr std::string_view kTextParts[] = {"a", "b", "c", "/", "]", "*", "\xC3\xA9"};
  std::mt19937 rng(20261217);
  size_t decided = 0;
  for (int round = 0; round < 3000; ++round) {
    IgnoreMatcher m;
    for (int n = std::uniform_int_distribution<int>(1, 8)(rng); n-- > 0;) {
      std::string line = rng() % 4 == 0 ? "!" : "";
      if (rng() % 4 == 0) line += "/";
      for (int i = std::uniform_int_distribution<int>(1, 5)(rng); i-- > 0;)
        line += kGlobParts[rng() % std::size(kGlobParts)];
      if (rng() % 5 == 0) line += "/";
      (void)add_ignore_line(m, line);
    }
    for (int k = 0; k < 20; ++k) {
      std::string path;
      for (int i = std::uniform_int_distribution<int>(1, 7)(rng); i-- > 0;)
        path += kTextParts[rng() % std::size(kTextParts)];
      while (path.starts_with('/')) path.erase(0, 1);
      while (path.ends_with('/')) path.pop_back();
      if (path.empty()) continue;
      for (bool dir : {false, true}) {
        IgnoreVerdict want = every_pattern_verdict(m, path, dir);
        decided += want != IgnoreVerdict::None;
        ASSERT_EQ(ignore_verdict(m, path, dir), want) << "path '" << path << "'";
      }
    }
  }
  EXPECT_GT(decided, 5000u);
}

// The verdict of an entry from its directory's state, stepped in one directory at a time,
// is the verdict of its whole path.
TEST(Ignore, DirectoryStateVerdictAgreesWithThePathVerdict) {
  static constexpr std::string_view kGlobParts[] = {"a", "b", "c", "/", "*", "**", "?", "[ab]",
                                                    "[!a]", "\\*", "\\b", "]", "\\/", "\xC3\xA9"};
  static constexpr std::string_view kTextParts[] = {"a", "b", "c", "/", "]", "*", "\xC3\xA9"};
  std::mt19937 rng(20261227);
  size_t decided = 0;
  for (int round = 0; round < 3000; ++round) {
    IgnoreMatcher m;
    for (int n = std::uniform_int_distribution<int>(1, 8)(rng); n-- > 0;) {
      std::string line = rng() % 4 == 0 ? "!" : "";
      if (rng() % 3 == 0) line += rng() % 2 ? "/" : "**/";
      for (int i = std::uniform_int_distribution<int>(1, 6)(rng); i-- > 0;)
        line += kGlobParts[rng() % std::size(kGlobParts)];
      if (rng() % 5 == 0) line += rng() % 2 ? "/" : "/**";
      (void)add_ignore_line(m, line);
    }
    for (int k = 0; k < 20; ++k) {
      std::string path;
      for (int i = std::uniform_int_distribution<int>(1, 9)(rng); i-- > 0;)
        path += kTextParts[rng() % std::size(kTextParts)];
      std::vector<std::string> segs;
      for (size_t from = 0; from <= path.size();) {
        size_t slash = path.find('/', from);
        std::string seg = path.substr(from, slash == std::string::npos ? slash : slash - from);
        if (!seg.empty()) segs.push_back(seg);
        if (slash == std::string::npos) break;
        from = slash + 1;
      }
      if (segs.empty()) continue;
      std::string rel;
      IgnoreStatePtr at = ignore_start_state(m);
      for (size_t s = 0; s < segs.size(); ++s) {
        rel += (s ? "/" : "") + segs[s];
        for (bool dir : {false, true}) {
          IgnoreVerdict want = ignore_verdict(m, rel, dir);
          decided += want != IgnoreVerdict::None;
          ASSERT_EQ(ignore_verdict_at(m, *at, segs[s], dir), want) << "path '" << rel << "'";
        }
        at = ignore_enter_dir(m, at, segs[s]);
      }
    }
  }
  EXPECT_GT(decided, 5000u);
}

// A directory no anchored pattern names shares its parent's state: a deep tree costs one
// small step per directory and matcher, and no copy.
// A class may hold '/': a text between two of its slashes is no segment of the glob, so
// no path must be asked to hold it.
TEST(Ignore, LiteralSegmentsAreTheGlobsOwn) {
  IgnoreMatcher m = matcher({"**/[\\/q/z]/**", "**/deep\\*/**"});
  EXPECT_EQ(m.literal_segment[0], "");  // not "q"
  EXPECT_EQ(m.literal_segment[1], "deep*");
  EXPECT_EQ(ignore_verdict(m, "z/y", false), I);  // 'z' is in the class
  EXPECT_EQ(ignore_verdict(m, "a/deep*/b", false), I);
  EXPECT_EQ(ignore_verdict(m, "a/deepx/b", false), N);
}

TEST(Ignore, DirectoriesNoPatternNamesShareTheirParentsState) {
  IgnoreMatcher m = matcher({"**/deep/**", "!keep/", "pat_*.log", "/top/*.py", "a/**/b"});
  IgnoreStatePtr at = ignore_start_state(m);
  for (int d = 0; d < 300; ++d) {
    IgnoreStatePtr next = ignore_enter_dir(m, at, "d" + std::to_string(d));
    if (d > 0) {
      EXPECT_EQ(next, at);  // after the first step the anchored ones are dead or waiting
    }
    at = next;
  }
  EXPECT_EQ(ignore_verdict_at(m, *at, "x.py", false), N);
  EXPECT_EQ(ignore_verdict_at(m, *at, "pat_1.log", false), I);
  EXPECT_EQ(ignore_verdict_at(m, *at, "keep", true), W);
  IgnoreStatePtr deep = ignore_enter_dir(m, at, "deep");
  EXPECT_NE(deep, at);
  EXPECT_EQ(ignore_verdict_at(m, *at, "deep", true), N);
  EXPECT_EQ(ignore_verdict_at(m, *deep, "x.py", false), I);
}

TEST(Ignore, PathsMeetOnlyPatternsThatCanEndLikeThem) {
  // Thousands of many-star lines used to be tried against every path in full.
  IgnoreMatcher m;
  std::string glob = "**/";
  for (int i = 0; i < 40; ++i) glob += "*a";
  glob += "*b";
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(add_ignore_line(m, glob + std::to_string(i % 7) + "b"));
  ASSERT_TRUE(add_ignore_line(m, "*.log"));
  ASSERT_TRUE(add_ignore_line(m, "build/"));
  EXPECT_EQ(m.by_last_byte['b'].size(), 3000u);
  EXPECT_EQ(m.by_last_byte['g'], std::vector<uint32_t>{3000});
  EXPECT_EQ(m.by_last_byte['d'], std::vector<uint32_t>{3001});
  EXPECT_TRUE(m.unkeyed.empty());
  EXPECT_EQ(m.literal_suffix[3000], ".log");
  EXPECT_EQ(ignore_verdict(m, "src/" + std::string(300, 'a') + ".py", false), IgnoreVerdict::None);
  EXPECT_EQ(ignore_verdict(m, "src/x.log", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(ignore_verdict(m, "src/a/build", true), IgnoreVerdict::Ignore);
  EXPECT_EQ(ignore_verdict(m, "src/aab3b", false), IgnoreVerdict::None);
}

}  // namespace
}  // namespace vesk::code_domain
