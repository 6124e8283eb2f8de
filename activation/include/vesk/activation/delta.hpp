// The two deltas of a graph's sides, domain-free and pure:
// - the graph delta kernel (`diff_sides`): nodes by id and content, edges by key, node moves
//   accepted only where they collide with nothing; what the graph delta against a revision
//   turns into its rows;
// - the snapshot delta (`diff_snapshots`): node ids and edge keys only, what the timeline
//   steps its spans with.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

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

// ---- the graph delta kernel ----

// One side: its nodes (an id held twice pools the cells of both) and edges, as references
// into a graph that outlives the call.
struct DeltaSide {
  std::vector<const graph::Node*> nodes;
  std::vector<const graph::Edge*> edges;
};

struct DeltaParams {
  std::vector<graph::CellType> content_cells;  // {CODE, SCHEMA_FIELDS}; may be empty
  std::vector<std::pair<graph::NodeId, graph::NodeId>> moves;  // (base id, later id), proposed order
};

// Node id -> its content: the (cell type, text) of every text cell of a content type, in cell
// order. Every node of the side has an entry, possibly empty. The texts point into the side's
// cells.
struct ContentMap {
  std::vector<graph::NodeId> ids;  // ascending, once each
  std::vector<uint32_t> at;        // content of ids[i] is items[at[i] .. at[i + 1])
  std::vector<std::pair<graph::CellType, std::string_view>> items;
};
ContentMap content_map(std::span<const graph::Node* const> nodes, std::span<const graph::CellType> content_cells);

// Every list ascending by its key.
struct RawDelta {
  std::vector<graph::NodeId> added = {};     // later ids no base node maps onto
  std::vector<graph::NodeId> removed = {};   // base ids whose image is not on the later side
  std::vector<graph::NodeId> modified = {};  // later ids whose content differs from their base node's
  std::vector<std::pair<graph::NodeId, graph::NodeId>> moved = {};  // accepted (base id, later id)
  std::vector<EdgeKey> edges_added = {};    // later side's ids
  std::vector<EdgeKey> edges_removed = {};  // base side's ids, moved ends given as their later id
  // (key, base confidence, later confidence): one key compares with its strongest copy.
  std::vector<std::tuple<EdgeKey, uint8_t, uint8_t>> reconfidenced = {};
  uint64_t moves_ignored = 0;
  bool operator==(const RawDelta&) const = default;
};

// A proposed move is ignored when its ids are equal, its base id is no base node (or the base
// side is empty), its later id no later node, or either id is taken by an earlier accepted
// move. An accepted move into an id that already named a base node, or an end of a base edge,
// stays only while that id itself moves away; dropping one can drop another. Prints the
// "[algo] delta" line when VESK_ALGO_DEBUG is "1".
// With `run`, the two sides are read side by side on it (the result is the same).
RawDelta diff_sides(const DeltaSide& base, const DeltaSide& later, const DeltaParams& params,
                    graph::ViewRunner run = nullptr);

// ---- the snapshot delta ----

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
