// contract_breaks_vs_rev: the arguments checked, the working tree and the revision built
// (each beside the same clients), the two graphs diffed and judged. The revision's tree lives
// in a temporary folder its owner removes on every path.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "delta/diff_parts.hpp"
#include "log.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/contract_breaks.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::contract_breaks {
namespace {

namespace fs = std::filesystem;

bool is_dir(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

std::optional<fs::path> canonical_of(const std::string& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// A read-only question: with VESK_NO_PERSIST=1 the builds read the parse caches, save none.
bool persist_off() {
  const char* np = std::getenv("VESK_NO_PERSIST");
  return np && std::string_view(np) == "1";
}

}  // namespace

std::expected<ContractBreaks, std::string> contract_breaks_vs_rev(const std::string& repo, std::string_view rev,
                                                                  const std::vector<std::string>& clients,
                                                                  const ContractBreaksOptions& options) {
  if (auto e = check_avro_mode(options)) return std::unexpected(*e);
  if (!is_dir(repo)) return std::unexpected(fmt::format("not a directory: {}", repo));
  std::vector<fs::path> seen;
  if (auto c = canonical_of(repo)) seen.push_back(*c);
  std::vector<std::string> distinct;
  for (const std::string& client : clients) {
    auto c = is_dir(client) ? canonical_of(client) : std::nullopt;
    if (!c) return std::unexpected(fmt::format("not a directory: {}", client));
    if (std::find(seen.begin(), seen.end(), *c) != seen.end()) continue;
    seen.push_back(*c);
    distinct.push_back(client);
  }
  auto resolved = git_rev::resolve_rev(repo, rev);
  if (!resolved) return std::unexpected(resolved.error());

  BuildOptions bo;
  bo.save_parse_caches = !persist_off();
  std::vector<RepoInput> inputs{{repo, repo}};
  for (const std::string& c : distinct) inputs.push_back({c, c});
  // The revision's tree is written (by git, to disk) while the working tree builds on the
  // pool; the two builds still run one after the other.
  git_rev::PendingTree pending(repo, *resolved, true);
  auto after = build_repos(inputs, true, bo);
  if (!after) return std::unexpected(after.error().message);
  auto tree = pending.take();
  if (!tree) return std::unexpected(tree.error());
  git_rev::TreeDir owner(tree->dir);
  const std::string root = tree->dir.string();
  if (!vesk::text::valid_utf8(root)) return std::unexpected(fmt::format("temp dir is not valid UTF-8: {}", root));
  // The revision's tree under the repository's own identity: its nodes keep their ids. The
  // renames are read beside its build.
  inputs.front().root = root;
  std::optional<Result<BuildOutput>> built;
  std::vector<git_rev::NameStatusEntry> renames;
  parallel::run_indexed(2, [&](size_t i) {
    if (i == 0) built = build_repos(inputs, true, bo);
    else renames = git_rev::name_status_vs_worktree(repo, *resolved);
  });
  if (!*built) return std::unexpected((*built).error().message);

  delta::HeldBuild before, working;
  before.build = std::move(**built);
  working.build = std::move(*after);
  // The comparison reads the graphs only: it runs beside their views and the tree's removal.
  std::optional<delta::SideComparison> compared;
  parallel::run_indexed(4, [&](size_t i) {
    if (i == 0) compared = delta::compare_graphs(before.build.graph, working.build.graph, renames, tree->unread,
                                                      tree->line_ends_normalised);
    else if (i == 1) before.view = graph::build_view(before.build.graph, &parallel::run_indexed);
    else if (i == 2) working.view = graph::build_view(working.build.graph, &parallel::run_indexed);
    else owner.remove();
  });
  ContractBreaks out = judge(resolved->sha, before, working, compared->raw, options);
  out.unread = tree->unread;
  // A submodule no side reads is named, never compared.
  out.unread.insert(out.unread.end(), tree->submodules.begin(), tree->submodules.end());
  std::sort(out.unread.begin(), out.unread.end());
  if (out.absence) delta::mark_incomplete(*out.absence, out.unread);
  if (!clients.empty()) log_line(fmt::format("[contract-breaks] clients={} built_twice={}", clients.size(), distinct.size()));
  return out;
}

}  // namespace vesk::engine::contract_breaks
