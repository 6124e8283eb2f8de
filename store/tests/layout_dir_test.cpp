// Layout folders inside a repository are reached without links: a link at `.vesk` or
// `.vesk/graph` is refused, and a link swapped in after the folder was opened does not
// redirect the writes made through it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vesk/store/layout.hpp"

namespace vesk::store::layout {
namespace layout_dir_test {

namespace fs = std::filesystem;

// The folder name carries the process id, so test processes running at once don't share a tree.
// Tests inside one process do share it: each object must be gone before the next is built, because
// the constructor wipes the path.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("vesk_layout_dir_test_" + std::to_string(::getpid()));
  TempDir() {
    fs::remove_all(path);
    fs::create_directories(path / "repo");
    fs::create_directories(path / "outside");
  }
  ~TempDir() { fs::remove_all(path); }
};

graph::Graph one_node() {
  graph::Graph g;
  graph::RepoGraph rg;
  rg.repo = 7;
  rg.nodes.push_back({701, 7, graph::Confidence::Strong, {}});
  g.repos.push_back(std::move(rg));
  return g;
}

TEST(LayoutDir, LinkedFoldersAreRefused) {
  struct Case {
    const char* name;
    const char* link;  // made a link to ../outside (relative to the repository)
  } const kCases[] = {{"vesk", ".vesk"}, {"graph", ".vesk/graph"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    fs::path repo = t.path / "repo";
    // For `.vesk` the parent is the repository itself; for `.vesk/graph` this makes a real
    // `.vesk`, so the last component is the only link in either case.
    fs::create_directories((repo / c.link).parent_path());
    fs::create_directory_symlink(t.path / "outside", repo / c.link);
    auto got = save_plain(one_node(), {}, default_gmap_dir(repo));
    ASSERT_FALSE(got);
    EXPECT_NE(display(got.error()).find("refused: " + (repo / c.link).string() + " is a symbolic link"),
              std::string::npos)
        << display(got.error());
    // A refusal that came after a first write would leave something here.
    EXPECT_TRUE(fs::is_empty(t.path / "outside"));
  }
}

TEST(LayoutDir, ALinkSwappedInAfterTheOpenDoesNotRedirectWrites) {
  TempDir t;
  fs::path repo = t.path / "repo";
  // Nothing has made `.vesk` yet, so this open has to create it; otherwise the rename below would
  // throw.
  auto dir = open_layout_dir(default_gmap_dir(repo), repo, true);
  ASSERT_TRUE(dir) << display(dir.error());
  // The opened folder moves to a new name and its old path now leads to `outside`. A save that
  // looked the path up again would land there, while one that works from `*dir` ends up under
  // `moved`.
  fs::rename(repo / ".vesk", t.path / "moved");
  fs::create_directory_symlink(t.path / "outside", repo / ".vesk");
  ASSERT_TRUE(save_with_inputs(one_node(), {}, {}, {}, *dir));
  EXPECT_TRUE(fs::is_empty(t.path / "outside"));
  EXPECT_TRUE(fs::exists(t.path / "moved" / "graph" / "manifest.json"));
}

TEST(LayoutDir, AnExplicitFolderOutsideEveryRepositoryIsAllowed) {
  TempDir t;
  fs::create_directory_symlink(t.path / "outside", t.path / "via-link");
  ASSERT_TRUE(save_plain(one_node(), {}, t.path / "via-link" / "out"));
  EXPECT_TRUE(fs::exists(t.path / "outside" / "out" / "manifest.json"));
  EXPECT_EQ(owning_root(t.path / "via-link" / "out"), std::nullopt);
  // `r` is never created, so the root has to come from the path's own shape.
  EXPECT_EQ(owning_root(t.path / "r" / ".vesk" / "graph"), t.path / "r");
}

TEST(LayoutDir, TemporaryNamesCarryTheirWritersPid) {
  struct Case {
    const char* name;
    // The pid is the number that follows a file name, with or without one more piece before
    // `.tmp`. `12.tmp` has no name ahead of its number and `x.12.tmp.bak` does not end in `.tmp`,
    // so neither yields a pid.
    std::optional<long> pid;
  } const kCases[] = {
      {"manifest.json.4242.0badc0de.tmp", 4242}, {"parse_cache.bin.17.tmp", 17},
      {".gitignore.9.tmp", 9},                    {"repo-1.gmap.77.abcdef12.tmp", 77},
      {"notes.tmp", std::nullopt},                {"x.12.tmp.bak", std::nullopt},
      {"12.tmp", std::nullopt},                   {"a.b.tmp", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(temporary_pid(c.name), c.pid);
  }
}

}  // namespace
}  // namespace vesk::store::layout
