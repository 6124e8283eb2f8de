// The timeline's span tracker over the snapshot delta of each pair of built revs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "vesk/engine/timeline_spans.hpp"

namespace vesk::engine::timeline {
namespace {

using activation::algo::delta::diff_snapshots;

// Turns a series of snapshots into spans that say from which rev to which each node and edge
// existed. A tracker is created by start, advanced by step once for each later rev in order, and
// used up by finish. It keeps open entries by key and moves them to a closed list when the
// snapshot diff reports them gone. Moved nodes have their open entries re-keyed, so their spans
// continue under the new id.
bool algo_debug() {
  const char* v = std::getenv("VESK_ALGO_DEBUG");
  return v && std::strcmp(v, "1") == 0;
}

// An open span sorts after every closed one.
uint64_t until_key(const std::optional<uint32_t>& until) { return until ? *until : uint64_t{1} << 32; }

}  // namespace

SpanTracker start(const Snapshot& first) {
  SpanTracker t;
  // Comparing with an empty snapshot makes everything in the first rev count as added, so all of
  // it opens at rev 0.
  const auto d = diff_snapshots(Snapshot{}, first, {}, {});
  for (const auto& key : d.edges_added) t.open_edges.emplace(key, 0);
  for (auto id : d.nodes_added) t.open_nodes.emplace(id, OpenNode{0, {}});
  return t;
}

// The previous snapshot must be the one given as current in the last call, or as first to start;
// otherwise the diff will not fit the open entries.
void step(SpanTracker& t, const Snapshot& previous, const Snapshot& current,
          std::span<const std::pair<graph::NodeId, graph::NodeId>> moves) {
  const uint32_t c = t.rev + 1;
  t.rev = c;
  const auto d = diff_snapshots(previous, current, {}, moves);
  t.moves_applied += d.moves_applied.size();
  t.moves_ignored += d.moves_ignored;
  // Removals come first, while the open entries still have their old keys. They also free ids that
  // a moved node may take over in the re-keying below.
  for (const auto& key : d.edges_removed)
    if (auto it = t.open_edges.find(key); it != t.open_edges.end()) {
      // The end is exclusive: an edge open since rev 1 and gone at rev 4 is stored as 1..4 and was
      // last held at rev 3.
      t.closed_edges.push_back({key, it->second, c});
      t.open_edges.erase(it);
    }
  for (auto id : d.nodes_removed)
    if (auto it = t.open_nodes.find(id); it != t.open_nodes.end()) {
      // The former ids go along with the closed span, and they have to be moved out before the
      // entry is erased.
      t.closed_nodes.push_back({id, it->second.since, c, std::move(it->second.former)});
      t.open_nodes.erase(it);
    }
  if (!d.moves_applied.empty()) {
    NodeMoves applied(d.moves_applied.begin(), d.moves_applied.end());
    // On a clash of re-keyed entries the later row stands.
    OpenEdgeSpans edges;
    for (auto& [key, since] : remap_edge_spans(std::move(t.open_edges), applied)) edges[key] = since;
    t.open_edges = std::move(edges);
    OpenNodeSpans nodes;
    for (auto& [id, span] : remap_node_spans(std::move(t.open_nodes), applied, c)) nodes[id] = std::move(span);
    t.open_nodes = std::move(nodes);
  }
  // Additions come after re-keying, and try_emplace leaves an entry that is already open with its
  // earlier start.
  for (const auto& key : d.edges_added) t.open_edges.try_emplace(key, c);
  for (auto id : d.nodes_added) t.open_nodes.try_emplace(id, OpenNode{c, {}});
}

FinishedSpans finish(SpanTracker t) {
  FinishedSpans f;
  // The closed counts are taken now because the lists are moved out next and then extended with
  // the open spans.
  const size_t closed_edges = t.closed_edges.size(), closed_nodes = t.closed_nodes.size();
  f.edges = std::move(t.closed_edges);
  f.nodes = std::move(t.closed_nodes);
  still_open_edge_spans(std::move(t.open_edges), f.edges);
  still_open_node_spans(std::move(t.open_nodes), f.nodes);
  // Sorting makes the stored order independent of the order in which spans were closed. Ties on
  // start and key go by end, with open spans last.
  std::stable_sort(f.edges.begin(), f.edges.end(), [](const EdgeSpan& a, const EdgeSpan& b) {
    const auto& [af, at, ac] = a.key;
    const auto& [bf, bt, bc] = b.key;
    return std::tie(a.since, af, at, ac) < std::tie(b.since, bf, bt, bc) ||
           (std::tie(a.since, af, at, ac) == std::tie(b.since, bf, bt, bc) && until_key(a.until) < until_key(b.until));
  });
  std::stable_sort(f.nodes.begin(), f.nodes.end(), [](const NodeSpan& a, const NodeSpan& b) {
    if (a.since != b.since) return a.since < b.since;
    if (a.id != b.id) return a.id < b.id;
    return until_key(a.until) < until_key(b.until);
  });
  f.moves_applied = t.moves_applied;
  f.moves_ignored = t.moves_ignored;
  // The tracker holds the number of the last rev, counted from 0, so the total is one more.
  f.revs = t.rev + 1;
  if (algo_debug())
    std::fputs(fmt::format("[algo] timeline revs={} edge_spans={} (closed {}) node_spans={} (closed {}) moves_applied={} "
                           "moves_ignored={}\n",
                           f.revs, f.edges.size(), closed_edges, f.nodes.size(), closed_nodes, f.moves_applied,
                           f.moves_ignored)
                   .c_str(),
               stderr);
  return f;
}

}  // namespace vesk::engine::timeline
