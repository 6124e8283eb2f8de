// Diff impact in the revision mode: the delta's changed nodes and the surviving ends of its
// gained and lost carry edges seed one blast radius over the working tree's graph.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/engine/delta.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::diff_impact {

// Turns a graph delta into the same answer shape as the text route, with seeds taken from the
// delta instead of hunks. Three independent inputs are prepared in parallel, then the seeds are
// chosen, the changed rows and edge rows are listed, and the blast radius runs or an absence
// explains why it could not. The working build must be present and must stay alive for the whole
// call, since the view and graph are read from it; the wrapper at the end releases the builds only
// afterwards.
DiffImpact diff_impact_delta(delta::GraphDelta& d, const answers::BlastOptions& o) {
  delta::HeldBuild& w = *d.working_build;
  // The seeds read the graphs, the answer inputs and the live set the view: side by side.
  std::optional<answers::AnswerGraph> answer;
  std::vector<NodeId> candidates;
  answers::LiveSet live;
  // Each task writes its own variable and reads none of the others' results, so no lock is needed.
  // The results may be used only once all three are done.
  parallel::run_indexed(3, [&](size_t i) {
    if (i == 0) answer.emplace(answers::answer_graph(w.build.graph, w.view, w.answers));
    else if (i == 1) candidates = delta::change_seeds(d, delta::SeedVariant::Impact);
    else live = answers::live_set(w.view);
  });
  const answers::AnswerGraph& a = *answer;
  const std::vector<BlastSeed> seeds = select_seeds(a, candidates);
  std::unordered_set<NodeId> seed_ids;
  for (const auto& s : seeds) seed_ids.insert(s.second);

  DiffImpact out;
  out.base = d.base;
  std::unordered_set<NodeId> listed;  // ids of the delta's rows that are not removals
  for (const auto& r : d.nodes) {
    answers::LocatedNode n;
    n.id = r.id;
    n.qname = r.qname;
    n.kind = r.kind;
    n.file = r.file;
    n.line = r.line;
    // A removed row is never marked as a seed, and its id stays out of the listed set, so it does
    // not hide an endpoint with the same id.
    const bool removed = r.change == "removed";
    if (!removed) listed.insert(r.id);
    out.changed.push_back({std::move(n), r.change, !removed && seed_ids.contains(r.id)});
  }
  // Candidates that the delta does not list as changed nodes got in through a changed edge, so
  // they are reported under their own label.
  std::vector<ChangedRow> endpoints;
  for (NodeId id : candidates)
    if (!listed.contains(id)) endpoints.push_back({answers::node_label(a, id), "edge_endpoint", seed_ids.contains(id)});
  // Qname and then id gives a fixed order; the block then follows the delta's own rows, which keep
  // theirs.
  std::sort(endpoints.begin(), endpoints.end(), [](const ChangedRow& x, const ChangedRow& y) {
    return x.node.qname != y.node.qname ? x.node.qname < y.node.qname : x.node.id < y.node.id;
  });
  std::move(endpoints.begin(), endpoints.end(), std::back_inserter(out.changed));
  // Edge rows with another change value go into neither list.
  for (const auto& e : d.edges) {
    if (e.change == "added") out.edges_added.push_back(delta::edge_row_json(e));
    else if (e.change == "removed") out.edges_removed.push_back(delta::edge_row_json(e));
  }

  if (!seeds.empty()) {
    out.impact = answers::blast_radius(a, live, seeds, {}, o);
  } else {
    // The removal count is used only for the wording: 1 gives "removes 1 node", 2 gives "removes 2
    // nodes". A delta with no rows at all gets the shorter note.
    const uint64_t removed = d.counts.nodes_removed;
    const std::string note =
        d.nodes.empty() && d.edges.empty()
            ? fmt::format("no graph change vs {}", d.base)
            : fmt::format("the change vs {} seeds no node of the working tree's graph: it removes {} {} and changes no "
                          "node or carry edge a blast radius walks from",
                          d.base, removed, removed == 1 ? "node" : "nodes");
    out.impact.absence = answers::absence_fact(a, "rev " + d.base, "no_match", note, {}, std::nullopt);
    answers::log_absence(*out.impact.absence, "diff_impact");
  }
  // Applies to an absence from the walk as well as to the one built just above, so an empty answer
  // carries the parse error count and the unread part of the delta.
  if (out.impact.absence) {
    out.impact.absence->unparsed_files = w.build.parse_errors.size();
    delta::mark_incomplete(*out.impact.absence, d.unread);
  }
  out.unread = d.unread;
  std::fprintf(stderr, "[diff-impact] mode=rev base=%s changed=%zu seeds=%zu impact=%zu edges +%zu -%zu unresolved_files=0\n",
               d.base.c_str(), out.changed.size(), seeds.size(), out.impact.results.size(), out.edges_added.size(),
               out.edges_removed.size());
  return out;
}

std::expected<DiffImpact, std::string> diff_impact_vs_rev(const std::string& repo_path, std::string_view base,
                                                          const answers::BlastOptions& o) {
  auto d = delta::graph_delta_vs_rev(repo_path, base);
  if (!d) return std::unexpected(d.error());
  DiffImpact out = diff_impact_delta(*d, o);
  // Must come after the answer is built, because the call above reads the graph and view held by
  // the delta.
  delta::release_builds(*d);
  return out;
}

}  // namespace vesk::engine::diff_impact
