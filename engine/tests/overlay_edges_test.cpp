// Overlay [[edge]] stanzas in builds: handles counted over dropped stanzas, orphaned ends,
// edges already held (also across repositories of one run), notes redacted, cells and
// confidence by origin, and the capped detail lines.
#include <gtest/gtest.h>

#include "overlay_setups.hpp"
#include "external/external.hpp"
#include "vesk/code_domain/evidence.hpp"

using namespace vesk;
using graph::NodeId;
using graph::NodeKind;

namespace {

std::string stanza(const std::string& from, const std::string& to, const std::string& category,
                   const std::string& extra = "") {
  return "[[edge]]\nfrom = \"" + from + "\"\nto = \"" + to + "\"\ncategory = \"" + category + "\"\n" + extra + "\n";
}

struct Applied {
  std::optional<engine::external::OverlayEdgeReport> report;
  std::string err;
};

Applied apply(graph::Graph& g, const engine::RepoSetup& s, engine::external::OverlayEdgeCache& cache) {
  testing::internal::CaptureStderr();
  Applied r{engine::external::apply_overlay_edges(g, s, s.overlay->file, cache), {}};
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

std::string payload(const graph::Edge& e, graph::CellType t) {
  for (const auto& c : e.cells)
    if (c.kind == t) return std::string(c.payload.data.view());
  return "";
}

struct Fixture {
  graph::Graph g;
  NodeId a, b, c, lib;
  Fixture() {
    graph::RepoGraph one, two;
    one.repo = 1;
    two.repo = 2;
    a = test::add_node(one, NodeKind::FUNCTION, "app::a");
    b = test::add_node(one, NodeKind::FUNCTION, "app::b");
    c = test::add_node(one, NodeKind::FUNCTION, "app::c");
    lib = test::add_node(two, NodeKind::FUNCTION, "lib::only");
    one.edges.push_back({a, b, graph::EdgeCategory::CALLS, graph::Confidence::Strong, {}});
    g.repos = {one, two};
  }
};

}  // namespace

TEST(OverlayEdges, HandlesCountDroppedStanzasAndCellsFollowTheOrigin) {
  Fixture f;
  // The second stanza is refused by the loader: declared 3, handles edge#1 and edge#3.
  auto s = test::setup_with(1, "version = 1\n" + stanza("app::a", "app::c", "USES") + stanza("app::a", "app::b", "DEFINES") +
                             stanza("app::b", "app::c", "CALLS", "origin = \"human\"\nnote = \"token ghp_abcdefghijklmnopqrstuvwxyz0123456789\""));
  engine::external::OverlayEdgeCache cache;
  Applied r = apply(f.g, s, cache);
  ASSERT_TRUE(r.report);
  EXPECT_EQ((std::tuple{r.report->declared, r.report->applied, r.report->rejected, r.report->llm, r.report->human}),
            (std::tuple<uint64_t, uint64_t, uint64_t, uint64_t, uint64_t>{3, 2, 1, 1, 1}));
  EXPECT_NE(r.err.find("[overlay] edges repo=repo1 declared=3 applied=2 redundant=0 orphaned=0 rejected=1 (llm=1 human=1)\n"),
            std::string::npos) << r.err;
  ASSERT_EQ(f.g.cross_edges.size(), 2u);
  const graph::Edge& first = f.g.cross_edges[0];
  EXPECT_EQ(first.confidence, graph::Confidence::Weak);
  EXPECT_EQ(payload(first, graph::CellType::ORIGIN), R"({"provenance":"overlay:llm","rule":"edge#1"})");
  EXPECT_EQ(code_domain::evidence_of(first.cells)->line, 1u);  // line 2, 0-based
  const graph::Edge& third = f.g.cross_edges[1];
  EXPECT_EQ(third.confidence, graph::Confidence::Medium);
  const std::string origin = payload(third, graph::CellType::ORIGIN);
  EXPECT_TRUE(origin.starts_with(R"({"provenance":"overlay:human","rule":"edge#3","note":"token )")) << origin;
  EXPECT_EQ(origin.find("ghp_"), std::string::npos);
  EXPECT_EQ(code_domain::evidence_of(third.cells)->rule, "edge#3");
  EXPECT_NE(r.err.find("[overlay] redacted edge#3 .vesk/overlay.toml:"), std::string::npos) << r.err;
  ASSERT_EQ(third.cells.size(), 2u);
  EXPECT_EQ(third.cells[1].kind, graph::CellType::EVIDENCE);
}

TEST(OverlayEdges, OrphanedRedundantAndRefusedOnly) {
  Fixture f;
  auto s = test::setup_with(1, "version = 1\n" + stanza("nowhere", "app::b", "CALLS") + stanza("app::a", "gone", "CALLS") +
                             stanza("x", "y", "CALLS") + stanza("app::a", "app::b", "CALLS") +
                             stanza("app::b", "app::a", "CALLS") + stanza("app::b", "app::a", "CALLS"));
  engine::external::OverlayEdgeCache cache;
  Applied r = apply(f.g, s, cache);
  ASSERT_TRUE(r.report);
  EXPECT_EQ(r.report->details,
            (std::vector<std::string>{
                "orphaned edge#1 .vesk/overlay.toml:2 from=nowhere to=app::b category=CALLS (no node: from)",
                "orphaned edge#2 .vesk/overlay.toml:7 from=app::a to=gone category=CALLS (no node: to)",
                "orphaned edge#3 .vesk/overlay.toml:12 from=x to=y category=CALLS (no node: from,to)",
                "redundant edge#4 .vesk/overlay.toml:17 app::a -> app::b category=CALLS (already an edge)",
                "redundant edge#6 .vesk/overlay.toml:27 app::b -> app::a category=CALLS (already an edge)"}));
  EXPECT_EQ(f.g.cross_edges.size(), 1u);

  // Every stanza refused: the summary alone; no [[edge]] at all: nothing.
  Fixture h;
  Applied refused = apply(h.g, test::setup_with(1, "version = 1\n" + stanza("", "app::b", "CALLS")), cache);
  ASSERT_TRUE(refused.report);
  EXPECT_EQ((std::pair{refused.report->declared, refused.report->rejected}), (std::pair<uint64_t, uint64_t>{1, 1}));
  EXPECT_TRUE(refused.report->details.empty());
  Applied none = apply(h.g, test::setup_with(1, "version = 1\n"), cache);
  EXPECT_FALSE(none.report);
  EXPECT_EQ(none.err, "");
}

TEST(OverlayEdges, AcrossRepositoriesOfOneRunAndCappedDetails) {
  Fixture f;
  engine::external::OverlayEdgeCache cache;
  // A name only the second repository knows joins the two; the same stanza from the second
  // repository is then redundant.
  const std::string text = "version = 1\n" + stanza("app::c", "lib::only", "USES");
  Applied first = apply(f.g, test::setup_with(1, text), cache);
  ASSERT_TRUE(first.report);
  EXPECT_EQ(first.report->applied, 1u);
  EXPECT_EQ((std::pair{f.g.cross_edges[0].from, f.g.cross_edges[0].to}), (std::pair{f.c, f.lib}));
  Applied second = apply(f.g, test::setup_with(2, text), cache);
  EXPECT_EQ(second.report->redundant, 1u);

  std::string many = "version = 1\n";
  for (int i = 0; i < 40; ++i) many += stanza("app::a", "missing" + std::to_string(i), "CALLS");
  Applied capped = apply(f.g, test::setup_with(1, many), cache);
  EXPECT_EQ(capped.report->details.size(), 40u);
  EXPECT_NE(capped.err.find("[overlay] ... 8 more detail lines\n"), std::string::npos);
  EXPECT_EQ(capped.err.find("missing32"), std::string::npos);
}

TEST(OverlayEdges, DroppedEdgeLine) {
  const std::string p = ".vesk/overlay.toml:";
  const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
      {p + "12: [[edge]] from and to must be non-empty qnames (stanza dropped)", 12},
      {p + "+7: [[edge]] x", 7},
      {p + "4294967296: [[edge]] x", std::nullopt},
      {p + "3: [[wrapper]] x", std::nullopt},
      {p + "3: [[edge]]", std::nullopt},
      {p + "x3: [[edge]] y", std::nullopt},
      {"other.toml:3: [[edge]] y", std::nullopt},
  };
  for (const auto& [w, want] : cases) EXPECT_EQ(engine::external::dropped_edge_line(p, w), want) << w;
}
