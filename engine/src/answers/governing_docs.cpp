// Governing documents: the documentation sections whose DOCUMENTS edges end at a named node.
#include <cstdio>
#include <unordered_set>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/find.hpp"

namespace vesk::engine::answers {

// Resolves the name through `find::search`, then collects the source of each DOCUMENTS edge into
// that node, filters by scope and marks live rows. An empty result carries an absence for one of
// three cases: name not resolved, all documents out of scope, or no such edge.
ScoredAnswer governing_docs(const AnswerGraph& a, const LiveSet& live, std::string_view qname,
                            const std::optional<std::string>& scope) {
  ScoredAnswer out;
  find::FindOptions fo;
  // The first hit is the candidate target; up to three hits serve as suggestions when the name
  // does not resolve.
  fo.top_k = 3;
  auto hits = find::search(a, qname, fo);
  // Hits are sorted by tier, so looking at the first is enough. A match that differs only in case
  // is not accepted as the target.
  if (hits.rows.empty() ||
      (hits.rows[0].match != find::MatchTier::exact_qname && hits.rows[0].match != find::MatchTier::exact_name)) {
    std::fprintf(stderr, "[live] annotate surface=docs rows=0 live=0 entry_kinds=11\n");
    std::vector<std::string> names;
    for (const auto& h : hits.rows) names.push_back(h.node.qname);
    out.absence = absence_unknown_symbol(a, "governing_docs", qname, {"DOCUMENTS"}, names);
    return out;
  }
  const NodeId target = hits.rows[0].node.id;
  // The view's DOCUMENTS entries into the target are in edge order (repositories, then cross).
  std::unordered_set<NodeId> seen;
  if (auto row = graph::row_of(a.view, target))
    for (const auto& e : graph::in_edges(a.view, *row, graph::EdgeCategory::DOCUMENTS)) {
      NodeId from = a.view.ids[e.neighbour];
      // A section linked by several edges is listed once, at the place of its first edge.
      if (!seen.insert(from).second) continue;
      // The score is a constant 0.0: rows keep edge order and are not ranked.
      out.results.push_back({node_label(a, from), 0.0, live.nodes.contains(from)});
    }
  const size_t before = out.results.size();
  // The scope applies to the documents, not to the name lookup, so a target outside it still
  // resolves.
  if (scope) {
    const std::string path = resolve_scope(a.graph, *scope);
    const size_t unlocatable =
        retain_in_scope(a, out.results, path, [](const ScoredRow& r) { return r.node.id; });
    std::fprintf(stderr, "[scope] governing_docs scope=%s: %zu -> %zu (unlocatable=%zu)\n", path.c_str(), before,
                 out.results.size(), unlocatable);
  }
  size_t n_live = 0;
  for (const auto& r : out.results) n_live += r.live;
  std::fprintf(stderr, "[live] annotate surface=docs rows=%zu live=%zu entry_kinds=11\n", out.results.size(), n_live);
  if (!out.results.empty()) return out;
  if (scope && before > 0) {
    out.absence = absence_no_match(a, "governing_docs", qname, before, *scope);
    return out;
  }
  LocatedNode t = node_label(a, target);
  std::optional<std::string_view> file;
  if (t.file) file = *t.file;
  out.absence = absence_fact(a, qname, "no_edges", "no DOCUMENTS edge reaches `" + t.qname + "` in this graph",
                             {"DOCUMENTS"}, file);
  log_absence(*out.absence, "governing_docs");
  return out;
}

}  // namespace vesk::engine::answers
