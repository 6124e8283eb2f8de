// The once-computed live set and projection of a PyGraph payload.
#include "core/payload.hpp"

#include "core/live_set.hpp"
#include "vesk/activation/graph_projection.hpp"

namespace vesk::py {

void freeze(Payload& p) { p.view = graph::build_view(p.graph); }

const LiveSet& ensure_live_set(Payload& p) {
  if (!p.live_set) p.live_set = live_set(p.view);
  return *p.live_set;
}

const activation::algo::AdjacencyIndex& ensure_projection(Payload& p) {
  if (!p.projection)
    p.projection = std::make_shared<const activation::algo::AdjacencyIndex>(
        activation::algo::build_adjacency(p.graph, activation::algo::CategoryFilter::every()));
  return *p.projection;
}

}  // namespace vesk::py
