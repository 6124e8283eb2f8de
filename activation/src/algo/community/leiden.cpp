// Seeded Leiden: fast local moving, refinement and aggregation, level after level, with
// gains compared exactly in wide integers, and a final split of every community into its
// connected pieces.
#include <algorithm>
#include <deque>
#include <numeric>

#include "algo/community/partition.hpp"
#include "algo/community/sat.hpp"
#include "vesk/activation/community.hpp"

namespace vesk::activation::algo::community {
namespace {

// Gains are a * M - gm * k * sigma; both sides are kept as non-negative wide values.
struct Gain {
  Wide plus;   // a * M
  Wide minus;  // gm * k * sigma
  bool negative() const { return plus < minus; }
};

struct Scale {
  u128 m;       // max(scale, 1) * total
  uint64_t gm;  // resolution in thousandths
  Gain gain(uint64_t a, uint64_t k, uint64_t sigma) const {
    return {Wide::of(m).times(a), Wide::of(k).times(gm).times(sigma)};
  }
};

// x > y, i.e. x.plus + y.minus > y.plus + x.minus.
bool greater(const Gain& x, const Gain& y) { return y.plus.plus(x.minus) < x.plus.plus(y.minus); }
bool equal(const Gain& x, const Gain& y) { return x.plus.plus(y.minus) == y.plus.plus(x.minus); }

// Scratch sized once by the input node count; a level uses its first m slots.
struct Scratch {
  std::vector<uint64_t> acc;
  std::vector<uint32_t> touched;
  std::vector<uint32_t> order;
  std::vector<uint8_t> in_queue;
};

void local_moving(const CommunityView& g, std::vector<uint32_t>& part, const Scale& sc, SplitMix64& rng,
                  Scratch& s) {
  const uint32_t m = uint32_t(g.node_count());
  std::vector<uint64_t> sigma(m, 0);
  std::vector<uint32_t> size(m, 0);
  for (uint32_t i = 0; i < m; ++i) {
    sigma[part[i]] = sat_add(sigma[part[i]], g.strength[i]);
    ++size[part[i]];
  }
  std::vector<uint32_t> empty;
  for (uint32_t c = m; c-- > 0;)
    if (size[c] == 0) empty.push_back(c);  // the smallest id ends on top
  s.order.resize(m);
  std::iota(s.order.begin(), s.order.end(), 0u);
  shuffle(rng, std::span<uint32_t>(s.order.data(), m));
  std::deque<uint32_t> queue(s.order.begin(), s.order.begin() + m);
  std::fill(s.in_queue.begin(), s.in_queue.begin() + m, 1);
  while (!queue.empty()) {
    const uint32_t x = queue.front();
    queue.pop_front();
    s.in_queue[x] = 0;
    for (const NeighbourEntry& e : g.neighbours(x)) {
      const uint32_t c = part[e.neighbour];
      if (s.acc[c] == 0) s.touched.push_back(c);
      s.acc[c] = sat_add(s.acc[c], e.weight);
    }
    const uint32_t y = part[x];
    const uint64_t kx = g.strength[x];
    sigma[y] = floor_sub(sigma[y], kx);
    --size[y];
    uint32_t best = y;
    Gain best_gain = sc.gain(s.acc[y], kx, sigma[y]);
    for (uint32_t c : s.touched) {
      if (c == y) continue;
      Gain gc = sc.gain(s.acc[c], kx, sigma[c]);
      if (greater(gc, best_gain) || (best != y && c < best && equal(gc, best_gain))) {
        best = c;
        best_gain = gc;
      }
    }
    if (best_gain.negative() && !empty.empty()) {
      best = empty.back();
      empty.pop_back();
    }
    part[x] = best;
    sigma[best] = sat_add(sigma[best], kx);
    ++size[best];
    if (best != y) {
      if (size[y] == 0) empty.push_back(y);
      for (const NeighbourEntry& e : g.neighbours(x)) {
        if (part[e.neighbour] != best && !s.in_queue[e.neighbour]) {
          s.in_queue[e.neighbour] = 1;
          queue.push_back(e.neighbour);
        }
      }
    }
    for (uint32_t c : s.touched) s.acc[c] = 0;
    s.touched.clear();
  }
}

// Refined communities (ids are node indexes) within the communities of `part`.
std::vector<uint32_t> refine(const CommunityView& g, const std::vector<uint32_t>& part, const Scale& sc,
                             SplitMix64& rng, Scratch& s) {
  const uint32_t m = uint32_t(g.node_count());
  std::vector<uint64_t> sigma(m, 0);
  for (uint32_t i = 0; i < m; ++i) sigma[part[i]] = sat_add(sigma[part[i]], g.strength[i]);
  std::vector<uint32_t> refined(m), rsize(m, 1);
  std::iota(refined.begin(), refined.end(), 0u);
  std::vector<uint64_t> rweight(g.strength.begin(), g.strength.end());
  std::vector<uint64_t> cut(m, 0);
  for (uint32_t v = 0; v < m; ++v)
    for (const NeighbourEntry& e : g.neighbours(v))
      if (part[e.neighbour] == part[v]) cut[v] = sat_add(cut[v], e.weight);
  auto well_connected = [&](uint64_t e, uint64_t k, uint64_t sig) {
    return !(Wide::of(sc.m).times(e) < Wide::of(k).times(sc.gm).times(floor_sub(sig, k)));
  };
  s.order.resize(m);
  std::iota(s.order.begin(), s.order.end(), 0u);
  shuffle(rng, std::span<uint32_t>(s.order.data(), m));
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t v = s.order[i];
    if (refined[v] != v || rsize[v] != 1) continue;
    const uint32_t S = part[v];
    const uint64_t kv = g.strength[v];
    if (!well_connected(cut[v], kv, sigma[S])) continue;
    for (const NeighbourEntry& e : g.neighbours(v)) {
      if (part[e.neighbour] != S) continue;
      const uint32_t r = refined[e.neighbour];
      if (s.acc[r] == 0) s.touched.push_back(r);
      s.acc[r] = sat_add(s.acc[r], e.weight);
    }
    bool have = false;
    uint32_t best = 0;
    Gain best_gain;
    for (uint32_t r : s.touched) {
      if (!well_connected(cut[r], rweight[r], sigma[S])) continue;
      Gain gr = sc.gain(s.acc[r], kv, rweight[r]);
      if (gr.negative()) continue;
      if (!have || greater(gr, best_gain) || (r < best && equal(gr, best_gain))) {
        have = true;
        best = r;
        best_gain = gr;
      }
    }
    if (have) {
      refined[v] = best;
      ++rsize[best];
      rsize[v] = 0;
      rweight[best] = sat_add(rweight[best], kv);
      rweight[v] = 0;
      cut[best] = floor_sub(sat_add(cut[best], cut[v]), sat_double(s.acc[best]));
      cut[v] = 0;
    }
    for (uint32_t r : s.touched) s.acc[r] = 0;
    s.touched.clear();
  }
  return refined;
}

}  // namespace

CommunityPartition leiden(const CommunityView& view, const CommunityParams& params) {
  const uint32_t n = uint32_t(view.node_count());
  SplitMix64 rng{params.seed};
  const Scale sc{u128(std::max<uint32_t>(params.resolution_scale, 1)) * view.total, params.resolution_milli};
  Scratch s;
  s.acc.assign(n, 0);
  s.in_queue.assign(n, 0);
  std::vector<uint32_t> part(n), membership(n);
  std::iota(part.begin(), part.end(), 0u);
  std::iota(membership.begin(), membership.end(), 0u);
  CommunityView level;  // empty while the level graph is the input view
  const CommunityView* g = &view;
  uint32_t k = 0;
  while (k < params.leiden_levels) {
    local_moving(*g, part, sc, rng, s);
    ++k;
    const uint32_t m = uint32_t(g->node_count());
    std::vector<uint8_t> used(m, 0);
    uint32_t count = 0;
    for (uint32_t c : part)
      if (!used[c]) used[c] = 1, ++count;
    if (k == params.leiden_levels || count == m) break;
    auto [refined, r] = renumber_first_seen(refine(*g, part, sc, rng, s));
    if (r == m) break;
    CommunityView next = aggregate(*g, refined, r);
    std::vector<uint32_t> agg_part(r, 0);
    for (uint32_t i = 0; i < m; ++i) agg_part[refined[i]] = part[i];
    part = renumber_first_seen(agg_part).first;
    for (uint32_t& mem : membership) mem = refined[mem];
    level = std::move(next);
    g = &level;
  }
  std::vector<uint32_t> labels(n);
  for (uint32_t i = 0; i < n; ++i) labels[i] = part[membership[i]];
  // Connected split: a community that falls apart becomes one community per piece.
  const uint32_t kNone = 0xFFFFFFFFu;
  std::vector<uint32_t> component(n, kNone);
  std::deque<uint32_t> queue;
  uint32_t next_id = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (component[i] != kNone) continue;
    component[i] = next_id;
    queue.push_back(i);
    while (!queue.empty()) {
      uint32_t x = queue.front();
      queue.pop_front();
      for (const NeighbourEntry& e : view.neighbours(x)) {
        if (component[e.neighbour] == kNone && labels[e.neighbour] == labels[i]) {
          component[e.neighbour] = next_id;
          queue.push_back(e.neighbour);
        }
      }
    }
    ++next_id;
  }
  return finish_partition(view, component, params, k, Kernel::Leiden);
}

}  // namespace vesk::activation::algo::community
