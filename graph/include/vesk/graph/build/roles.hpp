// Framework roles: role nodes (COMPONENT, HOOK, SERVICE, DIRECTIVE, PIPE, GUARD, COMPOSABLE)
// folded into the declaration of the same qualified name, which gains a ROLE cell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

struct RoleFoldCounts {
  std::array<uint64_t, 7> folded{};  // per role kind, COMPONENT (28) .. COMPOSABLE (34)
  uint64_t standalone = 0;           // role nodes left with no declaration to fold into
  bool operator==(const RoleFoldCounts&) const = default;
};

// Folds in place and rewrites every id that pointed at a folded role node (edges, call
// sites, unresolved references, parent links, node_ids). Never fails. With `run`, the kinds
// of the nodes are read in chunks on the pool.
RoleFoldCounts assign_roles(RepoGraph& graph, std::vector<CallSite>& calls,
                            std::vector<UnresolvedRef>& unresolved, RunIndexed run = nullptr);

// "[roles] folded {} overlays into declarations (COMPONENT=.. ... COMPOSABLE=..) standalone={}"
std::string fold_summary(const RoleFoldCounts& counts);
bool any_fold(const RoleFoldCounts& counts);

// The node's roles: its own kind when that is a role kind, plus every kind named in its
// ROLE cells; ascending, each once.
std::vector<NodeKind> node_roles(std::optional<NodeKind> kind, std::span<const Cell> cells);

// The ROLE payload for role kinds (ascending, unique): {"roles":["A","B"]}.
std::string role_payload(std::span<const NodeKind> kinds);

}  // namespace vesk::graph
