// message_schema: MESSAGE_TYPE declarations of one qname in several repositories.
#include <algorithm>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"

namespace vesk::graph::resolvers {
namespace {

// "message:proto:grpc.health.v1.HealthCheckRequest": a copy of a standard proto, vendored by
// many services, is no schema they share.
bool standard_message(std::string_view qname) {
  // A name without a second colon counts as not standard, so it is grouped and may link. For the
  // name above, the cut after "message:" leaves "proto:grpc.health.v1.HealthCheckRequest", and the
  // part after its colon is what gets tested.
  if (!qname.starts_with("message:")) return false;
  std::string_view rest = qname.substr(8);
  size_t colon = rest.find(':');
  return colon != std::string_view::npos && standard_grpc_name(rest.substr(colon + 1));
}

}  // namespace

void run_message_schema(Graph& g, const ResolveContext& ctx) {
  // Declared before kinds because kinds may refer into it: kind_index builds a local index here
  // when the context gives none or its node counts no longer fit the graph.
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  // An ordered map, so cross edges are appended in qname order on every run.
  std::map<std::string, std::vector<GroupMember>> groups;
  uint64_t seen = 0, pairs = 0, shared = 0, standard = 0;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::MESSAGE_TYPE)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      // Counted before the standard names are set aside, so message_types in the log includes
      // them.
      ++seen;
      if (standard_message(*q)) {
        ++standard;
        continue;
      }
      groups[*q].push_back({n.id, r.repo, n.confidence});
    }
  for (const auto& [q, members] : groups) {
    // Comparing with the first member is enough: if none differs from it, all sit in one
    // repository.
    bool spans = std::any_of(members.begin(), members.end(),
                             [&](const GroupMember& m) { return m.repo != members[0].repo; });
    if (members.size() < 2 || !spans) continue;
    ++shared;
    pairs += pair_across_repos(members, EdgeCategory::SHARES_SCHEMA, std::nullopt, std::nullopt,
                               g.cross_edges);
  }
  if (seen)
    fmt::print(stderr, "[schema-link] message_types={} pairs={} shared={}\n", seen, pairs, shared);
  if (standard)
    fmt::print(stderr, "[schema-link] {} message types of standard packages (health checking, reflection) link "
                       "nothing\n",
               standard);
}

}  // namespace vesk::graph::resolvers
