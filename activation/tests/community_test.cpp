// The community view, its shared operations, and both kernels over hand-made views.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs.hpp"
#include "vesk/activation/community.hpp"

namespace vesk::activation::algo::community {
namespace community_test {

using namespace vesk::activation::testing;

CommunityView view_of(uint64_t n, std::vector<WeightedPair> pairs) { return view_from_pairs(n, pairs); }

TEST(View, MergesPairsSelfLoopsAndOrder) {
  CommunityView v = view_of(3, {{0, 1, 3}, {0, 1, 4}, {2, 2, 5}});
  // The two 0-1 pairs add up to 3 + 4 = 7, stored once at each end.
  EXPECT_EQ(v.entries, (std::vector<NeighbourEntry>{{1, 7}, {0, 7}}));
  // A loop is counted from both of its ends, so weight 5 becomes 10. It also enters the node's
  // strength, and the total is the sum of strengths: 7 + 7 + 10 = 24.
  EXPECT_EQ(v.self_loops, (std::vector<uint64_t>{0, 0, 10}));
  EXPECT_EQ(v.strength, (std::vector<uint64_t>{7, 7, 10}));
  EXPECT_EQ(v.total, 24u);
  CommunityView s = view_of(1, {{0, 0, uint64_t(1) << 63}});
  // Doubling 2^63 does not fit in 64 bits; the sum stays at the maximum instead of wrapping to 0.
  EXPECT_EQ(s.self_loops[0], ~uint64_t(0));
  // Node 3 is the larger end of two pairs and the smaller end of one, and the pairs arrive
  // unsorted. Its neighbours must still come out in rising order.
  CommunityView order = view_of(8, {{1, 3, 1}, {3, 7, 1}, {0, 3, 1}});
  std::vector<uint32_t> nb;
  for (const auto& e : order.neighbours(3)) nb.push_back(e.neighbour);
  EXPECT_EQ(nb, (std::vector<uint32_t>{0, 1, 7}));
  // The reversed pair 2-0 is accepted. The pair naming node 5 of a 3-node view and the pair of
  // weight 0 are left out, so one link remains with an entry at each end.
  CommunityView dropped = view_of(3, {{2, 0, 1}, {0, 5, 1}, {1, 1, 0}});
  EXPECT_EQ(dropped.entries.size(), 2u);
  EXPECT_EQ(dropped.entries[0], (NeighbourEntry{2, 1}));
}

TEST(View, AggregateIntoOneCommunity) {
  CommunityView v = view_of(3, {{0, 1, 2}, {1, 2, 3}, {2, 2, 1}});
  const uint32_t all[] = {0, 0, 0};
  CommunityView a = aggregate(v, all, 1);
  EXPECT_EQ(a.node_count(), 1u);
  EXPECT_TRUE(a.entries.empty());
  // All weight is now internal: 2 * (2 + 3) from the pairs plus 2 * 1 from the loop gives 12, the
  // old total. Aggregation must keep that total.
  EXPECT_EQ(a.self_loops[0], v.total);
}

// Labels below the node count are grouped by counting, larger ones by sorting: the same
// partition under either labelling gives the same numbering and the same modularity.
TEST(Shared, DenseAndSparseLabelsAgree) {
  CommunityView v = view_of(6, {{0, 1, 3}, {1, 2, 1}, {2, 3, 2}, {3, 4, 5}, {4, 5, 1}, {5, 0, 2}, {1, 4, 1}});
  const uint32_t dense[] = {1, 1, 0, 2, 2, 2}, sparse[] = {50, 50, 7, 900, 900, 900};
  EXPECT_EQ(canonical_labels(dense), canonical_labels(sparse));
  // Numbers go by community size, largest first: the three nodes labelled 2 become 0, the two
  // labelled 1 become 1, and the single node becomes 2.
  EXPECT_EQ(canonical_labels(dense).first, (std::vector<uint32_t>{1, 1, 2, 0, 0, 0}));
  // EXPECT_EQ asks for exactly equal doubles, so both ways of grouping must also agree in their
  // rounding.
  EXPECT_EQ(modularity(v, dense, 1000, 1000), modularity(v, sparse, 1000, 1000));
  EXPECT_EQ(modularity(v, dense, 700, 1000), modularity(v, sparse, 700, 1000));
}

TEST(Shared, ModularityCanonicalLabelsAndRenumbering) {
  CommunityView v = view_of(2, {{0, 1, 1}});
  const uint32_t one[] = {0, 0}, two[] = {0, 1}, bad[] = {0};
  // The total is 2. One community gives 2/2 - (2/2)^2 = 0, while two single nodes give 0 - 2 *
  // (1/2)^2 = -0.5.
  EXPECT_DOUBLE_EQ(modularity(v, one, 1000, 1000), 0.0);
  EXPECT_DOUBLE_EQ(modularity(v, two, 1000, 1000), -0.5);
  // One label for two nodes is a length mismatch, answered with NaN.
  EXPECT_TRUE(std::isnan(modularity(v, bad, 1000, 1000)));
  const uint32_t labels[] = {5, 5, 2, 9, 9, 9};
  auto [canon, count] = canonical_labels(labels);
  EXPECT_EQ(canon, (std::vector<uint32_t>{1, 1, 2, 0, 0, 0}));
  EXPECT_EQ(count, 3u);
  const uint32_t tie[] = {3, 4};
  EXPECT_EQ(canonical_labels(tie).first, (std::vector<uint32_t>{0, 1}));
  // Numbers follow first appearance and ignore size: 7 becomes 0, 2 becomes 1 and 0 becomes 2.
  const uint32_t seen[] = {7, 2, 7, 0};
  EXPECT_EQ(renumber_first_seen(seen).first, (std::vector<uint32_t>{0, 1, 0, 2}));
  // The row with weight 0 is dropped, and of the two rows for category 4 the first wins, so 9 is
  // never used. The table comes out sorted by category, which puts 4 at index 1.
  const WeightRow rows[] = {{4, 4}, {2, 0}, {1, 1}, {4, 9}};
  auto t = weight_table(rows);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].weight, 4u);
}

TEST(Shared, SplitMixValuesAndShuffle) {
  SplitMix64 zero{0};
  // Fixed outputs pin the generator. Seeded runs depend on its exact sequence, so a change here
  // could alter partitions for the same seed.
  EXPECT_EQ(zero.next(), 0xe220a8397b1dcdafull);
  SplitMix64 g{42};
  EXPECT_EQ(g.next(), 0xbdd732262feb6e95ull);
  SplitMix64 s{42};
  std::vector<uint32_t> v = {0, 1, 2, 3, 4};
  shuffle(s, v);
  // This order depends on the direction of the shuffle as well as on how each draw is reduced to a
  // range.
  EXPECT_EQ(v, (std::vector<uint32_t>{1, 2, 4, 0, 3}));
  // A fresh generator, because s has already advanced.
  SplitMix64 t{42};
  std::vector<uint32_t> w = {0, 1};
  shuffle(t, w);
  EXPECT_EQ(w, (std::vector<uint32_t>{0, 1}));
}

TEST(Leiden, KnownPartitions) {
  CommunityParams p;
  CommunityView triangles =
      view_of(6, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {3, 4, 1}, {4, 5, 1}, {3, 5, 1}});
  CommunityPartition t = leiden(triangles, p);
  EXPECT_EQ(t.labels, (std::vector<uint32_t>{0, 0, 0, 1, 1, 1}));
  // Each triangle holds 6 of the total 12, so the value is 2 * (6/12 - (6/12)^2) = 0.5.
  EXPECT_DOUBLE_EQ(t.modularity, 0.5);
  // The second pass finds nothing left to merge and is counted too.
  EXPECT_EQ(t.passes, 2u);
  CommunityPartition pair = leiden(view_of(2, {{0, 1, 1}}), p);
  EXPECT_EQ(pair.community_count, 1u);
  EXPECT_EQ(pair.passes, 2u);
  CommunityPartition empty = leiden(CommunityView{}, p);
  EXPECT_EQ(empty.community_count, 0u);
  EXPECT_EQ(empty.passes, 1u);
  CommunityParams high = p;
  // This is a resolution of 1000. Joining two nodes of strength 2 would gain weight 1 against a
  // penalty of 1000 * 2 * 2 / 12, about 333, so all six stay alone after one pass.
  high.resolution_milli = 1000000;
  CommunityPartition apart = leiden(triangles, high);
  EXPECT_EQ(apart.community_count, 6u);
  EXPECT_EQ(apart.passes, 1u);
  CommunityParams one = p;
  // The level cap ends the run before the confirming pass.
  one.leiden_levels = 1;
  EXPECT_EQ(leiden(triangles, one).passes, 1u);
}

TEST(Leiden, TwoCliquesSplitAtTheirBridgeAndRepeat) {
  G g = two_cliques(6);
  AdjacencyIndex ix = g.index();
  const WeightRow w[] = {{kCalls, 4}};
  CommunityParams p;
  Detection a = detect(ix, w, p, CommunityMethod::Leiden);
  ASSERT_EQ(a.partition.labels.size(), 12u);
  EXPECT_EQ(a.partition.community_count, 2u);
  // Nodes 0 to 5 form one clique and 6 to 11 the other; each is compared with its first node, so
  // the test does not depend on which community is numbered 0.
  for (uint32_t i = 1; i < 6; ++i) EXPECT_EQ(a.partition.labels[i], a.partition.labels[0]);
  for (uint32_t i = 7; i < 12; ++i) EXPECT_EQ(a.partition.labels[i], a.partition.labels[6]);
  EXPECT_NE(a.partition.labels[0], a.partition.labels[6]);
  Detection b = detect(ix, w, p, CommunityMethod::Leiden);
  EXPECT_EQ(a.partition.labels, b.partition.labels);
  EXPECT_EQ(a.partition.modularity, b.partition.modularity);
}

TEST(LabelPropagation, KnownRuns) {
  CommunityParams p;
  // Without neighbours there is no label to adopt, so each node keeps its own and the first round
  // is also the last.
  CommunityPartition lone = label_propagation(view_of(3, {}), p);
  EXPECT_EQ(lone.labels, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(lone.passes, 1u);
  CommunityPartition pair = label_propagation(view_of(2, {{0, 1, 5}}), p);
  EXPECT_EQ(pair.community_count, 1u);
  // The first round joins the two nodes, the second sees no change and stops.
  EXPECT_EQ(pair.passes, 2u);
  EXPECT_EQ(pair.method, Kernel::LabelPropagation);
  CommunityParams once = p;
  once.lpa_rounds = 1;
  EXPECT_EQ(label_propagation(view_of(2, {{0, 1, 5}}), once).passes, 1u);
  G g = two_cliques(6);
  AdjacencyIndex ix = g.index();
  const WeightRow w[] = {{kCalls, 4}};
  Detection d = detect(ix, w, p, CommunityMethod::Lpa);
  EXPECT_EQ(d.partition.community_count, 2u);
  EXPECT_EQ(detect(ix, w, p, CommunityMethod::Lpa).partition.labels, d.partition.labels);
}

TEST(Method, ParseAndAutomaticChoice) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
    CommunityMethod want;
  };
  // A missing text means Auto, while an empty one is Unknown. The nbsp row puts a UTF-8 no-break
  // space before the name, so trimming must go beyond ASCII blanks. Its escape ends properly
  // because l is no hex digit; a letter from a to f there would be read as part of it.
  const Case kCases[] = {
      {"none", std::nullopt, CommunityMethod::Auto},  {"auto", "auto", CommunityMethod::Auto},
      {"padded", " Leiden ", CommunityMethod::Leiden}, {"upper", "LPA", CommunityMethod::Lpa},
      {"long", "label_propagation", CommunityMethod::Lpa}, {"empty", "", CommunityMethod::Unknown},
      {"other", "louvain", CommunityMethod::Unknown},  {"nbsp", "\xC2\xA0lpa", CommunityMethod::Lpa},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_method(c.text), c.want);
  }
  CommunityView v = view_of(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}});
  CommunityParams cap = CommunityParams{};
  // The view has three pairs. A cap of 2 is exceeded and selects label propagation; a cap of 3 is
  // met exactly and still allows Leiden.
  cap.pair_cap = 2;
  EXPECT_EQ(detect_auto(v, cap).method, Kernel::LabelPropagation);
  cap.pair_cap = 3;
  EXPECT_EQ(detect_auto(v, cap).method, Kernel::Leiden);
}

}  // namespace
}  // namespace vesk::activation::algo::community

namespace vesk::activation::algo::community {
namespace community_test {

// A random sparse graph with module-like blocks.
CommunityView random_view(uint64_t n, uint64_t pairs, uint64_t seed) {
  SplitMix64 g{seed};
  std::vector<WeightedPair> p;
  for (uint64_t i = 0; i < pairs; ++i) {
    uint32_t a = uint32_t(g.below(n));
    // Three draws in four stay in a's block of 20: a = 47 gives b from 40 to 59. The rest may land
    // anywhere and link the blocks.
    uint32_t b = g.below(4) == 0 ? uint32_t(g.below(n)) : uint32_t(a - a % 20 + g.below(20));
    // If n is no multiple of 20, the last block reaches past the end, so b is pulled back to the
    // last node.
    if (b >= n) b = uint32_t(n - 1);
    p.push_back({std::min(a, b), std::max(a, b), 1 + g.below(4)});
  }
  return view_from_pairs(n, p);
}

// Flood-fills from each unvisited node, crossing only edges within its own community. Needing a
// second start for a label means that community is in pieces. Labels must be below count, since
// they index started.
bool communities_connected(const CommunityView& v, const std::vector<uint32_t>& labels, uint64_t count) {
  std::vector<uint8_t> seen(v.node_count(), 0), started(count, 0);
  for (uint32_t i = 0; i < v.node_count(); ++i) {
    if (seen[i]) continue;
    if (started[labels[i]]) return false;  // a second piece of one community
    started[labels[i]] = 1;
    std::vector<uint32_t> stack{i};
    seen[i] = 1;
    while (!stack.empty()) {
      uint32_t x = stack.back();
      stack.pop_back();
      for (const auto& e : v.neighbours(x))
        if (!seen[e.neighbour] && labels[e.neighbour] == labels[i]) seen[e.neighbour] = 1, stack.push_back(e.neighbour);
    }
  }
  return true;
}

TEST(Leiden, RandomGraphsGiveConnectedCanonicalCommunities) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    CommunityView v = random_view(2000, 6000, seed);
    CommunityParams p;
    p.seed = seed;
    CommunityPartition a = leiden(v, p);
    EXPECT_TRUE(communities_connected(v, a.labels, a.community_count));
    // Renumbering the labels again must change nothing, so the kernel already returns them in
    // canonical form.
    EXPECT_EQ(canonical_labels(a.labels).first, a.labels);
    // The reported score must match one computed afresh from the final labels on the original
    // view.
    EXPECT_DOUBLE_EQ(a.modularity, modularity(v, a.labels, 1000, 1000));
    EXPECT_GT(a.modularity, 0.5);
    CommunityPartition b = leiden(v, p);
    EXPECT_EQ(a.labels, b.labels);
    CommunityPartition l = label_propagation(v, p);
    EXPECT_EQ(canonical_labels(l.labels).first, l.labels);
    // An expectation for these three seeds; the two kernels do not promise this order for every
    // graph.
    EXPECT_GE(a.modularity, l.modularity);
  }
}

}  // namespace
}  // namespace vesk::activation::algo::community
