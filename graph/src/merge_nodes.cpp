// Node merging: a list of (old id, new id) pairs applied in one sweep to a RepoGraph and the
// call sites and unresolved references beside it.
#include "vesk/graph/build/merge_nodes.hpp"

#include <algorithm>
#include <unordered_map>

#include "remap.hpp"

namespace vesk::graph {
namespace {

// Moves what is held under old node ids to new ids, first in the node list, then in edges, call
// sites, references and the navigation maps. A node is renamed when its new id is free and folded
// into the holder when it is taken. The node sweep has to run first, because the set of folded ids
// it collects decides later whose names, kinds and parents survive. The navigation maps are
// handled in two passes: entries are moved to their new keys, then the ids stored as values are
// translated.
struct EdgeKeyHash {
  size_t operator()(const std::tuple<NodeId, NodeId, EdgeCategory>& k) const {
    auto [a, b, c] = k;
    // Only the first end is multiplied, so an edge and its reverse normally hash apart; a plain
    // xor of both ends would make them always collide.
    return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b) ^ (size_t{id(c)} << 1);
  }
};

// The entry under the old id goes in either case. With drop set its value is discarded and the new
// id keeps its own; otherwise it replaces what the new id had.
template <class Map>
void move_scalar(Map& map, NodeId from, NodeId to, bool drop) {
  auto node = map.extract(from);
  if (node.empty() || drop) return;
  map.insert_or_assign(to, std::move(node.mapped()));
}

}  // namespace

// Returns the old ids of nodes folded into another node. Nodes that were merely renamed are not in
// the set.
std::unordered_set<NodeId> merge_nodes(RepoGraph& g, std::vector<CallSite>& calls,
                                       std::vector<UnresolvedRef>& unresolved,
                                       const std::vector<std::pair<NodeId, NodeId>>& pairs) {
  std::unordered_set<NodeId> removed;
  IdRemap remap;
  for (auto [from, to] : pairs)
    if (from != to) remap.insert_or_assign(from, to);
  if (remap.empty()) return removed;
  auto mapped = [&](NodeId x) { return remapped(remap, x); };

  // Nodes: re-key in place, or merge into the node that already holds the new id. Only the
  // new ids are looked up, so only nodes holding one are placed.
  std::unordered_set<NodeId> targets;
  for (const auto& [from, to] : remap) targets.insert(to);
  std::unordered_map<NodeId, size_t> position;
  position.reserve(targets.size());
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    NodeId id = g.nodes[i].id;
    // A node that is itself about to change id is no landing place, even if it holds a wanted id
    // now.
    if (targets.contains(id) && !remap.contains(id)) position.insert_or_assign(id, i);
  }
  // Nodes are marked here and erased after the loop, so the indexes in position stay valid
  // throughout.
  std::vector<bool> drop(g.nodes.size(), false);
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    Node& n = g.nodes[i];
    auto r = remap.find(n.id);
    if (r == remap.end()) continue;
    NodeId target = r->second;
    if (auto s = position.find(target); s != position.end()) {
      auto& into = g.nodes[s->second].cells;
      into.insert(into.end(), std::make_move_iterator(n.cells.begin()),
                  std::make_move_iterator(n.cells.end()));
      n.cells.clear();
      removed.insert(n.id);
      drop[i] = true;
    } else {
      n.id = target;
      // Later nodes with the same target now find this one. With pairs (5, 9) and (7, 9) and no
      // node 9, whichever of 5 and 7 comes first in the list becomes 9; the other gives it its
      // cells and is removed.
      position.emplace(target, i);
    }
  }
  remove_by_mask(g.nodes, drop);

  // Edges: rewrite both ends; a rewritten edge that now equals one already there goes.
  std::vector<bool> touched = remap_edge_ends(g.edges, remap);
  bool any = std::find(touched.begin(), touched.end(), true) != touched.end();
  if (any) {
    using Key = std::tuple<NodeId, NodeId, EdgeCategory>;
    std::unordered_set<Key, EdgeKeyHash> keys;
    for (size_t i = 0; i < g.edges.size(); ++i)
      if (touched[i]) keys.insert({g.edges[i].from, g.edges[i].to, g.edges[i].category});
    // Holds pointers into g.edges, so that vector must not change size until the duplicates are
    // marked. Only untouched edges sharing a key with a rewritten one are collected.
    std::unordered_map<Key, std::vector<const Edge*>, EdgeKeyHash> collected;
    for (size_t i = 0; i < g.edges.size(); ++i) {
      const Edge& e = g.edges[i];
      Key k{e.from, e.to, e.category};
      if (!touched[i] && keys.contains(k)) collected[k].push_back(&e);
    }
    std::vector<bool> gone(g.edges.size(), false);
    for (size_t i = 0; i < g.edges.size(); ++i) {
      if (!touched[i]) continue;
      const Edge& e = g.edges[i];
      auto& seen = collected[{e.from, e.to, e.category}];
      // The key just narrows the candidates; full equality decides. Untouched edges are never
      // dropped, even if they already repeat each other.
      bool dup = std::any_of(seen.begin(), seen.end(), [&](const Edge* o) { return *o == e; });
      if (dup) {
        gone[i] = true;
      } else {
        seen.push_back(&e);
      }
    }
    remove_by_mask(g.edges, gone);
  }

  for (auto* list : {&calls, &g.calls})
    for (CallSite& c : *list) c.from = mapped(c.from);
  for (auto* list : {&unresolved, &g.unresolved}) {
    for (UnresolvedRef& r : *list) {
      r.from = mapped(r.from);
      r.from_module = mapped(r.from_module);
    }
  }

  if (std::any_of(g.node_ids.begin(), g.node_ids.end(),
                  [&](NodeId x) { return remap.contains(x); })) {
    // Set elements can't be edited in place, so the set is built anew; ids that now coincide
    // collapse into one.
    std::unordered_set<NodeId> rebuilt;
    rebuilt.reserve(g.node_ids.size());
    for (NodeId x : g.node_ids) rebuilt.insert(mapped(x));
    g.node_ids = std::move(rebuilt);
  }

  CodeNav& nav = g.nav;
  for (auto [from, to] : pairs) {
    if (from == to) continue;
    auto home = g.home_modules.extract(from);
    // A home the new id already has stays; the moved one just fills a gap.
    if (!home.empty()) g.home_modules.try_emplace(to, home.mapped());

    const bool merged = removed.contains(from);
    move_scalar(nav.names, from, to, merged);
    move_scalar(nav.qnames, from, to, merged);
    move_scalar(nav.kinds, from, to, merged);
    move_scalar(nav.parents, from, to, merged);
    if (auto ch = nav.children.extract(from); !ch.empty()) {
      auto& list = nav.children[to];
      for (NodeId kid : ch.mapped())
        if (std::find(list.begin(), list.end(), kid) == list.end()) list.push_back(kid);
    }
    for (auto* types : {&nav.member_types, &nav.local_types}) {
      if (auto m = types->extract(from); !m.empty()) {
        auto& into = (*types)[to];
        // For a name both sides know, the moved type wins, unlike the return types and signatures
        // below, where the new id's own entry stays.
        for (auto& [k, v] : m.mapped()) into.insert_or_assign(k, std::move(v));
      }
    }
    if (auto f = nav.facts.extract(from); !f.empty()) {
      auto& list = nav.facts[to];
      for (auto& fact : f.mapped())
        if (std::find(list.begin(), list.end(), fact) == list.end())
          list.push_back(std::move(fact));
    }
    for (auto* texts : {&nav.return_types, &nav.signatures}) {
      if (auto t = texts->extract(from); !t.empty()) texts->try_emplace(to, std::move(t.mapped()));
    }
  }
  // The loop above changed keys only; modules, parents and children held as values may still be
  // old ids.
  for (auto& [node, module] : g.home_modules) module = mapped(module);
  for (auto& [child, parent] : nav.parents) parent = mapped(parent);
  for (auto& [parent, kids] : nav.children) {
    if (std::none_of(kids.begin(), kids.end(), [&](NodeId x) { return remap.contains(x); }))
      continue;
    std::vector<NodeId> out;
    out.reserve(kids.size());
    for (NodeId x : kids) {
      NodeId y = mapped(x);
      // Two children can become one: with pair (5, 9), the list 5, 9 ends as 9. The first
      // occurrence keeps its place.
      if (std::find(out.begin(), out.end(), y) == out.end()) out.push_back(y);
    }
    kids = std::move(out);
  }
  return removed;
}

}  // namespace vesk::graph
