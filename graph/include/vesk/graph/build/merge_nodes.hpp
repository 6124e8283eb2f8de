// Re-keying nodes: (old id, new id) pairs applied to one RepoGraph and the call sites and
// unresolved references held beside it, merging a node into an existing one of its new id.
#pragma once

#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::graph {

// Returns the old ids whose nodes were merged into another node. The name side indexes
// (modules_by_qname, module_members, type_methods, interface_methods, import_bindings) are
// not touched. Never fails.
std::unordered_set<NodeId> merge_nodes(RepoGraph& graph, std::vector<CallSite>& calls,
                                       std::vector<UnresolvedRef>& unresolved,
                                       const std::vector<std::pair<NodeId, NodeId>>& pairs);

}  // namespace vesk::graph
