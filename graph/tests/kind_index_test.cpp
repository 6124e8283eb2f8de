// The by-kind node positions: ascending per kind, nodes without a kind left out, the same on
// any runner, and rebuilt once a repository's node count moves.
#include <gtest/gtest.h>

#include <algorithm>

#include "resolver_graph.hpp"
#include "resolvers/bodies.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::graph::testing {
namespace kind_index_test {

using namespace resolvers;

std::vector<uint32_t> positions(const KindIndex& index, size_t repo, NodeKind k) {
  auto s = nodes_of_kind(index, repo, k);
  return {s.begin(), s.end()};
}

// Runs the jobs last first, as a pool that happens to finish them in that order would.
size_t reversed(size_t n, const std::function<void(size_t)>& job) {
  for (size_t i = n; i-- > 0;) job(i);
  return 2;
}

struct Case {
  const char* name;
  size_t repo;
  NodeKind kind;
  std::vector<uint32_t> want;
};

TEST(KindIndex, PositionsPerKind) {
  GraphBuilder b(2);
  b.add(0, NodeKind::MODULE, "a");
  b.add(0, NodeKind::CLASS, "a::A");
  NodeId again = b.add(0, NodeKind::MODULE, "b");
  b.g.repos[0].nodes.push_back(Node{12345, b.g.repos[0].repo, Confidence::Strong, {}});  // no kind
  b.g.repos[0].nodes.push_back(Node{again, b.g.repos[0].repo, Confidence::Weak, {}});    // repeated id
  b.add(1, NodeKind::CONFIG_KEY, "k");
  KindIndex index = build_kind_index(b.g.repos);
  const Case kCases[] = {
      {"modules in position order, a repeated id at each place", 0, NodeKind::MODULE, {0, 2, 4}},
      {"one class", 0, NodeKind::CLASS, {1}},
      {"a kind the repository lacks", 0, NodeKind::CONFIG_KEY, {}},
      {"second repository", 1, NodeKind::CONFIG_KEY, {0}},
      {"repository out of range", 2, NodeKind::MODULE, {}},
      {"kind out of range", 0, static_cast<NodeKind>(0), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(positions(index, c.repo, c.kind), c.want);
  }
  size_t listed = 0;
  for (uint32_t k = 1; k <= kNodeKindCount; ++k)
    listed += nodes_of_kind(index, 0, static_cast<NodeKind>(k)).size();
  EXPECT_EQ(listed, 4u);  // every node but the one without a kind
}

TEST(KindIndex, ChunksOnAnyRunnerGiveTheSerialIndex) {
  GraphBuilder b(1);
  constexpr NodeKind kKinds[] = {NodeKind::FUNCTION, NodeKind::ROUTE, NodeKind::ENDPOINT};
  for (size_t i = 0; i < 40000; ++i) b.add(0, kKinds[(i * 7) % 3], std::to_string(i));
  KindIndex serial = build_kind_index(b.g.repos);
  KindIndex chunked = build_kind_index(b.g.repos, &reversed);
  for (NodeKind k : kKinds) {
    SCOPED_TRACE(static_cast<int>(k));
    auto got = positions(chunked, 0, k);
    EXPECT_EQ(got, positions(serial, 0, k));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  }
}

TEST(KindIndex, RebuiltWhenTheNodesChange) {
  GraphBuilder b(1);
  b.add(0, NodeKind::MODULE, "a");
  KindIndex index = build_kind_index(b.g.repos);
  EXPECT_TRUE(kind_index_current(index, b.g.repos));
  std::optional<KindIndex> own;
  EXPECT_EQ(&current_kind_index(b.g.repos, &index, own), &index);
  EXPECT_FALSE(own);
  b.add(0, NodeKind::MODULE, "b");
  EXPECT_FALSE(kind_index_current(index, b.g.repos));
  const KindIndex& fresh = current_kind_index(b.g.repos, &index, own);
  ASSERT_TRUE(own);
  EXPECT_EQ(&fresh, &*own);
  EXPECT_EQ(positions(fresh, 0, NodeKind::MODULE), (std::vector<uint32_t>{0, 1}));
}

// A resolver given the caller's index appends exactly what it appends finding the nodes itself.
TEST(KindIndex, ResolverWithAndWithoutAGivenIndex) {
  auto build = [] {
    GraphBuilder b(2);
    b.add(0, NodeKind::CONFIG_KEY, "config:DB_URL");
    b.add(0, NodeKind::MODULE, "m");
    b.add(1, NodeKind::CONFIG_KEY, "config:DB_URL");
    b.add(1, NodeKind::CONFIG_KEY, "config:OTHER");
    return b.g;
  };
  Graph without = build(), with = build();
  run_config(without, {});
  KindIndex index = build_kind_index(with.repos);
  ResolveContext ctx;
  ctx.kinds = &index;
  run_config(with, ctx);
  EXPECT_EQ(without.cross_edges.size(), 1u);
  EXPECT_EQ(with.cross_edges, without.cross_edges);
}

}  // namespace
}  // namespace vesk::graph::testing
