// Declared entry points: the overlay's [entrypoints] patterns (exact qnames or "prefix::*")
// become ENTRYPOINT cells, matched in the repository first and build-wide only when the
// repository has no match. A node gets at most one such cell.
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "build/overlay_glue.hpp"
#include "build/repo_steps.hpp"
#include "sidecar/snapshot_steps.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::build {

// With `one_repo` set, other repositories are skipped before their ids reach `seen`, so a copy of
// a node elsewhere cannot hide the one asked for. Ids under one qname keep the order of the scan.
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
    // Only the star is cut and the `::` stays, so `app::*` finds `app::run` but neither `app` nor
    // `apple::run`. Names with one prefix are neighbours in the ordered map, so the walk stops at
    // the first that differs.
    std::string prefix(pattern.substr(0, pattern.size() - 1));
    for (auto it = map.lower_bound(prefix); it != map.end() && it->first.starts_with(prefix); ++it)
      out.insert(out.end(), it->second.begin(), it->second.end());
  } else if (auto it = map.find(std::string(pattern)); it != map.end()) {
    out = it->second;
  }
  return out;
}

namespace {

// The nodes each pattern names, found in one scan of the repositories `wanted` selects (each
// node at its first occurrence): exact qnames through a hash lookup, "prefix::*" by prefix.
template <class Wanted>
void match_patterns(const std::vector<graph::RepoGraph>& repos, Wanted wanted,
                    const std::vector<std::string_view>& patterns, const std::vector<size_t>& open,
                    std::vector<std::vector<graph::NodeId>>& ids) {
  // The keys view the text behind `patterns`, which must stay alive during the scan. Values are
  // indexes into `ids`, and a list is needed because the same pattern may be declared twice.
  std::unordered_map<std::string_view, std::vector<size_t>> exact;
  std::vector<std::pair<std::string_view, size_t>> prefixes;
  for (size_t p : open) {
    if (patterns[p].ends_with("::*"))
      prefixes.emplace_back(patterns[p].substr(0, patterns[p].size() - 1), p);
    else
      exact[patterns[p]].push_back(p);
  }
  std::unordered_set<graph::NodeId> seen;
  const bool many = repos.size() > 1;
  for (const auto& g : repos) {
    if (!wanted(g)) continue;
    for (const auto& n : g.nodes) {
      // A single repository skips this bookkeeping. Should an id repeat there, the `marked` set of
      // the caller still lets it through only once.
      if (many && !seen.insert(n.id).second) continue;
      auto q = g.nav.qnames.find(n.id);
      if (q == g.nav.qnames.end()) continue;
      const std::string_view qname = q->second;
      if (auto e = exact.find(qname); e != exact.end())
        for (size_t p : e->second) ids[p].push_back(n.id);
      // No early exit here: a node may match an exact name and several prefixes, and each pattern
      // gets its id. Which of them wins is decided by the caller.
      for (const auto& [prefix, p] : prefixes)
        if (qname.starts_with(prefix)) ids[p].push_back(n.id);
    }
  }
}

}  // namespace

// Works in two steps: first it settles which pattern each node belongs to, then it writes the
// cells. Returns true only if at least one node gained a cell, so patterns that hit only nodes
// already marked give false.
bool apply_declared_entrypoints(graph::Graph& g, const RepoSetup& setup) {
  if (!setup.overlay) return false;
  const auto& file = setup.overlay->file;
  const auto& declared = file.config.entrypoints.qnames;
  if (declared.empty()) return false;
  // `declared`, `patterns`, `ids`, `wide` and `payloads` share one index, the place of the pattern
  // in the config.
  std::vector<std::string_view> patterns;
  for (const auto& p : declared) patterns.push_back(p.value);
  std::vector<size_t> all(patterns.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<std::vector<graph::NodeId>> ids(patterns.size());
  match_patterns(g.repos, [&](const graph::RepoGraph& r) { return r.repo == setup.repo; }, patterns, all, ids);
  std::vector<size_t> unmatched_here;
  std::vector<bool> wide(ids.size(), false);
  // Only patterns still without a node go into the second scan, so a match in the repository
  // itself is never widened by others of the same name.
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i].empty()) unmatched_here.push_back(i), wide[i] = true;
  if (!unmatched_here.empty())
    match_patterns(g.repos, [](const graph::RepoGraph&) { return true; }, patterns, unmatched_here, ids);

  // Nodes that already carry an entry point keep theirs; the rest take the first pattern's.
  std::unordered_map<graph::NodeId, size_t> named;
  for (size_t p = 0; p < ids.size(); ++p)
    for (graph::NodeId id : ids[p]) named.try_emplace(id, p);
  // Filled from every copy of a node: an existing ENTRYPOINT cell on one copy keeps new cells off
  // all of them.
  std::unordered_set<graph::NodeId> marked;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes)
      if (named.contains(n.id) && graph::find_cell(n.cells, graph::CellType::ENTRYPOINT)) marked.insert(n.id);

  uint64_t matched = 0, unmatched = 0, cross = 0;
  std::vector<std::string> details;
  std::vector<std::string> payloads(patterns.size());
  std::unordered_map<graph::NodeId, size_t> payload_of;
  for (size_t p = 0; p < patterns.size(); ++p) {
    const auto& decl = declared[p];
    std::string location = file.location(decl.range.start);
    if (ids[p].empty()) {
      ++unmatched;
      details.push_back(fmt::format("unmatched pattern={} {}", decl.value, location));
      continue;
    }
    if (wide[p]) ++cross;
    json::Writer w;
    w.begin_object().field("decl", location).field("pattern", decl.value).field("source", "config")
        .end_object();
    payloads[p] = w.take();
    for (graph::NodeId id : ids[p]) {
      // The insert fails for nodes that had a cell and for those an earlier pattern took. With
      // `app::run` declared before `app::*`, that node keeps the payload of the exact pattern.
      if (!marked.insert(id).second) continue;
      payload_of.emplace(id, p);
      ++matched;
    }
  }
  // A node may occur in several repositories, so the cell goes on each occurrence, while `matched`
  // counted the id once.
  if (!payload_of.empty())
    for (auto& r : g.repos)
      for (auto& n : r.nodes)
        if (auto it = payload_of.find(n.id); it != payload_of.end())
          n.cells.push_back(graph::json_cell(graph::CellType::ENTRYPOINT, payloads[it->second]));
  log_line(fmt::format("[entrypoints] declared repo={} patterns={} matched_nodes={} unmatched_patterns={}{}",
                       setup.source, patterns.size(), matched, unmatched,
                       cross ? fmt::format(" cross_repo={}", cross) : ""));
  // At most 32 details are logged one by one: 40 unmatched patterns give 32 lines and a note of 8
  // more.
  for (size_t i = 0; i < details.size() && i < 32; ++i) log_line("[entrypoints] " + details[i]);
  if (details.size() > 32)
    log_line(fmt::format("[entrypoints] ... {} more detail lines", details.size() - 32));
  return matched > 0;
}

}  // namespace vesk::engine::build
