// Seeded Leiden: fast local moving, refinement and aggregation, level after level, with
// gains compared exactly in wide integers, and a final split of every community into its
// connected pieces.
#include <algorithm>
#include <deque>
#include <numeric>

#include "algo/community/partition.hpp"
#include "algo/community/sat.hpp"
#include "algo/community/view_fill.hpp"
#include "vesk/activation/community.hpp"

namespace vesk::activation::algo::community {
namespace {

// The gain of moving a node of strength k into a community is a * M - gm * k * sigma, with a
// the node's weight towards the community. Gains are compared exactly: in 128 bits when the
// operands are small enough for the sums to fit (every real graph), else in 256 bits.
struct Scale {
  u128 m;       // max(scale, 1) * total
  uint64_t gm;  // resolution in thousandths
};

struct Mover {
  const Scale* sc;
  uint64_t k = 0;
  u128 gk = 0;  // gm * k
  bool fast = false;

  Mover(const Scale& s, uint64_t strength) : sc(&s), k(strength), gk(u128(s.gm) * strength) {
    fast = (s.m >> 64) == 0 && (gk >> 64) == 0;
  }
  static bool small(uint64_t a, uint64_t b) { return (a >> 63) == 0 && (b >> 63) == 0; }
  Wide wide_plus(uint64_t a) const { return Wide::of(sc->m).times(a); }
  Wide wide_minus(uint64_t sigma) const { return Wide::of(sc->gm).times(k).times(sigma); }
  // Sides of g(x) ? g(y): a_x * M + gk * s_y against a_y * M + gk * s_x.
  int compare(uint64_t ax, uint64_t sx, uint64_t ay, uint64_t sy) const {
    if (fast && small(ax, ay) && small(sx, sy)) {
      const u128 l = ax * sc->m + gk * sy, r = ay * sc->m + gk * sx;
      return l < r ? -1 : (r < l ? 1 : 0);
    }
    const Wide l = wide_plus(ax).plus(wide_minus(sy)), r = wide_plus(ay).plus(wide_minus(sx));
    return l < r ? -1 : (r < l ? 1 : 0);
  }
  bool negative(uint64_t a, uint64_t sigma) const {
    if (fast && small(a, sigma)) return a * sc->m < gk * sigma;
    return wide_plus(a) < wide_minus(sigma);
  }
};

// A community's gathered weight during one visit, beside its strength: the gain test reads
// both for every community a node touches, so they share a cache line.
struct Slot {
  uint64_t acc = 0;
  uint64_t sigma = 0;
};

// Scratch sized once by the input node count; a level uses its first m slots.
struct Scratch {
  std::vector<Slot> slot;
  std::vector<uint32_t> touched;
  std::vector<uint32_t> order;
  std::vector<uint8_t> in_queue;
  std::vector<uint32_t> comm;
};

// How far ahead in the queue (or a visiting order) a node's offsets and strength are asked
// for, then its run, then its neighbours' communities: each stage reads what the one before
// brought in.
constexpr size_t kLeidenIndexAhead = 16;
constexpr size_t kLeidenRunAhead = 8;
constexpr size_t kPartAhead = 4;

// Runs are read where the level's view holds them (16-byte entries): a flat copy would be
// fresh memory of the level's size.
void local_moving(const CommunityView& g, std::vector<uint32_t>& part, const Scale& sc,
                  SplitMix64& rng, Scratch& s) {
  const uint32_t m = uint32_t(g.node_count());
  Slot* slot = s.slot.data();
  for (uint32_t c = 0; c < m; ++c) slot[c].sigma = 0;
  std::vector<uint32_t> size(m, 0);
  for (uint32_t i = 0; i < m; ++i) {
    slot[part[i]].sigma = sat_add(slot[part[i]].sigma, g.strength[i]);
    ++size[part[i]];
  }
  std::vector<uint32_t> empty;
  for (uint32_t c = m; c-- > 0;)
    if (size[c] == 0) empty.push_back(c);  // the smallest id ends on top
  s.order.resize(m);
  std::iota(s.order.begin(), s.order.end(), 0u);
  shuffle(rng, std::span<uint32_t>(s.order.data(), m));
  // FIFO ring: the in-queue flags keep every node in it at most once.
  std::vector<uint32_t> ring(s.order.begin(), s.order.begin() + m);
  size_t head = 0, queued = m;
  // Wraps by one subtraction: head and queued are each below m, so their sum is below 2m.
  auto push = [&](uint32_t v) {
    size_t at = head + queued;
    if (at >= m) at -= m;
    ring[at] = v;
    ++queued;
  };
  std::fill(s.in_queue.begin(), s.in_queue.begin() + m, 1);
  std::vector<uint32_t>& comm = s.comm;
  const uint32_t* offsets = g.offsets.data();
  const NeighbourEntry* run = g.entries.data();
  while (queued != 0) {
    const uint32_t x = ring[head];
    head = head + 1 == m ? 0 : head + 1;
    --queued;
    s.in_queue[x] = 0;
    const uint32_t begin = offsets[x], end = offsets[x + 1];
    // Gather the neighbours' communities first: the loads are independent, so they overlap.
    comm.resize(end - begin);
    for (uint32_t i = begin; i < end; ++i) comm[i - begin] = part[run[i].neighbour];
    // The nodes next in the queue: the run of one a few places ahead, and the communities
    // of the neighbours of a nearer one (its run was asked for earlier), so each visit finds
    // its loads in cache.
    if (queued > kLeidenIndexAhead) {
      size_t at = head + kLeidenIndexAhead;
      if (at >= m) at -= m;
      const uint32_t ahead = ring[at];
      __builtin_prefetch(offsets + ahead);
      __builtin_prefetch(g.strength.data() + ahead);
      __builtin_prefetch(part.data() + ahead);
    }
    if (queued > kLeidenRunAhead) {
      size_t at = head + kLeidenRunAhead;
      if (at >= m) at -= m;
      const uint32_t ahead = ring[at];
      __builtin_prefetch(run + offsets[ahead]);
      if (offsets[ahead + 1] > offsets[ahead]) __builtin_prefetch(run + offsets[ahead + 1] - 1);
    }
    if (queued > kPartAhead) {
      size_t at = head + kPartAhead;
      if (at >= m) at -= m;
      const uint32_t ahead = ring[at];
      for (uint32_t i = offsets[ahead]; i < offsets[ahead + 1]; ++i) __builtin_prefetch(part.data() + run[i].neighbour);
    }
    for (uint32_t c : comm) __builtin_prefetch(slot + c, 1);
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t c = comm[i - begin];
      if (slot[c].acc == 0) s.touched.push_back(c);
      slot[c].acc = sat_add(slot[c].acc, run[i].weight);
    }
    const uint32_t y = part[x];
    const uint64_t kx = g.strength[x];
    slot[y].sigma = floor_sub(slot[y].sigma, kx);
    --size[y];
    const Mover mv(sc, kx);
    uint32_t best = y;
    for (uint32_t c : s.touched) {
      if (c == y) continue;
      const int cmp = mv.compare(slot[c].acc, slot[c].sigma, slot[best].acc, slot[best].sigma);
      if (cmp > 0 || (cmp == 0 && best != y && c < best)) best = c;
    }
    if (mv.negative(slot[best].acc, slot[best].sigma) && !empty.empty()) {
      best = empty.back();
      empty.pop_back();
    }
    part[x] = best;
    slot[best].sigma = sat_add(slot[best].sigma, kx);
    ++size[best];
    if (best != y) {
      if (size[y] == 0) empty.push_back(y);
      for (uint32_t i = begin; i < end; ++i) {
        const uint32_t v = run[i].neighbour;
        if (part[v] != best && !s.in_queue[v]) {
          s.in_queue[v] = 1;
          push(v);
        }
      }
    }
    for (uint32_t c : s.touched) slot[c].acc = 0;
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
    return !Mover(sc, k).negative(e, floor_sub(sig, k));
  };
  s.order.resize(m);
  std::iota(s.order.begin(), s.order.end(), 0u);
  shuffle(rng, std::span<uint32_t>(s.order.data(), m));
  const NeighbourEntry* entries = g.entries.data();
  const uint32_t* offsets = g.offsets.data();
  for (uint32_t i = 0; i < m; ++i) {
    // The order is random: ask for the run of a node a few visits ahead, and the refined
    // communities of a nearer one's neighbours.
    if (i + kLeidenIndexAhead < m) {
      const uint32_t ahead = s.order[i + kLeidenIndexAhead];
      __builtin_prefetch(offsets + ahead);
      __builtin_prefetch(refined.data() + ahead);
      __builtin_prefetch(rsize.data() + ahead);
    }
    if (i + kLeidenRunAhead < m) {
      const uint32_t ahead = s.order[i + kLeidenRunAhead];
      __builtin_prefetch(entries + offsets[ahead]);
      if (offsets[ahead + 1] > offsets[ahead]) __builtin_prefetch(entries + offsets[ahead + 1] - 1);
    }
    if (i + kPartAhead < m) {
      const uint32_t ahead = s.order[i + kPartAhead];
      for (uint32_t e = offsets[ahead]; e < offsets[ahead + 1]; ++e) {
        __builtin_prefetch(part.data() + entries[e].neighbour);
        __builtin_prefetch(refined.data() + entries[e].neighbour);
      }
    }
    const uint32_t v = s.order[i];
    if (refined[v] != v || rsize[v] != 1) continue;
    const uint32_t S = part[v];
    const uint64_t kv = g.strength[v];
    if (!well_connected(cut[v], kv, sigma[S])) continue;
    for (const NeighbourEntry& e : g.neighbours(v)) {
      if (part[e.neighbour] != S) continue;
      const uint32_t r = refined[e.neighbour];
      if (s.slot[r].acc == 0) s.touched.push_back(r);
      s.slot[r].acc = sat_add(s.slot[r].acc, e.weight);
    }
    const Mover mv(sc, kv);
    bool have = false;
    uint32_t best = 0;
    for (uint32_t r : s.touched) {
      if (!well_connected(cut[r], rweight[r], sigma[S])) continue;
      if (mv.negative(s.slot[r].acc, rweight[r])) continue;
      const int cmp = have ? mv.compare(s.slot[r].acc, rweight[r], s.slot[best].acc, rweight[best]) : 1;
      if (cmp > 0 || (cmp == 0 && r < best)) {
        have = true;
        best = r;
      }
    }
    if (have) {
      refined[v] = best;
      ++rsize[best];
      rsize[v] = 0;
      rweight[best] = sat_add(rweight[best], kv);
      rweight[v] = 0;
      cut[best] = floor_sub(sat_add(cut[best], cut[v]), sat_double(s.slot[best].acc));
      cut[v] = 0;
    }
    for (uint32_t r : s.touched) s.slot[r].acc = 0;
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
  s.slot.assign(n, Slot{});
  s.in_queue.assign(n, 0);
  std::vector<uint32_t> part(n), membership(n);
  std::iota(part.begin(), part.end(), 0u);
  std::iota(membership.begin(), membership.end(), 0u);
  // Level views in turn: each is built from the other (or the input view), so the memory of
  // a level two back is reused.
  CommunityView levels[2];
  AggregateScratch agg;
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
    CommunityView& next = g == &levels[0] ? levels[1] : levels[0];
    aggregate_into(*g, refined, r, next, agg);
    std::vector<uint32_t> agg_part(r, 0);
    for (uint32_t i = 0; i < m; ++i) agg_part[refined[i]] = part[i];
    part = renumber_first_seen(agg_part).first;
    for (uint32_t& mem : membership) mem = refined[mem];
    g = &next;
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
