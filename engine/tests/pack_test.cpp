// The node subgraph and the context pack over small hand-built graphs.
#include <gtest/gtest.h>

#include "vesk/engine/pack.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::pack {
namespace {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;

std::string pos(std::string_view file, uint32_t start, uint32_t end) {
  return "{\"file\":\"" + std::string(file) + "\",\"start_line\":" + std::to_string(start) +
         ",\"end_line\":" + std::to_string(end) + "}";
}

struct G {
  graph::Graph g;
  G() { g.repos.emplace_back().repo = 1; }
  graph::RepoGraph& r() { return g.repos[0]; }
  graph::NodeId node(NodeKind kind, std::string qname, std::vector<graph::Cell> cells = {},
                     std::optional<graph::NodeId> parent = std::nullopt) {
    graph::Node n;
    n.id = graph::node_id(r().repo, kind, qname);
    n.repo = r().repo;
    n.cells = std::move(cells);
    const size_t at = qname.rfind("::");
    graph::define(r().nav, n.id, at == std::string::npos ? qname : qname.substr(at + 2), qname, kind, parent);
    r().nodes.push_back(std::move(n));
    return r().nodes.back().id;
  }
  void edge(graph::NodeId a, graph::NodeId b, EdgeCategory c) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    r().edges.push_back(std::move(e));
  }
};

TEST(Subgraph, KeepsListedNodesEdgesAndNavigation) {
  G g;
  const auto mod = g.node(NodeKind::MODULE, "m");
  const auto f = g.node(NodeKind::FUNCTION, "m::f", {graph::json_cell(CellType::POSITION, pos("m.py", 0, 1))}, mod);
  const auto h = g.node(NodeKind::FUNCTION, "m::h", {}, mod);
  const auto k = g.node(NodeKind::FUNCTION, "m::k", {}, mod);
  g.edge(f, h, EdgeCategory::CALLS);
  g.edge(h, k, EdgeCategory::CALLS);
  g.edge(mod, f, EdgeCategory::DEFINES);
  g.r().calls.emplace_back();
  g.g.repos.emplace_back().repo = 2;
  g.g.cross_edges.push_back({h, f, EdgeCategory::HTTP_CALLS});
  g.g.cross_edges.push_back({k, f, EdgeCategory::HTTP_CALLS});

  // Listed out of order, with a repeat and an unknown id.
  const uint64_t ids[] = {h, f, h, 424242};
  const graph::Graph sub = subgraph(g.g, ids);
  ASSERT_EQ(sub.repos.size(), 2u);
  const auto& r = sub.repos[0];
  ASSERT_EQ(r.nodes.size(), 2u);
  EXPECT_EQ(r.nodes[0].id, f);  // repository order
  EXPECT_EQ(r.nodes[0].cells, g.r().nodes[1].cells);
  ASSERT_EQ(r.edges.size(), 1u);
  EXPECT_EQ(r.edges[0].to, h);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(r.nav.qnames.size(), 2u);
  EXPECT_EQ(r.nav.kinds.at(h), NodeKind::FUNCTION);
  EXPECT_TRUE(r.nav.parents.empty());  // the module is not listed
  EXPECT_TRUE(r.nav.children.empty());
  EXPECT_EQ(r.repo, 1u);
  EXPECT_TRUE(sub.repos[1].nodes.empty());
  ASSERT_EQ(sub.cross_edges.size(), 1u);
  EXPECT_EQ(sub.cross_edges[0].from, h);

  const uint64_t with_parent[] = {mod, h};
  const graph::Graph sub2 = subgraph(g.g, with_parent);
  EXPECT_EQ(sub2.repos[0].nav.parents.at(h), mod);
  EXPECT_EQ(sub2.repos[0].nav.children.at(mod), std::vector<graph::NodeId>{h});
  EXPECT_TRUE(subgraph(g.g, {}).repos[0].nodes.empty());
}

}  // namespace
}  // namespace vesk::engine::pack
