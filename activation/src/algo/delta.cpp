// The snapshot delta: sorted merges over both sides, moves applied first so that a moved node
// and the edges at its ends count as neither removed nor added.
#include "vesk/activation/delta.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/activation/adjacency.hpp"

namespace vesk::activation::algo::delta {
namespace {

std::vector<SnapshotNode> sorted_nodes(const std::vector<SnapshotNode>& in) {
  std::vector<SnapshotNode> v = in;
  std::sort(v.begin(), v.end());
  // One row per id: the first fingerprint stands.
  v.erase(std::unique(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.id == b.id; }), v.end());
  return v;
}

// Binary search by id, so the list must be in the order that sorted_nodes leaves.
bool has_node(const std::vector<SnapshotNode>& sorted, graph::NodeId id) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), id, [](const SnapshotNode& n, graph::NodeId x) { return n.id < x; });
  return it != sorted.end() && it->id == id;
}

// The defaulted comparison follows member order: key, then confidence, then original. keyed relies
// on key coming first to bring copies together.
struct KeyedEdge {
  EdgeKey key;         // ends mapped through the applied moves
  uint8_t confidence;  // the highest among the copies of one key
  EdgeKey original;    // the side's own ids
  auto operator<=>(const KeyedEdge&) const = default;
};

// Drops ignored categories, maps the ends through moved, and folds edges that share a mapped key
// into one entry. Copies with confidence 1 and 3 become one entry with 3, while original stays
// that of the first copy in sort order.
std::vector<KeyedEdge> keyed(const std::vector<SnapshotEdge>& edges, std::span<const uint32_t> ignored,
                             const std::unordered_map<graph::NodeId, graph::NodeId>& moved) {
  std::vector<KeyedEdge> out;
  out.reserve(edges.size());
  for (const auto& e : edges) {
    if (std::find(ignored.begin(), ignored.end(), e.category) != ignored.end()) continue;
    graph::NodeId from = e.from, to = e.to;
    if (auto it = moved.find(from); it != moved.end()) from = it->second;
    if (auto it = moved.find(to); it != moved.end()) to = it->second;
    out.push_back({EdgeKey{from, to, e.category}, e.confidence, EdgeKey{e.from, e.to, e.category}});
  }
  std::sort(out.begin(), out.end());
  std::vector<KeyedEdge> unique;
  for (auto& k : out) {
    if (!unique.empty() && unique.back().key == k.key) unique.back().confidence = std::max(unique.back().confidence, k.confidence);
    else unique.push_back(k);
  }
  return unique;
}

}  // namespace

SnapshotDelta diff_snapshots(const Snapshot& older, const Snapshot& newer, std::span<const uint32_t> ignored_categories,
                             std::span<const std::pair<graph::NodeId, graph::NodeId>> moves) {
  SnapshotDelta d;
  const auto old_nodes = sorted_nodes(older.nodes), new_nodes = sorted_nodes(newer.nodes);
  std::unordered_map<graph::NodeId, graph::NodeId> old_to_new;
  std::unordered_set<graph::NodeId> taken;
  // Earlier moves win, and an id can take part in one accepted move at most, as source or as
  // target. With 1->2 accepted, a later 2->3 is counted as ignored because 2 is taken.
  for (const auto& [from, to] : moves) {
    if (from == to || !has_node(old_nodes, from) || !has_node(new_nodes, to) || taken.contains(from) ||
        taken.contains(to)) {
      ++d.moves_ignored;
      continue;
    }
    taken.insert(from);
    taken.insert(to);
    old_to_new.emplace(from, to);
    d.moves_applied.emplace_back(from, to);
  }

  // The inversion loses nothing, since taken keeps two moves from sharing a target.
  std::unordered_map<graph::NodeId, graph::NodeId> new_to_old;
  for (const auto& [o, n] : old_to_new) new_to_old.emplace(n, o);
  // The iterator is dereferenced without an end check, so id must exist in old_nodes. The caller
  // passes either the source of an accepted move or an id that has_node has just found there.
  const auto print_of = [&](graph::NodeId id) {
    auto it = std::lower_bound(old_nodes.begin(), old_nodes.end(), id,
                               [](const SnapshotNode& n, graph::NodeId x) { return n.id < x; });
    return it->fingerprint;
  };
  for (const auto& n : old_nodes)
    if (!old_to_new.contains(n.id) && !has_node(new_nodes, n.id)) d.nodes_removed.push_back(n.id);
  for (const auto& n : new_nodes) {
    graph::NodeId before = n.id;
    // A moved node is compared with the fingerprint of its old id, so it can appear in both
    // moves_applied and nodes_modified, the latter under its new id.
    if (auto it = new_to_old.find(n.id); it != new_to_old.end()) before = it->second;
    else if (!has_node(old_nodes, n.id)) {
      d.nodes_added.push_back(n.id);
      continue;
    }
    if (print_of(before) != n.fingerprint) d.nodes_modified.push_back(n.id);
  }

  const auto old_edges = keyed(older.edges, ignored_categories, old_to_new);
  // The newer side gets an empty map because its edges already use the ids that old ends are
  // mapped to.
  const auto new_edges = keyed(newer.edges, ignored_categories, {});
  size_t i = 0, j = 0;
  // Both lists ascend with unique keys, so the smaller front key is missing from the other side.
  // Equal keys are one edge, and just its confidence is compared.
  while (i < old_edges.size() || j < new_edges.size()) {
    if (j == new_edges.size() || (i < old_edges.size() && old_edges[i].key < new_edges[j].key)) {
      // Removed edges are reported with the older snapshot's ids, not the mapped ones used for
      // matching.
      d.edges_removed.push_back(old_edges[i++].original);
    } else if (i == old_edges.size() || new_edges[j].key < old_edges[i].key) {
      d.edges_added.push_back(new_edges[j++].key);
    } else {
      if (old_edges[i].confidence != new_edges[j].confidence) d.edges_confidence.push_back(new_edges[j].key);
      ++i;
      ++j;
    }
  }
  // The merge ran in mapped order, which the original ids need not follow. With 1->5 moved, old
  // edges 1->9 and 2->9 are matched as 5->9 and 2->9, so the original from 2 would come out before
  // the one from 1.
  std::sort(d.edges_removed.begin(), d.edges_removed.end());
  if (debug_enabled())
    std::fputs(fmt::format("[algo] delta nodes +{} -{} ~{} >{} | edges +{} -{} ~{} | ignored_moves={}\n",
                           d.nodes_added.size(), d.nodes_removed.size(), d.nodes_modified.size(), d.moves_applied.size(),
                           d.edges_added.size(), d.edges_removed.size(), d.edges_confidence.size(), d.moves_ignored)
                   .c_str(),
               stderr);
  return d;
}

}  // namespace vesk::activation::algo::delta
