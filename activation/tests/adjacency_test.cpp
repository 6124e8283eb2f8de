// The projection: positions, entry order, the merged order of a node's edges, filters.
#include <gtest/gtest.h>

#include "graphs.hpp"

namespace vesk::activation::algo {
namespace adjacency_test {

using namespace vesk::activation::testing;

// Flattens the walk over a node's merged edges into a list that can be compared with a literal. It
// drops the callback's middle argument and keeps the neighbour position with its direction.
std::vector<std::pair<uint32_t, bool>> merged_of(const AdjacencyIndex& ix, uint32_t p) {
  std::vector<std::pair<uint32_t, bool>> v;
  ix.for_each_merged(p, [&](uint32_t nbr, uint32_t, bool out) { v.emplace_back(nbr, out); });
  return v;
}

TEST(Filter, FromSliceSortsAndAllowsOnlyListed) {
  // Unsorted, with 5 given twice: from_slice must return each category once, in rising order.
  const uint32_t ids[] = {5, 3, 5, 1};
  CategoryFilter f = CategoryFilter::from_slice(ids);
  EXPECT_EQ(f.categories, (std::vector<uint32_t>{1, 3, 5}));
  EXPECT_TRUE(f.allows(3));
  EXPECT_FALSE(f.allows(4));
  // An empty slice lets nothing through; letting everything through takes every().
  EXPECT_FALSE(CategoryFilter::from_slice({}).allows(1));
  EXPECT_TRUE(CategoryFilter::every().allows(kCoChanges));
}

TEST(Adjacency, DanglingEndsRepeatsAndEmpty) {
  // Id 7 is listed twice but gets one position. Id 9 is only named by an edge, so it joins ids and
  // counts as dangling.
  G g{{7, 8, 7}, {{7, 9, kCalls}, {8, 7, kContains}}};
  AdjacencyIndex ix = g.index();
  EXPECT_EQ(ix.ids, (std::vector<uint64_t>{7, 8, 9}));
  EXPECT_EQ(ix.dangling, 1u);
  EXPECT_EQ(ix.kept, 2u);
  const uint32_t calls[] = {kCalls};
  AdjacencyIndex only_calls = g.index(CategoryFilter::from_slice(calls));
  EXPECT_EQ(only_calls.kept, 1u);
  AdjacencyIndex none = g.index(CategoryFilter::from_slice({}));
  EXPECT_EQ(none.kept, 0u);
  // With both edges filtered out, nothing names 9, so just 7 and 8 remain.
  EXPECT_EQ(none.node_count(), 2u);
  AdjacencyIndex empty = build_adjacency({}, {}, CategoryFilter::every());
  // The offsets hold one entry more than there are nodes, hence a lone 0 here.
  EXPECT_EQ(empty.out_offsets, (std::vector<uint32_t>{0}));
  EXPECT_EQ(empty.index_of(7), std::nullopt);
}

TEST(Adjacency, SelfLoopAndParallelEdgesKeepEdgeOrder) {
  // 1 -> 1, 2 -> 1 (calls), 1 -> 2 (imports), 2 -> 1 (uses)
  G g{{1, 2}, {{1, 1, kCalls}, {2, 1, kCalls}, {1, 2, kImports}, {2, 1, kUses}}};
  AdjacencyIndex ix = g.index();
  EXPECT_EQ(ix.out_degree(0), 2u);
  EXPECT_EQ(ix.in_degree(0), 3u);
  auto m = merged_of(ix, 0);
  // Position 0 is id 1. Its loop shows up twice, first as out and then as in; the other edges
  // follow in input order.
  const std::vector<std::pair<uint32_t, bool>> want = {{0, true}, {0, false}, {1, false}, {1, true}, {1, false}};
  EXPECT_EQ(m, want);
  auto in1 = ix.in_edges(0);
  ASSERT_EQ(in1.size(), 3u);
  // Entries 1 and 2 are the parallel edges from id 2, told apart only by category.
  EXPECT_EQ(in1[1].category, kCalls);
  EXPECT_EQ(in1[2].category, kUses);
}

TEST(Adjacency, OverLimitGivesTheEmptyIndex) {
  G g = ring(3);
  EXPECT_EQ(build_adjacency(g.ids, g.edges, CategoryFilter::every(), 2).node_count(), 0u);
  // The limit is inclusive: three nodes pass a limit of 3.
  EXPECT_EQ(build_adjacency(g.ids, g.edges, CategoryFilter::every(), 3).node_count(), 3u);
  // Two nodes fit a limit of 2 but three edges do not, so the limit covers edges as well.
  G d{{1, 2}, {{1, 2, kCalls}, {2, 1, kCalls}, {1, 2, kCalls}}};
  EXPECT_EQ(build_adjacency(d.ids, d.edges, CategoryFilter::every(), 2).kept, 0u);
}

TEST(Adjacency, DenseBuildMatchesTheIdBuild) {
  G g = two_cycles();
  AdjacencyIndex a = g.index();
  std::vector<DenseEdge> dense;
  // Subtracting 1 turns an id into its position, which is right only while the graph numbers its
  // nodes 1, 2, 3 and so on in list order.
  for (const auto& e : g.edges) dense.push_back({uint32_t(e.from - 1), uint32_t(e.to - 1), e.category});
  AdjacencyIndex b = build_adjacency_dense(g.ids, dense, CategoryFilter::every());
  EXPECT_EQ(a.out_nbr, b.out_nbr);
  EXPECT_EQ(a.in_nbr, b.in_nbr);
  EXPECT_EQ(a.merged, b.merged);
  EXPECT_EQ(a.out_cat, b.out_cat);
}

}  // namespace
}  // namespace vesk::activation::algo
