// Spreading activation in both modes over hand-made graphs.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs.hpp"
#include "vesk/activation/activation.hpp"

namespace vesk::activation {
namespace {

using namespace vesk::activation::testing;

ActivationParams no_cut() {
  ActivationParams p;
  p.top_k = ~uint64_t(0);
  return p;
}

TEST(Propagate, RingIsSymmetricAroundTheSeedAndSumsToOne) {
  AdjacencyIndex ix = ring(6).index();
  const uint64_t seeds[] = {1};
  ActivationParams p = no_cut();
  p.direction = Direction::Both;
  Propagation r = propagate(ix, seeds, p);
  ASSERT_EQ(r.scores.size(), 6u);
  EXPECT_GT(r.iterations, 1u);
  double sum = 0;
  for (double s : r.scores) sum += s;
  EXPECT_NEAR(sum, 1.0, 1e-9);
  EXPECT_NEAR(r.scores[1], r.scores[5], 1e-12);  // 2 and 6 are both one hop away
  EXPECT_GT(r.scores[0], r.scores[1]);
  EXPECT_GT(r.scores[1], r.scores[3]);
}

TEST(Propagate, EdgeCases) {
  AdjacencyIndex ix = dag().index();
  ActivationParams p = no_cut();
  p.max_iter = 0;
  const uint64_t twice[] = {2, 2, 3};
  Propagation r = propagate(ix, twice, p);
  EXPECT_DOUBLE_EQ(r.scores[1], 1.0 / 3);  // a repeated seed counts twice in s, once in p
  EXPECT_DOUBLE_EQ(r.scores[2], 1.0 / 3);
  EXPECT_EQ(r.iterations, 0u);
  const uint64_t unknown[] = {99};
  EXPECT_TRUE(propagate(ix, unknown, no_cut()).scores.empty());
  EXPECT_TRUE(propagate(ix, {}, no_cut()).scores.empty());
}

TEST(Propagate, ZeroWeightCategoryCarriesNothing) {
  G g{{1, 2, 3}, {{1, 2, kCoChanges}, {1, 3, kCalls}}};
  AdjacencyIndex ix = g.index();
  ActivationParams p = no_cut();
  p.weights[kCoChanges] = 0.0;
  const uint64_t seeds[] = {1};
  Propagation r = propagate(ix, seeds, p);
  EXPECT_EQ(r.scores[1], 0.0);
  EXPECT_GT(r.scores[2], 0.0);
}

TEST(Activate, TopRowsPositiveSortedAndCut) {
  AdjacencyIndex ix = dag().index();
  const uint64_t seeds[] = {1};
  ActivationParams p;
  p.alpha = 0.3;  // two hops weigh less than one
  ActivationResult r = activate(ix, seeds, p);
  ASSERT_EQ(r.rows.size(), 5u);
  EXPECT_EQ(r.rows[0].id, 1u);
  EXPECT_EQ(r.rows[1].score, r.rows[2].score);  // 2 and 3 tie: ascending id
  EXPECT_EQ(r.rows[1].id, 2u);
  EXPECT_EQ(r.rows[2].id, 3u);
  p.top_k = 2;
  EXPECT_EQ(activate(ix, seeds, p).rows.size(), 2u);
  p.top_k = 0;
  EXPECT_TRUE(activate(ix, seeds, p).rows.empty());
  const uint64_t unknown[] = {42};
  EXPECT_TRUE(activate(ix, unknown, ActivationParams{}).rows.empty());
}

TEST(Activate, DegreeModeTwoOnAnIsolatedNodeMultipliesByLnTwo) {
  G g{{1, 2}, {}};
  AdjacencyIndex ix = g.index();
  const uint64_t seeds[] = {1};
  ActivationParams p;
  p.degree_mode = 2;
  ActivationResult r = activate(ix, seeds, p);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_DOUBLE_EQ(r.rows[0].score, std::log(2.0));
  EXPECT_EQ(r.signals, (std::vector<std::string>{"degree_specificity"}));
}

bool keep_odd(const void*, const algo::AdjacencyIndex&, uint64_t id, double) { return id % 2 == 1; }

TEST(Rank, UniverseKeptOnceWithZerosAndFilters) {
  AdjacencyIndex ix = dag().index();
  ActivationSpec spec;
  spec.params = no_cut();
  const uint64_t seeds[] = {4};
  const uint64_t universe[] = {5, 1, 5, 77, 4};
  ActivationResult r = rank(spec, ix, seeds, universe);
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0].id, 4u);
  EXPECT_EQ(r.rows[1].id, 5u);
  EXPECT_EQ(r.rows[2], (ScoredRow{1, 0.0}));  // forward from 4 never reaches 1
  EXPECT_EQ(r.rows[3], (ScoredRow{77, 0.0}));
  spec.filters.push_back({"odd", keep_odd, nullptr});
  spec.params.top_k = 0;
  ActivationResult f = rank(spec, ix, seeds, universe);
  EXPECT_TRUE(f.rows.empty());
  ASSERT_EQ(f.dropped.size(), 1u);
  EXPECT_EQ(f.dropped[0], (std::pair<std::string, uint64_t>{"odd", 1}));
  EXPECT_EQ(f.signals, (std::vector<std::string>{"odd"}));
  const uint64_t none[] = {99};
  ActivationResult z = rank(ActivationSpec{}, ix, none, universe);
  EXPECT_EQ(z.iterations, 0u);
  ASSERT_EQ(z.rows.size(), 4u);
  EXPECT_EQ(z.rows[0].id, 1u);  // all zero: ascending id
  EXPECT_TRUE(rank(ActivationSpec{}, ix, {}, universe).rows.empty());
}

TEST(Propagate, EdgesToIdsThatAreNoNodeTakeNoPart) {
  // 9 is no listed node: the projection adds it, the walk leaves its edge out, so 1 keeps
  // no out-weight toward it and 9 gets no score and no row.
  G with{{1, 2}, {{1, 2, kCalls}, {1, 9, kCalls}}};
  G without{{1, 2}, {{1, 2, kCalls}}};
  AdjacencyIndex a = with.index(), b = without.index();
  ASSERT_EQ(a.dangling, 1u);
  const uint64_t seeds[] = {1};
  Propagation pa = propagate(a, seeds, no_cut()), pb = propagate(b, seeds, no_cut());
  ASSERT_EQ(pa.scores.size(), 3u);
  EXPECT_EQ(pa.scores[0], pb.scores[0]);
  EXPECT_EQ(pa.scores[1], pb.scores[1]);
  EXPECT_EQ(pa.scores[2], 0.0);
  EXPECT_EQ(pa.iterations, pb.iterations);
  const uint64_t dangling_seed[] = {9};
  EXPECT_TRUE(propagate(a, dangling_seed, no_cut()).scores.empty());
  ActivationResult r = activate(a, seeds, no_cut());
  EXPECT_EQ(r.rows.size(), 2u);
}

TEST(Rank, DegreeCountsASelfLoopTwiceAndEmptyUniverseKeepsIterations) {
  // 1 has a self-loop and one edge to 2: degree 3, so its score is divided by 4.
  G g{{1, 2}, {{1, 1, kCalls}, {1, 2, kCalls}}};
  AdjacencyIndex ix = g.index();
  const uint64_t seeds[] = {1};
  const uint64_t universe[] = {1};
  ActivationSpec spec;
  spec.params = no_cut();
  const double plain = rank(spec, ix, seeds, universe).rows[0].score;
  spec.params.degree_mode = 1;
  ActivationResult r = activate_for_resolve(spec, ix, seeds, universe);
  EXPECT_DOUBLE_EQ(r.rows[0].score, plain / 4.0);
  EXPECT_EQ(r.signals, (std::vector<std::string>{"degree_specificity"}));
  ActivationResult e = rank(spec, ix, seeds, {});
  EXPECT_TRUE(e.rows.empty());
  EXPECT_GT(e.iterations, 0u);
}

TEST(Rank, ResultsRepeatBitForBit) {
  AdjacencyIndex ix = two_cliques(5).index();
  ActivationParams p = no_cut();
  p.direction = Direction::Both;
  const uint64_t seeds[] = {1, 7};
  ActivationResult a = activate(ix, seeds, p), b = activate(ix, seeds, p);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.iterations, b.iterations);
}

}  // namespace
}  // namespace vesk::activation
