// The live set over a built graph: one pass over the nodes for entry points, one over the
// edges for the derived edges, one breadth-first reach.
#include "core/live_set.hpp"

#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>

#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::py {
namespace {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

// An empty optional equals none of these, so a node of unknown kind is not a type.
bool is_type_kind(std::optional<NodeKind> k) {
  return k == NodeKind::CLASS || k == NodeKind::INTERFACE || k == NodeKind::STRUCT;
}

}  // namespace

std::unordered_set<NodeId> live_set(const graph::Graph& g) {
  std::unordered_set<NodeId> live;
  std::vector<NodeId> entries;
  size_t by_kind = 0, by_role = 0, declared = 0, total = 0;
  std::unordered_map<NodeId, NodeId> owner;  // method -> owning type
  std::vector<NodeId> owned;                 // methods in first-record order
  // Ids that have a node record. Edges may name other ids, and add uses this set to leave those
  // out.
  std::unordered_set<NodeId> nodes;

  for (const auto& r : g.repos) {
    for (const auto& n : r.nodes) {
      ++total;
      nodes.insert(n.id);
      auto kind = graph::kind_of(r.nav, n.id);
      const std::string* nm = graph::name_of(r.nav, n.id);
      std::string_view name = nm ? std::string_view(*nm) : std::string_view();
      if (kind == NodeKind::METHOD) {
        if (auto parent = graph::parent_of(r.nav, n.id);
            parent && is_type_kind(graph::kind_of(r.nav, *parent))) {
          // When a method id is recorded twice, the last parent wins, but the id enters the list
          // just once because second is true only on a new key.
          if (owner.insert_or_assign(n.id, *parent).second) owned.push_back(n.id);
        }
      }
      int source = 0;
      // The tests run in a fixed order and the first hit decides the count: a node that passes on
      // kind and name counts under kind even if it also has an ENTRYPOINT cell. Roles are read
      // only when that first test fails.
      if (code_domain::is_entry(kind, name, {})) {
        source = 1;
      } else if (auto roles = graph::node_roles(kind, n.cells);
                 code_domain::is_entry(kind, name, roles)) {
        source = 2;
      } else if (graph::find_cell(n.cells, CellType::ENTRYPOINT)) {
        source = 3;
      }
      // A repeated id is counted once, so the three counts add up to the number of entries. The
      // total counts every record, repeats included.
      if (source == 0 || !live.insert(n.id).second) continue;
      entries.push_back(n.id);
      (source == 1 ? by_kind : source == 2 ? by_role : declared) += 1;
    }
  }

  // Adjacency: derived owner and reversed-IMPLEMENTS edges first, then the carry edges.
  std::unordered_map<NodeId, std::vector<NodeId>> out;
  auto add = [&](NodeId a, NodeId b) {
    if (nodes.contains(a) && nodes.contains(b)) out[a].push_back(b);
  };
  // Going through the list rather than the map keeps these edges in record order.
  for (NodeId m : owned) add(m, owner[m]);
  struct PairHash {
    // Multiplying one half by 31 makes the hash depend on order, so (a, b) and (b, a) usually land
    // apart.
    size_t operator()(const std::pair<NodeId, NodeId>& p) const {
      return std::hash<NodeId>()(p.first) * 31 ^ std::hash<NodeId>()(p.second);
    }
  };
  std::unordered_set<std::pair<NodeId, NodeId>, PairHash> implemented;  // (type, implementor)
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    // The edge runs from implementor to type and is stored backwards: from 5 to 9 puts 5 under 9,
    // so reaching the type reaches its implementor.
    if (e.category == EdgeCategory::IMPLEMENTS) {
      implemented.insert({e.to, e.from});
      add(e.to, e.from);
    }
  });
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    if (code_domain::is_carry(e.category)) add(e.from, e.to);
  });

  size_t owners = 0, implementers = 0;
  // The search starts from all entries at once. They are already in live, so the loop adds only
  // what it newly finds.
  std::deque<NodeId> queue(entries.begin(), entries.end());
  std::unordered_set<NodeId> seen(entries.begin(), entries.end());
  while (!queue.empty()) {
    NodeId at = queue.front();
    queue.pop_front();
    auto it = out.find(at);
    if (it == out.end()) continue;
    for (NodeId next : it->second) {
      // Marking a node when it is queued, not when it is taken off, queues it at most once, and so
      // cycles end.
      if (!seen.insert(next).second) continue;
      live.insert(next);
      // The counts go by the pair of nodes, not by the edge that joined them. A pair that is both
      // method and owner, and type and implementor, counts as owner only.
      if (auto o = owner.find(at); o != owner.end() && o->second == next) {
        ++owners;
      } else if (implemented.contains({at, next})) {
        ++implementers;
      }
      queue.push_back(next);
    }
  }
  std::fprintf(stderr,
               "[live] profile=code entrypoints=%zu (kind=%zu role=%zu declared=%zu) owners=%zu "
               "implementers=%zu reached=%zu/%zu\n",
               entries.size(), by_kind, by_role, declared, owners, implementers, live.size(), total);
  return live;
}

}  // namespace vesk::py
