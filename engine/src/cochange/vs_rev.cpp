// Co-change against a git revision: the working tree's changed and untracked paths are the
// query files, and the working tree itself, built once without a parse cache, is the graph.
// The git children finish before the build starts; nothing is written. An absence carries
// the built graph's count of unparsed files, as the held-graph answers' absences do.
#include <fmt/format.h>

#include <filesystem>

#include "vesk/engine/build.hpp"
#include "vesk/engine/cochange.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::cochange {

std::expected<CochangeAnswer, std::string> cochange_vs_rev(const std::string& repo, const std::string& base,
                                                           const CochangeOptions& o) {
  std::error_code ec;
  if (!std::filesystem::is_directory(repo, ec)) return std::unexpected(fmt::format("not a directory: {}", repo));
  auto rev = git_rev::resolve_rev(repo, base);
  if (!rev) return std::unexpected(rev.error());
  auto changed = git_rev::changed_paths_since(repo, *rev);
  if (!changed) return std::unexpected(changed.error());
  auto built = build_repo(repo, repo, nullptr, BuildOptions{});
  if (!built) return std::unexpected(built.error().message);
  const std::vector<std::string> query = normalize_paths(changed->paths);
  const graph::GraphView view = graph::build_view(built->graph, &parallel::run_indexed);
  const answers::AnswerIndex index = answers::answer_index(built->graph, view);
  const activation::algo::AdjacencyIndex no_projection;
  const answers::AnswerGraph a{built->graph, view, index, no_projection};
  QueryMapping m = map_query_files(view, query, o.min_confidence_permille, o.min_support);
  const RuleScan scan = cochange_rules(view, built->repo_roots, query, o.min_confidence_permille, o.min_support, m);
  CochangeAnswer out = cochange_rows(a, query, m, o, scan, base);
  // The built graph goes with this call, so only here is its count of unparsed files known.
  if (out.absence) out.absence->unparsed_files = built->parse_errors.size();
  out.unread = std::move(changed->unread);
  return out;
}

}  // namespace vesk::engine::cochange
