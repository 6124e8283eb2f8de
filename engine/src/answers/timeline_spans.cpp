// Re-keying and closing the timeline build's open spans.
#include "vesk/engine/timeline_spans.hpp"

namespace vesk::engine::timeline {
namespace {

// Carries the spans still open in a timeline build across node id changes, then writes out those
// that never closed. The remap functions return rows rather than a map, because two old keys may
// land on the same new one and the caller must decide how to merge them. Ids without a move stay
// as they are.
graph::NodeId moved(const NodeMoves& moves, graph::NodeId id) {
  auto it = moves.find(id);
  return it == moves.end() ? id : it->second;
}

}  // namespace

std::vector<std::pair<EdgeKey, uint32_t>> remap_edge_spans(OpenEdgeSpans open, const NodeMoves& moves) {
  std::vector<std::pair<EdgeKey, uint32_t>> rows;
  rows.reserve(open.size());
  for (const auto& [key, since] : open) {
    const auto& [from, to, category] = key;
    rows.emplace_back(EdgeKey{moved(moves, from), moved(moves, to), category}, since);
  }
  return rows;
}

std::vector<std::pair<graph::NodeId, OpenNode>> remap_node_spans(OpenNodeSpans open, const NodeMoves& moves,
                                                                 uint32_t rev) {
  std::vector<std::pair<graph::NodeId, OpenNode>> rows;
  rows.reserve(open.size());
  for (auto& [id, span] : open) {
    auto it = moves.find(id);
    if (it == moves.end()) {
      rows.emplace_back(id, std::move(span));
      continue;
    }
    // Records the old id with the revision before the span is moved from, so the node's earlier
    // identities stay traceable.
    span.former.emplace_back(rev, id);
    rows.emplace_back(it->second, std::move(span));
  }
  return rows;
}

void still_open_node_spans(OpenNodeSpans open, std::vector<NodeSpan>& out) {
  // An empty end marks the span as still open.
  for (auto& [id, span] : open) out.push_back({id, span.since, std::nullopt, std::move(span.former)});
}

void still_open_edge_spans(OpenEdgeSpans open, std::vector<EdgeSpan>& out) {
  for (const auto& [key, since] : open) out.push_back({key, since, std::nullopt});
}

}  // namespace vesk::engine::timeline
