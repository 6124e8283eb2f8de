// The graph delta kernel: flat sorted tables stand in for ordered maps, so every list comes
// out ascending without a final sort, and node contents are views of the sides' cells.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <fmt/format.h>

#include "vesk/activation/adjacency.hpp"
#include "vesk/activation/delta.hpp"

namespace vesk::activation::algo::delta {
namespace {

using graph::NodeId;

// Position of `id` in the map's ids, or npos.
size_t content_at(const ContentMap& m, NodeId id) {
  auto it = std::lower_bound(m.ids.begin(), m.ids.end(), id);
  return it != m.ids.end() && *it == id ? size_t(it - m.ids.begin()) : SIZE_MAX;
}

bool same_content(const ContentMap& a, size_t i, const ContentMap& b, size_t j) {
  const uint32_t an = a.at[i + 1] - a.at[i], bn = b.at[j + 1] - b.at[j];
  if (an != bn) return false;
  for (uint32_t k = 0; k < an; ++k) {
    const auto& x = a.items[a.at[i] + k];
    const auto& y = b.items[b.at[j] + k];
    if (x.first != y.first || x.second != y.second) return false;
  }
  return true;
}

// Key -> strongest (smallest) confidence code among the edges with that key, ascending key.
std::vector<std::pair<EdgeKey, uint8_t>> strongest_keys(std::span<const graph::Edge* const> edges,
                                                        const std::map<NodeId, NodeId>& image) {
  const auto map_end = [&](NodeId id) {
    auto it = image.find(id);
    return it == image.end() ? id : it->second;
  };
  std::vector<std::pair<EdgeKey, uint8_t>> keys;
  keys.reserve(edges.size());
  for (const graph::Edge* e : edges)
    keys.push_back({EdgeKey{map_end(e->from), map_end(e->to), static_cast<uint32_t>(e->category)},
                    static_cast<uint8_t>(e->confidence)});
  std::sort(keys.begin(), keys.end());
  // Sorted by (key, code): the first of each key holds its smallest code.
  keys.erase(std::unique(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
             keys.end());
  return keys;
}

}  // namespace

ContentMap content_map(std::span<const graph::Node* const> nodes, std::span<const graph::CellType> content_cells) {
  // (id, list position), ordered by id and then list position: one id's nodes pool in order.
  std::vector<std::pair<NodeId, uint32_t>> order;
  order.reserve(nodes.size());
  for (uint32_t i = 0; i < nodes.size(); ++i) order.emplace_back(nodes[i]->id, i);
  std::sort(order.begin(), order.end());
  ContentMap m;
  m.ids.reserve(order.size());
  m.at.reserve(order.size() + 1);
  for (const auto& [id, i] : order) {
    if (m.ids.empty() || m.ids.back() != id) {
      m.ids.push_back(id);
      m.at.push_back(uint32_t(m.items.size()));
    }
    for (const auto& c : nodes[i]->cells)
      if (c.payload.kind == graph::PayloadKind::Text &&
          std::find(content_cells.begin(), content_cells.end(), c.kind) != content_cells.end())
        m.items.emplace_back(c.kind, std::string_view(c.payload.data));
  }
  m.at.push_back(uint32_t(m.items.size()));
  return m;
}

RawDelta diff_sides(const DeltaSide& base, const DeltaSide& later, const DeltaParams& params, graph::ViewRunner run) {
  RawDelta d;
  // What does not depend on the moves; the base keys are made again below when a move is
  // accepted.
  ContentMap a, b;
  std::vector<std::pair<EdgeKey, uint8_t>> base_keys, later_keys;
  const auto read_side = [&](size_t i) {
    if (i == 0) a = content_map(base.nodes, params.content_cells);
    else if (i == 1) b = content_map(later.nodes, params.content_cells);
    else if (i == 2) base_keys = strongest_keys(base.edges, {});
    else later_keys = strongest_keys(later.edges, {});
  };
  if (run) {
    run(4, read_side);
  } else {
    for (size_t i = 0; i < 4; ++i) read_side(i);
  }

  // Proposed moves, in order.
  std::map<NodeId, NodeId> moves;  // accepted: base id -> later id
  std::set<NodeId> targets;        // their later ids, never shrunk by the rejection passes
  for (const auto& [o, t] : params.moves) {
    if (o == t || a.ids.empty() || content_at(a, o) == SIZE_MAX || content_at(b, t) == SIZE_MAX ||
        moves.contains(o) || targets.contains(t)) {
      ++d.moves_ignored;
      continue;
    }
    moves.emplace(o, t);
    targets.insert(t);
  }

  // Targets that already named something on the base side: a base node or a base edge's end.
  std::set<NodeId> blocked;
  for (NodeId t : targets)
    if (content_at(a, t) != SIZE_MAX) blocked.insert(t);
  if (!targets.empty())
    for (const graph::Edge* e : base.edges) {
      if (targets.contains(e->from)) blocked.insert(e->from);
      if (targets.contains(e->to)) blocked.insert(e->to);
    }
  // A move into a blocked id stays only while that id moves away itself; each pass can
  // unblock nothing but may drop the move that kept another alive.
  for (;;) {
    std::vector<NodeId> dropped;
    for (const auto& [o, t] : moves)
      if (blocked.contains(t) && !moves.contains(t)) dropped.push_back(o);
    if (dropped.empty()) break;
    d.moves_ignored += dropped.size();
    for (NodeId o : dropped) moves.erase(o);
  }

  // Pairing: the later id each base id maps onto.
  std::vector<std::pair<NodeId, size_t>> paired;  // (later id, base position), sorted below
  for (size_t i = 0; i < a.ids.size(); ++i) {
    const auto it = moves.find(a.ids[i]);
    const NodeId image = it == moves.end() ? a.ids[i] : it->second;
    if (content_at(b, image) != SIZE_MAX) paired.emplace_back(image, i);
    else d.removed.push_back(a.ids[i]);
  }
  std::sort(paired.begin(), paired.end());
  size_t p = 0;
  for (size_t j = 0; j < b.ids.size(); ++j) {
    while (p < paired.size() && paired[p].first < b.ids[j]) ++p;
    if (p < paired.size() && paired[p].first == b.ids[j]) {
      if (!same_content(a, paired[p].second, b, j)) d.modified.push_back(b.ids[j]);
    } else {
      d.added.push_back(b.ids[j]);
    }
  }
  d.moved.assign(moves.begin(), moves.end());

  if (!moves.empty()) base_keys = strongest_keys(base.edges, moves);
  size_t i = 0, j = 0;
  while (i < base_keys.size() || j < later_keys.size()) {
    if (j == later_keys.size() || (i < base_keys.size() && base_keys[i].first < later_keys[j].first)) {
      d.edges_removed.push_back(base_keys[i++].first);
    } else if (i == base_keys.size() || later_keys[j].first < base_keys[i].first) {
      d.edges_added.push_back(later_keys[j++].first);
    } else {
      if (base_keys[i].second != later_keys[j].second)
        d.reconfidenced.emplace_back(base_keys[i].first, base_keys[i].second, later_keys[j].second);
      ++i;
      ++j;
    }
  }
  if (debug_enabled())
    std::fputs(fmt::format("[algo] delta nodes +{} -{} ~{} >{} | edges +{} -{} ~{} | ignored_moves={}\n",
                           d.added.size(), d.removed.size(), d.modified.size(), d.moved.size(), d.edges_added.size(),
                           d.edges_removed.size(), d.reconfidenced.size(), d.moves_ignored)
                   .c_str(),
               stderr);
  return d;
}

}  // namespace vesk::activation::algo::delta
