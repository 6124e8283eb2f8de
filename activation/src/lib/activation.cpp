// Personalised PageRank by power iteration with restart to the seeds, and the two modes
// built on it. The arcs are the index's own entries (by target for the forward walk), with
// weights looked up by category, so no per-call copy of the graph is made; a caller's
// scratch keeps the whole-graph buffers from one call to the next.
#include "vesk/activation/activation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/rank_positions.hpp"

namespace vesk::activation {

using algo::AdjacencyIndex;

bool activation_debug_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("VESK_ACTIVATION_DEBUG");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

bool scored_row_less(const ScoredRow& a, const ScoredRow& b) {
  if (a.score > b.score) return true;
  if (a.score < b.score) return false;
  return a.id < b.id;  // equal or unordered
}

namespace {

struct Weights {
  std::array<double, 256> w{};
  std::array<bool, 256> keep{};
};

// An absent category weighs 1.0; a weight of 0 or less takes the category out of the walk.
Weights weight_table(const std::map<uint32_t, double>& weights) {
  Weights t;
  t.w.fill(1.0);
  t.keep.fill(true);
  for (const auto& [c, w] : weights) {
    if (c > 255) continue;  // no stored category goes beyond a byte
    t.w[c] = w;
    t.keep[c] = !(w <= 0.0);
  }
  return t;
}


// Weight of one side's entries of node k, each entry weighing w[category] * y[neighbour].
// With Trim, entries whose other end is a dangling position (at or beyond `listed`) carry
// nothing: an edge to an id that is no listed node takes no part in the walk. Rounds meet
// the entries in array order, so the share the entry kAhead further on will read is known:
// asking for it now hides most of the scattered reads. `final` is the side's last entry,
// where the asking stops.
constexpr uint32_t kAhead = 64;
template <bool Trim>
inline double side_sum(const uint32_t* nbr, const uint8_t* cat, uint32_t begin, uint32_t end, const double* w,
                       const double* y, uint32_t listed, uint32_t final) {
  double s = 0.0;
  if (end + kAhead <= final) {
    for (uint32_t e = begin; e < end; ++e) {
      __builtin_prefetch(y + nbr[e + kAhead]);
      if (!Trim || nbr[e] < listed) s += w[cat[e]] * y[nbr[e]];
    }
    return s;
  }
  for (uint32_t e = begin; e < end; ++e) {
    __builtin_prefetch(y + nbr[std::min(e + kAhead, final)]);
    if (!Trim || nbr[e] < listed) s += w[cat[e]] * y[nbr[e]];
  }
  return s;
}

// The positions that can hold mass: after t rounds only the seeds' t-hop ball can, since a
// node gains mass only over an arc from a node that has some. While that ball holds a small
// share of the arcs, a round visits only it, in ascending position. Every term it skips is an
// exact zero (x, y and the next scores are 0 outside the ball; adding +0.0 changes no sum),
// so scores, dangling mass and the L1 change are bit for bit those of a round over every
// node. The ball's rows, marks and growth room live in the scratch (s.rows ascending,
// s.fresh added by the last growth, their arcs not yet followed).
//
// The growth stops as soon as the ball holds more than `limit` arcs and returns false: the
// rounds then go over every node, so the rest of the growth would be wasted. The rows are
// then left unsorted (they only say which marks to clear).
template <Direction D, bool Trim>
bool grow(const AdjacencyIndex& ix, uint32_t listed, ActivationScratch& s, uint64_t& arcs, uint64_t limit) {
  const bool in_side = D != Direction::Backward, out_side = D != Direction::Forward;
  std::vector<uint32_t>& added = s.added;
  added.clear();
  const uint32_t* degree = s.degree.data();
  auto add = [&](uint32_t k) {
    if ((Trim && k >= listed) || s.member[k]) return;
    s.member[k] = 1;
    added.push_back(k);
    arcs += degree[k];
  };
  // Mass leaves j towards the nodes whose pulled sums read j: along j's out entries when
  // walking forward, its in entries walking backward.
  for (uint32_t j : s.fresh) {
    if (in_side)
      for (uint32_t e = ix.out_offsets[j]; e < ix.out_offsets[j + 1]; ++e) add(ix.out_nbr[e]);
    if (out_side)
      for (uint32_t e = ix.in_offsets[j]; e < ix.in_offsets[j + 1]; ++e) add(ix.in_nbr[e]);
    if (arcs > limit) {
      s.rows.insert(s.rows.end(), added.begin(), added.end());
      added.clear();
      return false;
    }
  }
  // The rows are the members in ascending position either way: once a growth adds many,
  // one sequential read of the membership marks costs less than sorting what it added.
  const size_t total = s.rows.size() + added.size();
  std::vector<uint32_t>& all = s.spare;
  if (added.size() * 16 > ix.node_count()) {
    all.clear();
    all.reserve(total);
    for (uint32_t k = 0; k < uint32_t(ix.node_count()); ++k)
      if (s.member[k]) all.push_back(k);
  } else {
    std::sort(added.begin(), added.end());
    all.resize(total);
    std::merge(s.rows.begin(), s.rows.end(), added.begin(), added.end(), all.begin());
  }
  s.rows.swap(all);
  s.fresh.swap(added);
  return true;
}

// Each node's outgoing weight: its out entries walking forward, its in entries backward,
// both walking both ways. Kept in the scratch per weight table, direction and trim.
template <Direction D, bool Trim>
const std::vector<double>& out_weights(const AdjacencyIndex& ix, const std::array<double, 256>& w,
                                       ActivationScratch& s) {
  for (const auto& o : s.out_weights)
    if (o.direction == D && o.trim == Trim && std::memcmp(o.w.data(), w.data(), sizeof(w)) == 0) return o.out;
  constexpr size_t kKept = 3;  // one per walk direction
  if (s.out_weights.size() < kKept) {
    s.out_weights.emplace_back();
    s.out_next = s.out_weights.size() - 1;
  }
  ActivationScratch::OutWeights& o = s.out_weights[s.out_next];
  s.out_next = (s.out_next + 1) % kKept;
  o.w = w;
  o.direction = D;
  o.trim = Trim;
  const uint32_t n = uint32_t(ix.node_count());
  const uint32_t listed = uint32_t(n - ix.dangling);
  const uint32_t last = Trim ? listed : n;
  const bool in_side = D != Direction::Backward, out_side = D != Direction::Forward;
  o.out.assign(n, 0.0);
  for (uint32_t j = 0; j < last; ++j) {
    double sum = 0.0;
    if (in_side)
      for (uint32_t e = ix.out_offsets[j]; e < ix.out_offsets[j + 1]; ++e)
        if (!Trim || ix.out_nbr[e] < listed) sum += w[ix.out_cat[e]];
    if (out_side)
      for (uint32_t e = ix.in_offsets[j]; e < ix.in_offsets[j + 1]; ++e)
        if (!Trim || ix.in_nbr[e] < listed) sum += w[ix.in_cat[e]];
    o.out[j] = sum;
  }
  return o.out;
}

// Whole rounds read each side's entries as one run instead of one loop per node: a loop
// per node ends after a varying count of entries, and the mispredicted exits cost more
// than the entries themselves. Lanes over disjoint stretches of the run keep several sums
// going at once. Every node's sum is still its own entries added one by one from 0.0 in
// array order; a node's end is told by a mark, and clearing the sum there is a bitwise
// and, so nothing in the loop branches on the data. A lane writes its running sum at
// every entry, so the last write for a node is its whole sum, stored in that node's slot
// among the nodes with entries (a node without any reads 0.0 in the finishing pass).
constexpr uint32_t kLanes = 4;

void build_stream(const std::vector<uint32_t>& offsets, uint32_t listed, ActivationScratch::Stream& st) {
  const uint32_t end = offsets[listed];
  st.ends.assign(end, 0);
  for (uint32_t k = 0; k < listed; ++k)
    if (offsets[k + 1] > offsets[k]) st.ends[offsets[k + 1] - 1] = 1;
  // Lane l starts at the first node start at or after l / kLanes of the run.
  uint32_t k = 0, slot = 0;
  for (uint32_t l = 0; l < kLanes; ++l) {
    const uint32_t target = uint32_t(uint64_t(end) * l / kLanes);
    while (k < listed && offsets[k] < target) slot += offsets[k + 1] > offsets[k], ++k;
    st.begin[l] = offsets[k];
    st.slot[l] = slot;
  }
  st.begin[kLanes] = end;
}

void prepare_streams(const AdjacencyIndex& ix, uint32_t listed, ActivationScratch& s) {
  if (s.streams_ready) return;
  build_stream(ix.in_offsets, listed, s.in_stream);
  build_stream(ix.out_offsets, listed, s.out_stream);
  s.sides.resize(listed);
  for (uint32_t k = 0; k < listed; ++k)
    s.sides[k] = uint8_t(ix.in_degree(k) != 0) | uint8_t(ix.out_degree(k) != 0 ? 2 : 0);
  s.in_sums.assign(size_t(listed) + 1, 0.0);
  s.out_sums.assign(size_t(listed) + 1, 0.0);
  s.streams_ready = true;
}

// A running sum kept in a vector register, so that clearing it (an and with a mask) stays
// beside the addition instead of a move to an integer register and back on every entry.
#if defined(__SSE2__)
using Acc = __m128d;
inline Acc acc_zero() { return _mm_setzero_pd(); }
inline Acc acc_load(const double* v) { return _mm_load_sd(v); }
inline Acc acc_mul(Acc a, Acc b) { return _mm_mul_sd(a, b); }
inline Acc acc_add(Acc a, Acc b) { return _mm_add_sd(a, b); }
inline void acc_store(double* to, Acc a) { _mm_store_sd(to, a); }
// `a` when keep is 1, +0.0 when it is 0.
inline Acc acc_keep(Acc a, uint32_t keep) {
  alignas(16) static constexpr uint64_t kMasks[2][2] = {{0, 0}, {~uint64_t(0), ~uint64_t(0)}};
  return _mm_and_pd(a, _mm_load_pd(reinterpret_cast<const double*>(kMasks[keep])));
}
#else
using Acc = double;
inline Acc acc_zero() { return 0.0; }
inline Acc acc_load(const double* v) { return *v; }
inline Acc acc_mul(Acc a, Acc b) { return a * b; }
inline Acc acc_add(Acc a, Acc b) { return a + b; }
inline void acc_store(double* to, Acc a) { *to = a; }
inline Acc acc_keep(Acc a, uint32_t keep) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(a) & (uint64_t(0) - uint64_t(keep)));
}
#endif
inline double keep_if(double v, uint32_t keep) {
  Acc a = acc_keep(acc_load(&v), keep);
  double out;
  acc_store(&out, a);
  return out;
}

// One entry of a lane: adds y[neighbour] * w[category] (nothing for an entry to a dangling
// position under Trim), records the running sum and starts afresh after a node's last entry.
// Prefetch asks for the share the entry kAhead further on reads; `Clamp` keeps that entry
// within the run near its end.
template <bool Trim, bool Clamp>
inline void stream_step(const uint32_t* nbr, const uint8_t* cat, const uint8_t* ends, uint32_t e, uint32_t final,
                        const double* w, const double* y, uint32_t listed, double* sums, Acc& s, uint32_t& j) {
  __builtin_prefetch(y + nbr[Clamp ? std::min(e + kAhead, final) : e + kAhead]);
  const uint32_t to = nbr[e];
  Acc t = acc_mul(acc_load(y + to), acc_load(w + cat[e]));
  if (Trim) t = acc_keep(t, to < listed);
  s = acc_add(s, t);
  acc_store(sums + j, s);
  const uint32_t last = ends[e];
  j += last;
  s = acc_keep(s, last ^ 1u);
}

template <bool Trim>
void stream_sums(const uint32_t* nbr, const uint8_t* cat, const ActivationScratch::Stream& st, const double* w,
                 const double* y, uint32_t listed, double* sums) {
  const uint32_t end = st.begin[kLanes];
  const uint32_t final = end == 0 ? 0 : end - 1;
  const uint8_t* ends = st.ends.data();
  std::array<uint32_t, kLanes> j = st.slot;
  Acc s[kLanes];
  for (Acc& a : s) a = acc_zero();
  uint32_t common = ~uint32_t(0);
  for (uint32_t l = 0; l < kLanes; ++l) common = std::min(common, st.begin[l + 1] - st.begin[l]);
  // Lanes start in order, so only the last one's prefetch can run past the end.
  const uint32_t far = st.begin[kLanes - 1] + kAhead;
  const uint32_t safe = far > final ? 0 : std::min(common, final - far + 1);
  const uint32_t b0 = st.begin[0], b1 = st.begin[1], b2 = st.begin[2], b3 = st.begin[3];
  static_assert(kLanes == 4);
  for (uint32_t i = 0; i < safe; ++i) {
    stream_step<Trim, false>(nbr, cat, ends, b0 + i, final, w, y, listed, sums, s[0], j[0]);
    stream_step<Trim, false>(nbr, cat, ends, b1 + i, final, w, y, listed, sums, s[1], j[1]);
    stream_step<Trim, false>(nbr, cat, ends, b2 + i, final, w, y, listed, sums, s[2], j[2]);
    stream_step<Trim, false>(nbr, cat, ends, b3 + i, final, w, y, listed, sums, s[3], j[3]);
  }
  for (uint32_t i = safe; i < common; ++i)
    for (uint32_t l = 0; l < kLanes; ++l)
      stream_step<Trim, true>(nbr, cat, ends, st.begin[l] + i, final, w, y, listed, sums, s[l], j[l]);
  for (uint32_t l = 0; l < kLanes; ++l)
    for (uint32_t e = st.begin[l] + common; e < st.begin[l + 1]; ++e)
      stream_step<Trim, true>(nbr, cat, ends, e, final, w, y, listed, sums, s[l], j[l]);
}

// Power iteration. Each arc carries w * x[j] / out[j]; the share x[j] / out[j] is taken once
// per node and iteration (0 for a node without outgoing weight), so an iteration reads every
// arc once, in the index's order. In the Both walk a node's incoming arcs are summed before
// its outgoing ones. Over the whole graph the shares and the dangling mass of the next round
// are taken as each score is set, in the same ascending order a separate pass would use.
// Starts from s.x == s.p (zero off the seeds) and leaves the scores in s.x.
template <Direction D, bool Trim>
uint64_t iterate(const AdjacencyIndex& ix, const Weights& t, const ActivationParams& params,
                 ActivationScratch& s) {
  const uint32_t n = uint32_t(ix.node_count());
  const uint32_t listed = uint32_t(n - ix.dangling);
  const uint32_t last = Trim ? listed : n;
  std::array<double, 256> w{};
  for (size_t c = 0; c < 256; ++c) w[c] = t.keep[c] ? t.w[c] : 0.0;
  const bool in_side = D != Direction::Backward, out_side = D != Direction::Forward;
  const std::vector<double>& out = out_weights<D, Trim>(ix, w, s);
  const double a = std::clamp(params.alpha, 0.01, 0.99);
  std::vector<double>& x = s.x;
  std::vector<double>& next = s.next;
  std::vector<double>& y = s.y;
  const std::vector<double>& p = s.p;
  // A side with no entries is never summed, so its final entry is never read.
  const uint32_t in_final = uint32_t(std::max<size_t>(ix.in_nbr.size(), 1) - 1);
  const uint32_t out_final = uint32_t(std::max<size_t>(ix.out_nbr.size(), 1) - 1);
  auto pulled = [&](uint32_t k) {
    double sum = 0.0;
    if (in_side)
      sum += side_sum<Trim>(ix.in_nbr.data(), ix.in_cat.data(), ix.in_offsets[k], ix.in_offsets[k + 1], w.data(),
                            y.data(), listed, in_final);
    if (out_side)
      sum += side_sum<Trim>(ix.out_nbr.data(), ix.out_cat.data(), ix.out_offsets[k], ix.out_offsets[k + 1],
                            w.data(), y.data(), listed, out_final);
    return sum;
  };
  auto restart = [&](uint32_t k, double sum, double dangling) {
    return a * (sum + p[k] * dangling) + (1.0 - a) * p[k];
  };
  auto score = [&](uint32_t k, double dangling) { return restart(k, pulled(k), dangling); };
  auto share = [&](uint32_t j, double xj) { return out[j] > 0.0 ? xj / out[j] : 0.0; };
  // The ball holds the seeds first: x is p, zero elsewhere.
  uint64_t arcs = 0;
  s.rows.clear();
  for (uint32_t k = 0; k < last; ++k)
    if (x[k] != 0.0) {
      s.member[k] = 1;
      s.rows.push_back(k);
      arcs += s.degree[k];
    }
  s.fresh = s.rows;
  const std::vector<uint32_t> seeded = s.rows;  // where p is not 0, ascending
  // Past half of the arcs a round over the ball costs about what a whole round does (the
  // point only decides speed, never a number). An infinite or NaN weight times a zero share
  // is NaN, not 0, and so is a non-finite dangling mass times a zero p: then only whole
  // rounds give the same numbers.
  const uint64_t limit = uint64_t(ix.kept);  // half of the 2 * kept entries
  bool sparse = std::all_of(w.begin(), w.end(), [](double v) { return std::isfinite(v); });
  uint64_t iterations = 0;
  bool converged = false;
  while (iterations < params.max_iter && sparse) {
    if (!grow<D, Trim>(ix, listed, s, arcs, limit)) break;
    double dangling = 0.0;
    for (uint32_t j : s.rows) {
      if (out[j] == 0.0) dangling += x[j];
      y[j] = share(j, x[j]);
    }
    if (!std::isfinite(dangling)) break;
    double delta = 0.0;
    for (uint32_t k : s.rows) {
      next[k] = score(k, dangling);
      delta += std::fabs(x[k] - next[k]);
    }
    x.swap(next);
    ++iterations;
    if (delta < params.tol) {
      converged = true;
      break;
    }
  }
  // The marks go back to zero; x, next and y are nonzero only on the ball so far.
  for (uint32_t k : s.rows) s.member[k] = 0;
  s.touched.swap(s.rows);
  s.rows.clear();
  s.fresh.clear();
  if (converged || iterations >= params.max_iter) return iterations;
  s.touched_all = true;
  // Whole rounds. `next` may still hold an older round's scores on the ball; every position
  // below `last` is written before it is read.
  double dangling = 0.0;
  for (uint32_t j = 0; j < last; ++j) {
    if (out[j] == 0.0) dangling += x[j];
    y[j] = share(j, x[j]);
  }
  std::vector<double>& y_next = s.y_next;
  prepare_streams(ix, listed, s);
  while (iterations < params.max_iter) {
    if (in_side)
      stream_sums<Trim>(ix.in_nbr.data(), ix.in_cat.data(), s.in_stream, w.data(), y.data(), listed,
                        s.in_sums.data());
    if (out_side)
      stream_sums<Trim>(ix.out_nbr.data(), ix.out_cat.data(), s.out_stream, w.data(), y.data(), listed,
                        s.out_sums.data());
    double delta = 0.0, dangling_next = 0.0;
    // Off the seeds p is 0, and a * (s + 0 * D) + (1 - a) * 0 is a * s exactly while D is
    // finite, so the personalisation is read only where it is set.
    const bool finite = std::isfinite(dangling);
    size_t at = 0;
    uint32_t in_slot = 0, out_slot = 0;
    for (uint32_t k = 0; k < last; ++k) {
      // As pulled(k): 0.0, plus the in side's sum, plus the out side's.
      double sum = 0.0;
      if (in_side) {
        const uint32_t has = s.sides[k] & 1u;
        sum += keep_if(s.in_sums[in_slot], has);
        in_slot += has;
      }
      if (out_side) {
        const uint32_t has = s.sides[k] >> 1;
        sum += keep_if(s.out_sums[out_slot], has);
        out_slot += has;
      }
      const bool seed = at < seeded.size() && seeded[at] == k;
      at += seed;
      const double v = seed || !finite ? restart(k, sum, dangling) : a * sum;
      next[k] = v;
      delta += std::fabs(x[k] - v);
      if (out[k] == 0.0) dangling_next += v;
      y_next[k] = share(k, v);
    }
    x.swap(next);
    y.swap(y_next);
    dangling = dangling_next;
    ++iterations;
    if (delta < params.tol) break;
  }
  return iterations;
}

template <bool Trim>
uint64_t run(const AdjacencyIndex& ix, const Weights& t, const ActivationParams& params, ActivationScratch& s) {
  switch (normal_direction(params.direction)) {
    case Direction::Forward: return iterate<Direction::Forward, Trim>(ix, t, params, s);
    case Direction::Backward: return iterate<Direction::Backward, Trim>(ix, t, params, s);
    default: return iterate<Direction::Both, Trim>(ix, t, params, s);
  }
}

// Points the scratch at `ix`, starting afresh when it served another index.
void bind(const AdjacencyIndex& ix, ActivationScratch& s) {
  if (s.index == ix.out_nbr.data() && s.nodes == ix.node_count() && s.arcs == ix.kept) return;
  s = ActivationScratch{};
  s.index = ix.out_nbr.data();
  s.nodes = ix.node_count();
  s.arcs = ix.kept;
}

// Readies the scratch for a call on `ix`: sized to it, with x, next and y zero again where
// the last call left scores.
void prepare(const AdjacencyIndex& ix, ActivationScratch& s) {
  const size_t n = ix.node_count();
  bind(ix, s);
  if (s.x.size() != n) {
    for (auto* v : {&s.p, &s.x, &s.next, &s.y, &s.y_next}) v->assign(n, 0.0);
    s.member.assign(n, 0);
    // Capped, it can only make the ball look smaller, which decides speed, not a score.
    s.degree.resize(n);
    for (uint32_t k = 0; k < uint32_t(n); ++k)
      s.degree[k] = uint32_t(std::min<uint64_t>(uint64_t(ix.out_degree(k)) + ix.in_degree(k), ~uint32_t(0)));
    return;
  }
  if (s.touched_all) {
    for (auto* v : {&s.x, &s.next, &s.y}) std::fill(v->begin(), v->end(), 0.0);
  } else {
    for (uint32_t k : s.touched) s.x[k] = s.next[k] = s.y[k] = 0.0;
  }
  s.touched.clear();
  s.touched_all = false;
}

// The propagation into s.x; false when nothing propagated (no scores).
bool propagate_into(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, const ActivationParams& params,
                    ActivationScratch& s, uint64_t& iterations) {
  const size_t n = ix.node_count();
  if (n == 0 || seeds.empty()) return false;
  // Dangling positions (edge ends that are no listed node) are no seeds and get no score.
  const uint64_t listed = n - ix.dangling;
  std::vector<uint32_t> found;
  for (uint64_t id : seeds)
    if (auto p = ix.index_of(id); p && *p < listed) found.push_back(*p);
  if (found.empty()) return false;
  prepare(ix, s);
  // A repeated seed is set once: repeats only scale every score down alike.
  const double share = 1.0 / double(found.size());
  for (uint32_t pos : found) s.p[pos] = share;
  for (uint32_t pos : found) s.x[pos] = share;
  const Weights t = weight_table(params.weights);
  iterations = ix.dangling == 0 ? run<false>(ix, t, params, s) : run<true>(ix, t, params, s);
  for (uint32_t pos : found) s.p[pos] = 0.0;
  return true;
}

// Row scores after degree specificity; a self-loop counts twice.
void degree_specificity(const AdjacencyIndex& ix, uint8_t mode, std::vector<ScoredRow>& rows) {
  for (ScoredRow& r : rows) {
    auto p = ix.index_of(r.id);
    double degree = p ? double(uint64_t(ix.out_degree(*p)) + ix.in_degree(*p)) : 0.0;
    double d = degree + 1.0;
    if (mode == 2)
      r.score = r.score * std::log(1.0 + d);
    else
      r.score = r.score / d;
  }
}

void sort_rows(std::vector<ScoredRow>& rows) { std::stable_sort(rows.begin(), rows.end(), scored_row_less); }

void cut(std::vector<ScoredRow>& rows, uint64_t top_k) {
  if (top_k < rows.size()) rows.resize(size_t(top_k));
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) {
    if (!s.empty()) s += ',';
    s += n;
  }
  return s;
}

void plan_line(std::string_view mode, const std::vector<std::string>& signals,
               const std::vector<std::string>& filters, const std::vector<std::string>& synth,
               uint64_t universe, uint64_t kept,
               const std::vector<std::pair<std::string, uint64_t>>& dropped, uint64_t synth_cells) {
  if (!activation_debug_enabled()) return;
  std::string d;
  for (const auto& [name, count] : dropped) {
    if (!d.empty()) d += ',';
    d += name + ":" + std::to_string(count);
  }
  std::fprintf(stderr,
               "[activation] plan mode=%.*s signals=[%s] filters=[%s] synth=[%s] universe=%llu kept=%llu "
               "dropped=[%s] synth_cells=%llu\n",
               int(mode.size()), mode.data(), joined(signals).c_str(), joined(filters).c_str(),
               joined(synth).c_str(), (unsigned long long)universe, (unsigned long long)kept, d.c_str(),
               (unsigned long long)synth_cells);
}

// Scores by position after propagation and degree specificity (which only rewrites a copy,
// kept in `specific`); empty when nothing propagated. Sets the result's iterations and signals.
std::span<const double> propagated_scores(const AdjacencyIndex& ix, std::span<const uint64_t> seeds,
                                          const ActivationParams& params, ActivationScratch& sc,
                                          ActivationResult& res, std::vector<double>& specific) {
  std::span<const double> score;
  if (propagate_into(ix, seeds, params, sc, res.iterations)) score = sc.x;
  if (params.degree_mode != 0 && !score.empty()) {
    std::vector<ScoredRow> all(score.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = {ix.ids[i], score[i]};
    degree_specificity(ix, params.degree_mode, all);
    specific.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i) specific[i] = all[i].score;
    score = specific;
  }
  if (params.degree_mode != 0) res.signals = {"degree_specificity"};
  return score;
}

}  // namespace

Propagation propagate(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, const ActivationParams& params) {
  ActivationScratch s;
  Propagation r;
  if (!propagate_into(ix, seeds, params, s, r.iterations)) return {};
  r.scores = std::move(s.x);
  return r;
}

ActivationResult activate(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, const ActivationParams& params,
                          ActivationScratch* scratch) {
  ActivationResult res;
  std::vector<std::string> signals;
  if (ix.node_count() == 0 || seeds.empty()) {
    plan_line("activate", signals, {}, {}, 0, 0, {}, 0);
    return res;
  }
  ActivationScratch own;
  ActivationScratch& sc = scratch ? *scratch : own;
  std::vector<double> specific;
  std::span<const double> score = propagated_scores(ix, seeds, params, sc, res, specific);
  // Only the positive scores become rows, in position order.
  std::vector<ScoredRow> rows;
  for (size_t i = 0; i < score.size(); ++i)
    if (score[i] > 0.0) rows.push_back({ix.ids[i], score[i]});
  const uint64_t universe = rows.size();
  // Positive scores and distinct ids make the order total, so only the kept top is sorted.
  if (params.top_k < rows.size()) {
    auto mid = rows.begin() + ptrdiff_t(params.top_k);
    std::nth_element(rows.begin(), mid, rows.end(), scored_row_less);
    rows.resize(size_t(params.top_k));
  }
  sort_rows(rows);
  res.rows = std::move(rows);
  plan_line("activate", res.signals, {}, {}, universe, res.rows.size(), {}, 0);
  return res;
}

ActivationResult rank(const ActivationSpec& spec, const AdjacencyIndex& ix, std::span<const uint64_t> seeds,
                      std::span<const uint64_t> universe, ActivationScratch* scratch) {
  ActivationResult res;
  if (ix.node_count() == 0 || seeds.empty()) {
    plan_line("rank", {}, {}, {}, 0, 0, {}, 0);
    return res;
  }
  const ActivationParams& params = spec.params;
  ActivationScratch own;
  ActivationScratch& sc = scratch ? *scratch : own;
  std::vector<double> specific;
  std::span<const double> score = propagated_scores(ix, seeds, params, sc, res, specific);
  std::vector<std::string> signal_names = res.signals;
  std::vector<ScoredRow> rows;
  rows.reserve(universe.size());
  // Repeats are found by position for ids of the index and by id for the others; the
  // position marks are cleared again from the rows they set.
  const bool by_position = universe.size() > 64;
  std::vector<uint8_t>& seen_at = sc.seen;
  if (by_position && seen_at.size() != ix.node_count()) seen_at.assign(ix.node_count(), 0);
  std::vector<uint32_t> marked;
  std::unordered_set<uint64_t> seen;
  for (uint64_t id : universe) {
    const std::optional<uint32_t> p = ix.index_of(id);
    if (p && by_position) {
      if (seen_at[*p]) continue;
      seen_at[*p] = 1;
      marked.push_back(*p);
    } else if (!seen.insert(id).second) {
      continue;
    }
    double s = 0.0;
    if (!score.empty() && p && score[*p] > 0.0) s = score[*p];
    rows.push_back({id, s});
  }
  for (uint32_t p : marked) seen_at[p] = 0;
  const uint64_t universe_count = rows.size();
  for (const ActivationSignal& st : spec.signals) {
    st.apply(st.ctx, ix, rows);
    res.signals.emplace_back(st.name);
    signal_names.emplace_back(st.name);
  }
  std::vector<std::string> filter_names;
  for (const ActivationFilter& f : spec.filters) {
    const size_t before = rows.size();
    std::erase_if(rows, [&](const ScoredRow& r) { return !f.keep(f.ctx, ix, r.id, r.score); });
    res.dropped.emplace_back(std::string(f.name), before - rows.size());
    res.signals.emplace_back(f.name);
    filter_names.emplace_back(f.name);
  }
  sort_rows(rows);
  cut(rows, params.top_k);
  res.rows = std::move(rows);
  std::vector<std::string> synth_names;
  for (const ActivationSynth& st : spec.synth) {
    std::vector<SynthCell> cells = st.produce(st.ctx, ix, res);
    for (auto& c : cells) res.synth_cells.push_back(std::move(c));
    res.signals.emplace_back(st.name);
    synth_names.emplace_back(st.name);
  }
  plan_line("rank", signal_names, filter_names, synth_names, universe_count, res.rows.size(), res.dropped,
            res.synth_cells.size());
  return res;
}

bool ids_unique(const AdjacencyIndex& ix, ActivationScratch& s) {
  bind(ix, s);
  if (s.ids_unique < 0) {
    bool unique = true;
    for (size_t i = 1; i < ix.by_id.size() && unique; ++i) unique = ix.ids[ix.by_id[i]] != ix.ids[ix.by_id[i - 1]];
    s.ids_unique = unique ? 1 : 0;
  }
  return s.ids_unique == 1;
}

ActivationResult rank_positions(const ActivationSpec& spec, const AdjacencyIndex& ix, std::span<const uint64_t> seeds,
                                std::span<const uint32_t> universe, ActivationScratch& s, std::vector<uint32_t>& at) {
  ActivationResult res;
  at.clear();
  if (ix.node_count() == 0 || seeds.empty()) {
    plan_line("rank", {}, {}, {}, 0, 0, {}, 0);
    return res;
  }
  const ActivationParams& params = spec.params;
  std::vector<double> specific;
  std::span<const double> score = propagated_scores(ix, seeds, params, s, res, specific);
  std::vector<std::string> signal_names = res.signals;
  // Distinct positions of unique ids need no repeat check.
  struct Placed {
    ScoredRow row;
    uint32_t at;
  };
  std::vector<Placed> rows;
  rows.reserve(universe.size());
  for (uint32_t p : universe) {
    double v = 0.0;
    if (!score.empty() && score[p] > 0.0) v = score[p];
    rows.push_back({{ix.ids[p], v}, p});
  }
  const uint64_t universe_count = rows.size();
  std::vector<std::string> filter_names;
  for (const ActivationFilter& f : spec.filters) {
    const size_t before = rows.size();
    std::erase_if(rows, [&](const Placed& r) { return !f.keep(f.ctx, ix, r.row.id, r.row.score); });
    res.dropped.emplace_back(std::string(f.name), before - rows.size());
    res.signals.emplace_back(f.name);
    filter_names.emplace_back(f.name);
  }
  // A score here is never NaN and the ids are distinct, so the order is total: an unstable
  // sort puts the rows where the stable one would.
  auto less = [](const Placed& a, const Placed& b) { return scored_row_less(a.row, b.row); };
  if (params.top_k < rows.size()) {
    std::partial_sort(rows.begin(), rows.begin() + ptrdiff_t(params.top_k), rows.end(), less);
    rows.resize(size_t(params.top_k));
  } else {
    std::sort(rows.begin(), rows.end(), less);
  }
  res.rows.reserve(rows.size());
  at.reserve(rows.size());
  for (const Placed& r : rows) {
    res.rows.push_back(r.row);
    at.push_back(r.at);
  }
  plan_line("rank", signal_names, filter_names, {}, universe_count, res.rows.size(), res.dropped, 0);
  return res;
}

}  // namespace vesk::activation
