// cron, config and package: nodes of one kind sharing a whole qname across repositories.
#include "bodies.hpp"
#include "framework.hpp"

namespace vesk::graph::resolvers {
namespace {

// The key is the whole qname, with no prefix or host suffix taken off, so names must agree
// exactly. Nodes without a qname are skipped.
void pair_by_qname(Graph& g, const ResolveContext& ctx, NodeKind kind, EdgeCategory category) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  std::unordered_map<std::string, std::vector<GroupMember>> groups;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, kind)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      // Members of one repository land in the same group as those of others; each carries its
      // repository and confidence so that pair_groups can work from the group alone. It writes
      // straight into the cross edges, with no local list between.
      if (const std::string* q = qname_of(r, n.id)) groups[*q].push_back({n.id, r.repo, n.confidence});
    }
  pair_groups(groups, category, g.cross_edges);
}

}  // namespace

void run_cron(Graph& g, const ResolveContext& ctx) {
  pair_by_qname(g, ctx, NodeKind::CRON_JOB, EdgeCategory::SHARES_CRON_SCHEDULE);
}
void run_config(Graph& g, const ResolveContext& ctx) {
  pair_by_qname(g, ctx, NodeKind::CONFIG_KEY, EdgeCategory::SHARES_CONFIG);
}
void run_package(Graph& g, const ResolveContext& ctx) {
  pair_by_qname(g, ctx, NodeKind::PACKAGE_DEP, EdgeCategory::SHARES_DEPENDENCY);
}

}  // namespace vesk::graph::resolvers
