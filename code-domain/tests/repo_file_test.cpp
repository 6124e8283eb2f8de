// The one open of a repository file: what it refuses, and that it refuses without blocking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tmp_tree.hpp"
#include "vesk/code_domain/repo_file.hpp"

namespace vesk::code_domain {
namespace repo_file_test {

using Kind = RepoReadError::Kind;

// repo/ with files, a large file, a directory, a FIFO, links inside, out, to a device and to
// nothing.
void make_repo(const test::TmpTree& t) {
  t.write("repo/a.txt", "hello");
  t.write("repo/dir/b.txt", "hello");
  t.link("repo/inner", "dir");
  t.link("repo/outer", "../outside");
  t.write("repo/big.txt", std::string(101, 'x'));
  t.write("outside/secret.txt", "secret");
  ASSERT_EQ(::mkfifo(t.path("repo/fifo").c_str(), 0600), 0);
  t.link("repo/out.txt", t.path("outside/secret.txt"));
  t.link("repo/zero", "/dev/zero");
  t.link("repo/dangling", "nowhere");
}

TEST(RepoFile, RefusesWhatIsNotARegularFileInsideTheRepository) {
  test::TmpTree t;
  make_repo(t);
  t.link("repo/in.txt", "a.txt");
  struct Case {
    const char* rel;
    bool rooted;
    std::optional<Kind> fault;  // none: read
    const char* message;
  };
  const Case kCases[] = {
      {"a.txt", true, std::nullopt, ""},
      {"in.txt", true, std::nullopt, ""},
      {"dir/b.txt", true, std::nullopt, ""},
      {"dir/../a.txt", true, std::nullopt, ""},
      {"inner/b.txt", true, std::nullopt, ""},
      {"outer/secret.txt", true, Kind::outside, "the path leads outside the repository"},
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

// The walk reads entries of a directory it holds open: the same refusals as by whole path.
TEST(RepoFile, ReadingInAnOpenDirectoryMatchesTheWholePath) {
  test::TmpTree t;
  make_repo(t);
  int dir = ::open(t.path("repo").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  for (const char* rel : {"a.txt", "missing", "a.txt/x", "dangling", "dir", "fifo", "zero", "big.txt"}) {
    SCOPED_TRACE(rel);
    auto whole = read_repo_file(t.path("repo") / rel, 100);
    auto at = read_repo_file_at(dir, rel, 100);
    ASSERT_EQ(at.has_value(), whole.has_value());
    if (at) EXPECT_EQ(*at, *whole);
    else EXPECT_EQ(at.error().message(100), whole.error().message(100));
  }
  // The walk hands it only entries listed as plain files; one that is a link by the time it is
  // read is refused, never followed (here out of the repository).
  EXPECT_TRUE(read_repo_file(t.path("repo") / "out.txt", 100).has_value());
  EXPECT_FALSE(read_repo_file_at(dir, "out.txt", 100).has_value());
  ::close(dir);
}

// A batch reads what one read per path reads and refuses what it refuses, whatever the order
// of directories and links among its paths.
TEST(RepoFile, ReadingManyMatchesReadingEach) {
  test::TmpTree t;
  make_repo(t);
  t.write("repo/dir/c.txt", "");
  std::vector<std::filesystem::path> paths;
  for (const char* rel : {"a.txt", "dir/b.txt", "fifo", "dir/c.txt", "inner/b.txt", "out.txt", "a.txt",
                          "outer/secret.txt", "zero", "dangling", "missing", "dir", "big.txt", "dir/../a.txt",
                          "dir/b.txt"})
    paths.push_back(t.path("repo") / rel);
  auto batch = read_repo_files(t.path("repo"), paths, 100);
  ASSERT_EQ(batch.files.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i].string());
    auto one = read_repo_file(paths[i], 100, t.path("repo"));
    ASSERT_EQ(batch.files[i].has_value(), one.has_value());
    if (one) {
      EXPECT_EQ(batch.bytes.substr(batch.files[i]->first, batch.files[i]->second), *one);
    }
  }
}

}  // namespace
}  // namespace vesk::code_domain
