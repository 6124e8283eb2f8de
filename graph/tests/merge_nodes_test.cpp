// Node merging: re-keying in place, merging into an existing node, and the id rewrites.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "vesk/graph/build/merge_nodes.hpp"

namespace vesk::graph {
namespace merge_nodes_test {

constexpr NodeId A = 1, B = 2, C = 3, X = 9;

Node node(NodeId id, const char* code) {
  return Node{id, 7, Confidence::Strong, {text_cell(CellType::CODE, code)}};
}
Edge edge(NodeId f, NodeId t, Confidence c = Confidence::Strong) {
  return Edge{f, t, EdgeCategory::CALLS, c, {}};
}

struct Fixture {
  RepoGraph g;
  std::vector<CallSite> calls;
  std::vector<UnresolvedRef> unres;
  std::unordered_set<NodeId> run(std::vector<std::pair<NodeId, NodeId>> pairs) {
    return merge_nodes(g, calls, unres, pairs);
  }
};

TEST(MergeNodes, NoPairsChangeNothing) {
  Fixture f;
  f.g.nodes = {node(A, "a")};
  f.g.edges = {edge(A, X)};
  RepoGraph before = f.g;
  EXPECT_TRUE(f.run({}).empty());
  EXPECT_TRUE(f.run({{A, A}}).empty());
  EXPECT_EQ(f.g.nodes, before.nodes);
  EXPECT_EQ(f.g.edges, before.edges);
}

TEST(MergeNodes, RekeyInPlace) {
  Fixture f;
  f.g.nodes = {node(X, "x"), node(A, "a")};
  define(f.g.nav, A, "a", "m::a", NodeKind::FUNCTION, X);
  f.g.nav.return_types[A] = "int";
  f.g.node_ids = {A, X};
  f.g.home_modules = {{A, X}, {C, A}};
  f.calls = {{A, QBare{"q"}, 0}};
  f.g.unresolved = {{A, A, QBare{"q"}, EdgeCategory::CALLS, 0}};
  EXPECT_TRUE(f.run({{A, B}}).empty());
  ASSERT_EQ(f.g.nodes.size(), 2u);
  EXPECT_EQ(f.g.nodes[1].id, B);
  EXPECT_EQ(f.g.nodes[1].cells[0].payload.data, "a");
  EXPECT_EQ(f.g.nav.names.at(B), "a");
  EXPECT_EQ(f.g.nav.parents.at(B), X);
  EXPECT_FALSE(f.g.nav.kinds.contains(A));
  EXPECT_EQ(f.g.nav.children.at(X), (std::vector<NodeId>{B}));
  EXPECT_EQ(f.g.nav.return_types.at(B), "int");
  EXPECT_EQ(f.g.node_ids, (std::unordered_set<NodeId>{B, X}));
  EXPECT_EQ(f.g.home_modules.at(B), X);
  EXPECT_EQ(f.g.home_modules.at(C), B);
  EXPECT_EQ(f.calls[0].from, B);
  EXPECT_EQ(f.g.unresolved[0].from_module, B);
}

TEST(MergeNodes, MergeIntoExistingKeepsSurvivorNav) {
  Fixture f;
  f.g.nodes = {node(A, "a"), node(B, "b")};
  define(f.g.nav, A, "a", "m::a", NodeKind::FUNCTION, X);
  define(f.g.nav, B, "b", "m::b", NodeKind::FUNCTION, std::nullopt);
  add_nav_fact(f.g.nav, A, FactInternalFn{"a"});
  add_nav_fact(f.g.nav, B, FactInternalFn{"a"});
  auto removed = f.run({{A, B}});
  EXPECT_EQ(removed, (std::unordered_set<NodeId>{A}));
  ASSERT_EQ(f.g.nodes.size(), 1u);
  EXPECT_EQ(f.g.nodes[0].id, B);
  ASSERT_EQ(f.g.nodes[0].cells.size(), 2u);  // survivor's cells first
  EXPECT_EQ(f.g.nodes[0].cells[1].payload.data, "a");
  EXPECT_EQ(f.g.nav.names.at(B), "b");
  EXPECT_FALSE(f.g.nav.parents.contains(B));
  EXPECT_EQ(f.g.nav.facts.at(B).size(), 1u);
  EXPECT_EQ(f.g.nav.children.at(X), (std::vector<NodeId>{B}));
}

TEST(MergeNodes, TwoIntoOneAndEdgeDeduplication) {
  Fixture f;
  f.g.nodes = {node(A, "a"), node(B, "b")};
  f.g.nav.children[X] = {A, B, X};
  f.g.edges = {edge(X, A), edge(X, B), edge(X, A, Confidence::Weak), edge(X, B, Confidence::Weak)};
  auto removed = f.run({{A, C}, {B, C}});
  EXPECT_EQ(removed, (std::unordered_set<NodeId>{B}));
  ASSERT_EQ(f.g.nodes.size(), 1u);
  EXPECT_EQ(f.g.nodes[0].id, C);
  EXPECT_EQ(f.g.nodes[0].cells.size(), 2u);
  // Equal rewritten edges collapse; differing confidence keeps both kinds.
  EXPECT_EQ(f.g.edges, (std::vector<Edge>{edge(X, C), edge(X, C, Confidence::Weak)}));
  EXPECT_EQ(f.g.nav.children.at(X), (std::vector<NodeId>{C, X}));
}

TEST(MergeNodes, UntouchedEdgeWinsAndSelfEdgesStay) {
  Fixture f;
  f.g.nodes = {node(A, "a"), node(B, "b"), node(C, "c")};
  f.g.edges = {edge(X, A), edge(X, C), edge(A, B)};
  f.run({{A, C}, {B, C}});
  EXPECT_EQ(f.g.edges, (std::vector<Edge>{edge(X, C), edge(C, C)}));
}

}  // namespace
}  // namespace vesk::graph
