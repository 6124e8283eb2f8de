// Each node's kind read off the by-kind index the pass runner keeps, so a pass that asks for
// the kind of every node does not look each one up in the nav's kind map.
#pragma once

#include <optional>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::engine::passes {

struct NodeKinds {
  // repos[r][k]: the indexed kind of g.repos[r].nodes[k], 0 when the index does not list it
  // (no kind, one outside the table, or no current index at all: then repos is empty).
  std::vector<std::vector<uint8_t>> repos;
};

// Empty when `index` is null or no longer matches the graph's node lists.
NodeKinds node_kinds(const graph::Graph& g, const graph::resolvers::KindIndex* index);

// kind_of(nav, id) of g.repos[repo].nodes[pos]: the indexed kind, else the nav's answer.
std::optional<graph::NodeKind> kind_at(const NodeKinds& kinds, const graph::RepoGraph& r,
                                       size_t repo, size_t pos);

}  // namespace vesk::engine::passes
