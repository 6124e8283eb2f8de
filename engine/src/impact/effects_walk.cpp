// The effects sink walk: forward from the seeds over the view's entries, where an edge that
// enters a node of a sink kind over one of its sink categories leads to a dead-end sink of
// that node instead of the node itself (which stays walkable when entered any other way).
// With cross_service a sink continues over the flow edges of its node. Sinks are keyed by
// their target's row, apart from every real row, so no synthetic id can collide with one.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "effects_walk.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::engine::effects {
namespace {

using answers::AnswerGraph;
using graph::EdgeCategory;
using graph::NodeKind;

constexpr EdgeCategory FLOW_CATEGORIES[] = {EdgeCategory::HTTP_CALLS,  EdgeCategory::GRPC_CALLS,
                                            EdgeCategory::QUEUE_FLOWS, EdgeCategory::GRAPHQL_CALLS,
                                            EdgeCategory::WS_CONNECTS, EdgeCategory::EVENT_FLOWS,
                                            EdgeCategory::RPC_CALLS};
// Carry categories the walk never follows: documentation, tests and shared-schema links.
constexpr EdgeCategory NOT_WALKED[] = {EdgeCategory::DOCUMENTS, EdgeCategory::TESTS, EdgeCategory::SHARES_SCHEMA,
                                       EdgeCategory::SHARES_DATA_ENTITY};

using CategorySet = std::array<bool, graph::kEdgeCategoryCount + 1>;

bool in(const CategorySet& s, EdgeCategory c) { return uint32_t(c) < s.size() && s[uint32_t(c)]; }

constexpr uint64_t kSinkBit = uint64_t(1) << 32;
// A real row reached by an IMPLEMENTS edge in its own direction (up from an implementation)
// is walked on apart, without the step down into implementations: one implementation does
// not reach another through their interface.
constexpr uint64_t kTurnBit = uint64_t(1) << 33;

bool is_callable(NodeKind k) { return k == NodeKind::FUNCTION || k == NodeKind::METHOD; }

}  // namespace

bool is_flow(EdgeCategory c) {
  return std::find(std::begin(FLOW_CATEGORIES), std::end(FLOW_CATEGORIES), c) != std::end(FLOW_CATEGORIES);
}

NodeKind kind_at(const AnswerGraph& a, uint32_t row) { return row < a.view.graph_rows ? a.view.kind[row] : NodeKind{}; }

std::optional<size_t> sink_class_at(const AnswerGraph& a, uint32_t row, EdgeCategory c) {
  const NodeKind k = kind_at(a, row);
  if (k == NodeKind{}) return std::nullopt;
  return code_domain::sink_class_of(k, c);
}

SinkWalk sink_walk(const AnswerGraph& a, std::span<const NodeId> seeds, uint64_t depth, bool cross_service) {
  const graph::GraphView& v = a.view;
  CategorySet walked{};
  for (EdgeCategory c : code_domain::CARRY_CATEGORIES) walked[uint32_t(c)] = true;
  for (EdgeCategory c : NOT_WALKED) walked[uint32_t(c)] = false;
  if (!cross_service)
    for (EdgeCategory c : FLOW_CATEGORIES) walked[uint32_t(c)] = false;

  // Walk keys: a real row r is r; the sink of target row t is kSinkBit | t.
  struct Mark {
    uint64_t parent = UINT64_MAX;  // UINT64_MAX for a seed
    EdgeCategory via{};
    uint64_t depth = 0;
    bool again = false;  // the row was discovered before, turned up
  };
  std::unordered_map<uint64_t, Mark> marks;
  std::vector<uint64_t> queue;
  for (NodeId id : seeds)
    if (auto r = graph::row_of(v, id); r && marks.emplace(*r, Mark{}).second) queue.push_back(*r);
  const size_t n_seeds = queue.size();
  struct Next {
    graph::ViewEdge e;
    bool down = false;  // an IMPLEMENTS edge stepped against its direction
  };
  std::vector<Next> next;
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint64_t key = queue[head];
    const uint64_t d = marks[key].depth;
    if (d >= depth) continue;
    const bool sink = key & kSinkBit;
    if (sink && !cross_service) continue;  // a sink is a dead end
    const uint32_t row = uint32_t(key);
    next.clear();
    for (const auto& e : graph::out_edges(v, row))
      if (sink ? is_flow(e.category) : in(walked, e.category)) next.push_back({e});
    // A call of an interface or abstract method runs its implementations: the walk goes
    // down the method-level IMPLEMENTS edges into it.
    if (!sink && !(key & kTurnBit) && is_callable(kind_at(a, row)))
      for (const auto& e : graph::in_edges(v, row, EdgeCategory::IMPLEMENTS))
        if (is_callable(kind_at(a, e.neighbour))) next.push_back({e, true});
    std::sort(next.begin(), next.end(), [](const Next& p, const Next& q) { return p.e.edge < q.e.edge; });
    for (const auto& [e, down] : next) {
      const bool to_sink = sink_class_at(a, e.neighbour, e.category).has_value();
      const bool up = !to_sink && !down && e.category == EdgeCategory::IMPLEMENTS;
      const uint64_t to = to_sink ? kSinkBit | e.neighbour : up ? kTurnBit | e.neighbour : e.neighbour;
      if (!to_sink && marks.contains(e.neighbour)) continue;  // walked on with every step open
      const bool again = !to_sink && !up && marks.contains(kTurnBit | e.neighbour);
      if (!marks.emplace(to, Mark{key, e.category, d + 1, again}).second) continue;
      queue.push_back(to);
    }
  }

  SinkWalk out;
  out.reached = 0;
  for (size_t i = n_seeds; i < queue.size(); ++i) out.reached += !marks[queue[i]].again;
  for (size_t i = 0; i < n_seeds; ++i) out.expanded.insert(v.ids[uint32_t(queue[i])]);
  for (size_t i = n_seeds; i < queue.size(); ++i) {
    const uint64_t key = queue[i];
    const Mark& m = marks[key];
    if (!(key & kSinkBit)) {
      if (m.depth < depth) out.expanded.insert(v.ids[uint32_t(key)]);
      continue;
    }
    SinkHit h;
    h.target = v.ids[uint32_t(key)];
    h.depth = m.depth;
    h.class_index = *sink_class_at(a, uint32_t(key), m.via);
    uint64_t cur = key;
    for (const Mark* cm = &m; cm->parent != UINT64_MAX; cm = &marks[cur]) {
      h.path.emplace_back(v.ids[uint32_t(cm->parent)], v.ids[uint32_t(cur)], cm->via);
      cur = cm->parent;
    }
    std::reverse(h.path.begin(), h.path.end());
    h.seed = v.ids[uint32_t(cur)];
    out.hits.push_back(std::move(h));
  }
  return out;
}

}  // namespace vesk::engine::effects
