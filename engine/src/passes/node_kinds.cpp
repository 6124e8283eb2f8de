// The per-node kinds of a by-kind index, scattered back into node order.
#include "passes/node_kinds.hpp"

namespace vesk::engine::passes {

NodeKinds node_kinds(const graph::Graph& g, const graph::resolvers::KindIndex* index) {
  NodeKinds out;
  if (!index || !graph::resolvers::kind_index_current(*index, g.repos)) return out;
  out.repos.resize(g.repos.size());
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    std::vector<uint8_t>& kinds = out.repos[ri];
    kinds.assign(g.repos[ri].nodes.size(), 0);
    for (uint32_t k = 1; k <= graph::kNodeKindCount; ++k)
      for (uint32_t at : graph::resolvers::nodes_of_kind(*index, ri, graph::NodeKind{k}))
        kinds[at] = static_cast<uint8_t>(k);
  }
  return out;
}

std::optional<graph::NodeKind> kind_at(const NodeKinds& kinds, const graph::RepoGraph& r,
                                       size_t repo, size_t pos) {
  // The index lists every node whose kind is in the table, so a listed one needs no lookup;
  // any other is asked again, which keeps kinds outside the table as the nav holds them.
  if (repo < kinds.repos.size() && pos < kinds.repos[repo].size())
    if (uint8_t k = kinds.repos[repo][pos]; k != 0) return graph::NodeKind{k};
  return graph::kind_of(r.nav, r.nodes[pos].id);
}

}  // namespace vesk::engine::passes
