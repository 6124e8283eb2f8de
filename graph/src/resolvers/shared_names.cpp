// cron, config and package: nodes of one kind sharing a whole qname across repositories.
#include "bodies.hpp"
#include "framework.hpp"

namespace vesk::graph::resolvers {
namespace {

void pair_by_qname(Graph& g, NodeKind kind, EdgeCategory category) {
  std::unordered_map<std::string, std::vector<GroupMember>> groups;
  for (const RepoGraph& r : g.repos)
    for (const Node& n : r.nodes) {
      if (kind_of(r, n.id) != kind) continue;
      if (const std::string* q = qname_of(r, n.id)) groups[*q].push_back({n.id, r.repo, n.confidence});
    }
  pair_groups(groups, category, g.cross_edges);
}

}  // namespace

void run_cron(Graph& g, const ResolveContext&) {
  pair_by_qname(g, NodeKind::CRON_JOB, EdgeCategory::SHARES_CRON_SCHEDULE);
}
void run_config(Graph& g, const ResolveContext&) {
  pair_by_qname(g, NodeKind::CONFIG_KEY, EdgeCategory::SHARES_CONFIG);
}
void run_package(Graph& g, const ResolveContext&) {
  pair_by_qname(g, NodeKind::PACKAGE_DEP, EdgeCategory::SHARES_DEPENDENCY);
}

}  // namespace vesk::graph::resolvers
