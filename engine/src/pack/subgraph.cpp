// The node subgraph: a new graph holding only the listed nodes, the edges among them and the
// navigation facts the text renderers read about them.
#include <algorithm>
#include <unordered_set>

#include "pack/pack_text.hpp"

namespace vesk::engine::pack {

namespace {

// The navigation entries of the listed ids, one lookup each rather than a walk over maps that
// may hold a million entries.
void restrict_nav(const graph::CodeNav& nav, const IdSet& s, graph::CodeNav& out) {
  for (graph::NodeId id : s) {
    if (auto it = nav.names.find(id); it != nav.names.end()) out.names.emplace(id, it->second);
    if (auto it = nav.qnames.find(id); it != nav.qnames.end()) out.qnames.emplace(id, it->second);
    if (auto it = nav.kinds.find(id); it != nav.kinds.end()) out.kinds.emplace(id, it->second);
    if (auto it = nav.parents.find(id); it != nav.parents.end() && s.contains(it->second))
      out.parents.emplace(id, it->second);
    if (auto it = nav.children.find(id); it != nav.children.end()) {
      std::vector<graph::NodeId> kept;
      for (graph::NodeId c : it->second)
        if (s.contains(c)) kept.push_back(c);
      if (!kept.empty()) out.children.emplace(id, std::move(kept));
    }
  }
}

}  // namespace

graph::RepoGraph restrict_repo(const graph::RepoGraph& repo, const IdSet& s) {
  graph::RepoGraph out;
  out.repo = repo.repo;
  for (const graph::Node& n : repo.nodes)
    if (s.contains(n.id)) out.nodes.push_back(n);
  for (const graph::Edge& e : repo.edges)
    if (s.contains(e.from) && s.contains(e.to)) out.edges.push_back(e);
  restrict_nav(repo.nav, s, out.nav);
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

std::optional<ViewSubset> view_subset(const graph::Graph& /*g*/, const graph::GraphView& v,
                                      std::span<const uint64_t> ids) {
  // The view keeps one row per id: with an id held by two node records its rows no longer
  // name every copy, and the walk over the graph decides.
  size_t distinct = 0;
  for (const auto& [id, row] : v.by_id) distinct += row < v.graph_rows;
  if (distinct != v.graph_rows) return std::nullopt;
  ViewSubset out;
  out.ids = IdSet(ids.begin(), ids.end());
  // A listed id that is no node keeps the edges between it and listed nodes, which the view
  // does not index by id: the walk then decides too.
  for (graph::NodeId id : out.ids) {
    auto r = graph::row_of(v, id);
    if (!r || *r >= v.graph_rows) return std::nullopt;
    out.rows.push_back(*r);
  }
  std::sort(out.rows.begin(), out.rows.end());  // rows run in repository and node order
  std::vector<uint8_t> listed(graph::row_count(v), 0);
  for (uint32_t r : out.rows) listed[r] = 1;
  for (uint32_t r : out.rows)
    for (const graph::ViewEdge& e : graph::out_edges(v, r))
      if (e.neighbour < listed.size() && listed[e.neighbour]) out.edges.push_back(e.edge);
  std::sort(out.edges.begin(), out.edges.end());  // ordinals run in edge order
  return out;
}

graph::Graph subgraph_of(const graph::Graph& g, const graph::GraphView& v, std::span<const uint64_t> ids) {
  const auto sub = view_subset(g, v, ids);
  if (!sub) return subgraph(g, ids);
  graph::Graph out;
  out.repos.resize(g.repos.size());
  // Edge ordinals of repository i start at starts[i]; the cross edges follow the last.
  std::vector<uint32_t> starts;
  uint32_t at = 0;
  for (size_t i = 0; i < g.repos.size(); ++i) {
    out.repos[i].repo = g.repos[i].repo;
    restrict_nav(g.repos[i].nav, sub->ids, out.repos[i].nav);
    starts.push_back(at);
    at += uint32_t(g.repos[i].edges.size());
  }
  starts.push_back(at);
  for (uint32_t r : sub->rows) out.repos[v.repo[r]].nodes.push_back(*v.nodes[r]);
  for (uint32_t e : sub->edges) {
    const size_t repo = size_t(std::upper_bound(starts.begin(), starts.end(), e) - starts.begin()) - 1;
    (repo < out.repos.size() ? out.repos[repo].edges : out.cross_edges).push_back(*v.edges[e]);
  }
  return out;
}

}  // namespace vesk::engine::pack
