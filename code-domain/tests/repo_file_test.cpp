// The one open of a repository file: what it refuses, and that it refuses without blocking.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tmp_tree.hpp"
#include "vesk/code_domain/repo_file.hpp"

namespace vesk::code_domain {
namespace {

using Kind = RepoReadError::Kind;

TEST(RepoFile, RefusesWhatIsNotARegularFileInsideTheRepository) {
  test::TmpTree t;
  t.write("repo/a.txt", "hello");
  t.write("repo/big.txt", std::string(101, 'x'));
  t.write("outside/secret.txt", "secret");
  t.mkdir("repo/dir");
  ASSERT_EQ(::mkfifo(t.path("repo/fifo").c_str(), 0600), 0);
  t.link("repo/out.txt", t.path("outside/secret.txt"));
  t.link("repo/in.txt", "a.txt");
  t.link("repo/zero", "/dev/zero");
  t.link("repo/dangling", "nowhere");
  struct Case {
    const char* rel;
    bool rooted;
    std::optional<Kind> fault;  // none: read
    const char* message;
  };
  const Case kCases[] = {
      {"a.txt", true, std::nullopt, ""},
      {"in.txt", true, std::nullopt, ""},
      {"missing", true, Kind::absent, "No such file or directory"},
      {"a.txt/x", true, Kind::absent, "No such file or directory"},
      {"dangling", true, Kind::absent, "No such file or directory"},
      {"dir", true, Kind::directory, "Is a directory"},
      {"fifo", true, Kind::not_regular, "not a regular file"},
      {"fifo", false, Kind::not_regular, "not a regular file"},
      {"zero", false, Kind::not_regular, "not a regular file"},
      {"zero", true, Kind::outside, "the path leads outside the repository"},
      {"out.txt", true, Kind::outside, "the path leads outside the repository"},
      {"big.txt", true, Kind::too_large, "larger than 100 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rel);
    auto r = read_repo_file(t.path("repo") / c.rel, 100, c.rooted ? t.path("repo") : "");
    if (!c.fault) {
      ASSERT_TRUE(r.has_value()) << r.error().message(100);
      EXPECT_EQ(*r, "hello");
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, *c.fault);
    EXPECT_EQ(r.error().message(100), c.message);
  }
}

}  // namespace
}  // namespace vesk::code_domain
