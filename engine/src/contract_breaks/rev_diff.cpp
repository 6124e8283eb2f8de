// The part of a graph diff the contract-breaks judge reads: the nodes the revision had and
// the working tree lost, the accepted file moves, and the client edges only the revision had.
// Moves are re-identified from the renames and accepted only where they cannot collide with
// a node that stays; an edge end that moved is keyed by its working id.
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "vesk/engine/contract_breaks.hpp"
#include "vesk/graph/build/moves.hpp"

namespace vesk::engine::contract_breaks {
namespace {

struct DiffSide {
  std::set<NodeId> nodes;  // compared nodes: every node but REGION ones
  std::unordered_set<NodeId> regions;
};

DiffSide diff_side(const graph::Graph& g) {
  DiffSide s;
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k != r.nav.kinds.end() && k->second == graph::NodeKind::REGION) s.regions.insert(n.id);
      else s.nodes.insert(n.id);
    }
  for (NodeId id : s.regions) s.nodes.erase(id);
  return s;
}

template <class F>
void compared_edges(const graph::Graph& g, const DiffSide& s, F&& f) {
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    if (!s.regions.contains(e.from) && !s.regions.contains(e.to)) f(e);
  });
}

}  // namespace

RevDiff rev_diff(const graph::Graph& before, const graph::Graph& after,
                 const std::vector<git_rev::NameStatusEntry>& renames) {
  std::vector<std::pair<std::string, std::string>> declared;
  for (const auto& r : renames) declared.emplace_back(r.old_path, r.new_path);
  const graph::MoveReport report = graph::reidentify_moved_files(before, after, declared);
  const DiffSide b = diff_side(before), a = diff_side(after);

  // Accept in the given order: distinct ends, a compared node on each side, each end once.
  std::vector<std::pair<NodeId, NodeId>> accepted;
  std::unordered_set<NodeId> priors, currents;
  for (const graph::NodeMove& m : report.nodes) {
    if (m.prior_id == m.current_id || !b.nodes.contains(m.prior_id) || !a.nodes.contains(m.current_id)) continue;
    if (priors.contains(m.prior_id) || currents.contains(m.current_id)) continue;
    priors.insert(m.prior_id);
    currents.insert(m.current_id);
    accepted.emplace_back(m.prior_id, m.current_id);
  }
  // A move onto an id the revision still uses (a node, or an edge end) collides, unless that
  // id moves away itself; dropping one move can expose another, so repeat.
  std::unordered_set<NodeId> before_ends;
  compared_edges(before, b, [&](const graph::Edge& e) {
    before_ends.insert(e.from);
    before_ends.insert(e.to);
  });
  std::unordered_set<NodeId> collisions;
  for (const auto& [p, c] : accepted)
    if (b.nodes.contains(c) || before_ends.contains(c)) collisions.insert(c);
  for (bool changed = true; changed;) {
    changed = false;
    std::unordered_set<NodeId> live_priors;
    for (const auto& [p, c] : accepted) live_priors.insert(p);
    std::erase_if(accepted, [&](const std::pair<NodeId, NodeId>& m) {
      const bool drop = collisions.contains(m.second) && !live_priors.contains(m.second);
      changed = changed || drop;
      return drop;
    });
  }
  std::map<NodeId, NodeId> moves(accepted.begin(), accepted.end());

  RevDiff out;
  for (NodeId id : b.nodes) {
    auto m = moves.find(id);
    const NodeId to = m == moves.end() ? id : m->second;
    if (!a.nodes.contains(to)) out.removed.push_back(id);
  }
  out.moved.assign(moves.begin(), moves.end());
  auto mapped = [&](NodeId id) {
    auto m = moves.find(id);
    return m == moves.end() ? id : m->second;
  };
  std::set<EdgeKey> before_keys, after_keys;
  compared_edges(before, b, [&](const graph::Edge& e) {
    if (client_category(graph::id(e.category)))
      before_keys.insert({mapped(e.from), mapped(e.to), graph::id(e.category)});
  });
  compared_edges(after, a, [&](const graph::Edge& e) {
    if (client_category(graph::id(e.category))) after_keys.insert({e.from, e.to, graph::id(e.category)});
  });
  for (const EdgeKey& k : before_keys)
    if (!after_keys.contains(k)) out.edges_removed.push_back(k);
  return out;
}

}  // namespace vesk::engine::contract_breaks
