// The graph delta against a revision: the working tree built on its parse cache (saved as an
// incremental build would, unless the caller skips it), the revision's tree built from a
// temporary folder on the same cache, the renames git declares, then the diff. Only
// parse_cache.bin stays behind.
#include "delta/delta_vs_rev.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "build/repo_steps.hpp"
#include "cache/parse_cache.hpp"
#include "delta/diff_parts.hpp"
#include "log.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::delta {

std::expected<GraphDelta, std::string> graph_delta_with(const std::string& repo_path, std::string_view base,
                                                        RepoBuild revision_build, CacheSave save) {
  if (!build::is_directory_path(repo_path)) return std::unexpected(fmt::format("not a directory: {}", repo_path));
  auto rev = git_rev::resolve_rev(repo_path, base);
  if (!rev) return std::unexpected(rev.error());
  // The revision's tree is written while the working tree builds: git and the disk on one
  // side, the pool on the other. Its line waits for the working build's.
  cache::ParseCache parse_cache;
  const BuildOptions options;
  std::optional<Result<BuildOutput>> working;
  std::optional<git_rev::GitResult<git_rev::MaterializedTree>> tree;
  parallel::run_indexed(2, [&](size_t i) {
    if (i == 0) {
      parse_cache = cache::load_parse_cache(repo_path);
      working = build_repo(repo_path, repo_path, &parse_cache, options);
    } else {
      tree = git_rev::write_tree(repo_path, *rev, true);
    }
  });
  // Owned from here: the folder goes on every path below.
  git_rev::TreeDir folder(*tree ? (*tree)->dir : std::filesystem::path());
  if (!*working) return std::unexpected(working->error().message);
  if (save == CacheSave::Save)
    if (auto saved = cache::save_parse_cache(parse_cache, repo_path); !saved)
      log_line(fmt::format("[incremental] {}: warning: failed to save parse cache: {}", repo_path,
                           saved.error().message));
  if (!*tree) return std::unexpected(tree->error());
  git_rev::leave_out_special_worktree_files(repo_path, **tree);
  log_line(git_rev::materialized_line(**tree, *rev));
  // A file the revision could not read is read on neither side of the comparison: not its
  // own nodes, and not what other files' edges and name choices made of it.
  auto without = build_without_unread(working->value().graph, repo_path, &parse_cache, options, (*tree)->unread);
  if (without && !*without) return std::unexpected(without->error().message);
  // The renames git declares, read beside the revision's build (git prints nothing here).
  std::optional<std::expected<BuildOutput, std::string>> revision;
  std::vector<git_rev::NameStatusEntry> renames;
  parallel::run_indexed(2, [&](size_t i) {
    if (i == 0) revision = build_tree(repo_path, folder, &parse_cache, options, revision_build);
    else renames = git_rev::name_status_vs_worktree(repo_path, *rev);
  });
  if (!*revision) return std::unexpected(revision->error());

  GraphDelta d;
  d.base = std::string(base);
  d.unread = (*tree)->unread;
  // A submodule no side reads is named, never compared.
  d.unread.insert(d.unread.end(), (*tree)->submodules.begin(), (*tree)->submodules.end());
  std::sort(d.unread.begin(), d.unread.end());
  d.files = {parse_cache.last_run.reused.size(), parse_cache.last_run.reparsed.size(),
             parse_cache.last_run.evicted.size()};
  d.base_build = std::make_unique<HeldBuild>();
  d.base_build->build = std::move(**revision);
  d.working_build = std::make_unique<HeldBuild>();
  d.working_build->build = std::move(**working);
  // The comparison reads the graphs only: it runs beside their views and the folder's removal.
  std::optional<SideComparison> compared;
  parallel::run_indexed(4, [&](size_t i) {
    if (i == 0)
      compared = compare_graphs(d.base_build->build.graph,
                                without ? (*without)->graph : d.working_build->build.graph, renames, d.unread,
                                (*tree)->line_ends_normalised);
    else if (i == 1) d.base_build->view = graph::build_view(d.base_build->build.graph, &parallel::run_indexed);
    else if (i == 2) d.working_build->view = graph::build_view(d.working_build->build.graph, &parallel::run_indexed);
    else folder.remove();
  });
  without.reset();  // the comparison was its last reader
  GraphDiff diff = label_diff(*d.base_build, *d.working_build, std::move(*compared));
  d.nodes = std::move(diff.nodes);
  d.edges = std::move(diff.edges);
  d.raw = std::move(diff.raw);
  const RawDelta& r = d.raw;
  d.counts = {r.added.size(),       r.removed.size(),       r.modified.size(),      r.moved.size(),
              r.edges_added.size(), r.edges_removed.size(), r.reconfidenced.size(), diff.regions_excluded,
              r.moves_ignored};
  const DeltaCounts& c = d.counts;
  log_line(fmt::format("[delta] base={} files: reused={} reparsed={} evicted={} | nodes +{} -{} ~{} >{} | edges +{} -{} "
                       "~{} | regions_excluded={} ignored_moves={}",
                       d.base, d.files.reused, d.files.reparsed, d.files.evicted, c.nodes_added, c.nodes_removed,
                       c.nodes_modified, c.nodes_moved, c.edges_added, c.edges_removed, c.edges_reconfidenced,
                       c.regions_excluded, c.moves_ignored));
  return d;
}

std::expected<GraphDelta, std::string> graph_delta_vs_rev(const std::string& repo_path, std::string_view base,
                                                          CacheSave save) {
  // Every answer against a revision is a read-only question under this switch.
  if (const char* np = std::getenv("VESK_NO_PERSIST"); np && std::string_view(np) == "1") save = CacheSave::Skip;
  return graph_delta_with(repo_path, base, &build_repo, save);
}

}  // namespace vesk::engine::delta
