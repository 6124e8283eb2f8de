// The snapshot delta: what changed between two snapshots of a graph (node ids and edge keys),
// with node moves joining an old id to a new one. Domain-free and pure; the graph delta and
// the timeline both compare their two sides through it.
#pragma once

#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::activation::algo::delta {

struct SnapshotNode {
  graph::NodeId id = 0;
  uint64_t fingerprint = 0;  // differs when the node's content changed; 0 when not tracked
  auto operator<=>(const SnapshotNode&) const = default;
};

// (from, to, category id) identifies an edge; the confidence travels with it.
struct SnapshotEdge {
  graph::NodeId from = 0, to = 0;
  uint32_t category = 0;
  uint8_t confidence = 0;
  auto operator<=>(const SnapshotEdge&) const = default;
};
using EdgeKey = std::tuple<graph::NodeId, graph::NodeId, uint32_t>;

struct Snapshot {
  std::vector<SnapshotNode> nodes;
  std::vector<SnapshotEdge> edges;
};

// Every list ascending and without duplicates.
struct SnapshotDelta {
  std::vector<graph::NodeId> nodes_added;    // ids of the newer side
  std::vector<graph::NodeId> nodes_removed;  // ids of the older side
  std::vector<graph::NodeId> nodes_modified; // ids of the newer side
  std::vector<std::pair<graph::NodeId, graph::NodeId>> moves_applied;  // (old, new), as given
  std::vector<EdgeKey> edges_added;          // newer side's ids
  std::vector<EdgeKey> edges_removed;        // older side's ids
  std::vector<EdgeKey> edges_confidence;     // newer side's ids
  uint64_t moves_ignored = 0;
};

// A move applies when its ids differ, the old id is a node of `older`, the new id one of
// `newer`, and neither id is part of a move applied before it; every other move is ignored.
// Edges of `older` are compared after their ends are mapped through the applied moves.
// Edges of an ignored category take no part. Prints the "[algo] delta" line when
// VESK_ALGO_DEBUG is "1".
SnapshotDelta diff_snapshots(const Snapshot& older, const Snapshot& newer, std::span<const uint32_t> ignored_categories,
                             std::span<const std::pair<graph::NodeId, graph::NodeId>> moves);

}  // namespace vesk::activation::algo::delta
