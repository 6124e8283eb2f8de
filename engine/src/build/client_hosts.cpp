// Client hosts: the hosts a file's GraphQL or tRPC client links name are copied onto the
// GraphQL operations and RPC calls of the same project, as an ENDPOINT_HIT cell.
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "build/owner_qualify.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::build::grafts {
namespace {

using HostKey = std::pair<std::string, std::optional<std::string>>;  // via, owner root

// The node's own file is preferred and the record's module file is the fallback. No owner is still
// a usable answer: it forms a key of its own, so links outside all roots are matched with nodes
// outside all roots.
std::optional<std::string> owner_for(const graph::FileParse& f, const graph::Node& n,
                                     const std::vector<std::string>& roots) {
  auto file = node_file(n);
  if (!file) file = module_file(f);
  if (!file) return std::nullopt;
  auto owner = owner_of(roots, *file);
  return owner ? std::optional<std::string>(std::string(*owner)) : std::nullopt;
}

}  // namespace

// Works in two passes, because a client link may stand in a later file than the operations it
// serves. The first gathers hosts by kind of link and owning project, and the second adds cells to
// matching nodes. Only the second changes the records.
std::optional<std::string> spread_client_hosts(rpc_needles::LanguageGroups& groups,
                                               const std::vector<std::string>& roots,
                                               std::string_view repo) {
  uint64_t graphql = 0, rpc = 0, sides = 0;
  std::map<HostKey, std::set<std::string>> hosts;
  std::unordered_set<graph::NodeId> seen;
  for (auto& [lang, files] : groups)
    for (auto& f : files) {
      if (f.nav.facts.empty()) continue;
      for (const auto& n : f.nodes) {
        // The same node id can occur in more than one record; reading it once keeps the counts
        // from doubling.
        if (!seen.insert(n.id).second) continue;
        auto facts = f.nav.facts.find(n.id);
        if (facts == f.nav.facts.end()) continue;
        // The outer optional tells whether the owner was looked up, the inner one whether there is
        // any.
        std::optional<std::optional<std::string>> owner;  // found once per node
        for (const auto& fact : facts->second) {
          const auto* h = std::get_if<graph::FactClientHost>(&fact);
          if (!h || (h->via != "graphql" && h->via != "rpc")) continue;
          ++(h->via == "graphql" ? graphql : rpc);
          if (!owner) owner = owner_for(f, n, roots);
          // The inner set drops repeated hosts and sorts them, so the payload does not depend on
          // file order.
          hosts[{h->via, *owner}].insert(h->host);
        }
      }
    }
  if (!hosts.empty()) {
    std::unordered_set<graph::NodeId> done;
    for (auto& [lang, files] : groups)  // byte order of the language names
      for (auto& f : files)
        for (auto& n : f.nodes) {
          auto kind = graph::kind_of(f.nav, n.id);
          std::string_view via = kind == graph::NodeKind::GRAPHQL_OPERATION ? "graphql"
                                 : kind == graph::NodeKind::RPC_CALL        ? "rpc"
                                                                            : "";
          if (via.empty() || done.contains(n.id)) continue;
          bool has_hit = std::any_of(n.cells.begin(), n.cells.end(), [](const graph::Cell& c) {
            return c.kind == graph::CellType::ENDPOINT_HIT;
          });
          // A hit that is already there wins, and its id is closed for later copies of the node
          // too. A copy that finds no hosts is not closed, so a later copy can still receive the
          // cell.
          if (has_hit) {
            done.insert(n.id);
            continue;
          }
          auto found = hosts.find({std::string(via), owner_for(f, n, roots)});
          if (found == hosts.end()) continue;
          std::string list;
          for (const auto& h : found->second) list += (list.empty() ? "" : ",") + json::quote(h);
          // Doubled braces are fmt's escape for literal ones. Two hosts give
          // {"via":"rpc","hosts":["a.x.com","b.x.com"]}.
          n.cells.push_back(graph::json_cell(graph::CellType::ENDPOINT_HIT,
                                             fmt::format("{{\"via\":{},\"hosts\":[{}]}}", json::quote(via), list)));
          done.insert(n.id);
          ++sides;
        }
  }
  // Without any client link there is no line to report. With links but no matching node the line
  // is still returned, with sides=0.
  if (graphql + rpc == 0) return std::nullopt;
  return fmt::format("[client-hosts] graphql={} rpc={} sides={} repo={}", graphql, rpc, sides, repo);
}

}  // namespace vesk::engine::build::grafts
