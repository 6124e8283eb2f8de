// The once-computed live set and projection of a PyGraph payload.
#include "core/payload.hpp"

#include "core/live_set.hpp"
#include "vesk/activation/adjacency.hpp"

namespace vesk::py {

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
    auto ix = activation::algo::build_adjacency_dense(std::move(ids), edges,
                                                      activation::algo::CategoryFilter::every());
    // The view's rows past its node records are edge ends that are no node: the walks may
    // reach them, the activation leaves their edges out.
    if (ix.node_count() == v.ids.size()) ix.dangling = v.ids.size() - v.graph_rows;
    p.projection = std::make_shared<const activation::algo::AdjacencyIndex>(std::move(ix));
  }
  return *p.projection;
}

}  // namespace vesk::py
