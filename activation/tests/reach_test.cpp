// Breadth-first kernels and the walk operations.
#include <gtest/gtest.h>

#include "graphs.hpp"
#include "vesk/activation/reach.hpp"

namespace vesk::activation::algo {
namespace {

using namespace vesk::activation::testing;

std::vector<uint64_t> hit_ids(const std::vector<ReachHit>& hits) {
  std::vector<uint64_t> v;
  for (const auto& h : hits) v.push_back(h.id);
  return v;
}

TEST(Bfs, DirectionsAndDepthOverTheDag) {
  AdjacencyIndex ix = dag().index();
  struct Case {
    const char* name;
    uint64_t seed;
    Direction dir;
    uint64_t depth;
    std::vector<uint64_t> want;
  };
  const Case kCases[] = {
      {"forward all", 1, Direction::Forward, 9, {2, 3, 4, 5}},
      {"forward one hop", 1, Direction::Forward, 1, {2, 3}},
      {"depth zero", 1, Direction::Forward, 0, {}},
      {"backward", 5, Direction::Backward, 9, {4, 2, 3, 1}},
      {"both from the middle", 2, Direction::Both, 1, {1, 4}},
      {"unknown seed", 99, Direction::Both, 9, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint64_t seeds[] = {c.seed};
    EXPECT_EQ(hit_ids(bfs(ix, seeds, c.dir, c.depth).hits), c.want);
  }
  const uint64_t seeds[] = {1};
  auto hits = bfs(ix, seeds, Direction::Forward, 9).hits;
  EXPECT_EQ(hits[2], (ReachHit{4, 2, 2, kCalls}));  // first reached through 2
}

TEST(Bfs, SeedReachingAnotherSeedAndSelfLoopInBoth) {
  AdjacencyIndex ix = two_cycles().index();
  const uint64_t seeds[] = {1, 2};
  EXPECT_EQ(hit_ids(bfs(ix, seeds, Direction::Forward, 9).hits), (std::vector<uint64_t>{3, 4, 5}));
  const uint64_t loop[] = {6};
  ReachResult r = bfs(ix, loop, Direction::Both, 3);
  EXPECT_TRUE(r.hits.empty());
  EXPECT_EQ(r.scanned, 1u);
}

TEST(Walks, NeighboursSidesAndSelfLoops) {
  G g{{1, 2}, {{1, 1, kCalls}, {2, 1, kImports}, {1, 2, kUses}}};
  AdjacencyIndex ix = g.index();
  auto all = CategoryFilter::every();
  using R = NeighbourRow;
  EXPECT_EQ(neighbours(ix, 1, Direction::Both, all),
            (std::vector<R>{{1, kCalls, Side::Out}, {2, kImports, Side::In}, {2, kUses, Side::Out}}));
  EXPECT_EQ(neighbours(ix, 1, Direction::Backward, all),
            (std::vector<R>{{1, kCalls, Side::In}, {2, kImports, Side::In}}));
  EXPECT_TRUE(neighbours(ix, 1, Direction::Both, CategoryFilter::from_slice({})).empty());
  EXPECT_TRUE(neighbours(ix, 42, Direction::Both, all).empty());
}

TEST(Walks, ReachableByKeepsOrderAndRepeats) {
  AdjacencyIndex ix = dag().index();
  auto all = CategoryFilter::every();
  const uint64_t sources[] = {2, 99, 2, 5};
  EXPECT_EQ(walk_reachable_by(ix, 4, sources, all, 6), (std::vector<uint64_t>{2, 2}));
  const uint64_t sink_only[] = {4};
  EXPECT_TRUE(walk_reachable_by(ix, 4, sink_only, all, 6).empty());
  EXPECT_TRUE(walk_reachable_by(ix, 4, {}, all, 6).empty());
  EXPECT_TRUE(walk_reachable_by(ix, 77, sources, all, 6).empty());
  EXPECT_EQ(predecessors(ix, 4, all, 1), (std::vector<uint64_t>{2, 3}));
}

TEST(Walks, ShortestPath) {
  AdjacencyIndex ix = two_cycles().index();
  auto all = CategoryFilter::every();
  auto p = shortest_path(ix, 1, 5, Direction::Forward, all, 12);
  ASSERT_TRUE(p.has_value());
  const std::vector<PathStep> want = {{1, std::nullopt}, {2, kCalls}, {3, kCalls}, {4, kImports}, {5, kCalls}};
  EXPECT_EQ(*p, want);
  EXPECT_FALSE(shortest_path(ix, 1, 5, Direction::Forward, all, 3).has_value());
  EXPECT_FALSE(shortest_path(ix, 5, 1, Direction::Forward, all, 12).has_value());
  EXPECT_EQ(shortest_path(ix, 5, 1, Direction::Both, all, 12)->size(), 4u);  // 5 4 3 1
  EXPECT_EQ(*shortest_path(ix, 99, 99, Direction::Both, all, 0), (std::vector<PathStep>{{99, std::nullopt}}));
  EXPECT_FALSE(shortest_path(ix, 1, 2, Direction::Both, CategoryFilter::from_slice({}), 12).has_value());
}

TEST(Walks, BlastWalkRootsAndRanks) {
  AdjacencyIndex ix = dag().index();
  ActivationParams p;
  p.top_k = ~uint64_t(0);
  const uint64_t seeds[] = {2, 2};
  const uint32_t carry[] = {kCalls};
  auto rows = blast_walk(ix, seeds, Direction::Forward, 4, CategoryFilter::from_slice(carry), p, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 4u);
  EXPECT_EQ(rows[0].depth, 1u);
  EXPECT_EQ(rows[1].id, 5u);
  EXPECT_EQ(rows[1].depth, 2u);
  EXPECT_EQ(rows[1].root, 2u);
}

}  // namespace
}  // namespace vesk::activation::algo
