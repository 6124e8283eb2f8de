// Routes and endpoints no HTTP_CALLS cross edge pairs drop from strong to medium, with an
// undo entry per (repository, node) so a merge can put every lowered copy back.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "log.hpp"
#include "passes/pass_bodies.hpp"

namespace vesk::engine::passes {
namespace {

struct Flags {
  bool demoted = false, already_lower = false;
};

}  // namespace

namespace body {

void demote_unmatched_http_nodes(graph::Graph& g, const PassContext& ctx) {
  std::optional<graph::resolvers::KindIndex> own_kinds;
  const graph::resolvers::KindIndex& kinds =
      graph::resolvers::current_kind_index(g.repos, ctx.kinds, own_kinds);
  std::unordered_set<graph::NodeId> paired;
  for (const graph::Edge& e : g.cross_edges)
    if (e.category == graph::EdgeCategory::HTTP_CALLS) paired.insert(e.from), paired.insert(e.to);
  // Ordered, so the entries come out in one order whatever the hash layout. Each node is
  // judged alone and its flags only ever turn on, so routes and endpoints go kind by kind.
  std::map<std::pair<graph::NodeId, graph::RepoId>, Flags> seen;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (graph::NodeKind kind : {graph::NodeKind::ROUTE, graph::NodeKind::ENDPOINT})
      for (uint32_t at : graph::resolvers::nodes_of_kind(kinds, ri, kind)) {
        graph::RepoGraph& r = g.repos[ri];
        graph::Node& n = r.nodes[at];
        if (!paired.empty() && paired.contains(n.id)) continue;
        Flags& f = seen[{n.id, r.repo}];
        if (n.confidence == graph::Confidence::Strong) {
          n.confidence = graph::Confidence::Medium;
          f.demoted = true;
        } else {
          f.already_lower = true;
        }
      }
  std::vector<graph::PassUndo> fresh;
  uint64_t not_undoable = 0;
  for (const auto& [key, f] : seen) {
    if (f.demoted && !f.already_lower) fresh.push_back({key.first, graph::Confidence::Strong, key.second});
    if (f.demoted && f.already_lower) ++not_undoable;
  }
  if (!fresh.empty())
    log_line(fmt::format("[passes] http demotions: {} (undo recorded)", fresh.size()));
  if (not_undoable > 0)
    log_line(fmt::format("[passes] http demotions: {} not undoable (instances disagree)", not_undoable));
  g.pass_undo.insert(g.pass_undo.end(), fresh.begin(), fresh.end());
  std::stable_sort(g.pass_undo.begin(), g.pass_undo.end(), [](const auto& a, const auto& b) {
    return std::pair(a.node, a.repo) < std::pair(b.node, b.repo);
  });
  g.pass_undo.erase(std::unique(g.pass_undo.begin(), g.pass_undo.end(),
                                [](const auto& a, const auto& b) {
                                  return a.node == b.node && a.repo == b.repo;
                                }),
                    g.pass_undo.end());
}

}  // namespace body

void undo_pass_effects(graph::Graph& g) {
  if (g.pass_undo.empty()) return;
  std::map<std::pair<graph::NodeId, graph::RepoId>, graph::Confidence> undo;
  for (const graph::PassUndo& u : g.pass_undo) undo.insert_or_assign({u.node, u.repo}, u.confidence);
  g.pass_undo.clear();
  uint64_t restored = 0;
  for (graph::RepoGraph& r : g.repos)
    for (graph::Node& n : r.nodes)
      if (auto it = undo.find({n.id, r.repo}); it != undo.end()) {
        n.confidence = it->second;
        ++restored;
      }
  log_line(fmt::format("[passes] pass undo: entries={} restored={}", undo.size(), restored));
}

PassRunReport rerun_passes_with_kept(graph::Graph& g, std::vector<graph::Edge>&& kept,
                                     const PassContext& ctx) {
  g.cross_edges.insert(g.cross_edges.end(), std::make_move_iterator(kept.begin()),
                       std::make_move_iterator(kept.end()));
  return run_passes(g, ctx);
}

}  // namespace vesk::engine::passes
