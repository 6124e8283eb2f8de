// The history snapshot in builds: renames followed to the newest path, churn and blame ATTN
// cells (an existing one kept), the co-change filter, order and edge cells.
#include <gtest/gtest.h>

#include "external/external.hpp"
#include "overlay_setups.hpp"
#include "vesk/code_domain/evidence.hpp"

using namespace vesk;
using graph::NodeId;
using graph::NodeKind;
namespace snap = code_domain::snapshots;

namespace {

// Builds a small graph in memory, writes a history snapshot into the repository's folder, and
// compares the JSON cells, edges and log lines made from the two. History is matched to nodes
// through the file in their POSITION cell, so the nodes have to be added before the ingest. The
// cell is put on the last node of the list, which relies on add_node appending. The first tests
// cover the ATTN cells, the later ones the edges between files that change together.
NodeId at(graph::RepoGraph& r, NodeKind kind, const std::string& qname, const std::string& position) {
  NodeId id = test::add_node(r, kind, qname);
  r.nodes.back().cells.push_back(graph::json_cell(graph::CellType::POSITION, position));
  return id;
}

constexpr auto pos = test::position;

snap::HistoryCommit commit(int64_t t, std::vector<snap::HistoryFile> files) {
  return {"c" + std::to_string(t), t, std::move(files)};
}

// The last argument is the path before a rename, and std::nullopt for a count stands for a commit
// with no line numbers.
snap::HistoryFile touch(const std::string& p, std::optional<uint32_t> a = 1, std::optional<uint32_t> d = 0,
                        std::optional<std::string> from = std::nullopt) {
  return {p, a, d, std::move(from)};
}

// An unknown node and a node without an ATTN cell both give an empty string.
std::string attn(const graph::Graph& g, NodeId id) {
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes)
      if (n.id == id)
        if (const graph::Cell* c = graph::find_cell(n.cells, graph::CellType::ATTN)) return std::string(c->payload.data.view());
  return "";
}

// The head is forty letters a, which the cells and log lines show cut to twelve. A failed ASSERT
// in history() leaves just that method, and the calling test goes on.
struct Repo : test::FolderRepo {
  void history(std::vector<snap::HistoryCommit> commits, std::vector<snap::BlameFile> blame = {}) {
    auto meta = snap::write_history_snapshot(dir.path, snap::new_history_meta(std::string(40, 'a'), 2000, std::nullopt, ""),
                                             commits, blame);
    ASSERT_TRUE(meta) << meta.error();
  }
  std::pair<bool, std::string> ingest() {
    testing::internal::CaptureStderr();
    bool changed = engine::external::ingest_history_snapshot(g, setup);
    return {changed, testing::internal::GetCapturedStderr()};
  }
};

}  // namespace

TEST(HistoryIngest, RenamesChurnBlameAndExistingAttention) {
  Repo r;
  const NodeId c = at(r.graph(), NodeKind::MODULE, "c", pos("c.py", 0, 40));
  at(r.graph(), NodeKind::MODULE, "c_again", pos("c.py", 0, 40));  // a second MODULE of one file
  const NodeId kept = at(r.graph(), NodeKind::MODULE, "k", pos("k.py", 0, 3));
  r.graph().nodes.back().cells.push_back(graph::json_cell(graph::CellType::ATTN, "{\"source\":\"other\"}"));
  const NodeId f = at(r.graph(), NodeKind::FUNCTION, "c::f", "{\"file\":\"c.py\",\"start_line\":9}");
  // The end lies before the start, and the method still gets a cell, with time 9 and one change.
  const NodeId m = at(r.graph(), NodeKind::METHOD, "c::m", pos("c.py", 20, 18));
  const NodeId none = at(r.graph(), NodeKind::FUNCTION, "c::g", pos("c.py", 30, 31));
  // Newest first: b.py -> c.py, then a.py -> b.py, then a.py touched; k.py twice in one row.
  r.history({commit(300, {touch("c.py", 2, 1, "b.py"), touch("k.py")}),
             commit(200, {touch("b.py", 3, 0, "a.py"), touch("gone.py")}),
             commit(100, {touch("a.py", std::nullopt, std::nullopt), touch("k.py", 1), touch("k.py", 1)})},
            {{"c.py", {{1, 9, 50}, {10, 12, 5}, {13, 20, 9}, {21, 21, 9}}}});
  auto [changed, err] = r.ingest();
  EXPECT_TRUE(changed);
  // Two modules share c.py, and just the one with the smaller id gets the churn cell. Which one
  // that is depends on the ids, so it is worked out here.
  const NodeId smaller = std::min(c, r.graph().nodes[1].id);
  // The three commits reach c.py through both renames: 2 + 3 lines added and 1 deleted, with the
  // commit that has no counts adding to neither sum but still setting first to 100.
  EXPECT_EQ(attn(r.g, smaller), "{\"source\":\"git\",\"commits\":3,\"lines_added\":5,\"lines_deleted\":1,\"first\":100,"
                                "\"last\":300,\"window_commits\":3,\"head\":\"aaaaaaaaaaaa\"}");
  EXPECT_EQ(attn(r.g, smaller == c ? r.graph().nodes[1].id : c), "");
  EXPECT_EQ(attn(r.g, kept), "{\"source\":\"other\"}");
  EXPECT_EQ(attn(r.g, f), "{\"source\":\"git-blame\",\"last\":5,\"span_changes\":1,\"head\":\"aaaaaaaaaaaa\"}");
  EXPECT_EQ(attn(r.g, m), "{\"source\":\"git-blame\",\"last\":9,\"span_changes\":1,\"head\":\"aaaaaaaaaaaa\"}");
  EXPECT_EQ(attn(r.g, none), "");
  EXPECT_NE(err.find("[history] ingest repo=repo1 head=aaaaaaaaaaaa commits=3 modules=2 unmapped=1 attn=1 "
                     "blame_symbols=2 cochange_pairs=0 (support>=3 ratio>=300 max_files=30)\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("[history] skipped 1 node(s) already carrying ATTN repo=repo1\n"), std::string::npos);

  // A second ingest changes nothing: the four nodes it skips are the one module of c.py, k, f and
  // m, which by now all have an ATTN cell.
  auto [again, err2] = r.ingest();
  EXPECT_FALSE(again);
  EXPECT_NE(err2.find("[history] skipped 4 node(s) already carrying ATTN repo=repo1\n"), std::string::npos) << err2;
}

TEST(HistoryIngest, BlameSpanCountsDistinctTimes) {
  Repo r;
  const NodeId f = at(r.graph(), NodeKind::FUNCTION, "f", pos("x.py", 1, 5));
  r.history({}, {{"x.py", {{1, 2, 5}, {3, 4, 9}, {5, 6, 9}}}});
  EXPECT_TRUE(r.ingest().first);
  EXPECT_EQ(attn(r.g, f), "{\"source\":\"git-blame\",\"last\":9,\"span_changes\":2,\"head\":\"aaaaaaaaaaaa\"}");
  // A snapshot-free repository: nothing, and nothing printed.
  Repo empty;
  at(empty.graph(), NodeKind::MODULE, "m", pos("m.py", 0, 1));
  auto [changed, err] = empty.ingest();
  EXPECT_FALSE(changed);
  EXPECT_EQ(err, "");
}

TEST(CochangeEdges, SupportRatioOrderAndCells) {
  Repo r;
  std::map<std::string, NodeId> ids;
  for (std::string f : {"a", "b", "c", "d", "e"}) ids[f] = at(r.graph(), NodeKind::MODULE, f, pos("src/" + f + ".py", 0, 1));
  std::vector<snap::HistoryCommit> rows;
  int64_t t = 1000;
  // b and a together 3 times, each alone 6 more and in the wide row below: 3 of 10, ratio
  // 300, kept (edge a -> b). A seventh lone commit each would make it 3 of 11 (272): dropped.
  for (int i = 0; i < 3; ++i) rows.push_back(commit(t--, {touch("src/b.py"), touch("src/a.py")}));
  for (int i = 0; i < 6; ++i) rows.push_back(commit(t--, {touch("src/a.py")}));
  for (int i = 0; i < 6; ++i) rows.push_back(commit(t--, {touch("src/b.py")}));
  // c and d together 3 times, d alone 8 more: 3 over c's 4 commits (the divisor is the
  // smaller), kept.
  for (int i = 0; i < 3; ++i) rows.push_back(commit(t--, {touch("src/c.py"), touch("src/d.py")}));
  for (int i = 0; i < 8; ++i) rows.push_back(commit(t--, {touch("src/d.py")}));
  // d and e together only twice: dropped for support. A row of 31 modules adds no pair.
  for (int i = 0; i < 2; ++i) rows.push_back(commit(t--, {touch("src/d.py"), touch("src/e.py")}));
  std::vector<snap::HistoryFile> wide;
  for (int i = 0; i < 26; ++i) wide.push_back(touch("other" + std::to_string(i) + ".py"));
  // With these five the row has 26 + 5 = 31 files, over the limit of 30. It still counts as a
  // commit of each file, but if it made pairs, d and e would reach 2 + 1 = 3 and be kept.
  for (std::string f : {"a", "b", "c", "d", "e"}) wide.push_back(touch("src/" + f + ".py"));
  for (int i = 0; i < 26; ++i) at(r.graph(), NodeKind::MODULE, "o" + std::to_string(i), pos("other" + std::to_string(i) + ".py", 0, 1));
  rows.push_back(commit(t--, wide));
  r.history(rows);

  testing::internal::CaptureStderr();
  EXPECT_EQ(engine::external::add_cochange_edges(r.g, r.setup), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(r.g.cross_edges.size(), 2u);
  // Equal support: by file_a, so src/a.py's pair comes first.
  const graph::Edge& ab = r.g.cross_edges[0];
  EXPECT_EQ((std::pair{ab.from, ab.to}), (std::pair{ids["a"], ids["b"]}));
  EXPECT_EQ(ab.category, graph::EdgeCategory::CO_CHANGES);
  EXPECT_EQ(ab.confidence, graph::Confidence::Weak);
  ASSERT_EQ(ab.cells.size(), 2u);
  // The window counts all rows, the wide one too: 3 + 6 + 6 + 3 + 8 + 2 + 1 = 29.
  EXPECT_EQ(std::string(ab.cells[0].payload.data.view()), "{\"cochanges\":3,\"ratio_permille\":300,\"window_commits\":29}");
  EXPECT_EQ(std::string(r.g.cross_edges[1].cells[0].payload.data.view()),
            "{\"cochanges\":3,\"ratio_permille\":750,\"window_commits\":29}");
  EXPECT_EQ(std::string(ab.cells[1].payload.data.view()),
            "{\"emitter\":\"history:cochange\",\"file\":\".vesk/history-snapshot/meta.json\",\"basis\":\"file\"}");
}

TEST(CochangeEdges, PairFilterAndCommitSets) {
  engine::external::ChurnMap churn;
  churn["x"].commits = 10;
  churn["y"].commits = 10;
  churn["z"].commits = 11;
  churn["w"].commits = 50;
  // Both limits are inclusive: support 3 and 3 * 1000 / 10 = 300 just pass. The result is
  // dereferenced unchecked, so these two pairs must be kept.
  EXPECT_EQ(engine::external::keep_cochange_pair("x", "y", 3, churn)->ratio_permille, 300u);
  EXPECT_FALSE(engine::external::keep_cochange_pair("z", "w", 3, churn));  // 3000 / 11 = 272
  EXPECT_EQ(engine::external::keep_cochange_pair("x", "w", 3, churn)->ratio_permille, 300u);  // the smaller divides
  EXPECT_FALSE(engine::external::keep_cochange_pair("x", "y", 2, churn));
  // A file with no churn entry has no commit count to divide by, and the pair is dropped whatever
  // its support.
  EXPECT_FALSE(engine::external::keep_cochange_pair("x", "missing", 5, churn));

  std::vector<engine::external::CochangePair> many;
  // Support runs from 3 to 9 in turn. The list is cut to 5000 with the strongest first, so the
  // three dropped pairs have support 3, and since 715 pairs have it the last one kept does too.
  for (uint32_t i = 0; i < 5003; ++i) many.push_back({"f" + std::to_string(i), "g", 300, 3 + i % 7});
  auto kept = engine::external::cochange_pairs(many);
  ASSERT_EQ(kept.size(), 5000u);
  EXPECT_EQ(kept.front().cochanges, 9u);
  EXPECT_EQ(kept.back().cochanges, 3u);

  snap::HistorySnapshot s;
  // The newest commit renames old to new, so the older touch of old counts as new, and its repeat
  // in one commit collapses. The empty commit keeps an empty set, so sets and commits stay in
  // step.
  s.commits = {commit(3, {touch("new", 1, 0, "old")}), commit(2, {touch("old"), touch("old")}), commit(1, {})};
  EXPECT_EQ(engine::external::commit_file_sets(s),
            (std::vector<std::set<std::string>>{{"new"}, {"new"}, {}}));
}
