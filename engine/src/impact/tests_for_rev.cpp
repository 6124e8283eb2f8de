// Tests for the working tree's change against a revision: the delta's seeds (tests variant)
// through the shared assembly, over the working tree's graph.
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/engine/delta.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/tests_for.hpp"

namespace vesk::engine::tests_for {
namespace {

constexpr std::string_view kRevPrefix = "rev ";

answers::Absence unchanged_rev_absence(const answers::AnswerGraph& a, std::string_view query,
                                       std::span<const std::string>, std::span<const std::string>) {
  const std::string_view base = query.substr(std::min(query.size(), kRevPrefix.size()));
  return answers::absence_logged(
      a, "tests_for", query, "no_match",
      fmt::format("the working tree's change against {} changes no node, and no edge the walk follows, in this graph",
                  base),
      {"TESTS", "CALLS", "HTTP_CALLS"}, std::nullopt);
}

}  // namespace

vesk::Result<TestsForAnswer> tests_for_delta(delta::GraphDelta& d, const TestsForOptions& o) {
  delta::HeldBuild& w = *d.working_build;
  // The seeds read the graphs, the answer inputs the view: side by side.
  std::vector<NodeId> seeds;
  std::optional<answers::AnswerGraph> answer;
  parallel::run_indexed(2, [&](size_t i) {
    if (i == 0) answer.emplace(answers::answer_graph(w.build.graph, w.view, w.answers));
    else seeds = delta::change_seeds(d, delta::SeedVariant::Tests);
  });
  const answers::AnswerGraph& a = *answer;
  // A module is no seed beside a finer changed node of its own file, as in the impact: the
  // two answers of one review count the same seeds.
  seeds = diff_impact::without_covered_modules(a, seeds);
  // A change of a few hundred nodes still gets an answer: the walks start from the first
  // MAX_SEEDS distinct seeds, edited code first, and the answer says how many it left out.
  const std::unordered_set<NodeId> added(d.raw.added.begin(), d.raw.added.end());
  const std::string query = std::string(kRevPrefix) + d.base;
  const SeedCut cut = cut_seeds(a, seeds, added, o.depth, query);
  auto out = answer_for_seeds(a, cut.kept, query, {}, o, unchanged_rev_absence);
  if (out) out->seeds_left_out = cut.left_out;
  // One seed count for the change: past the cut, every seed it gives (the impact's, which
  // hold the walk's own) that the walk did not start from is one left out, so this answer,
  // the review's counts and its report name the same number.
  if (out && cut.left_out) {
    std::unordered_set<NodeId> all(seeds.begin(), seeds.end());
    for (NodeId id : diff_impact::without_covered_modules(a, delta::change_seeds(d, delta::SeedVariant::Impact)))
      all.insert(id);
    out->seeds_left_out = all.size() - cut.kept.size();
  }
  // An empty answer may come from files of the working tree that never parsed.
  if (out && out->absence) {
    note_unread(*out, w.build.parse_errors);
    delta::mark_incomplete(*out->absence, d.unread);
  }
  if (out) out->unread = d.unread;
  return out;
}

vesk::Result<TestsForAnswer> tests_for_rev(const std::string& repo_path, std::string_view base,
                                           const TestsForOptions& o) {
  auto d = delta::graph_delta_vs_rev(repo_path, base);
  if (!d) return vesk::fail(d.error());
  auto out = tests_for_delta(*d, o);
  delta::release_builds(*d);
  return out;
}

}  // namespace vesk::engine::tests_for
