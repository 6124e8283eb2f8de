#include "vesk/code_domain/ignore.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vesk::code_domain {
namespace {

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

TEST(Ignore, ManyStarsWithoutMatch) {
  std::string glob = "*a*a*a*a*a*a*a*a*a*a*a*b";
  std::string path(200, 'a');
  EXPECT_FALSE(glob_match(glob, path));
}

}  // namespace
}  // namespace vesk::code_domain
