// Hotspots over hand-made graphs: competition ranks by churn and centrality, the rank-product
// row order and the cut, the populations and their floors, module centrality from contained
// nodes, saturating churn, and the two absences with their lines.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "split_fixture.hpp"
#include "vesk/engine/hotspots.hpp"

namespace vesk::engine::hotspots {
namespace hotspots_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// `first` and `window_commits` are fixed, so cases differ only in commits, line counts and the
// last change. Doubled braces are fmt's escape for a literal brace.
std::string churn_cell(uint64_t commits, uint64_t added, uint64_t deleted, int64_t last = 1000) {
  return fmt::format(R"({{"source":"git","commits":{},"lines_added":{},"lines_deleted":{},"first":1,"last":{},)"
                     R"("window_commits":50}})",
                     commits, added, deleted, last);
}
// The parameters come as changes, then last, but the JSON holds them the other way round, so the
// format arguments are swapped to match.
std::string blame_cell(uint64_t changes, int64_t last) {
  return fmt::format(R"({{"source":"git-blame","last":{},"span_changes":{}}})", last, changes);
}
// The cell goes to the node added last in the first repo, so call this straight after the `f.node`
// it belongs to, before adding another node.
void attn(SplitFixture& f, const std::string& payload) {
  f.g.repos[0].nodes.back().cells.push_back(graph::json_cell(CellType::ATTN, payload));
}

struct Ranks {
  std::string qname;
  uint64_t churn_rank, centrality_rank;
  bool operator==(const Ranks&) const = default;
};
// Row order is kept, so comparing the result with a list checks the order of the rows and both
// ranks at once.
std::vector<Ranks> ranks(const std::vector<HotspotRow>& rows) {
  std::vector<Ranks> out;
  for (const HotspotRow& r : rows) out.push_back({r.node.qname, r.churn_rank, r.centrality_rank});
  return out;
}

TEST(Hotspots, ParseLevel) {
  EXPECT_EQ(parse_level("module"), Level::module);
  EXPECT_EQ(parse_level("symbol"), Level::symbol);
  EXPECT_EQ(parse_level("both"), Level::both);
  // Matching is exact: another case, a leading space, a plural or an empty string gives nullopt
  // and no default level.
  for (const char* bad : {"Module", "BOTH", " both", "", "modules"}) EXPECT_EQ(parse_level(bad), std::nullopt) << bad;
  EXPECT_EQ(unknown_level_message("Module"), "unknown level 'Module'; valid levels: module, symbol, both");
}

// Members named m1..mN (node ids 1..N) in one graph so node_label finds their qnames.
struct Members {
  SplitFixture f;
  std::vector<HotspotMember> members;
  void add(uint32_t churn, __int128 tie, std::string qname = {}) {
    // Ids follow the order of the calls and start at 1, so the scores below can be keyed by
    // position plus one.
    const uint64_t id = members.size() + 1;
    f.node(id, NodeKind::MODULE, qname.empty() ? "m" + std::to_string(id) : qname);
    members.push_back({std::nullopt, tie, id, 0, churn});
  }
};

TEST(Hotspots, RankLevelOrdersAndRanks) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int64_t>> churn;  // (churn, tie key) of m1..
    std::vector<double> scores;                       // of m1.. (missing: no entry)
    uint64_t top;
    std::vector<Ranks> want;
  };
  // In the product case churn falls from 9 to 1, giving m1..m9 churn ranks 1..9. The scores rank
  // m2, m4 and m3 first to third and m1 ninth. The products are then 2 for m2, 8 for m4, and 9 for
  // both m3 (3×3) and m1 (1×9). The larger rank is 3 for m3 and 9 for m1, so m3 goes first; m5,
  // with 5×4 = 20, falls to the cut at four.
  const Case cases[] = {
      {"equal churn and tie share a rank, the next takes its place",
       {{9, 10}, {9, 10}, {4, 10}}, {0.3, 0.2, 0.1}, 0,
       {{"m1", 1, 1}, {"m2", 1, 2}, {"m3", 3, 3}}},
      {"more lines changed breaks the churn tie", {{9, 50}, {9, 20}, {4, 10}}, {0.1, 0.1, 0.1}, 0,
       {{"m1", 1, 1}, {"m2", 2, 1}, {"m3", 3, 1}}},
      {"missing scores all score zero below every positive one", {{5, 1}, {5, 1}, {5, 1}}, {0.0, 0.5}, 0,
       {{"m2", 1, 1}, {"m1", 1, 2}, {"m3", 1, 2}}},
      {"the product ties and the smaller larger rank wins: (3,3) before (1,9); cut to top",
       {{9, 0}, {8, 0}, {7, 0}, {6, 0}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}},
       {0.1, 0.9, 0.7, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2}, 4,
       {{"m2", 2, 1}, {"m4", 4, 2}, {"m3", 3, 3}, {"m1", 1, 9}}},
      {"top larger than the population keeps all", {{2, 0}}, {}, 5, {{"m1", 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Members m;
    for (auto [churn, tie] : c.churn) m.add(churn, tie);
    Scores s;
    // A 0.0 in the table is left out of the map, so it tests the same path as a score that is
    // absent. In the third case m1 and m3 both end up without an entry and share centrality rank
    // 2.
    for (size_t i = 0; i < c.scores.size(); ++i)
      if (c.scores[i] != 0.0) s[i + 1] = c.scores[i];
    const auto rows = rank_level(m.f.answer(), m.members, "module", s, c.top);
    EXPECT_EQ(ranks(rows), c.want);
    // `ranked` is the size of the population before the cut: the product case returns four rows,
    // and each says 9.
    for (const HotspotRow& r : rows) EXPECT_EQ(r.ranked, c.churn.size());
  }
}

TEST(Hotspots, RankLevelEdges) {
  Members m;
  // An empty population gives no rows. A `top` of 0 means no cut, as the cases above with three
  // rows show.
  EXPECT_TRUE(rank_level(m.f.answer(), m.members, "module", {}, 0).empty());
  // Signed zeros rank apart (totalOrder puts +0.0 first when descending); equal rows order
  // by qname, then id.
  m.add(3, 0, "b");
  m.add(3, 0, "a");
  m.add(3, 0, "a");
  // `b` has id 1 and +0.0, the two `a` nodes have -0.0. If the zeros compared equal, the
  // centrality ranks would tie and the names would put `a` before `b`.
  Scores s{{1, 0.0}, {2, -0.0}, {3, -0.0}};
  auto rows = rank_level(m.f.answer(), m.members, "symbol", s, 0);
  EXPECT_EQ(ranks(rows), (std::vector<Ranks>{{"b", 1, 1}, {"a", 1, 2}, {"a", 1, 2}}));
  // The two `a` rows agree in ranks and name, so the lower id, 2, comes before 3.
  EXPECT_EQ(rows[1].node.id, 2u);
  EXPECT_EQ(rows[0].level, "symbol");
  // Ranks as large as a population can make still multiply exactly.
  Members big;
  // Churn runs from 100 down to 91 and there are no scores, so the ten members differ in churn
  // alone. The cut to two must still leave `ranked` at 10.
  for (int i = 0; i < 10; ++i) big.add(uint32_t(100 - i), 0);
  rows = rank_level(big.f.answer(), big.members, "module", {}, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((std::pair{rows[0].ranked, rows[1].ranked}), (std::pair<uint64_t, uint64_t>{10, 10}));
}

// A graph with history: modules a (called from b's function), b, a test module t, and
// symbols with blame records.
struct HistoryGraph {
  SplitFixture f;
  // An `attn` call, or a cell pushed by hand, lands on the node added just before it, so the order
  // of these statements decides which node owns which cell.
  HistoryGraph() {
    f.node(1, NodeKind::MODULE, "a", "src/a.py");
    attn(f, churn_cell(9, 10, 10));
    f.node(2, NodeKind::FUNCTION, "a::hot", "src/a.py", 1);
    attn(f, blame_cell(4, 500));
    f.node(3, NodeKind::MODULE, "b", "lib/b.py");
    attn(f, churn_cell(9, 10, 10));
    f.node(4, NodeKind::FUNCTION, "b::caller", "lib/b.py", 3);
    attn(f, blame_cell(4, 900));
    f.node(5, NodeKind::MODULE, "t", "tests/t.py");
    attn(f, churn_cell(20, 1, 1));
    f.g.repos[0].nodes.back().cells.push_back(
        graph::json_cell(CellType::ORIGIN, R"({"provenance":"test_fixture"})"));
    // One commit keeps `quiet` under the floor, but its last change, 5000, is the newest in the
    // graph. It shows that the history head is taken from nodes that never become rows.
    f.node(6, NodeKind::MODULE, "quiet", "src/quiet.py");
    attn(f, churn_cell(1, 1, 1, 5000));
    // These callers have no blame cell, so they raise the centrality of `a::hot` without joining
    // the symbol population. With the edge from `b::caller` it has four callers.
    for (int i = 0; i < 3; ++i) {
      f.node(10 + i, NodeKind::FUNCTION, "lib::c" + std::to_string(i), "lib/c.py");
      f.edge(10 + i, 2, EdgeCategory::CALLS);
    }
    f.edge(4, 2, EdgeCategory::CALLS);
  }
};

TEST(Hotspots, PopulationsCentralityAndFloors) {
  HistoryGraph h;
  ::testing::internal::CaptureStderr();
  HotspotsResult r = hotspots(h.f.answer(), {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Modules a and b pass with 9 commits, `t` is left out as a test and `quiet` by the floor, which
  // leaves two. Only the start and end of the line are compared, so the test does not depend on
  // the iteration count.
  EXPECT_TRUE(err.starts_with("[hotspots] modules=2/2 symbols=2/2 pagerank_iterations=")) << err;
  EXPECT_TRUE(err.ends_with(" head=5000\n")) << err;
  EXPECT_EQ(err.find("pagerank_iterations=0 "), std::string::npos);
  // a's own score is small, but its function is called from four places.
  EXPECT_EQ(ranks(r.modules), (std::vector<Ranks>{{"a", 1, 1}, {"b", 1, 2}}));
  // Both symbols have 4 changes; the later last change, 900 against 500, gives `b::caller` churn
  // rank 1. The products are then 2×1 and 1×2, the larger rank is 2 in both, and the name decides
  // the order.
  EXPECT_EQ(ranks(r.symbols), (std::vector<Ranks>{{"a::hot", 2, 1}, {"b::caller", 1, 2}}));
  EXPECT_EQ(r.modules[0].lines_changed, 20u);
  // A blame cell holds no line counts, so the field is empty for symbols and null in the JSON, not
  // 0.
  EXPECT_EQ(r.symbols[0].lines_changed, std::nullopt);
  EXPECT_EQ(r.symbols[1].last_change, 900);
  EXPECT_EQ(r.history_head, 5000);
  EXPECT_FALSE(r.absence);
  const std::string json = hotspots_json(r);
  EXPECT_TRUE(json.starts_with(
      R"({"modules":[{"level":"module","qname":"a","kind":"MODULE","file":"src/a.py","line":4,"churn":9,)"
      R"("lines_changed":20,"last_change":1000,"churn_rank":1,"centrality_rank":1,"ranked":2,"tier":"heuristic"},)"))
      << json;
  EXPECT_TRUE(json.ends_with(R"("lines_changed":null,"last_change":900,"churn_rank":1,"centrality_rank":2,"ranked":2,)"
                             R"("tier":"heuristic"}],"history_head":5000,"absence":null})"))
      << json;

  HotspotsRequest with_tests;
  with_tests.include_tests = true;
  with_tests.level = "module";
  ::testing::internal::CaptureStderr();
  r = hotspots(h.f.answer(), with_tests);
  ::testing::internal::GetCapturedStderr();
  std::vector<std::string> names;
  for (const HotspotRow& m : r.modules) names.push_back(m.node.qname);
  // With `t` in the population its 20 commits take churn rank 1 and move a and b to a shared 2.
  // The products are 2 for a (2×1), 3 for t and 4 for b.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "t", "b"}));  // t: (1, 3) before b: (2, 2); quiet is under the floor
  EXPECT_TRUE(r.symbols.empty());

  // A scope keeps what lies under it and what has no file.
  h.f.node(20, NodeKind::CLASS, "nowhere");
  attn(h.f, blame_cell(7, 10));
  HotspotsRequest scoped;
  scoped.scope = "lib";
  ::testing::internal::CaptureStderr();
  r = hotspots(h.f.answer(), scoped);
  ::testing::internal::GetCapturedStderr();
  // Ranks are worked out inside the scope: b had centrality rank 2 next to a, and has rank 1 once
  // a is out.
  EXPECT_EQ(ranks(r.modules), (std::vector<Ranks>{{"b", 1, 1}}));
  EXPECT_EQ(ranks(r.symbols).size(), 2u);
  // `nowhere` has no file yet stays in, and its 7 changes outrank the 4 of `b::caller`.
  EXPECT_EQ(r.symbols[0].node.qname, "nowhere");
  EXPECT_EQ(r.symbols[0].node.file, std::nullopt);
}

TEST(Hotspots, SaturatingChurn) {
  SplitFixture f;
  f.node(1, NodeKind::MODULE, "huge", "h.py");
  // Added plus deleted must stop at UINT64_MAX. A wrapped sum would be UINT64_MAX - 1, the same as
  // the total of `small`, and the two modules would share churn rank 1 instead of taking 1 and 2.
  attn(f, churn_cell(UINT32_MAX, UINT64_MAX, UINT64_MAX, INT64_MAX));
  f.node(2, NodeKind::MODULE, "small", "s.py");
  attn(f, churn_cell(UINT32_MAX, UINT64_MAX - 1, 0, INT64_MIN));
  f.node(3, NodeKind::METHOD, "s::m", "s.py", 2);
  attn(f, blame_cell(UINT64_MAX, INT64_MIN));
  ::testing::internal::CaptureStderr();
  HotspotsResult r = hotspots(f.answer(), {});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.modules.size(), 2u);
  EXPECT_EQ(r.modules[0].lines_changed, UINT64_MAX);
  EXPECT_EQ(r.modules[1].lines_changed, UINT64_MAX - 1);
  EXPECT_EQ((std::pair{r.modules[0].churn_rank, r.modules[1].churn_rank}), (std::pair<uint64_t, uint64_t>{1, 2}));
  ASSERT_EQ(r.symbols.size(), 1u);
  // The span count is 64 bits wide in the cell but churn has 32, so the value is capped and not
  // truncated.
  EXPECT_EQ(r.symbols[0].churn, UINT32_MAX);
  EXPECT_EQ(r.history_head, INT64_MAX);
}

TEST(Hotspots, Absences) {
  struct Case {
    const char* name;
    bool history, blame;
    std::string level;
    std::optional<std::string> scope;
    std::string reason, note, query, line;
  };
  // In the second case the head is 70, the last change of `m`, although `m` is under the floor. In
  // the third the level is symbol, yet the head still comes from the module history, not from the
  // blame record's 3.
  const Case cases[] = {
      {"no history", false, false, "both", std::nullopt, "no_history",
       "no git-history ATTN in the graph; run `vesk history sync <repo>` (add --blame for symbol rows) and rebuild",
       "level=both min_churn=5 include_tests=false", "[hotspots] modules=0/0 symbols=0/0 pagerank_iterations=0 head=-"},
      {"both floors, no blame", true, false, "both", std::nullopt, "no_match",
       "no MODULE has >= 5 commits; no FUNCTION / METHOD / CLASS has >= 5 blame span changes (no blame ATTN: run "
       "`vesk history sync <repo> --blame` for symbol rows) in the history window (1 test / generated and 0 "
       "out-of-scope nodes left out)",
       "level=both min_churn=5 include_tests=false", "[hotspots] modules=0/0 symbols=0/0 pagerank_iterations=0 head=70"},
      {"symbols only, with blame, scoped", true, true, "symbol", "x", "no_match",
       "no FUNCTION / METHOD / CLASS has >= 5 blame span changes in the history window (0 test / generated and 0 "
       "out-of-scope nodes left out)",
       "level=symbol min_churn=5 include_tests=false scope=x", "[hotspots] modules=0/0 symbols=0/0 pagerank_iterations=0 head=70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitFixture f;
    f.node(1, NodeKind::MODULE, "m", "m.py");
    if (c.history) attn(f, churn_cell(3, 1, 1, 70));
    f.node(2, NodeKind::MODULE, "gen", "gen.py");
    // `gen` has 9 commits and would pass the floor of 5, so only its generated origin keeps it
    // out. It is the 1 in the second case's note.
    if (c.history) attn(f, churn_cell(9, 1, 1, 60));
    f.g.repos[0].nodes.back().cells.push_back(graph::json_cell(CellType::ORIGIN, R"({"provenance":"generated"})"));
    f.node(3, NodeKind::FUNCTION, "m::f", "m.py", 1);
    // One change is still under the floor, but having any blame record removes the hint to run
    // with `--blame`. `m.py` lies outside scope `x`, yet the note counts 0 out-of-scope nodes for
    // this symbol below the floor.
    if (c.blame) attn(f, blame_cell(1, 3));
    HotspotsRequest rq;
    rq.min_churn = 5;
    rq.level = c.level;
    rq.scope = c.scope;
    ::testing::internal::CaptureStderr();
    HotspotsResult r = hotspots(f.answer(), rq);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.absence);
    EXPECT_EQ(r.absence->reason, c.reason);
    EXPECT_EQ(r.absence->note, c.note);
    EXPECT_EQ(r.absence->query, c.query);
    EXPECT_TRUE(r.absence->mechanisms.empty());
    // The summary has to be the first line on stderr; the absence line is looked for after it.
    EXPECT_EQ(err.substr(0, err.find('\n')), c.line);
    EXPECT_NE(err.find("\n[absence] primitive=hotspots reason=" + c.reason), std::string::npos);
  }
}

}  // namespace
}  // namespace vesk::engine::hotspots
