// The handler walk: the edges a handler's work travels along (calls, uses, injections, data
// access, and implementations against their stored direction), every edge into an effect
// sink redirected to that sink's proxy; then per handler a bounded breadth-first walk to the
// nearest proxy and the signature spelled from the roles met on the way.
#include <algorithm>

#include "patterns/state.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::engine::patterns {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;

constexpr EdgeCategory kForward[] = {EdgeCategory::CALLS, EdgeCategory::USES, EdgeCategory::INJECTS,
                                     EdgeCategory::ACCESSES_DATA};

struct Out {
  uint32_t edge, target, category;
};

graph::NodeId id_at(const WalkGraph& w, const graph::GraphView& v, uint32_t pos) {
  return v.ids[pos < w.rows ? pos : w.sink_row[pos - w.rows]];
}

}  // namespace

WalkGraph build_walk_graph(const graph::GraphView& v) {
  WalkGraph w;
  w.rows = graph::row_count(v);
  std::vector<uint32_t> proxy(w.rows, graph::kNone);
  w.offsets.reserve(w.rows + 1);
  std::vector<Out> outs;
  for (uint32_t r = 0; r < w.rows; ++r) {
    outs.clear();
    // Module-level edges lead a handler nowhere.
    if (!is_kind(v, r, NodeKind::MODULE)) {
      for (EdgeCategory c : kForward)
        for (const graph::ViewEdge& e : graph::out_edges(v, r, c)) {
          const uint32_t t = e.neighbour;
          if (is_kind(v, t, NodeKind::MODULE)) continue;
          uint32_t target = t;
          if (in_table(v, t))
            if (auto sink = code_domain::sink_class_of(v.kind[t], c)) {
              if (proxy[t] == graph::kNone) {
                proxy[t] = w.rows + static_cast<uint32_t>(w.sink_row.size());
                w.sink_row.push_back(t);
                w.sink_class.push_back(static_cast<uint32_t>(*sink));
              }
              target = proxy[t];
            }
          outs.push_back({e.edge, target, static_cast<uint32_t>(c)});
        }
      for (const graph::ViewEdge& e : graph::in_edges(v, r, EdgeCategory::IMPLEMENTS))
        if (!is_kind(v, e.neighbour, NodeKind::MODULE))
          outs.push_back({e.edge, e.neighbour, static_cast<uint32_t>(EdgeCategory::IMPLEMENTS)});
      // A node's walk edges go out in the order of the stored edges they came from.
      std::ranges::sort(outs, {}, &Out::edge);
    }
    for (const Out& o : outs) w.target.push_back(o.target), w.category.push_back(o.category);
    w.offsets.push_back(static_cast<uint32_t>(w.target.size()));
  }
  // Proxies have no way out.
  w.offsets.resize(w.rows + 1 + w.sink_row.size(), static_cast<uint32_t>(w.target.size()));
  return w;
}

HandlerMember walk_handler(const WalkGraph& w, RoleContext& c, WalkScratch& s, uint64_t max_depth,
                           const HandlerPair& pair) {
  const graph::GraphView& v = *c.v;
  HandlerMember m;
  m.handler = v.ids[pair.handler];
  m.route = v.ids[pair.route];
  const size_t n = w.offsets.size() - 1;
  if (s.seen.size() < n) s.seen.resize(n, 0), s.parent.resize(n), s.category.resize(n);
  if (++s.stamp == 0) std::ranges::fill(s.seen, 0), s.stamp = 1;
  s.queue.clear();
  s.queue.push_back(pair.handler);
  s.seen[pair.handler] = s.stamp;
  // Breadth-first, level by level; the first proxy discovered is the nearest sink, and among
  // equally near ones the one discovered first, so the walk stops there.
  uint32_t sink = graph::kNone;
  size_t level_start = 0;
  for (uint64_t depth = 1; depth <= max_depth && sink == graph::kNone && level_start < s.queue.size(); ++depth) {
    const size_t level_end = s.queue.size();
    for (size_t i = level_start; i < level_end && sink == graph::kNone; ++i) {
      const uint32_t from = s.queue[i];
      for (uint32_t k = w.offsets[from]; k < w.offsets[from + 1]; ++k) {
        const uint32_t t = w.target[k];
        if (s.seen[t] == s.stamp) continue;
        s.seen[t] = s.stamp, s.parent[t] = from, s.category[t] = w.category[k];
        if (t >= w.rows) {
          sink = t;
          break;
        }
        s.queue.push_back(t);
      }
    }
    level_start = level_end;
  }
  if (sink == graph::kNone) {
    m.signature = "handler>(no effect)";
    return m;
  }
  std::vector<uint32_t> targets;  // the hop targets, sink first
  for (uint32_t at = sink; at != pair.handler; at = s.parent[at]) {
    const uint32_t cat = s.category[at];
    m.hops.push_back({id_at(w, v, s.parent[at]), id_at(w, v, at), cat,
                      cat == static_cast<uint32_t>(EdgeCategory::IMPLEMENTS)});
    targets.push_back(at);
  }
  std::ranges::reverse(m.hops);
  std::ranges::reverse(targets);
  m.signature = "handler";
  std::string_view last = "handler";
  for (size_t i = 0; i + 1 < targets.size(); ++i) {
    auto word = role_word(c, targets[i]);
    if (!word) continue;
    m.roles.push_back(*word);
    if (word->word != last) m.signature += '>', m.signature += word->word, last = word->word;
  }
  m.signature += '>';
  m.signature += code_domain::EFFECT_SINKS[w.sink_class[sink - w.rows]].name;
  return m;
}

}  // namespace vesk::engine::patterns
