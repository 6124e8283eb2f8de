// Tests for the working tree's change against a revision: the delta's seeds (tests variant)
// through the shared assembly, over the working tree's graph.
#include <cstdio>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/engine/delta.hpp"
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
  // A change of a few hundred nodes still gets an answer: the walks start from the first
  // MAX_SEEDS distinct seeds in the change-seed order (added, moved, edited, then the ends of
  // gained and lost edges) and the answer says how many it left out.
  uint64_t left_out = 0;
  {
    std::unordered_set<NodeId> seen;
    std::vector<NodeId> kept;
    for (NodeId id : seeds) {
      if (!seen.insert(id).second) continue;
      if (kept.size() < MAX_SEEDS) kept.push_back(id);
      else ++left_out;
    }
    if (left_out) {
      std::fprintf(stderr, "[tests-for] %s: walked from the first %zu of %llu seeds, %llu left out\n",
                   (std::string(kRevPrefix) + d.base).c_str(), MAX_SEEDS,
                   (unsigned long long)(MAX_SEEDS + left_out), (unsigned long long)left_out);
      seeds = std::move(kept);
    }
  }
  auto out = answer_for_seeds(a, seeds, std::string(kRevPrefix) + d.base, {}, o, unchanged_rev_absence);
  if (out) out->seeds_left_out = left_out;
  // An empty answer may come from files of the working tree that never parsed.
  if (out && out->absence) out->absence->unparsed_files = w.build.parse_errors.size();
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
