// rpc: tRPC/Connect/Twirp calls to the procedures of the same name, narrowed by host.
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/resolver_host.hpp"

namespace vesk::graph::resolvers {

// Indexes the procedures of all repositories by name, then looks up each call by the text after
// "rpc_call:" and lets the host index cut down the candidates. Edges collect in a local list and
// join the graph's cross edges at the end.
void run_rpc(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  KeyIndex procs = index_by_key(g.repos, NodeKind::RPC_PROCEDURE, "rpc:", &kinds);
  uint64_t procedures = 0, calls = 0, paired = 0;
  for (const auto& [k, list] : procs) procedures += list.size();
  auto hosts = host::HostIndex::build(g.repos, NodeKind::RPC_CALL, NodeKind::RPC_PROCEDURE, &kinds);
  constexpr std::string_view kWords[] = {"host"};
  EvidenceRules rules("rpc", kWords);
  // One edge per call and procedure, even when a node id occurs in several repositories or a
  // candidate is listed twice.
  std::set<std::pair<NodeId, NodeId>> pairs;
  std::set<NodeId> narrowed;
  std::vector<Edge> edges;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::RPC_CALL)) {
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      std::string_view base = code_domain::split_host_suffix(*q).base;
      if (!base.starts_with("rpc_call:")) continue;
      // Counts calls that are well named, before any lookup; the gap between calls and paired in
      // the report is the calls with no procedure of that name.
      ++calls;
      auto it = procs.find(std::string(base.substr(9)));
      if (it == procs.end()) continue;
      ++paired;
      // A copy, because narrowing changes the list and later calls of the same name need the full
      // one.
      auto cands = it->second;
      bool narrow = hosts.narrow(n.id, cands);
      if (narrow) narrowed.insert(n.id);
      for (const auto& [proc, conf] : cands) {
        if (!pairs.insert({n.id, proc}).second) continue;
        // An edge is no surer than its weaker end.
        Edge e{n.id, proc, EdgeCategory::RPC_CALLS, weaker(n.confidence, conf), {}};
        // The host evidence is attached only where the host decided; a pair made by name alone
        // carries no cell.
        if (narrow) e.cells.push_back(rules.cell("host"));
        edges.push_back(std::move(e));
      }
    }
  }
  rules.report();
  if (calls || procedures)
    fmt::print(stderr, "[trpc-link] calls={} paired={} procedures={} edges={} narrowed-by-host={}\n", calls,
               paired, procedures, edges.size(), narrowed.size());
  for (Edge& e : edges) g.cross_edges.push_back(std::move(e));
}

}  // namespace vesk::graph::resolvers
