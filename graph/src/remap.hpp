// Node-id remapping shared by role folding and node merging.
#pragma once

#include <unordered_map>
#include <vector>

#include "vesk/graph/records.hpp"

namespace vesk::graph {

using IdRemap = std::unordered_map<NodeId, NodeId>;

inline NodeId remapped(const IdRemap& remap, NodeId x) {
  auto it = remap.find(x);
  return it == remap.end() ? x : it->second;
}

// Rewrites both ends of every edge through the map; element i is true when edge i changed.
inline std::vector<bool> remap_edge_ends(std::vector<Edge>& edges, const IdRemap& remap) {
  std::vector<bool> changed(edges.size(), false);
  for (size_t i = 0; i < edges.size(); ++i) {
    Edge& e = edges[i];
    NodeId f = remapped(remap, e.from), t = remapped(remap, e.to);
    if (f != e.from || t != e.to) {
      e.from = f;
      e.to = t;
      changed[i] = true;
    }
  }
  return changed;
}

}  // namespace vesk::graph
