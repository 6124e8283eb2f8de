// Personalised PageRank by power iteration with restart to the seeds, and the two modes
// built on it. The arcs are the index's own entries (by target for the forward walk), with
// weights looked up by category, so no per-call copy of the graph is made.
#include "vesk/activation/activation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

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
// nothing: an edge to an id that is no listed node takes no part in the walk.
template <bool Trim>
inline double side_sum(const uint32_t* nbr, const uint8_t* cat, uint32_t begin, uint32_t end, const double* w,
                       const double* y, uint32_t listed) {
  double s = 0.0;
  for (uint32_t e = begin; e < end; ++e)
    if (!Trim || nbr[e] < listed) s += w[cat[e]] * y[nbr[e]];
  return s;
}

// The positions that can hold mass: after t rounds only the seeds' t-hop ball can, since a
// node gains mass only over an arc from a node that has some. While that ball holds a small
// share of the arcs, a round visits only it, in ascending position. Every term it skips is an
// exact zero (x, y and the next scores are 0 outside the ball; adding +0.0 changes no sum),
// so scores, dangling mass and the L1 change are bit for bit those of a round over every
// node.
struct Ball {
  std::vector<uint32_t> rows;   // ascending
  std::vector<uint32_t> fresh;  // added by the last growth, their arcs not yet followed
  std::vector<uint8_t> member;
  uint64_t arcs = 0;            // entries (both sides) of the rows
};

template <Direction D, bool Trim>
void grow(const AdjacencyIndex& ix, uint32_t listed, Ball& b) {
  const bool in_side = D != Direction::Backward, out_side = D != Direction::Forward;
  std::vector<uint32_t> added;
  auto add = [&](uint32_t k) {
    if ((Trim && k >= listed) || b.member[k]) return;
    b.member[k] = 1;
    added.push_back(k);
    b.arcs += uint64_t(ix.out_degree(k)) + ix.in_degree(k);
  };
  // Mass leaves j towards the nodes whose pulled sums read j: along j's out entries when
  // walking forward, its in entries walking backward.
  for (uint32_t j : b.fresh) {
    if (in_side)
      for (uint32_t e = ix.out_offsets[j]; e < ix.out_offsets[j + 1]; ++e) add(ix.out_nbr[e]);
    if (out_side)
      for (uint32_t e = ix.in_offsets[j]; e < ix.in_offsets[j + 1]; ++e) add(ix.in_nbr[e]);
  }
  // The rows are the members in ascending position either way: once a growth adds many,
  // one sequential read of the membership marks costs less than sorting what it added.
  const size_t total = b.rows.size() + added.size();
  if (added.size() * 16 > b.member.size()) {
    std::vector<uint32_t> all;
    all.reserve(total);
    for (uint32_t k = 0; k < uint32_t(b.member.size()); ++k)
      if (b.member[k]) all.push_back(k);
    b.rows.swap(all);
  } else {
    std::sort(added.begin(), added.end());
    std::vector<uint32_t> merged(total);
    std::merge(b.rows.begin(), b.rows.end(), added.begin(), added.end(), merged.begin());
    b.rows.swap(merged);
  }
  b.fresh.swap(added);
}

// Power iteration. Each arc carries w * x[j] / out[j]; the share x[j] / out[j] is taken once
// per node and iteration (0 for a node without outgoing weight), so an iteration reads every
// arc once, in the index's order. In the Both walk a node's incoming arcs are summed before
// its outgoing ones. Over the whole graph the shares and the dangling mass of the next round
// are taken as each score is set, in the same ascending order a separate pass would use.
template <Direction D, bool Trim>
uint64_t iterate(const AdjacencyIndex& ix, const Weights& t, const ActivationParams& params,
                 const std::vector<double>& p, std::vector<double>& x) {
  const uint32_t n = uint32_t(ix.node_count());
  const uint32_t listed = uint32_t(n - ix.dangling);
  const uint32_t last = Trim ? listed : n;
  std::array<double, 256> w{};
  for (size_t c = 0; c < 256; ++c) w[c] = t.keep[c] ? t.w[c] : 0.0;
  const bool in_side = D != Direction::Backward, out_side = D != Direction::Forward;
  // Outgoing weight per node: its out entries walking forward, its in entries backward.
  std::vector<double> out(n, 0.0);
  for (uint32_t j = 0; j < last; ++j) {
    double s = 0.0;
    if (in_side)
      for (uint32_t e = ix.out_offsets[j]; e < ix.out_offsets[j + 1]; ++e)
        if (!Trim || ix.out_nbr[e] < listed) s += w[ix.out_cat[e]];
    if (out_side)
      for (uint32_t e = ix.in_offsets[j]; e < ix.in_offsets[j + 1]; ++e)
        if (!Trim || ix.in_nbr[e] < listed) s += w[ix.in_cat[e]];
    out[j] = s;
  }
  const double a = std::clamp(params.alpha, 0.01, 0.99);
  std::vector<double> next(n, 0.0), y(n, 0.0);
  auto pulled = [&](uint32_t k) {
    double s = 0.0;
    if (in_side)
      s += side_sum<Trim>(ix.in_nbr.data(), ix.in_cat.data(), ix.in_offsets[k], ix.in_offsets[k + 1], w.data(),
                          y.data(), listed);
    if (out_side)
      s += side_sum<Trim>(ix.out_nbr.data(), ix.out_cat.data(), ix.out_offsets[k], ix.out_offsets[k + 1],
                          w.data(), y.data(), listed);
    return s;
  };
  auto restart = [&](uint32_t k, double s, double dangling) { return a * (s + p[k] * dangling) + (1.0 - a) * p[k]; };
  auto score = [&](uint32_t k, double dangling) { return restart(k, pulled(k), dangling); };
  auto share = [&](uint32_t j, double xj) { return out[j] > 0.0 ? xj / out[j] : 0.0; };
  // The ball holds the seeds first: x is p, zero elsewhere.
  Ball ball;
  ball.member.assign(n, 0);
  for (uint32_t k = 0; k < last; ++k)
    if (x[k] != 0.0) {
      ball.member[k] = 1;
      ball.rows.push_back(k);
      ball.arcs += uint64_t(ix.out_degree(k)) + ix.in_degree(k);
    }
  ball.fresh = ball.rows;
  const std::vector<uint32_t> seeded = ball.rows;  // where p is not 0, ascending
  // Past half of the arcs a round over the ball costs about what a whole round does. An
  // infinite or NaN weight times a zero share is NaN, not 0, and so is a non-finite dangling
  // mass times a zero p: then only whole rounds give the same numbers.
  const uint64_t whole = 2 * uint64_t(ix.kept);
  bool sparse = std::all_of(w.begin(), w.end(), [](double v) { return std::isfinite(v); });
  uint64_t iterations = 0;
  while (iterations < params.max_iter && sparse) {
    grow<D, Trim>(ix, listed, ball);
    if (2 * ball.arcs > whole) break;
    double dangling = 0.0;
    for (uint32_t j : ball.rows) {
      if (out[j] == 0.0) dangling += x[j];
      y[j] = share(j, x[j]);
    }
    if (!std::isfinite(dangling)) break;
    double delta = 0.0;
    for (uint32_t k : ball.rows) {
      next[k] = score(k, dangling);
      delta += std::fabs(x[k] - next[k]);
    }
    x.swap(next);
    ++iterations;
    if (delta < params.tol) return iterations;
  }
  ball = {};
  if (iterations >= params.max_iter) return iterations;
  // Whole rounds. `next` may still hold an older round's scores on the ball; every position
  // below `last` is written before it is read.
  double dangling = 0.0;
  for (uint32_t j = 0; j < last; ++j) {
    if (out[j] == 0.0) dangling += x[j];
    y[j] = share(j, x[j]);
  }
  std::vector<double> y_next(n, 0.0);
  // A whole round meets the arcs in array order, so the shares its sums will read a few
  // nodes ahead are known: asking for them early hides most of the scattered reads.
  constexpr uint32_t kAhead = 64;
  auto ask = [&](const std::vector<uint32_t>& nbr, uint64_t from, uint64_t to) {
    to = std::min<uint64_t>(to, nbr.size());
    for (uint64_t e = from; e < to; ++e) __builtin_prefetch(y.data() + nbr[e]);
  };
  while (iterations < params.max_iter) {
    double delta = 0.0, dangling_next = 0.0;
    // Off the seeds p is 0, and a * (s + 0 * D) + (1 - a) * 0 is a * s exactly while D is
    // finite, so the personalisation is read only where it is set.
    const bool finite = std::isfinite(dangling);
    size_t at = 0;
    for (uint32_t k = 0; k < last; ++k) {
      if (in_side) ask(ix.in_nbr, uint64_t(ix.in_offsets[k]) + kAhead, uint64_t(ix.in_offsets[k + 1]) + kAhead);
      if (out_side) ask(ix.out_nbr, uint64_t(ix.out_offsets[k]) + kAhead, uint64_t(ix.out_offsets[k + 1]) + kAhead);
      const double s = pulled(k);
      const bool seed = at < seeded.size() && seeded[at] == k;
      at += seed;
      const double v = seed || !finite ? restart(k, s, dangling) : a * s;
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
uint64_t run(const AdjacencyIndex& ix, const Weights& t, const ActivationParams& params, const std::vector<double>& p,
             std::vector<double>& x) {
  switch (normal_direction(params.direction)) {
    case Direction::Forward: return iterate<Direction::Forward, Trim>(ix, t, params, p, x);
    case Direction::Backward: return iterate<Direction::Backward, Trim>(ix, t, params, p, x);
    default: return iterate<Direction::Both, Trim>(ix, t, params, p, x);
  }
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

// Rows of every position with its propagated score, degree specificity applied.
std::vector<ScoredRow> scored_positions(const AdjacencyIndex& ix, const Propagation& prop,
                                        const ActivationParams& params) {
  std::vector<ScoredRow> rows;
  rows.reserve(prop.scores.size());
  for (size_t i = 0; i < prop.scores.size(); ++i) rows.push_back({ix.ids[i], prop.scores[i]});
  if (params.degree_mode != 0) degree_specificity(ix, params.degree_mode, rows);
  return rows;
}

}  // namespace

Propagation propagate(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, const ActivationParams& params) {
  const size_t n = ix.node_count();
  if (n == 0 || seeds.empty()) return {};
  // Dangling positions (edge ends that are no listed node) are no seeds and get no score.
  const uint64_t listed = n - ix.dangling;
  std::vector<uint32_t> found;
  for (uint64_t s : seeds)
    if (auto p = ix.index_of(s); p && *p < listed) found.push_back(*p);
  if (found.empty()) return {};
  // A repeated seed is set once: repeats only scale every score down alike.
  std::vector<double> p(n, 0.0);
  const double share = 1.0 / double(found.size());
  for (uint32_t pos : found) p[pos] = share;
  Propagation r;
  r.scores = p;
  const Weights t = weight_table(params.weights);
  r.iterations = ix.dangling == 0 ? run<false>(ix, t, params, p, r.scores) : run<true>(ix, t, params, p, r.scores);
  return r;
}

ActivationResult activate(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, const ActivationParams& params) {
  ActivationResult res;
  std::vector<std::string> signals;
  if (ix.node_count() == 0 || seeds.empty()) {
    plan_line("activate", signals, {}, {}, 0, 0, {}, 0);
    return res;
  }
  Propagation prop = propagate(ix, seeds, params);
  res.iterations = prop.iterations;
  std::vector<ScoredRow> rows = scored_positions(ix, prop, params);
  if (params.degree_mode != 0) res.signals.push_back("degree_specificity");
  std::erase_if(rows, [](const ScoredRow& r) { return !(r.score > 0.0); });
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
                      std::span<const uint64_t> universe) {
  ActivationResult res;
  if (ix.node_count() == 0 || seeds.empty()) {
    plan_line("rank", {}, {}, {}, 0, 0, {}, 0);
    return res;
  }
  const ActivationParams& params = spec.params;
  Propagation prop = propagate(ix, seeds, params);
  res.iterations = prop.iterations;
  // Scores by position, after degree specificity (which only rewrites them in place).
  std::vector<double> score = std::move(prop.scores);
  if (params.degree_mode != 0 && !score.empty()) {
    std::vector<ScoredRow> all(score.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = {ix.ids[i], score[i]};
    degree_specificity(ix, params.degree_mode, all);
    for (size_t i = 0; i < all.size(); ++i) score[i] = all[i].score;
  }
  std::vector<std::string> signal_names;
  if (params.degree_mode != 0) signal_names.push_back("degree_specificity");
  res.signals = signal_names;
  std::vector<ScoredRow> rows;
  rows.reserve(universe.size());
  // Repeats are found by position for ids of the index and by id for the others.
  std::vector<uint8_t> seen_at(universe.size() > 64 ? ix.node_count() : 0, 0);
  std::unordered_set<uint64_t> seen;
  for (uint64_t id : universe) {
    const std::optional<uint32_t> p = ix.index_of(id);
    if (p && !seen_at.empty()) {
      if (seen_at[*p]) continue;
      seen_at[*p] = 1;
    } else if (!seen.insert(id).second) {
      continue;
    }
    double s = 0.0;
    if (!score.empty() && p && score[*p] > 0.0) s = score[*p];
    rows.push_back({id, s});
  }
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

}  // namespace vesk::activation
