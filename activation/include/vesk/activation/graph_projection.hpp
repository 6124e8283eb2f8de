// The projection of a whole graph: every node of every repository graph (repositories in
// order, nodes in stored order) and every edge the filter allows (each repository's edges,
// then the cross edges). The index owns its arrays; the graph may change afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vesk/activation/adjacency.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::activation::algo {

// Node ids of every repository graph in order, repeats kept.
std::vector<uint64_t> all_node_ids(const graph::Graph& g);

AdjacencyIndex build_adjacency(const graph::Graph& g, const CategoryFilter& filter, uint64_t limit = kIndexLimit);

// The same with `extra` edges met before the graph's own (the live set's derived edges).
AdjacencyIndex build_adjacency(const graph::Graph& g, std::span<const graph::Edge> extra,
                               const CategoryFilter& filter, uint64_t limit = kIndexLimit);

}  // namespace vesk::activation::algo
