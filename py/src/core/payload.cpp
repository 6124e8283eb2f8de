// The once-computed live set and projection of a PyGraph payload.
#include "core/payload.hpp"

#include "core/live_set.hpp"
#include "vesk/activation/adjacency.hpp"

namespace vesk::py {

Payload payload_from(engine::BuildOutput&& out, bool overlay_applied) {
  Payload p;
  p.graph = std::move(out.graph);
  p.parse_errors = std::move(out.parse_errors);
  p.repo_labels = std::move(out.repo_labels);
  p.repo_roots = std::move(out.repo_roots);
  p.overlay_applied = overlay_applied;
  return p;
}

void freeze(Payload& p) { p.view = graph::build_view(p.graph); }

const LiveSet& ensure_live_set(Payload& p) {
  if (!p.live_set) p.live_set = live_set(p.view);
  return *p.live_set;
}

const activation::algo::AdjacencyIndex& ensure_projection(Payload& p) {
  if (!p.projection) {
    // From the frozen view: its rows are the projection's nodes, its ordinals its edge order.
    const graph::GraphView& v = p.view;
    std::vector<uint64_t> ids(v.ids.begin(), v.ids.end());
    std::vector<activation::algo::DenseEdge> edges;
    edges.reserve(v.edges.size());
    for (const graph::Edge* e : v.edges) {
      auto from = graph::row_of(v, e->from);
      auto to = graph::row_of(v, e->to);
      if (from && to) edges.push_back({*from, *to, graph::id(e->category)});
    }
    p.projection = std::make_shared<const activation::algo::AdjacencyIndex>(
        activation::algo::build_adjacency_dense(std::move(ids), edges,
                                                activation::algo::CategoryFilter::every()));
  }
  return *p.projection;
}

}  // namespace vesk::py
