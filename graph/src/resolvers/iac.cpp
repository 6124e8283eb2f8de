// iac: INFRA_RESOURCE nodes sharing a qname across repositories, with a Terraform/other census.
#include <cstdio>

#include <fmt/format.h>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"

namespace vesk::graph::resolvers {
namespace {

bool terraform_position(const Node& n) {
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::POSITION || c.payload.kind != PayloadKind::Text) continue;
    std::string_view t = c.payload.data;
    if (size_t at = t.rfind(':'); at != std::string_view::npos) t = t.substr(0, at);
    if (t.size() >= 3 && t.ends_with(".tf")) return true;
  }
  return false;
}

}  // namespace

void run_iac(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  std::unordered_map<std::string, std::vector<GroupMember>> groups;
  uint64_t resources = 0, tf = 0, k8s = 0;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::INFRA_RESOURCE)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      if (q->size() >= 6 && q->starts_with("infra:")) {
        ++resources;
        ++(terraform_position(n) ? tf : k8s);
      }
      groups[*q].push_back({n.id, r.repo, n.confidence});
    }
  size_t paired = pair_groups(groups, EdgeCategory::SHARES_INFRA_REF, g.cross_edges);
  if (resources)
    fmt::print(stderr, "[iac] resources={} paired={} tf={} k8s={}\n", resources, paired, tf, k8s);
}

}  // namespace vesk::graph::resolvers
