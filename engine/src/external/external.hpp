// What a build takes in from beside the code after its passes: the overlay's declared
// edges (and, as they land, the history, test and index snapshots).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sidecar/cells.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::external {

// Shared by every overlay-edge call of one run of the pass; each member is built at most
// once, when first needed.
struct OverlayEdgeCache {
  // (from, to, category) of every edge the graph held when first needed, then of each
  // stanza the run placed.
  std::optional<std::set<std::tuple<graph::NodeId, graph::NodeId, uint32_t>>> edge_keys;
  std::optional<sidecar::QnameIndex> graph_index;  // every repository
};

struct OverlayEdgeReport {
  std::vector<std::string> details;  // all of them, also those not printed
  uint64_t declared = 0, applied = 0, redundant = 0, orphaned = 0, rejected = 0, llm = 0, human = 0;
};

// The 1-based line a validator warning gives for a dropped [[edge]] stanza ("{prefix}{line}:
// [[edge]] ..."), or none for any other warning.
std::optional<uint32_t> dropped_edge_line(std::string_view prefix, std::string_view warning);
// The node a qualified name names: in the repository's index, else anywhere in the build.
std::optional<graph::NodeId> resolve_overlay_qname(const graph::Graph& g, const sidecar::QnameIndex& repo_index,
                                                   OverlayEdgeCache& cache, std::string_view qname);
// The first repository's qualified name of the node, or its id in decimal.
std::string node_qname_or_id(const graph::Graph& g, graph::NodeId id);
// Appends the stanzas' new edges to the cross edges and prints the "[overlay] edges" lines;
// none (and nothing printed) when the file neither holds nor dropped an [[edge]] stanza.
std::optional<OverlayEdgeReport> apply_overlay_edges(graph::Graph& g, const RepoSetup& setup,
                                                     const overlay::OverlayFile& overlay, OverlayEdgeCache& cache);

}  // namespace vesk::engine::external
