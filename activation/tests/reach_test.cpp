// Breadth-first kernels and the walk operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>

#include "graphs.hpp"
#include "vesk/activation/reach.hpp"

namespace vesk::activation::algo {
namespace reach_test {

using namespace vesk::activation::testing;

// Keeps the order of the hits, so the tests below check the order of discovery as well as the set
// of ids reached.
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
  // The wanted lists run level by level: backward from 5 gives 4, then 2 and 3, then 1. The seed
  // itself is not a hit, and a seed the index does not know gives an empty result.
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
  // Both 2 and 3 lead to 4, but a node is reported once. Of the two 2s in the record, one is the
  // depth (1 -> 2 -> 4) and the other the parent's id.
  EXPECT_EQ(hits[2], (ReachHit{4, 2, 2, kCalls}));  // first reached through 2
}

TEST(Bfs, SeedReachingAnotherSeedAndSelfLoopInBoth) {
  AdjacencyIndex ix = two_cycles().index();
  const uint64_t seeds[] = {1, 2};
  // The edges 1 -> 2 and 3 -> 1 end at seeds, so they add no hit; only 3, 4 and 5 are new.
  EXPECT_EQ(hit_ids(bfs(ix, seeds, Direction::Forward, 9).hits), (std::vector<uint64_t>{3, 4, 5}));
  const uint64_t loop[] = {6};
  ReachResult r = bfs(ix, loop, Direction::Both, 3);
  EXPECT_TRUE(r.hits.empty());
  // A self-loop lies on both sides of its node, yet a walk in both directions scans it once.
  EXPECT_EQ(r.scanned, 1u);
}

TEST(Walks, NeighboursSidesAndSelfLoops) {
  G g{{1, 2}, {{1, 1, kCalls}, {2, 1, kImports}, {1, 2, kUses}}};
  AdjacencyIndex ix = g.index();
  auto all = CategoryFilter::every();
  using R = NeighbourRow;
  // In both directions the self-loop appears once, as Out; the backward walk below shows the same
  // edge as In. Node 2 has two rows because its two edges differ in side and category.
  EXPECT_EQ(neighbours(ix, 1, Direction::Both, all),
            (std::vector<R>{{1, kCalls, Side::Out}, {2, kImports, Side::In}, {2, kUses, Side::Out}}));
  EXPECT_EQ(neighbours(ix, 1, Direction::Backward, all),
            (std::vector<R>{{1, kCalls, Side::In}, {2, kImports, Side::In}}));
  // A filter made from an empty slice lets no category through; it does not mean "no restriction".
  EXPECT_TRUE(neighbours(ix, 1, Direction::Both, CategoryFilter::from_slice({})).empty());
  EXPECT_TRUE(neighbours(ix, 42, Direction::Both, all).empty());
}

TEST(Walks, ReachableByKeepsOrderAndRepeats) {
  AdjacencyIndex ix = dag().index();
  auto all = CategoryFilter::every();
  const uint64_t sources[] = {2, 99, 2, 5};
  // The answer is the sources that can reach 4, in the order given and with repeats kept. 99 is
  // not in the graph and 5 lies downstream of 4, so both drop out, leaving 2 twice.
  EXPECT_EQ(walk_reachable_by(ix, 4, sources, all, 6), (std::vector<uint64_t>{2, 2}));
  const uint64_t sink_only[] = {4};
  // The target does not count as reaching itself when it is also listed as a source.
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
  // Each step carries the category of the edge that led into it, so the first step has none.
  const std::vector<PathStep> want = {{1, std::nullopt}, {2, kCalls}, {3, kCalls}, {4, kImports}, {5, kCalls}};
  EXPECT_EQ(*p, want);
  // The path needs four hops, 1 -> 2 -> 3 -> 4 -> 5, so a limit of three finds nothing.
  EXPECT_FALSE(shortest_path(ix, 1, 5, Direction::Forward, all, 3).has_value());
  EXPECT_FALSE(shortest_path(ix, 5, 1, Direction::Forward, all, 12).has_value());
  EXPECT_EQ(shortest_path(ix, 5, 1, Direction::Both, all, 12)->size(), 4u);  // 5 4 3 1
  // Equal ends give a path of one step, even for an id the index lacks and with a limit of zero
  // hops.
  EXPECT_EQ(*shortest_path(ix, 99, 99, Direction::Both, all, 0), (std::vector<PathStep>{{99, std::nullopt}}));
  EXPECT_FALSE(shortest_path(ix, 1, 2, Direction::Both, CategoryFilter::from_slice({}), 12).has_value());
}

TEST(Walks, BlastWalkRootsAndRanks) {
  AdjacencyIndex ix = dag().index();
  ActivationParams p;
  p.top_k = ~uint64_t(0);
  // The repeated seed must not repeat rows: 4 and 5 still come out once each.
  const uint64_t seeds[] = {2, 2};
  const uint32_t carry[] = {kCalls};
  auto rows = blast_walk(ix, seeds, Direction::Forward, 4, CategoryFilter::from_slice(carry), p, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 4u);
  EXPECT_EQ(rows[0].depth, 1u);
  EXPECT_EQ(rows[1].id, 5u);
  EXPECT_EQ(rows[1].depth, 2u);
  // The root is the seed a row descends from, not its parent: 5 is reached through 4 but belongs
  // to 2.
  EXPECT_EQ(rows[1].root, 2u);
}

// The blast walk spelled out over the public kernels: the breadth-first hits, each root by
// an id map, the reached ids ranked by rank().
std::vector<BlastRow> blast_by_ids(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                                   uint64_t depth, const CategoryFilter& carry, const ActivationParams& params,
                                   std::span<const ActivationFilter> filters) {
  ReachResult r = bfs(ix, seeds, dir, depth, carry);
  if (r.hits.empty()) return {};
  std::map<uint64_t, std::pair<const ReachHit*, uint64_t>> rec;  // id -> first hit, root
  std::vector<uint64_t> universe;
  for (const auto& h : r.hits) {
    // Seeds have no record of their own, so a hit whose parent is a seed takes that parent as its
    // root. Other hits inherit the root of their parent, which must already be recorded, as at()
    // throws otherwise; this relies on the search listing parents before children.
    const bool from_seed = std::find(seeds.begin(), seeds.end(), h.parent) != seeds.end();
    // With an id at several positions, emplace keeps the first hit's record and ignores later
    // ones. The stored pointer stays valid because r.hits is not changed afterwards.
    rec.emplace(h.id, std::make_pair(&h, from_seed ? h.parent : rec.at(h.parent).second));
    universe.push_back(h.id);
  }
  ActivationSpec spec;
  spec.params = params;
  spec.filters.assign(filters.begin(), filters.end());
  std::vector<BlastRow> rows;
  for (const auto& row : rank(spec, ix, seeds, universe).rows) {
    const auto& [h, root] = rec.at(row.id);
    rows.push_back({row.id, h->depth, row.score, root, h->category});
  }
  return rows;
}

bool odd_id(const void*, const AdjacencyIndex&, uint64_t id, double) { return id % 2 == 1; }

// With and without a reused scratch, over an index whose ids are unique and one where an id
// sits at two positions, the walk gives the rows the spelled-out walk gives.
TEST(Walks, BlastWalkMatchesTheWalkByIds) {
  AdjacencyIndex unique = scattered(500, 1800, true).index();
  std::vector<uint64_t> ids(300);
  // Counting from 0, positions 99, 199 and 299 repeat the id 7 that position 6 already holds.
  for (uint64_t i = 0; i < ids.size(); ++i) ids[i] = i % 100 == 99 ? 7 : i + 1;  // 7 also at 98, 198, 298
  std::vector<DenseEdge> dense;
  // Dense edges name positions, so the ids 1..300 shift down by one. The graph is drawn without
  // dangling ends, since those would point past the 300 positions.
  for (const auto& e : scattered(300, 1100).edges) dense.push_back({uint32_t(e.from - 1), uint32_t(e.to - 1), e.category});
  AdjacencyIndex repeated = build_adjacency_dense(ids, dense, CategoryFilter::every());
  const uint32_t carry_cats[] = {kCalls, kUses};
  const CategoryFilter carry = CategoryFilter::from_slice(carry_cats);
  const ActivationFilter odd{"odd", odd_id, nullptr};
  struct Case {
    const char* name;
    const AdjacencyIndex* ix;
    std::vector<uint64_t> seeds;
    Direction dir;
    uint64_t depth;
    bool filtered;
    uint64_t top_k;
  };
  const Case kCases[] = {
      {"both", &unique, {3}, Direction::Both, 4, false, ~uint64_t(0)},
      {"forward two seeds", &unique, {3, 250}, Direction::Forward, 3, false, ~uint64_t(0)},
      {"backward filtered", &unique, {250}, Direction::Backward, 4, true, ~uint64_t(0)},
      {"top 5", &unique, {3}, Direction::Both, 4, false, 5},
      {"unknown seed", &unique, {9999}, Direction::Both, 4, false, ~uint64_t(0)},
      {"repeated ids", &repeated, {7}, Direction::Both, 3, false, ~uint64_t(0)},
      {"repeated ids filtered", &repeated, {7, 50}, Direction::Forward, 4, true, ~uint64_t(0)},
      {"unique again", &unique, {3}, Direction::Both, 4, false, ~uint64_t(0)},
      {"backward deep", &unique, {40, 41}, Direction::Backward, 9, false, ~uint64_t(0)},
      {"both one hop filtered", &unique, {12}, Direction::Both, 1, true, ~uint64_t(0)},
  };
  // One scratch serves the cases in turn, so their order matters: the walks over the repeated ids
  // sit between walks over the larger index, and anything left over from an earlier case would
  // show up as a difference.
  ActivationScratch scratch;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ActivationParams p;
    // The direction is needed twice: c.dir steers the breadth-first search, while the ranking gets
    // its direction from the parameters.
    p.direction = c.dir;
    p.top_k = c.top_k;
    std::span<const ActivationFilter> filters;
    if (c.filtered) filters = std::span(&odd, 1);
    const auto want = blast_by_ids(*c.ix, c.seeds, c.dir, c.depth, carry, p, filters);
    // Keeps the comparisons from passing on two empty results: only the unknown seed may yield no
    // rows.
    EXPECT_EQ(want.empty(), c.seeds[0] == 9999);
    EXPECT_EQ(blast_walk(*c.ix, c.seeds, c.dir, c.depth, carry, p, filters), want);
    BlastCounts counts;
    EXPECT_EQ(blast_walk(*c.ix, c.seeds, c.dir, c.depth, carry, p, filters, &scratch, &counts), want);
    // What the walk reached before the filter (every hit of the plain walk), and the rows
    // the uncut ranking keeps.
    EXPECT_EQ(counts.reached, bfs(*c.ix, c.seeds, c.dir, c.depth, carry).hits.size());
    // In the "top 5" case the rows are cut but counts.ranked is not, so the expected number comes
    // from a second walk without the cut.
    ActivationParams uncut = p;
    uncut.top_k = ~uint64_t(0);
    EXPECT_EQ(counts.ranked, blast_by_ids(*c.ix, c.seeds, c.dir, c.depth, carry, uncut, filters).size());
  }
}

}  // namespace
}  // namespace vesk::activation::algo
