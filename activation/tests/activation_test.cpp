// Spreading activation in both modes over hand-made graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

#include "graphs.hpp"
#include "vesk/activation/activation.hpp"

namespace vesk::activation {
namespace activation_test {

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

// Plain power iteration over every position each round, summing a node's in entries before
// its out entries: what the walk must equal bit for bit, however it skips zeros.
std::vector<double> every_round(const AdjacencyIndex& ix, uint32_t seed, const ActivationParams& params) {
  const size_t n = ix.node_count();
  auto w = [&](uint8_t c) {
    auto it = params.weights.find(c);
    const double v = it == params.weights.end() ? 1.0 : it->second;
    return v <= 0.0 ? 0.0 : v;
  };
  const bool in_side = params.direction != Direction::Backward, out_side = params.direction != Direction::Forward;
  // Edge ends that are no listed node take no part.
  const size_t listed = n - ix.dangling;
  auto kept = [&](uint32_t other) { return other < listed; };
  std::vector<double> out(n, 0.0), p(n, 0.0), x, next(n, 0.0), y(n);
  for (size_t j = 0; j < listed; ++j) {
    double s = 0.0;
    if (in_side)
      for (uint32_t e = ix.out_offsets[j]; e < ix.out_offsets[j + 1]; ++e)
        if (kept(ix.out_nbr[e])) s += w(ix.out_cat[e]);
    if (out_side)
      for (uint32_t e = ix.in_offsets[j]; e < ix.in_offsets[j + 1]; ++e)
        if (kept(ix.in_nbr[e])) s += w(ix.in_cat[e]);
    out[j] = s;
  }
  p[seed] = 1.0;
  x = p;
  const double a = params.alpha;
  for (uint64_t it = 0; it < params.max_iter; ++it) {
    double d = 0.0;
    for (size_t j = 0; j < listed; ++j) {
      if (out[j] == 0.0) d += x[j];
      y[j] = out[j] > 0.0 ? x[j] / out[j] : 0.0;
    }
    double delta = 0.0;
    for (size_t k = 0; k < listed; ++k) {
      double s = 0.0, t = 0.0, u = 0.0;
      if (in_side)
        for (uint32_t e = ix.in_offsets[k]; e < ix.in_offsets[k + 1]; ++e)
          if (kept(ix.in_nbr[e])) t += w(ix.in_cat[e]) * y[ix.in_nbr[e]];
      if (out_side)
        for (uint32_t e = ix.out_offsets[k]; e < ix.out_offsets[k + 1]; ++e)
          if (kept(ix.out_nbr[e])) u += w(ix.out_cat[e]) * y[ix.out_nbr[e]];
      s += t;
      if (out_side) s += u;
      next[k] = a * (s + p[k] * d) + (1.0 - a) * p[k];
      delta += std::fabs(x[k] - next[k]);
    }
    x.swap(next);
    if (delta < params.tol) break;
  }
  return x;
}

// A long path off a dense core: the seed's ball stays small for many rounds, then covers
// the core; node 1 has no outgoing edge (its mass returns to the seed); 161 -> 162 lies
// apart, where a NaN weight still makes NaN of a zero share.
G path_and_core() {
  G g{range_ids(162), {{161, 162, kUses}}};
  for (uint64_t i = 2; i < 60; ++i) g.edges.push_back({i + 1, i, i % 3 == 0 ? kUses : kCalls});
  g.edges.push_back({2, 1, kCalls});
  for (uint64_t a = 60; a <= 160; ++a)
    for (uint64_t b = a + 1; b <= 160; b += 7) g.edges.push_back({a, b, a % 2 ? kImports : kCalls});
  return g;
}

// Over the small core, and over larger graphs whose whole rounds run many nodes in each
// stretch of entries: with edges to ids that are no node, with nodes that have no entries
// on one side or none at all, and with a node of very many entries. Several scratch uses in
// a row must not leave anything behind either.
TEST(Propagate, EqualsWholeRoundsBitForBit) {
  G hub = scattered(3000, 9000);
  for (uint64_t i = 2; i <= 2000; i += 2) hub.edges.push_back({1, i, i % 3 ? kCalls : kUses});
  struct Case {
    const char* name;
    G g;
    uint64_t seed;
  };
  const Case kCases[] = {
      {"path and core", path_and_core(), 30},
      {"scattered with dangling ends", scattered(4000, 16000, true), 77},
      {"sparse with empty nodes", scattered(6000, 4000), 5},
      {"hub", hub, 9},
  };
  ActivationScratch scratch;
  for (const Case& c : kCases) {
  AdjacencyIndex ix = c.g.index();
  for (Direction d : {Direction::Forward, Direction::Backward, Direction::Both})
    for (double uses : {2.5, std::nan("")}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(direction_name(d)) + " uses=" + std::to_string(uses));
      ActivationParams p = no_cut();
      p.direction = d;
      p.weights[kUses] = uses;
      p.weights[kImports] = 0.25;
      if (std::isnan(uses)) p.max_iter = 10;  // stops before the ball reaches the core
      const uint64_t seeds[] = {c.seed};
      Propagation r = propagate(ix, seeds, p);
      const std::vector<double> want = every_round(ix, *ix.index_of(c.seed), p);
      ActivationSpec spec;
      spec.params = p;
      const std::vector<uint64_t> universe(ix.ids.begin(), ix.ids.end() - ptrdiff_t(ix.dangling));
      const ActivationResult ranked = rank(spec, ix, seeds, universe, &scratch);
      for (const ScoredRow& row : ranked.rows) {
        const double v = want[*ix.index_of(row.id)];
        EXPECT_EQ(row.score, v > 0.0 ? v : 0.0) << row.id;
      }
      ASSERT_EQ(r.scores.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) {
        if (std::isnan(want[k])) {
          EXPECT_TRUE(std::isnan(r.scores[k])) << k;
        } else {
          EXPECT_EQ(r.scores[k], want[k]) << k;
        }
      }
    }
  }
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

// One scratch reused by calls of every kind, and moved to another index in between, gives the
// rows and iterations of calls that each start from nothing.
TEST(Rank, ScratchReusedAcrossCallsAndIndexesChangesNothing) {
  AdjacencyIndex big = scattered(600, 2400, true).index(), small = two_cliques(5).index();
  std::vector<uint64_t> wide;  // over 64 ids, repeats and an unknown one
  for (uint64_t id = 1; id <= 300; id += 3) wide.push_back(id);
  wide.push_back(4);
  wide.push_back(999);
  const uint64_t narrow[] = {1, 7, 9, 7};
  struct Case {
    const char* name;
    const AdjacencyIndex* ix;
    std::vector<uint64_t> seeds;
    Direction direction;
    double weight;  // of CALLS
    bool wide;
    uint8_t degree_mode = 0;
  };
  const Case kCases[] = {
      {"both", &big, {5}, Direction::Both, 1.0, true},
      {"forward", &big, {5, 300}, Direction::Forward, 0.7, true},
      {"other index", &small, {1}, Direction::Both, 1.0, false},
      {"backward", &big, {17}, Direction::Backward, 1.0, false},
      {"both again", &big, {5}, Direction::Both, 1.0, true},
      {"dropped category", &big, {42}, Direction::Both, 0.0, true},
      {"infinite weight", &big, {42}, Direction::Forward, std::numeric_limits<double>::infinity(), false},
      {"degree", &big, {8, 9}, Direction::Both, 1.0, true, 2},
      {"unknown seed", &big, {999}, Direction::Both, 1.0, true},
      {"small again", &small, {7}, Direction::Forward, 1.0, false},
      {"max_iter", &big, {3}, Direction::Both, 1.0, true},
  };
  ActivationScratch scratch;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ActivationSpec spec;
    spec.params = no_cut();
    spec.params.direction = c.direction;
    spec.params.weights[kCalls] = c.weight;
    spec.params.degree_mode = c.degree_mode;
    if (std::string_view(c.name) == "max_iter") spec.params.max_iter = 2;
    std::span<const uint64_t> universe = c.wide ? std::span<const uint64_t>(wide) : std::span<const uint64_t>(narrow);
    ActivationResult fresh = rank(spec, *c.ix, c.seeds, universe);
    ActivationResult reused = rank(spec, *c.ix, c.seeds, universe, &scratch);
    EXPECT_EQ(reused.rows, fresh.rows);
    const bool scored = std::any_of(fresh.rows.begin(), fresh.rows.end(), [](const ScoredRow& r) { return r.score > 0; });
    EXPECT_EQ(scored, c.seeds[0] != 999 && std::isfinite(c.weight));  // NaN scores rank as 0
    EXPECT_EQ(reused.iterations, fresh.iterations);
    EXPECT_EQ(reused.signals, fresh.signals);
  }
}

}  // namespace
}  // namespace vesk::activation
