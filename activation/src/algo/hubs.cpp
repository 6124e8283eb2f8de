// Hub measures: per-category degrees and HITS hub/authority scores.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vesk/activation/structure.hpp"

namespace vesk::activation::algo::hubs {

// Rows come out ordered by node, then category, which rows_of depends on. A node with two outgoing
// edges and one incoming edge of category 3 yields the single row {p, 3, 2, 1}; a node with no
// counted edge yields none.
HubDegrees degrees(const AdjacencyIndex& ix, const CategoryFilter& filter) {
  std::vector<uint32_t> counted;
  {
    // The index is a uint8_t, so 256 flags cover its whole range. Scanning them upwards leaves
    // counted ascending, as the binary search in slot requires.
    bool present[256] = {};
    for (uint8_t c : ix.out_cat) present[c] = true;
    for (uint32_t c = 0; c < 256; ++c)
      if (present[c] && filter.allows(c)) counted.push_back(c);
  }
  const uint32_t n = uint32_t(ix.node_count());
  HubDegrees d;
  d.out_degree.assign(n, 0);
  d.in_degree.assign(n, 0);
  std::vector<uint32_t> out_count(counted.size(), 0), in_count(counted.size(), 0);
  std::vector<uint32_t> touched;
  auto slot = [&](uint32_t c) -> int64_t {
    auto it = std::lower_bound(counted.begin(), counted.end(), c);
    return (it != counted.end() && *it == c) ? int64_t(it - counted.begin()) : -1;
  };
  for (uint32_t p = 0; p < n; ++p) {
    for (uint32_t e = ix.out_begin(p); e < ix.out_end(p); ++e) {
      int64_t s = slot(ix.out_cat[e]);
      if (s < 0) continue;
      // Both counters are still zero just on the first sight of a slot, so this check must come
      // before the increment to keep touched free of repeats.
      if (out_count[s] == 0 && in_count[s] == 0) touched.push_back(uint32_t(s));
      ++out_count[s];
      ++d.out_degree[p];
    }
    for (uint32_t e = ix.in_begin(p); e < ix.in_end(p); ++e) {
      int64_t s = slot(ix.in_cat[e]);
      if (s < 0) continue;
      if (out_count[s] == 0 && in_count[s] == 0) touched.push_back(uint32_t(s));
      ++in_count[s];
      ++d.in_degree[p];
    }
    std::sort(touched.begin(), touched.end());
    for (uint32_t s : touched) {
      d.rows.push_back({p, counted[s], out_count[s], in_count[s]});
      // Clearing the touched slots alone readies the shared counters for the next node without a
      // pass over all categories.
      out_count[s] = in_count[s] = 0;
    }
    touched.clear();
  }
  if (debug_enabled()) {
    uint64_t sum = 0;
    for (uint32_t x : d.out_degree) sum += x;
    std::fprintf(stderr, "[algo] hubs degree nodes=%u counted=%llu of %llu kept edges, categories=%zu rows=%zu\n", n,
                 (unsigned long long)sum, (unsigned long long)ix.kept, counted.size(), d.rows.size());
  }
  return d;
}

// The span points into d.rows, so it is valid only while d lives and its rows stay unchanged. A
// node without rows gives an empty span.
std::span<const DegreeRow> rows_of(const HubDegrees& d, uint32_t node) {
  auto lo = std::lower_bound(d.rows.begin(), d.rows.end(), node,
                             [](const DegreeRow& r, uint32_t p) { return r.node < p; });
  auto hi = std::upper_bound(lo, d.rows.end(), node, [](uint32_t p, const DegreeRow& r) { return p < r.node; });
  return {d.rows.data() + (lo - d.rows.begin()), size_t(hi - lo)};
}

namespace {
void normalise(std::vector<double>& v) {
  double sq = 0.0;
  for (double x : v) sq += x * x;
  // An all-zero vector is left as it is, avoiding a division by zero; the negated test also stops
  // on NaN.
  if (!(sq > 0.0)) return;
  const double norm = std::sqrt(sq);
  for (double& x : v) x /= norm;
}
}  // namespace

HitsScores hits(const AdjacencyIndex& ix, uint32_t rounds) {
  const size_t n = ix.node_count();
  HitsScores h;
  h.rounds = rounds;
  if (n > 0) {
    h.hub.assign(n, 1.0);
    h.authority.assign(n, 1.0);
    normalise(h.hub);
    normalise(h.authority);
    // Without edges the first round would turn the scores to zero, so the uniform starting values
    // stand.
    if (ix.kept > 0) {
      for (uint32_t r = 0; r < rounds; ++r) {
        // Authorities are computed first, and hubs then use the fresh values. For a->b and a->c,
        // one round gives authorities 0, 0.707, 0.707 and hubs 1, 0, 0.
        for (uint32_t i = 0; i < n; ++i) {
          double s = 0.0;
          for (uint32_t e = ix.in_begin(i); e < ix.in_end(i); ++e) s += h.hub[ix.in_nbr[e]];
          h.authority[i] = s;
        }
        normalise(h.authority);
        for (uint32_t k = 0; k < n; ++k) {
          double s = 0.0;
          for (uint32_t e = ix.out_begin(k); e < ix.out_end(k); ++e) s += h.authority[ix.out_nbr[e]];
          h.hub[k] = s;
        }
        normalise(h.hub);
      }
    }
  }
  if (debug_enabled())
    std::fprintf(stderr, "[algo] hubs hits nodes=%zu edges=%llu rounds=%u\n", n, (unsigned long long)ix.kept, rounds);
  return h;
}

}  // namespace vesk::activation::algo::hubs
