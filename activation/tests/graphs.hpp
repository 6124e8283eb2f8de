// Small hand-made graphs shared by the activation tests: node ids are 1..n unless a test
// says otherwise, every edge CALLS (4) unless given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vesk/activation/adjacency.hpp"

namespace vesk::activation::testing {

using algo::AdjacencyIndex;
using algo::CategoryFilter;
using algo::EdgeRef;

inline constexpr uint32_t kCalls = 4, kImports = 3, kContains = 2, kUses = 5, kCoChanges = 36;

struct G {
  std::vector<uint64_t> ids;
  std::vector<EdgeRef> edges;
  AdjacencyIndex index(const CategoryFilter& f = CategoryFilter::every()) const {
    return algo::build_adjacency(ids, edges, f);
  }
};

inline std::vector<uint64_t> range_ids(uint64_t n) {
  std::vector<uint64_t> v;
  for (uint64_t i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// 1 -> 2 -> ... -> n -> 1
inline G ring(uint64_t n) {
  G g{range_ids(n), {}};
  for (uint64_t i = 1; i <= n; ++i) g.edges.push_back({i, i % n + 1, kCalls});
  return g;
}

// Cliques {1..k} and {k+1..2k}, every pair once each way, joined by k -> k+1.
inline G two_cliques(uint64_t k) {
  G g{range_ids(2 * k), {}};
  for (uint64_t base : {uint64_t(0), k})
    for (uint64_t a = 1; a <= k; ++a)
      for (uint64_t b = a + 1; b <= k; ++b) g.edges.push_back({base + a, base + b, kCalls});
  g.edges.push_back({k, k + 1, kCalls});
  return g;
}

// 1 -> 2, 1 -> 3, 2 -> 4, 3 -> 4, 4 -> 5
inline G dag() {
  return G{range_ids(5), {{1, 2, kCalls}, {1, 3, kCalls}, {2, 4, kCalls}, {3, 4, kCalls}, {4, 5, kCalls}}};
}

// Cycles 1 -> 2 -> 3 -> 1 and 4 -> 5 -> 4, joined by 3 -> 4; 6 alone with a self-loop.
inline G two_cycles() {
  return G{range_ids(7),
           {{1, 2, kCalls}, {2, 3, kCalls}, {3, 1, kCalls}, {3, 4, kImports}, {4, 5, kCalls}, {5, 4, kCalls},
            {6, 6, kUses}}};
}

// n nodes and m edges drawn by a fixed generator: most edges stay near their source, a few
// reach far, categories vary, and with `dangling` a few edges end at ids no node has.
inline G scattered(uint64_t n, uint64_t m, bool dangling = false) {
  G g{range_ids(n), {}};
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  const uint32_t cats[] = {kCalls, kCalls, kImports, kContains, kUses};
  for (uint64_t i = 0; i < m; ++i) {
    const uint64_t s = next() % n;
    const uint64_t t = next() % 4 == 0 ? next() % n : std::min(n - 1, s - s % 16 + next() % 16);
    const uint64_t to = dangling && next() % 50 == 0 ? n + 1 + next() % 5 : t + 1;
    g.edges.push_back({s + 1, to, cats[next() % 5]});
  }
  return g;
}

}  // namespace vesk::activation::testing
