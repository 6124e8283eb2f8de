// Whole-graph projections: the graph's nodes and edge sequence handed to the builder.
#include "vesk/activation/graph_projection.hpp"

namespace vesk::activation::algo {

// Ids come out repo by repo in stored order; an id that occurs twice is listed twice.
std::vector<uint64_t> all_node_ids(const graph::Graph& g) {
  std::vector<uint64_t> ids;
  ids.reserve(graph::node_count(g));
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Node& n : r.nodes) ids.push_back(n.id);
  return ids;
}

// Edges in extra precede the graph's own in the list passed on. Neither duplicates nor edges
// outside the filter are removed here; filter and limit go to the builder unchanged.
AdjacencyIndex build_adjacency(const graph::Graph& g, std::span<const graph::Edge> extra,
                               const CategoryFilter& filter, uint64_t limit) {
  std::vector<EdgeRef> edges;
  edges.reserve(extra.size() + graph::edge_count(g));
  auto add = [&](const graph::Edge& e) {
    edges.push_back({e.from, e.to, static_cast<uint32_t>(e.category), uint8_t(e.confidence)});
  };
  for (const graph::Edge& e : extra) add(e);
  graph::for_each_edge(g, add);
  return build_adjacency(all_node_ids(g), edges, filter, limit);
}

// Same projection with no extra edges.
AdjacencyIndex build_adjacency(const graph::Graph& g, const CategoryFilter& filter, uint64_t limit) {
  return build_adjacency(g, {}, filter, limit);
}

}  // namespace vesk::activation::algo
