// Owner roots of a repository's sub-projects and the qualification of route, endpoint, page
// and channel names by the project that owns their file ("GET /health @services/orders").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "build/endpoint_fold.hpp"
#include "build/walk_records.hpp"

namespace vesk::engine::build::grafts {

// Sub-project roots, sorted, without "" or ".": the repository-root project owns nothing.
std::vector<std::string> owner_roots(const std::vector<ProjectRootEntry>& projects);
// The longest root equal to `path` or followed in it by '/'.
std::optional<std::string_view> owner_of(const std::vector<std::string>& roots, std::string_view path);
std::optional<std::string> node_file(const graph::Node& n);
std::optional<std::string> module_file(const graph::FileParse& f);

struct OwnerRekey {
  std::string qname;  // "GET /health @services/orders"
  std::string owner;  // "services/orders", unescaped
  graph::NodeId old_id = 0, new_id = 0;
  uint8_t slot = 0;  // 0 route, 1 page, 2 endpoint, 3 queue, 4 ws, 5 graphql, 6 grpc, 7 rpc, 8 event
};
struct RekeySkips {
  std::unordered_set<graph::NodeId> met, http_unplaced, channel_unplaced, rpc_unplaced, declared;
};
std::vector<OwnerRekey> plan_owner_rekeys(const graph::FileParse& f, const std::vector<std::string>& roots,
                                          graph::RepoId repo, RekeySkips& skips);
// Renames one node inside one record: nodes (merged into a node of the new id), edges,
// unresolved references, call sites and CodeNav; the new id gets `qname`.
void rename_node(graph::FileParse& f, graph::NodeId from, graph::NodeId to, std::string_view qname);

struct OwnerQualificationCounts {
  uint64_t routes = 0, endpoints = 0, pages = 0, http_owners = 0, http_unplaced = 0,
           http_foreign = 0, http_met = 0, queue = 0, ws = 0, graphql = 0, grpc = 0,
           channel_owners = 0, channel_unplaced = 0, channel_foreign = 0, rpc = 0, event = 0,
           declared = 0, rpc_event_owners = 0, rpc_event_unplaced = 0, rpc_event_foreign = 0;
  bool operator==(const OwnerQualificationCounts&) const = default;
};
OwnerQualificationCounts qualify_owner_names(rpc_needles::LanguageGroups& groups,
                                             const std::vector<std::string>& roots, graph::RepoId repo);
// The "[http-owner]" and "[channel-owner]" lines, each when its figures are not all zero.
std::vector<std::string> owner_qualification_lines(const OwnerQualificationCounts& c, std::string_view repo);

// Copies the ClientHost facts' hosts onto the GraphQL operations and RPC calls of the same
// owner; the "[client-hosts]" line, or none when no fact counted.
std::optional<std::string> spread_client_hosts(rpc_needles::LanguageGroups& groups,
                                               const std::vector<std::string>& roots,
                                               std::string_view repo);

}  // namespace vesk::engine::build::grafts
