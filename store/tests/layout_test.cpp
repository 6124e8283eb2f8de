// The layout writer and loader: an unchanged save writes nothing, and a writer that fails at
// any step before its renames leaves the previous layout whole and loadable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "vesk/store/layout.hpp"

namespace vesk::store::layout {
namespace layout_test {

namespace fs = std::filesystem;

// Five repositories of about 1.2 MB each, so one save crosses more than 100 fault points.
graph::Graph big_graph(char fill) {
  graph::Graph g;
  for (graph::RepoId r = 1; r <= 5; ++r) {
    graph::RepoGraph rg;
    rg.repo = r;
    // Ids start at a hundred times the repository id, so repository 1 holds 100 to 111 and
    // repository 2 holds 200 to 211 without overlap. Graphs built with different `fill` letters
    // differ in cell text alone.
    for (int i = 0; i < 12; ++i)
      rg.nodes.push_back({r * 100 + i, r, graph::Confidence::Strong,
                          {graph::text_cell(graph::CellType::CODE, std::string(100'000, fill))}});
    // Both ends lie in the same repository, for example 100 to 101, so this is a repository edge
    // and not a cross edge.
    rg.edges.push_back({r * 100, r * 100 + 1, graph::EdgeCategory{1}, graph::Confidence::Strong,
                        {graph::json_cell(graph::CellType::EVIDENCE, R"({"emitter":"t","basis":"none"})")}});
    g.repos.push_back(std::move(rg));
  }
  return g;
}

// Unlike a fixture that prepares its tree, this one only clears the path: a save has to create the
// folder, and tests that need subfolders make them. The path is the same for all tests of a
// process, so two objects must not be alive together.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("vesk_layout_test_" + std::to_string(::getpid()));
  TempDir() { fs::remove_all(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Counts the direct entries whatever their names, so a leftover temporary shows up as a higher
// number.
size_t file_count(const fs::path& d) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(d)) ++n;
  return n;
}

TEST(Layout, UnchangedSaveWritesNothing) {
  TempDir t;
  auto g = big_graph('a');
  ASSERT_TRUE(save_plain(g, {}, t.path));
  // Keyed by file name. A file that first appears in the second save fails too, since `before.at`
  // throws for a name it does not hold.
  std::map<std::string, fs::file_time_type> before;
  for (const auto& e : fs::directory_iterator(t.path)) before[e.path().filename()] = e.last_write_time();
  ASSERT_TRUE(save_plain(g, {}, t.path));
  for (const auto& e : fs::directory_iterator(t.path))
    EXPECT_EQ(before.at(e.path().filename()), e.last_write_time()) << e.path();
  auto loaded = load_layout(t.path);
  ASSERT_TRUE(loaded) << display(loaded.error());
  ASSERT_EQ(loaded->graph.repos.size(), 5u);
  EXPECT_EQ(loaded->graph.repos[2].nodes, g.repos[2].nodes);
  EXPECT_EQ(loaded->graph.repos[2].edges, g.repos[2].edges);
}

TEST(Layout, FailedWriterLeavesTheOldLayoutLoadable) {
  TempDir t;
  auto a = big_graph('a'), b = big_graph('b');
  ASSERT_TRUE(save_plain(a, {}, t.path));
  // Both graphs have the same five repositories and no cross edges, so this count holds whichever
  // of them is on disk.
  size_t files = file_count(t.path);
  uint64_t points = 0;
  // Tracks the graph the folder must hold now. Each round tries to save the other one, so there is
  // always changed content to write and the save cannot finish early as unchanged.
  const graph::Graph* current = &a;
  for (uint64_t at = 0; at < 100; ++at) {
    SCOPED_TRACE(at);
    const graph::Graph& next = current == &a ? b : a;
    // A fresh plan for each round: `at` chooses the fault point, and `plan.seen` is read back
    // after the save. If round 0 fails, `current` stays on `a` and round 1 tries `b` again, one
    // point later.
    gmap::FaultPlan plan{at, 0};
    auto w = save_with_inputs(next, {}, {}, {}, t.path, &plan);
    points = std::max(points, plan.seen);
    if (w) current = &next;  // this save got through every fault point
    auto l = load_layout(t.path);
    ASSERT_TRUE(l) << display(l.error());
    // The fill letter in the cells tells the two graphs apart, so a folder that already held the
    // new version of this shard after a failed save would not compare equal.
    EXPECT_EQ(l->graph.repos[4].nodes, current->repos[4].nodes);
    EXPECT_EQ(file_count(t.path), files);  // no temporary left behind
  }
  // Keeps the loop honest: if a save crossed fewer points, the later rounds would simply succeed
  // and test no failure.
  EXPECT_GE(points, 100u);
}

TEST(Layout, PassUndoKeepsTheFirstRowPerNode) {
  TempDir t;
  graph::Graph g;
  g.repos.emplace_back().repo = 3;
  // Node 7 has two rows. The manifest keeps all three, sorted by node so that node 3 leads; the
  // loader then reduces node 7 to its first row, giving Weak and not Medium.
  g.pass_undo = {{7, graph::Confidence::Weak}, {3, graph::Confidence::Strong}, {7, graph::Confidence::Medium}};
  auto m = save_plain(g, {}, t.path);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->pass_undo.size(), 3u);
  EXPECT_EQ(m->pass_undo[0].node, 3u);
  auto l = load_layout(t.path);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->graph.pass_undo,
            (std::vector<graph::PassUndo>{{3, graph::Confidence::Strong}, {7, graph::Confidence::Weak}}));
  Manifest bad = *m;
  // Confidence names are lower case in the manifest, so the capital letter alone makes this one
  // unknown.
  bad.pass_undo[0].confidence = "Weak";
  {
    // Written directly, because a save would produce a valid manifest again. The shard files stay
    // as they were.
    FILE* f = std::fopen((t.path / "manifest.json").c_str(), "w");
    std::fputs(manifest_to_json(bad).c_str(), f);
    std::fclose(f);
  }
  EXPECT_EQ(display(load_layout(t.path).error()),
            "manifest json: pass_undo: node 3 has unknown confidence \"Weak\"");
  // The bad confidence is still in the manifest, yet the missing file is what gets reported: the
  // loader checks that shards exist before it turns the undo rows into values.
  fs::remove(t.path / m->shards[0].path);
  EXPECT_EQ(display(load_layout(t.path).error()),
            "manifest references shard " + m->shards[0].name + " but the file is missing");
}

TEST(Layout, PassUndoIsKeptPerRepositoryAndOldRowsCoverEveryCopy) {
  TempDir t;
  graph::Graph g;
  // Both repositories hold a node with id 7, so the id alone cannot say which copy an undo row
  // belongs to.
  for (graph::RepoId r : {3, 4}) {
    auto& rg = g.repos.emplace_back();
    rg.repo = r;
    rg.nodes.push_back({7, r, graph::Confidence::Medium, {}});
  }
  // Given with repository 4 first; the load returns 3 before 4, so rows of one node are ordered by
  // repository. The two survive side by side because they name different repositories.
  g.pass_undo = {{7, graph::Confidence::Strong, 4}, {7, graph::Confidence::Weak, 3}};
  auto m = save_plain(g, {}, t.path);
  ASSERT_TRUE(m);
  std::string text = manifest_to_json(*m);
  EXPECT_NE(text.find("{\n      \"node\": 7,\n      \"confidence\": \"strong\",\n      \"repo\": 4\n    }"),
            std::string::npos)
      << text;
  auto back = parse_manifest(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *m);
  auto l = load_layout(t.path);
  ASSERT_TRUE(l) << display(l.error());
  EXPECT_EQ(l->graph.pass_undo, (std::vector<graph::PassUndo>{{7, graph::Confidence::Weak, 3},
                                                                {7, graph::Confidence::Strong, 4}}));
  // A manifest written before rows named their repository.
  Manifest old = *m;
  // A row without a repository stands for every copy of its node. Here it loads as two rows, one
  // for repository 3 and one for 4, both Strong.
  old.pass_undo = {{7, "strong", std::nullopt}};
  {
    FILE* f = std::fopen((t.path / "manifest.json").c_str(), "w");
    std::fputs(manifest_to_json(old).c_str(), f);
    std::fclose(f);
  }
  l = load_layout(t.path);
  ASSERT_TRUE(l) << display(l.error());
  EXPECT_EQ(l->graph.pass_undo, (std::vector<graph::PassUndo>{{7, graph::Confidence::Strong, 3},
                                                                {7, graph::Confidence::Strong, 4}}));
}

TEST(Layout, ReadSourceFileStaysInsideTheRoot) {
  TempDir t;
  fs::create_directories(t.path / "repo");
  { FILE* f = std::fopen((t.path / "repo" / "a.py").c_str(), "w"); std::fputs("x", f); std::fclose(f); }
  fs::create_symlink("/etc/hostname", t.path / "repo" / "out");
  fs::create_directories(t.path / "elsewhere");
  { FILE* f = std::fopen((t.path / "elsewhere" / "b.py").c_str(), "w"); std::fputs("y", f); std::fclose(f); }
  fs::create_directory_symlink(t.path / "elsewhere", t.path / "repo" / "away");
  // Points at the repository itself, so `here/a.py` passes through a link and still ends inside
  // the root.
  fs::create_directory_symlink(".", t.path / "repo" / "here");
  // Nobody opens the write end, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((t.path / "repo" / "pipe").c_str(), 0600), 0);
  // The temporary folder may itself lie behind a link. With a canonical root, the cases below turn
  // only on the links made here.
  SourceRoots roots{{1, fs::canonical(t.path / "repo")}};
  EXPECT_EQ(read_source_file(roots, 1, "a.py"), "x");
  EXPECT_EQ(read_source_file(roots, 1, "./a.py"), "x");
  // A link is followed only while it stays inside the root; a FIFO is refused, not waited on.
  EXPECT_EQ(read_source_file(roots, 1, "here/a.py"), "x");
  EXPECT_FALSE(read_source_file(roots, 1, "away/b.py"));
  EXPECT_FALSE(read_source_file(roots, 1, "pipe"));
  // This would end at a file inside the root, but it is refused all the same: a path that climbs
  // out with `..` is not accepted for coming back.
  EXPECT_FALSE(read_source_file(roots, 1, "../repo/a.py"));
  EXPECT_FALSE(read_source_file(roots, 1, "/etc/hostname"));
  EXPECT_FALSE(read_source_file(roots, 1, "out"));
  // Repository 2 has no entry in `roots`, so there is no folder to read from.
  EXPECT_FALSE(read_source_file(roots, 2, "a.py"));
}

TEST(Layout, RepoRootOfDefaultDir) {
  EXPECT_EQ(repo_root_of_default_dir("/r/.vesk/graph"), fs::path("/r"));
  // A relative default folder gives `.` and not an empty path, so the result can be used as a
  // folder as it is.
  EXPECT_EQ(repo_root_of_default_dir(".vesk/graph"), fs::path("."));
  EXPECT_FALSE(repo_root_of_default_dir("/r/.vesk/graphs"));
  EXPECT_FALSE(repo_root_of_default_dir("/r/graph"));
}

// The manifest's text with every `from` replaced by `to`, written back over it.
void edit_manifest(const fs::path& dir, const std::string& from, const std::string& to) {
  auto text = gmap::read_file((dir / "manifest.json").string());
  // A failed assertion returns from this helper only; the calling test goes on with the manifest
  // unedited.
  ASSERT_TRUE(text);
  std::string s = *text;
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again without end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  FILE* f = std::fopen((dir / "manifest.json").c_str(), "w");
  std::fputs(s.c_str(), f);
  std::fclose(f);
}

TEST(Layout, FilesAndManifestThatDisagreeNeedARebuild) {
  graph::Graph g;
  auto& rg = g.repos.emplace_back();
  rg.repo = 3;
  rg.nodes.push_back({7, 3, graph::Confidence::Strong, {}});
  rg.nodes.push_back({8, 3, graph::Confidence::Strong, {}});
  // Both ends are in repository 3, but what counts is the list the edge is in: an entry in
  // `cross_edges` is enough for the save to write `cross_stack.gmap`.
  g.cross_edges.push_back({7, 8, graph::EdgeCategory{1}, graph::Confidence::Strong, {}});
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and get the layout folder as their
    // argument. In the first case `s` (0x73) becomes `w` (0x77), one bit apart, and the quotes in
    // the search text keep `cross_stack` untouched.
    void (*damage)(const fs::path&);
    std::string reason;
  } const kCases[] = {
      {"a flipped bit in the cross key", [](const fs::path& d) { edit_manifest(d, "\"cross\"", "\"crosw\""); },
       "manifest.json does not parse: unknown field `crosw` at line 12 column 10"},
      {"the cross entry dropped",
       [](const fs::path& d) {
         // Going through the reader and writer keeps the manifest well formed, so the file left on
         // disk is the only thing that contradicts it.
         auto m = read_manifest(d);
         ASSERT_TRUE(m);
         m->cross.reset();
         std::ofstream(d / "manifest.json", std::ios::binary | std::ios::trunc) << manifest_to_json(*m);
       },
       "corrupt: cross_stack.gmap is present but manifest.json has no cross entry"},
      {"the cross file removed", [](const fs::path& d) { fs::remove(d / "cross_stack.gmap"); },
       "shard cross_stack is missing"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    // An empty repository made before the save, so only the damage can make the layout stale.
    const fs::path repo = t.path / "repo", dir = t.path / "layout";
    fs::create_directories(repo);
    ASSERT_TRUE(save_plain(g, {}, dir));
    auto good = load_layout(dir);
    ASSERT_TRUE(good) << display(good.error());
    ASSERT_EQ(good->graph.cross_edges.size(), 1u);
    // The layout must be fresh before the damage, or the stale verdict at the end would prove
    // nothing.
    ASSERT_FALSE(is_stale(dir, repo));
    c.damage(dir);
    auto l = load_layout(dir);
    ASSERT_FALSE(l);
    EXPECT_EQ(rebuild_reason(l.error()), c.reason);
    // No source has changed, so staleness has to come from the damaged layout itself.
    EXPECT_TRUE(is_stale(dir, repo));
  }
}

TEST(Layout, ASaveWithoutCrossEdgesRemovesTheOldCrossFile) {
  TempDir t;
  graph::Graph g;
  auto& rg = g.repos.emplace_back();
  rg.repo = 3;
  rg.nodes.push_back({7, 3, graph::Confidence::Strong, {}});
  rg.nodes.push_back({8, 3, graph::Confidence::Strong, {}});
  g.cross_edges.push_back({7, 8, graph::EdgeCategory{1}, graph::Confidence::Strong, {}});
  ASSERT_TRUE(save_plain(g, {}, t.path));
  ASSERT_TRUE(fs::exists(t.path / "cross_stack.gmap"));
  g.cross_edges.clear();
  ASSERT_TRUE(save_plain(g, {}, t.path));
  // A leftover file would do more than waste space: the loader refuses a layout whose cross file
  // has no manifest entry, which is why the test loads once more.
  EXPECT_FALSE(fs::exists(t.path / "cross_stack.gmap"));
  auto l = load_layout(t.path);
  ASSERT_TRUE(l) << display(l.error());
}

TEST(Layout, AShardPathOutOfTheFolderIsADamagedLayout) {
  TempDir t;
  graph::Graph g;
  g.repos.emplace_back().repo = 3;
  const fs::path dir = t.path / "layout";
  auto m = save_plain(g, {}, dir);
  ASSERT_TRUE(m);
  // The same bytes outside the folder, so only the path can refuse them.
  fs::copy_file(dir / m->shards[0].path, t.path / "outside.gmap");
  edit_manifest(dir, "\"" + m->shards[0].path + "\"", "\"../outside.gmap\"");
  // With the original gone, the load cannot succeed by finding the shard under its usual name.
  fs::remove(dir / m->shards[0].path);
  auto l = load_layout(dir);
  ASSERT_FALSE(l);
  // `value_or` turns a missing reason into a plain test failure. Only the start is compared, since
  // the text goes on past it.
  EXPECT_TRUE(rebuild_reason(l.error()).value_or("").starts_with(
      "manifest.json does not parse: invalid value: shard path \"../outside.gmap\" is not a plain file name"))
      << display(l.error());
}

TEST(Layout, AHugeManifestOrShardIsRefusedBeforeItIsRead) {
  TempDir t;
  graph::Graph g;
  g.repos.emplace_back().repo = 3;
  const fs::path dir = t.path / "layout";
  auto m = save_plain(g, {}, dir);
  ASSERT_TRUE(m);
  // Sparse: the size costs no disk, and a reader that held the bytes would take gigabytes.
  fs::resize_file(dir / m->shards[0].path, uint64_t{3} << 30);
  // 3 GiB is 3221225472 bytes, above the shard limit of 2147483647 (2^31 - 1).
  auto shard = load_layout(dir);
  ASSERT_FALSE(shard);
  EXPECT_EQ(display(shard.error()), "io: larger than 2147483647 bytes");
  // The manifest has its own, much lower limit: 67108864 bytes is 64 MiB, and this makes it 1 GiB.
  // The calls below must refuse it or count the layout as stale.
  fs::resize_file(dir / "manifest.json", uint64_t{1} << 30);
  auto manifest = read_manifest(dir);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(display(manifest.error()), "io: larger than 67108864 bytes");
  EXPECT_FALSE(read_manifest_lenient(dir));
  EXPECT_TRUE(is_stale(dir, t.path));
}

// Runs the jobs last first: a scan whose verdict or lines hung on the order its subdirectories
// finish in would differ from the scan on one thread.
size_t run_backwards(size_t n, const std::function<void(size_t)>& job) {
  // The test comes before the decrement, so an unsigned `i` is fine: n = 3 runs 2, 1, 0 and n = 0
  // runs nothing. Every job has finished when this returns.
  for (size_t i = n; i-- > 0;) job(i);
  return n;
}

void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Past the depth the scan follows a tree is judged on what the scan read: a directory's own
// time there still counts, the tree is not stale for being deep.
TEST(Layout, ATreeDeeperThanTheScanFollowsIsJudgedOnWhatItRead) {
  struct Case {
    const char* name;
    int newer_depth;  // the folder made newer than the layout, -1 for none
    bool stale;
  } const kCases[] = {
      {"nothing newer", -1, false},
      {"a folder within reach", 100, true},
      {"the last folder the scan lists", 257, true},
  };
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path repo = t.path / "repo";
    std::vector<fs::path> dirs{repo};
    // Index equals depth: `dirs[0]` is the repository and `dirs[300]` the deepest folder, so
    // `newer_depth` can be used as an index directly.
    for (int d = 0; d < 300; ++d) dirs.push_back(dirs.back() / "d");
    write_text(dirs.back() / "deep.py", "x = 1\n");
    write_text(repo / "top.py", "x = 1\n");
    write_text(repo / ".gitignore", "**/skip/**\n!keep/\n");
    // Comes after all writes, because creating an entry renews its folder's time. Each folder sets
    // its entries and then itself, which also covers the repository root.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      for (const auto& e : fs::directory_iterator(*it)) fs::last_write_time(e.path(), old_time);
      fs::last_write_time(*it, old_time);
    }
    // Ten million ticks make one second. Sources stand at 48 hours ago and the reference a second
    // after that, so a folder moved to 24 hours ago is clearly newer while still in the past.
    const int64_t reference = *mtime_ticks(repo / "top.py") + 10'000'000;  // a second later
    if (c.newer_depth >= 0)
      fs::last_write_time(dirs[static_cast<size_t>(c.newer_depth)], old_time + std::chrono::hours(24));
    EXPECT_EQ(scan_sources_newer(repo, t.path / "layout", reference), c.stale);
  }
}

TEST(Layout, TheSourceScanSaysTheSameOnThePoolAsOnOneThread) {
  struct Case {
    const char* name;
    const char* newer;  // the one entry made newer than the layout, none when empty
    bool stale;
  } const kCases[] = {
      {"nothing newer", "", false},
      {"a file deep in the second folder", "b/c/d/two.py", true},
      {"a file beside the folders", "top.py", true},
      {"a folder's own time", "a/e", true},
      {"an ignored file", "b/c/skip.log", false},
  };
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path repo = t.path / "repo";
    for (const char* f : {"a/one.py", "a/e/f/three.py", "b/c/d/two.py", "b/c/skip.log", "top.py",
                          "g/h/four.py"})
      write_text(repo / f, "x = 1\n");
    // Two bad ignore files: their warnings must come out in walk order.
    write_text(repo / "a" / ".gitignore", "\xff\n");
    // The bytes 0xff and 0xfe cannot occur in UTF-8. The good `*.log` line ahead of the bad one
    // must still work, or the ignored file would make the tree stale.
    write_text(repo / "b" / ".gitignore", "*.log\n\xfe\n");
    for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator(); ++it)
      fs::last_write_time(it->path(), old_time);
    // The recursive iterator yields what is below the repository but not the repository itself,
    // whose fresh time would otherwise count as newer.
    fs::last_write_time(repo, old_time);
    const int64_t reference = *mtime_ticks(repo / "g/h/four.py") + 10'000'000;  // a second later
    // Setting the time of an entry leaves its parent folder's time alone, so exactly one entry is
    // newer than the reference.
    if (*c.newer) fs::last_write_time(repo / c.newer, old_time + std::chrono::hours(24));
    ::setenv("VESK_STORE_VERBOSE", "1", 1);
    testing::internal::CaptureStderr();
    bool serial = scan_sources_newer(repo, t.path / "layout", reference);
    std::string serial_lines = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    bool pooled = scan_sources_newer(repo, t.path / "layout", reference, &run_backwards);
    std::string pooled_lines = testing::internal::GetCapturedStderr();
    ::unsetenv("VESK_STORE_VERBOSE");
    EXPECT_EQ(serial, c.stale);
    EXPECT_EQ(pooled, c.stale);
    // Comparing the whole text also pins the order: lines printed as each job finished would come
    // out reversed under `run_backwards`.
    EXPECT_EQ(pooled_lines, serial_lines);
    EXPECT_NE(serial_lines.find("[gmap] stale-scan: gated="), std::string::npos) << serial_lines;
    // Only a verdict of nothing newer requires the whole tree to have been read, so only then must
    // both ignore files have warned. Different first and last positions mean at least two
    // warnings.
    if (!c.stale) {
      size_t a = serial_lines.find("[walk] warning: "), b = serial_lines.rfind("[walk] warning: ");
      EXPECT_TRUE(a != std::string::npos && a != b) << serial_lines;
    }
  }
}

}  // namespace
}  // namespace vesk::store::layout
