// Pattern conformance against a git revision: the working tree's graph judged whole, only what
// the change touched listed. The delta's two builds go before the answer returns.
#include <string_view>

#include "vesk/engine/delta.hpp"
#include "vesk/engine/patterns.hpp"

namespace vesk::engine::patterns {

TouchedSets touched_sets(const delta::GraphDelta& d) {
  TouchedSets t;
  const delta::RawDelta& r = d.raw;
  t.nodes.reserve(r.added.size() + r.modified.size() + r.moved.size());
  t.nodes.insert(r.added.begin(), r.added.end());
  t.nodes.insert(r.modified.begin(), r.modified.end());
  for (const auto& [before, after] : r.moved) t.nodes.insert(after);
  t.added_edges.insert(r.edges_added.begin(), r.edges_added.end());
  return t;
}

PatternsReport patterns_delta(delta::GraphDelta& d, const PatternsOptions& o) {
  const delta::HeldBuild& w = *d.working_build;
  // Only labels, locations and evidence sites are read: no name index, no projection.
  const answers::AnswerIndex index = answers::label_index(w.build.graph, w.view);
  const answers::AnswerGraph a{w.build.graph, w.view, index, answers::no_projection(), nullptr};
  const TouchedSets touched = touched_sets(d);
  return run(a, w.build.repo_labels, o, &touched);
}

std::expected<PatternsReport, std::string> patterns_vs_rev(const std::string& repo_path, std::string_view base,
                                                           const PatternsOptions& o) {
  auto d = delta::graph_delta_vs_rev(repo_path, base);
  if (!d) return std::unexpected(d.error());
  PatternsReport r = patterns_delta(*d, o);
  r.unread = d->unread;
  delta::release_builds(*d);
  return r;
}

}  // namespace vesk::engine::patterns
