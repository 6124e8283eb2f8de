// Building views without copies: a view's runs from unordered pairs given by a visitor (a
// caller holding its pairs in another form, the community edges of a graph, places them
// as they are), and aggregation into a view and scratch a caller keeps from level to level.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "algo/community/sat.hpp"
#include "vesk/activation/community.hpp"

namespace vesk::activation::algo::community {

// Sorts a run by neighbour and merges repeats; strengths and total from runs and loops.
uint32_t merge_run(NeighbourEntry* run, uint32_t len);
void set_strengths(CommunityView& v);
CommunityView limit_view(uint64_t limit, const char* what);

// What aggregation needs besides its input and output, kept by a caller that aggregates
// level after level so each level reuses the memory of the one before.
struct AggregateScratch {
  std::vector<uint32_t> first, members, cursor, stamp, touched;
  std::vector<uint64_t> acc;
};

// aggregate() into `out` (every field replaced; its vectors keep their capacity).
void aggregate_into(const CommunityView& view, std::span<const uint32_t> membership, uint64_t count,
                    CommunityView& out, AggregateScratch& s);

// The runs of the view from unordered pairs (each pair {a, b} lands in a's run and b's, a
// pair of a node with itself in its self loop): every pair is placed in both runs by
// counting, then each run is sorted and its repeats merged. Per-node sorting keeps the work
// near linear where one sort of every pair would not. `pairs(f)` calls f(a, b, weight) for
// each pair, a and b below the node count, the same pairs on every call (it is walked
// twice). False when the merged entries exceed `limit`.
template <class Pairs>
bool fill_runs(CommunityView& v, const Pairs& pairs, uint64_t limit) {
  const size_t n = v.node_ids.size();
  std::vector<uint32_t> count(n + 1, 0);
  uint64_t raw = 0;
  v.self_loops.assign(n, 0);
  // Loops are summed once and doubled at the end, as the view keeps twice their weight.
  pairs([&](uint32_t a, uint32_t b, uint64_t w) {
    if (a == b) {
      v.self_loops[a] = sat_add(v.self_loops[a], w);
      return;
    }
    ++count[a + 1];
    ++count[b + 1];
    raw += 2;
  });
  for (uint64_t& s : v.self_loops) s = sat_double(s);
  // Runs are placed with 32-bit offsets: more placed entries than that (before repeats
  // merge) are refused as over the limit too.
  if (raw > kIndexLimit) return false;
  for (size_t i = 0; i < n; ++i) count[i + 1] += count[i];
  v.entries.resize(raw);
  {
    std::vector<uint32_t> cursor(count.begin(), count.end() - 1);
    NeighbourEntry* at = v.entries.data();
    pairs([&](uint32_t a, uint32_t b, uint64_t w) {
      if (a == b) return;
      at[cursor[a]++] = {b, w};
      at[cursor[b]++] = {a, w};
    });
  }
  v.offsets.assign(n + 1, 0);
  uint32_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t begin = count[i], len = count[i + 1] - count[i];
    const uint32_t kept = merge_run(v.entries.data() + begin, len);
    if (out != begin) std::copy(v.entries.begin() + begin, v.entries.begin() + begin + kept, v.entries.begin() + out);
    out += kept;
    v.offsets[i + 1] = out;
  }
  if (out > limit) return false;
  // No shrink: the slack is the repeats' share, and a fresh copy costs more than it frees.
  v.entries.resize(out);
  set_strengths(v);
  return true;
}

}  // namespace vesk::activation::algo::community
