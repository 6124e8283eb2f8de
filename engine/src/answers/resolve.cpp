// Resolve: a failure or change signal to the located nodes it points at, each scored by one
// personalised PageRank over the whole graph seeded on all of them. The scope filters the
// seeds before the ranking, so the seeds of other files never shape the scores.
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "vesk/activation/activation.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::engine::answers {

// Results follow the order of the seeds: the scores are attached to them and do not reorder them.
// Each run ends with at least one result or with `absence` set.
ScoredAnswer resolve(const AnswerGraph& a, const LiveSet& live, std::string_view text, std::string_view kind,
                     std::optional<uint64_t> top_k, const std::optional<std::string>& scope) {
  ScoredAnswer out;
  std::vector<NodeId> seeds = graph::signal::resolve_signal(a, text, kind);
  // Kept from before the scope filter, so that an empty seed list can be told apart below: the
  // signal matched nothing, or the scope removed every match.
  const size_t s0 = seeds.size();
  if (scope) {
    const std::string path = resolve_scope(a.graph, *scope);
    const size_t unlocatable = retain_in_scope(a, seeds, path, [](NodeId id) { return id; });
    std::fprintf(stderr, "[scope] resolve scope=%s: %zu -> %zu (unlocatable=%zu)\n", path.c_str(), s0, seeds.size(),
                 unlocatable);
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "[live] annotate surface=resolve rows=0 live=0 entry_kinds=11\n");
    if (scope && s0 > 0) {
      out.absence = absence_no_match(a, "resolve", text, s0, *scope);
    } else {
      out.absence = absence_fact(a, text, "no_signal_match", describe_signal(text, kind), {}, std::nullopt);
      log_absence(*out.absence, "resolve");
    }
    return out;
  }
  activation::ActivationSpec spec;
  spec.params = pack::activation_params(std::nullopt);
  spec.params.direction = graph::Direction::Both;
  // The ranking itself must not be cut: a seed that fell below a limit would be missing from the
  // rows and read as score 0. The caller's `top_k` is applied to the results further down.
  spec.params.top_k = std::numeric_limits<uint64_t>::max();
  auto ranked = activation::rank(spec, a.projection, seeds, seeds, a.scratch);
  std::unordered_map<NodeId, double> score;
  for (const auto& r : ranked.rows) score[r.id] = r.score;
  for (NodeId id : seeds) {
    // A seed without a ranked row is still reported, with score 0.
    auto it = score.find(id);
    out.results.push_back({node_label(a, id), it == score.end() ? 0.0 : it->second, live.nodes.contains(id)});
  }
  const size_t before = out.results.size();
  // Cuts in seed order: `top_k` 2 with five seeds keeps the first two, whatever their scores. A
  // larger value than the list leaves it whole.
  if (top_k && *top_k <= out.results.size()) out.results.resize(*top_k);
  size_t n_live = 0;
  for (const auto& r : out.results) n_live += r.live;
  std::fprintf(stderr, "[live] annotate surface=resolve rows=%zu live=%zu entry_kinds=11\n", out.results.size(),
               n_live);
  // Seeds were not empty here, so this is reached by `top_k` 0 alone, and the absence names how
  // many nodes had been resolved.
  if (out.results.empty()) {
    out.absence = absence_fact(a, text, "no_match",
                               "top_k 0 kept none of the " + std::to_string(before) + " resolved " +
                                   (before == 1 ? "node" : "nodes"),
                               {}, std::nullopt);
    log_absence(*out.absence, "resolve");
  }
  return out;
}

}  // namespace vesk::engine::answers
