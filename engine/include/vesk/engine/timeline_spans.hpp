// The timeline build's open spans and the steps that move them along: re-keying them after a
// rev in which nodes took new ids, and closing the window with the spans still open. Pure
// over their inputs, never fail; they take the open maps over.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "vesk/activation/delta.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::timeline {

// (from, to, edge category id), ascending in that order.
using EdgeKey = std::tuple<graph::NodeId, graph::NodeId, uint32_t>;
// (rev index at which the node took its next id, the id it had before), oldest first.
using FormerIds = std::vector<std::pair<uint32_t, graph::NodeId>>;

struct OpenNode {
  uint32_t since = 0;  // rev index the span began at
  FormerIds former;
  bool operator==(const OpenNode&) const = default;
};
using OpenEdgeSpans = std::map<EdgeKey, uint32_t>;  // key -> since
using OpenNodeSpans = std::map<graph::NodeId, OpenNode>;
using NodeMoves = std::map<graph::NodeId, graph::NodeId>;  // old id -> new id

struct NodeSpan {
  graph::NodeId id = 0;
  uint32_t since = 0;
  std::optional<uint32_t> until;  // none: present at the window's last rev
  FormerIds former;
  bool operator==(const NodeSpan&) const = default;
};
struct EdgeSpan {
  EdgeKey key{};
  uint32_t since = 0;
  std::optional<uint32_t> until;
  bool operator==(const EdgeSpan&) const = default;
};

// One row per open span in key order, each end replaced by its new id when it moved (looked
// up once: moves are not chained).
std::vector<std::pair<EdgeKey, uint32_t>> remap_edge_spans(OpenEdgeSpans open, const NodeMoves& moves);
// One row per open span in id order; a moved node gets its new id and (rev, old id) appended
// to its former ids.
std::vector<std::pair<graph::NodeId, OpenNode>> remap_node_spans(OpenNodeSpans open, const NodeMoves& moves,
                                                                 uint32_t rev);
// Appends one span per open entry, in key order, with until none.
void still_open_node_spans(OpenNodeSpans open, std::vector<NodeSpan>& out);
void still_open_edge_spans(OpenEdgeSpans open, std::vector<EdgeSpan>& out);

// The span tracker: the open and closed spans of a window, stepped one built rev at a time.
struct SpanTracker {
  std::vector<EdgeSpan> closed_edges;
  std::vector<NodeSpan> closed_nodes;
  OpenEdgeSpans open_edges;
  OpenNodeSpans open_nodes;
  uint64_t moves_applied = 0;  // summed over the window
  uint64_t moves_ignored = 0;
  uint32_t rev = 0;  // index of the last rev stepped in
};

struct FinishedSpans {
  std::vector<EdgeSpan> edges;  // by since, from, to, category, then until (open last)
  std::vector<NodeSpan> nodes;  // by since, id, then until (open last)
  uint64_t moves_applied = 0;
  uint64_t moves_ignored = 0;
  uint32_t revs = 0;
};

using Snapshot = activation::algo::delta::Snapshot;

// Rev 0: every node and edge of the first snapshot open.
SpanTracker start(const Snapshot& first);
// The next rev: spans of what went away close (at the new rev), the applied moves re-key
// what stays open, and what appeared opens. Closing comes before re-keying and re-keying
// before opening, so a moved node keeps one span.
void step(SpanTracker& t, const Snapshot& previous, const Snapshot& current,
          std::span<const std::pair<graph::NodeId, graph::NodeId>> moves);
// Closes the window; prints the "[algo] timeline" line when VESK_ALGO_DEBUG is "1".
FinishedSpans finish(SpanTracker t);

}  // namespace vesk::engine::timeline
