// The node subgraph: a new graph holding only the listed nodes, the edges among them and the
// navigation facts the text renderers read about them.
#include <unordered_set>

#include "vesk/engine/pack.hpp"

namespace vesk::engine::pack {

graph::RepoGraph restrict_repo(const graph::RepoGraph& repo, const IdSet& s) {
  graph::RepoGraph out;
  out.repo = repo.repo;
  for (const graph::Node& n : repo.nodes)
    if (s.contains(n.id)) out.nodes.push_back(n);
  for (const graph::Edge& e : repo.edges)
    if (s.contains(e.from) && s.contains(e.to)) out.edges.push_back(e);
  // One lookup per listed id rather than a walk over the maps: the set is small, the maps may
  // hold a million entries.
  const graph::CodeNav& nav = repo.nav;
  for (graph::NodeId id : s) {
    if (auto it = nav.names.find(id); it != nav.names.end()) out.nav.names.emplace(id, it->second);
    if (auto it = nav.qnames.find(id); it != nav.qnames.end()) out.nav.qnames.emplace(id, it->second);
    if (auto it = nav.kinds.find(id); it != nav.kinds.end()) out.nav.kinds.emplace(id, it->second);
    if (auto it = nav.parents.find(id); it != nav.parents.end() && s.contains(it->second))
      out.nav.parents.emplace(id, it->second);
    if (auto it = nav.children.find(id); it != nav.children.end()) {
      std::vector<graph::NodeId> kept;
      for (graph::NodeId c : it->second)
        if (s.contains(c)) kept.push_back(c);
      if (!kept.empty()) out.nav.children.emplace(id, std::move(kept));
    }
  }
  return out;
}

std::vector<graph::RepoGraph> restrict_repos(std::span<const graph::RepoGraph> repos, const IdSet& s) {
  std::vector<graph::RepoGraph> out;
  out.reserve(repos.size());
  for (const graph::RepoGraph& r : repos) out.push_back(restrict_repo(r, s));
  return out;
}

graph::Graph subgraph(const graph::Graph& g, std::span<const uint64_t> ids) {
  const IdSet s(ids.begin(), ids.end());
  graph::Graph out;
  out.repos = restrict_repos(g.repos, s);
  for (const graph::Edge& e : g.cross_edges)
    if (s.contains(e.from) && s.contains(e.to)) out.cross_edges.push_back(e);
  return out;
}

}  // namespace vesk::engine::pack
