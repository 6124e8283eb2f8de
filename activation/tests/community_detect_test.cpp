// Detection over a graph: node set and order, scope, community edges and pairs.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "vesk/activation/community_detect.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::activation::algo::community {
namespace community_detect_test {

using graph::EdgeCategory;
using graph::id;
using graph::NodeKind;

// Writes one node into the node list and into the three nav maps, all under the same id. An empty
// file leaves out the POSITION cell, which is how the tests make a node without a path.
void add(graph::RepoGraph& r, uint64_t node, NodeKind kind, std::string qname, std::string file) {
  graph::Node n{node, r.repo, graph::Confidence::Strong, {}};
  if (!file.empty())
    n.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                       "{\"file\":\"" + file + "\",\"start_line\":0,\"end_line\":1}"));
  r.nodes.push_back(n);
  // The cast follows whatever value type the kinds map stores, so the helper names no integer
  // width itself.
  r.nav.kinds[node] = static_cast<std::decay_t<decltype(r.nav.kinds)>::mapped_type>(id(kind));
  r.nav.qnames[node] = qname;
  // The short name is the text after the last colon: "svc::b::run" gives "run". Without a colon
  // rfind returns npos, npos + 1 wraps to 0, and the whole name is kept.
  r.nav.names[node] = qname.substr(qname.rfind(':') + 1);
}

graph::Edge make_edge(uint64_t from, uint64_t to, EdgeCategory c, graph::Confidence conf = graph::Confidence::Strong) {
  graph::Edge e;
  e.from = from;
  e.to = to;
  e.category = static_cast<decltype(e.category)>(id(c));
  e.confidence = conf;
  return e;
}

void edge(graph::RepoGraph& r, uint64_t from, uint64_t to, EdgeCategory c) { r.edges.push_back(make_edge(from, to, c)); }

// Rows under svc/ and rows without a file: the caller decides what a scope holds.
bool under_svc(void* ctx, uint32_t row) {
  // ctx has to point to the same view that detection runs on, because row indexes that view's
  // site_path.
  const auto& v = *static_cast<const graph::GraphView*>(ctx);
  return v.site_path[row] == graph::kNone || graph::path_text(v, v.site_path[row]).starts_with("svc/");
}

// Node 2 is added before node 1, so a result in name order cannot come from insertion order. Five
// of the six edges can count for communities, among them the weak cross-repo edge from 2 to 4.
graph::Graph sample() {
  graph::Graph g;
  g.repos.resize(2);
  g.repos[0].repo = 10;
  g.repos[1].repo = 20;
  add(g.repos[0], 2, NodeKind::FUNCTION, "svc::b::run", "svc/b.py");
  add(g.repos[0], 1, NodeKind::FUNCTION, "svc::a::main", "svc/a.py");
  add(g.repos[0], 3, NodeKind::CLASS, "web::c::C", "web/c.ts");
  add(g.repos[0], 4, NodeKind::ENDPOINT, "endpoint:GET:/x", "");
  add(g.repos[1], 1, NodeKind::CLASS, "other::copy", "x.py");  // held twice: the first wins
  edge(g.repos[0], 1, 2, EdgeCategory::CALLS);
  edge(g.repos[0], 2, 1, EdgeCategory::IMPORTS);
  edge(g.repos[0], 2, 3, EdgeCategory::CALLS);
  edge(g.repos[0], 3, 3, EdgeCategory::USES);
  edge(g.repos[0], 1, 3, EdgeCategory::CONTAINS);
  g.cross_edges.push_back(make_edge(2, 4, EdgeCategory::HTTP_CALLS, graph::Confidence::Weak));
  return g;
}

TEST(DetectGraph, NodesOrderedAndEdgesWeighted) {
  graph::Graph g = sample();
  const graph::GraphView v = graph::build_view(g);
  DetectHooks hooks;
  CommunityDetection d = detect_graph(g, v, hooks, {{10, "svc"}}, CommunityParams{}, std::nullopt);
  // Five nodes were added, but id 1 occurs in both repos and is kept once.
  ASSERT_EQ(d.nodes.size(), 4u);
  // Nodes are ordered by qualified name: the endpoint is 0, a is 1, b is 2 and C is 3. The indices
  // used below are these positions, not node ids.
  EXPECT_EQ(d.nodes[0].qname, "endpoint:GET:/x");
  EXPECT_EQ(d.nodes[1].qname, "svc::a::main");
  EXPECT_TRUE(d.nodes[1].entry);
  // The copy of id 1 in the second repo is a CLASS, so FUNCTION shows that the first copy was
  // taken.
  EXPECT_EQ(d.nodes[1].kind, id(NodeKind::FUNCTION));
  EXPECT_FALSE(d.nodes[0].file.has_value());
  EXPECT_EQ(d.edges.size(), 5u);  // CONTAINS is no community edge
  // a -> b CALLS and b -> a IMPORTS make one pair of weight 5; c's USES loop counts twice.
  auto a = d.view.neighbours(1);
  // Node a also has a CONTAINS edge to C, which must not make C a neighbour.
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], (NeighbourEntry{2, 5}));
  EXPECT_EQ(d.view.self_loops[3], 4u);
  EXPECT_EQ(d.partition.method, Kernel::Leiden);
  // A second run on the same input has to give the same nodes and labels.
  CommunityDetection again = detect_graph(g, v, hooks, {{10, "svc"}}, CommunityParams{}, std::nullopt);
  EXPECT_EQ(again.nodes, d.nodes);
  EXPECT_EQ(again.partition.labels, d.partition.labels);
  // The method text is accepted with a leading space and in upper case.
  EXPECT_EQ(detect_graph(g, v, hooks, {}, CommunityParams{}, " LPA").partition.method, Kernel::LabelPropagation);
}

TEST(DetectGraph, ScopeDropsNodesOutsideAndTheirEdges) {
  graph::Graph g = sample();
  graph::GraphView v = graph::build_view(g);
  // The hook's context is a plain void pointer, so v is not const here, unlike in the test above,
  // and it must outlive the call.
  DetectHooks hooks{under_svc, &v};
  CommunityDetection d = detect_graph(g, v, hooks, {}, CommunityParams{}, "leiden");
  ASSERT_EQ(d.nodes.size(), 3u);  // web/c.ts leaves; the endpoint without a file stays
  // Left are a to b, b to a and b to the endpoint. The call from b to C and C's own loop go, since
  // an end of each is out of scope.
  EXPECT_EQ(d.edges.size(), 3u);
  for (const auto& e : d.edges) EXPECT_NE(e.category, id(EdgeCategory::USES));
}

TEST(DetectGraph, OnlyWeightlessEdgesGiveNoEntries) {
  graph::Graph g;
  g.repos.resize(1);
  add(g.repos[0], 1, NodeKind::MODULE, "m", "m.py");
  add(g.repos[0], 2, NodeKind::FUNCTION, "m::f", "m.py");
  edge(g.repos[0], 1, 2, EdgeCategory::CONTAINS);
  edge(g.repos[0], 2, 1, EdgeCategory::TESTS);
  // CONTAINS and TESTS carry no community weight: both nodes are still returned, but the view has
  // no neighbour entries.
  CommunityDetection d = detect_graph(g, graph::build_view(g), DetectHooks{}, {}, CommunityParams{}, std::nullopt);
  EXPECT_EQ(d.nodes.size(), 2u);
  EXPECT_TRUE(d.view.entries.empty());
  const graph::Graph empty;
  EXPECT_TRUE(detect_graph(empty, graph::build_view(empty), DetectHooks{}, {}, CommunityParams{}, std::nullopt)
                  .nodes.empty());
}

}  // namespace
}  // namespace vesk::activation::algo::community
