// Hubs, MinHash banding, link prediction, components and cycles, minimum cuts.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs.hpp"
#include "vesk/activation/structure.hpp"

namespace vesk::activation::algo {
namespace structure_test {

using namespace vesk::activation::testing;

TEST(Hubs, DegreesByCategory) {
  G g{{1, 2, 3, 4, 5}, {{1, 2, kCalls}, {1, 3, kCalls}, {1, 4, kCalls}, {5, 1, kImports}}};
  AdjacencyIndex ix = g.index();
  hubs::HubDegrees d = hubs::degrees(ix, CategoryFilter::every());
  // The argument is a position, here that of id 1. Its rows come by ascending category, imports
  // (3) before calls (4), with the out-degree ahead of the in-degree.
  auto rows = hubs::rows_of(d, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (hubs::DegreeRow{0, kImports, 0, 1}));
  EXPECT_EQ(rows[1], (hubs::DegreeRow{0, kCalls, 3, 0}));
  EXPECT_EQ(d.out_degree[0], 3u);
  hubs::HubDegrees none = hubs::degrees(ix, CategoryFilter::from_slice({}));
  EXPECT_TRUE(none.rows.empty());
  // A position past the end gives no rows.
  EXPECT_TRUE(hubs::rows_of(d, 99).empty());
}

TEST(Hubs, Hits) {
  G single{{1, 2, 3}, {{1, 2, kCalls}}};
  hubs::HitsScores h = hubs::hits(single.index(), 20);
  EXPECT_DOUBLE_EQ(h.hub[0], 1.0);
  EXPECT_DOUBLE_EQ(h.authority[1], 1.0);
  EXPECT_EQ(h.hub[1], 0.0);
  G none{{1, 2, 3, 4}, {}};
  hubs::HitsScores u = hubs::hits(none.index(), 20);
  // Without edges the scores stay uniform at unit length: four nodes at 0.5 each, as 4 * 0.25 = 1.
  // All 20 rounds are still counted.
  EXPECT_DOUBLE_EQ(u.hub[3], 0.5);
  EXPECT_EQ(u.rounds, 20u);
}

TEST(MinHash, Banding) {
  std::vector<std::vector<uint64_t>> sigs = {{1, 2, 3, 4}, {9}, {1, 2, 3, 4}};
  // Two bands of two rows need four values, so the signature {9} is skipped. The signatures 0 and
  // 2 agree in both bands but form one pair.
  auto c = minhash::candidate_pairs(sigs, 2, 2);
  EXPECT_EQ(c.pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));
  EXPECT_EQ(c.skipped, 1u);
  EXPECT_EQ(minhash::candidate_pairs(sigs, 0, 2).skipped, 3u);
  // Identical signatures land in one bucket per band. Pairing 2001 of them would give 2,001,000
  // pairs, so both buckets are dropped whole and counted as oversized.
  std::vector<std::vector<uint64_t>> many(2001, std::vector<uint64_t>{5, 6});
  auto big = minhash::candidate_pairs(many, 2, 1);
  EXPECT_TRUE(big.pairs.empty());
  EXPECT_EQ(big.oversized, 2u);
}

TEST(LinkPrediction, CommonNeighbours) {
  G g{{1, 2, 3}, {{1, 3, kCalls}, {3, 2, kCalls}}};
  AdjacencyIndex ix = g.index();
  auto t = linkpred::undirected_neighbours(ix);
  // Direction is ignored, so 1 and 2 share the neighbour 3, which has two neighbours itself. 1/ln
  // 2 is about 1.4427 and 1/2 is 0.5, matching 1443 in thousandths and 500000 in millionths.
  EXPECT_EQ(linkpred::score(t, 1, 2), (linkpred::LinkScores{1443, 500000, 1}));
  EXPECT_EQ(linkpred::score(t, 1, 1), linkpred::LinkScores{});
  EXPECT_EQ(linkpred::score(t, 1, 77), linkpred::LinkScores{});
}

TEST(Cycles, ComponentsOfTheTwoCycleGraph) {
  AdjacencyIndex ix = two_cycles().index();
  auto comps = cycles::strongly_connected(ix);
  // A single node counts as a component only through a self-loop: 6 is listed, while 7, which has
  // no edges, is not.
  EXPECT_EQ(comps, (std::vector<std::vector<uint64_t>>{{1, 2, 3}, {4, 5}, {6}}));
  EXPECT_TRUE(cycles::strongly_connected(dag().index()).empty());
  const uint64_t allowed[] = {4, 5};
  auto hops = cycles::cycle_through(ix, allowed, 4);
  EXPECT_EQ(hops, (std::vector<cycles::CycleHop>{{4, kCalls, 5}, {5, kCalls, 4}}));
  const uint64_t loop[] = {6};
  EXPECT_EQ(cycles::cycle_through(ix, loop, 6).size(), 1u);
  // The start must be among the allowed nodes; 1 lies on a cycle but not in this set.
  EXPECT_TRUE(cycles::cycle_through(ix, allowed, 1).empty());
}

TEST(Cycles, ShortestCycleAndKeyOrder) {
  G g{{1, 2, 3}, {{1, 2, kCalls}, {2, 3, kCalls}, {3, 1, kCalls}, {2, 1, kImports}}};
  AdjacencyIndex ix = g.index();
  const uint64_t allowed[] = {1, 2, 3};
  auto hops = cycles::cycle_through(ix, allowed, 1);
  // The way back over 2 -> 1 takes two hops and wins over 1 -> 2 -> 3 -> 1, which takes three.
  EXPECT_EQ(hops, (std::vector<cycles::CycleHop>{{1, kCalls, 2}, {2, kImports, 1}}));
  using K = cycles::EdgeKey;
  // Keys compare by their first field, then the second, so the larger third field of {1, 2, 5}
  // does not matter here.
  EXPECT_TRUE(cycles::edge_key_cmp(K{1, 2, 5}, K{1, 3, 0}) < 0);
  EXPECT_TRUE(cycles::edge_key_cmp(K{1, 3, 0}, K{2, 0, 0}) < 0);
}

TEST(Cuts, DinicOnAPath) {
  auto v = community::view_from_pairs(3, std::vector<community::WeightedPair>{{0, 1, 5}, {1, 2, 2}});
  const uint32_t src[] = {0}, snk[] = {2};
  auto r = cut::dinic(v, src, snk);
  ASSERT_TRUE(r.has_value());
  // The weaker link, 1 - 2 with weight 2, limits the flow and is the cut, which leaves 1 on the
  // source side.
  EXPECT_EQ(r->flow, 2u);
  EXPECT_EQ(r->source_side, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(r->cut_pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}}));
  const uint32_t one[] = {1}, seven[] = {7};
  // No result comes back when a node is both source and sink, when a node lies outside the view,
  // or when a side is empty.
  EXPECT_FALSE(cut::dinic(v, one, one).has_value());
  EXPECT_FALSE(cut::dinic(v, src, seven).has_value());
  EXPECT_FALSE(cut::dinic(v, {}, snk).has_value());
  auto apart = community::view_from_pairs(4, std::vector<community::WeightedPair>{{0, 1, 3}, {2, 3, 3}});
  const uint32_t s0[] = {0}, t3[] = {3};
  auto z = cut::dinic(apart, s0, t3);
  // Unconnected ends are a valid question: the result exists, with zero flow and nothing to cut.
  EXPECT_EQ(z->flow, 0u);
  EXPECT_TRUE(z->cut_pairs.empty());
}

TEST(Cuts, StoerWagner) {
  // A cut needs two non-empty sides, so a single node has none.
  EXPECT_FALSE(cut::stoer_wagner(community::view_from_pairs(1, {})).has_value());
  auto two = cut::stoer_wagner(community::view_from_pairs(2, std::vector<community::WeightedPair>{{0, 1, 4}}));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->phases, (std::vector<cut::CutPhase>{{{1}, 4}}));
  EXPECT_EQ(two->side, (std::vector<bool>{false, true}));
  auto tri = cut::stoer_wagner(
      community::view_from_pairs(3, std::vector<community::WeightedPair>{{0, 1, 3}, {1, 2, 1}, {0, 2, 1}}));
  // Splitting off node 2 cuts 1 + 1 = 2, whereas splitting off 0 or 1 cuts 3 + 1 = 4.
  EXPECT_EQ(tri->min, 2u);
  EXPECT_EQ(tri->side, (std::vector<bool>{false, false, true}));
  // Two cliques joined by one bridge: the bridge is the global minimum.
  G g = two_cliques(4);
  std::vector<community::WeightedPair> pairs;
  for (const auto& e : g.edges) pairs.push_back({uint32_t(e.from - 1), uint32_t(e.to - 1), 1});
  auto bridge = cut::stoer_wagner(community::view_from_pairs(8, pairs));
  // Cutting off a lone node costs at least 3, its links within its clique, against 1 for the
  // bridge.
  EXPECT_EQ(bridge->min, 1u);
  EXPECT_EQ(bridge->side, (std::vector<bool>{false, false, false, false, true, true, true, true}));
}

}  // namespace
}  // namespace vesk::activation::algo
