// The global cut's full phase list (each phase's side and weight, in order) against a plain
// maximum-adjacency search that runs every phase from scratch, on graphs full of ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vesk/activation/community.hpp"
#include "vesk/activation/structure.hpp"

namespace vesk::activation::algo {
namespace cut_test {

using community::CommunityView;
using community::WeightedPair;

uint64_t sat(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// Every phase from scratch: the greatest key first, the smaller node among equal keys, a node
// tied to A (even by weight 0) before any untied one, the smallest untied node when none is.
cut::GlobalCutResult reference(const CommunityView& view) {
  const uint32_t n = uint32_t(view.node_count());
  std::vector<std::vector<std::pair<uint32_t, uint64_t>>> adj(n);
  std::vector<std::vector<uint32_t>> members(n);
  for (uint32_t i = 0; i < n; ++i) {
    for (const auto& e : view.neighbours(i)) adj[i].emplace_back(e.neighbour, e.weight);
    members[i] = {i};
  }
  std::vector<uint32_t> active(n);
  for (uint32_t i = 0; i < n; ++i) active[i] = i;
  cut::GlobalCutResult r;
  size_t best = 0;
  while (active.size() > 1) {
    std::vector<uint64_t> key(n, 0);
    std::vector<uint8_t> in_a(n, 0), tied(n, 0);
    uint32_t prev = 0, last = 0;
    for (size_t added = 0; added < active.size(); ++added) {
      uint32_t pick = UINT32_MAX;
      for (uint32_t v : active) {
        if (in_a[v]) continue;
        if (pick == UINT32_MAX || tied[v] > tied[pick] || (tied[v] == tied[pick] && key[v] > key[pick])) pick = v;
      }
      in_a[pick] = 1, prev = last, last = pick;
      for (const auto& [u, w] : adj[pick])
        if (!in_a[u]) key[u] = sat(key[u], w), tied[u] = 1;
    }
    cut::CutPhase phase{members[last], key[last]};
    std::sort(phase.members.begin(), phase.members.end());
    if (!r.phases.empty() && phase.cut < r.phases[best].cut) best = r.phases.size();
    r.phases.push_back(phase);
    const uint32_t keep = std::min(prev, last), gone = std::max(prev, last);
    std::vector<uint64_t> w(n, 0);
    std::vector<uint8_t> has(n, 0);
    for (const auto& [x, v] : adj[keep]) w[x] = v, has[x] = 1;
    for (const auto& [x, v] : adj[gone]) w[x] = has[x] ? sat(w[x], v) : v, has[x] = 1;
    for (auto& l : adj) std::erase_if(l, [&](const auto& e) { return e.first == keep || e.first == gone; });
    adj[keep].clear(), adj[gone].clear();
    for (uint32_t x = 0; x < n; ++x) {
      if (!has[x] || x == keep || x == gone) continue;
      adj[keep].emplace_back(x, w[x]);
      auto& l = adj[x];
      l.insert(std::lower_bound(l.begin(), l.end(), std::pair<uint32_t, uint64_t>{keep, 0}), {keep, w[x]});
    }
    members[keep].insert(members[keep].end(), members[gone].begin(), members[gone].end());
    members[gone].clear();
    active.erase(std::find(active.begin(), active.end(), gone));
  }
  r.min = r.phases[best].cut;
  r.side.assign(n, false);
  for (uint32_t m : r.phases[best].members) r.side[m] = true;
  return r;
}

struct Case {
  std::string name;
  uint32_t nodes;
  std::vector<WeightedPair> pairs;
  bool zeros = false;  // keep weight-0 pairs in the view: their ends are tied to A with key 0
};

// Random graphs: `pieces` components of random trees with `extra` further pairs each, pair
// weights drawn from [lo, hi]; hub-heavy when `hubby` (a new node joins an early one).
Case random_case(std::string name, uint64_t seed, uint32_t nodes, uint32_t pieces, uint32_t extra, uint64_t lo,
                 uint64_t hi, bool hubby) {
  community::SplitMix64 rng{seed};
  Case c{std::move(name), nodes, {}};
  auto weight = [&] { return lo + rng.below(hi - lo + 1); };
  for (uint32_t p = 0; p < pieces; ++p) {
    std::vector<uint32_t> piece;
    for (uint32_t v = p; v < nodes; v += pieces) piece.push_back(v);
    for (size_t i = 1; i < piece.size(); ++i) {
      const size_t j = hubby ? rng.below(std::min<size_t>(i, 3)) : rng.below(i);
      c.pairs.push_back({piece[j], piece[i], weight()});
    }
    for (uint32_t e = 0; e < extra && piece.size() > 1; ++e) {
      const uint32_t a = piece[rng.below(piece.size())], b = piece[rng.below(piece.size())];
      if (a != b) c.pairs.push_back({std::min(a, b), std::max(a, b), weight()});
    }
  }
  return c;
}

TEST(Cuts, StoerWagnerPhasesMatchAFreshSearchEveryPhase) {
  std::vector<Case> cases = {
      {"one node", 1, {}},
      {"two untied nodes", 2, {}},
      {"five untied nodes", 5, {}},
      {"one pair of weight 0", 3, {{0, 2, 0}}},
      {"path", 6, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}}},
      {"star", 6, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}}},
      {"ring", 5, {{0, 1, 2}, {1, 2, 2}, {2, 3, 2}, {3, 4, 2}, {0, 4, 2}}},
      {"saturating weights", 4, {{0, 1, UINT64_MAX - 1}, {1, 2, UINT64_MAX / 2}, {0, 2, UINT64_MAX / 2 + 3}, {2, 3, 5}}},
  };
  {
    Case k{"complete graph of equal weights", 9, {}};
    for (uint32_t a = 0; a < 9; ++a)
      for (uint32_t b = a + 1; b < 9; ++b) k.pairs.push_back({a, b, 1});
    cases.push_back(k);
  }
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    const std::string s = " seed " + std::to_string(seed);
    cases.push_back(random_case("equal weights, sparse" + s, seed, 60, 1, 10, 1, 1, false));
    cases.push_back(random_case("equal weights, dense" + s, seed, 40, 1, 300, 1, 1, false));
    cases.push_back(random_case("weights 1..3, hubs" + s, seed, 120, 1, 30, 1, 3, true));
    cases.push_back(random_case("disconnected pieces" + s, seed, 90, 4, 8, 1, 2, false));
    cases.push_back(random_case("pieces with weight-0 pairs" + s, seed, 50, 3, 10, 0, 1, true));
    cases.push_back(random_case("wide weights" + s, seed, 80, 2, 40, 1, 1'000'000, false));
    cases.push_back(random_case("huge weights" + s, seed, 30, 1, 40, UINT64_MAX / 8, UINT64_MAX / 2, false));
  }
  cases.push_back(random_case("large module-like graph", 99, 700, 3, 1200, 1, 4, true));
  // Long late phases around a few heavy hubs: long stretches replayed unchanged under a
  // tied heap top, and picks that win by the smaller node at equal keys.
  for (uint64_t seed = 7; seed <= 9; ++seed) {
    cases.push_back(random_case("hub core, weights 1..2 seed " + std::to_string(seed), seed, 400, 1, 900, 1, 2, true));
    Case z = random_case("weight-0 pairs kept seed " + std::to_string(seed), seed, 120, 2, 60, 0, 2, true);
    z.zeros = true;
    cases.push_back(std::move(z));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> ids(c.nodes);
    for (uint32_t i = 0; i < c.nodes; ++i) ids[i] = i;
    const CommunityView view =
        c.zeros ? community::build_view(std::move(ids), c.pairs) : community::view_from_pairs(c.nodes, c.pairs);
    const auto got = cut::stoer_wagner(view);
    if (c.nodes < 2) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    const cut::GlobalCutResult want = reference(view);
    ASSERT_EQ(got->phases.size(), want.phases.size());
    for (size_t i = 0; i < want.phases.size(); ++i) {
      SCOPED_TRACE("phase " + std::to_string(i));
      ASSERT_EQ(got->phases[i], want.phases[i]);
    }
    EXPECT_EQ(got->min, want.min);
    EXPECT_EQ(got->side, want.side);
  }
}

}  // namespace
}  // namespace vesk::activation::algo
