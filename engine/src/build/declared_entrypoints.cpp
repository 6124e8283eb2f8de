// Declared entry points: the overlay's [entrypoints] patterns (exact qnames or "prefix::*")
// become ENTRYPOINT cells, matched in the repository first and build-wide only when the
// repository has no match. A node gets at most one such cell.
#include <map>
#include <set>

#include <fmt/format.h>

#include "build/overlay_glue.hpp"
#include "build/repo_steps.hpp"
#include "sidecar/snapshot_steps.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::build {

QnameMap build_qname_map(const std::vector<graph::RepoGraph>& repos, bool one_repo,
                         graph::RepoId repo) {
  QnameMap out;
  std::set<graph::NodeId> seen;
  for (const auto& g : repos) {
    if (one_repo && g.repo != repo) continue;
    for (const auto& n : g.nodes) {
      // The first occurrence decides, also when it has no qname.
      if (!seen.insert(n.id).second) continue;
      if (auto q = g.nav.qnames.find(n.id); q != g.nav.qnames.end()) out[q->second].push_back(n.id);
    }
  }
  return out;
}

std::vector<graph::NodeId> match_entrypoint_pattern(const QnameMap& map, std::string_view pattern) {
  std::vector<graph::NodeId> out;
  if (pattern.ends_with("::*")) {
    std::string prefix(pattern.substr(0, pattern.size() - 1));
    for (auto it = map.lower_bound(prefix); it != map.end() && it->first.starts_with(prefix); ++it)
      out.insert(out.end(), it->second.begin(), it->second.end());
  } else if (auto it = map.find(std::string(pattern)); it != map.end()) {
    out = it->second;
  }
  return out;
}

bool apply_declared_entrypoints(graph::Graph& g, const RepoSetup& setup) {
  if (!setup.overlay) return false;
  const auto& file = setup.overlay->file;
  const auto& patterns = file.config.entrypoints.qnames;
  if (patterns.empty()) return false;
  QnameMap own = build_qname_map(g.repos, true, setup.repo);
  std::optional<QnameMap> wide;
  std::map<graph::NodeId, std::vector<std::pair<size_t, size_t>>> positions;
  std::set<graph::NodeId> marked;
  for (size_t r = 0; r < g.repos.size(); ++r)
    for (size_t i = 0; i < g.repos[r].nodes.size(); ++i) {
      const auto& n = g.repos[r].nodes[i];
      positions[n.id].emplace_back(r, i);
      if (graph::find_cell(n.cells, graph::CellType::ENTRYPOINT)) marked.insert(n.id);
    }
  uint64_t matched = 0, unmatched = 0, cross = 0;
  std::vector<std::string> details;
  for (const auto& p : patterns) {
    std::string location = file.location(p.range.start);
    auto ids = match_entrypoint_pattern(own, p.value);
    if (ids.empty()) {
      if (!wide) wide = build_qname_map(g.repos, false, 0);
      ids = match_entrypoint_pattern(*wide, p.value);
      if (!ids.empty()) ++cross;
    }
    if (ids.empty()) {
      ++unmatched;
      details.push_back(fmt::format("unmatched pattern={} {}", p.value, location));
      continue;
    }
    json::Writer w;
    w.begin_object().field("decl", location).field("pattern", p.value).field("source", "config")
        .end_object();
    std::string payload = w.take();
    for (graph::NodeId id : ids) {
      if (!marked.insert(id).second) continue;
      for (auto [r, i] : positions[id])
        g.repos[r].nodes[i].cells.push_back(graph::json_cell(graph::CellType::ENTRYPOINT, payload));
      ++matched;
    }
  }
  log_line(fmt::format("[entrypoints] declared repo={} patterns={} matched_nodes={} unmatched_patterns={}{}",
                       setup.source, patterns.size(), matched, unmatched,
                       cross ? fmt::format(" cross_repo={}", cross) : ""));
  for (size_t i = 0; i < details.size() && i < 32; ++i) log_line("[entrypoints] " + details[i]);
  if (details.size() > 32)
    log_line(fmt::format("[entrypoints] ... {} more detail lines", details.size() - 32));
  return matched > 0;
}

}  // namespace vesk::engine::build
