// Saving a built graph as a layout, loading it back, and load-or-rebuild. Every call runs on
// the calling thread and prints its own summary lines to stderr; errors come back as values
// with the texts the interpreter shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vesk/engine/api.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::persist {

namespace fs = std::filesystem;
using WallTime = std::chrono::system_clock::time_point;

fs::path default_gmap_dir(const fs::path& repo);
fs::path normalize_path(const fs::path& p);
std::optional<std::string> relative_root(const fs::path& dir, const fs::path& root);
store::layout::LayoutMeta repo_meta_rows(const std::map<graph::RepoId, std::string>& labels,
                                         const std::map<graph::RepoId, std::string>& roots,
                                         const std::vector<std::string>& parse_errors,
                                         const fs::path& dir);
// Makes dir/.gitignore hold exactly the self-ignoring 52 bytes.
Status write_gitignore(const store::layout::LayoutDir& dir);
void remove_orphan_shards(const store::layout::LayoutDir& dir, const std::set<std::string>& keep);
std::string timing_line(std::string_view writer, std::chrono::nanoseconds elapsed,
                        const fs::path& dir);
Result<store::layout::Manifest> write_layout_meta(const graph::Graph& g,
                                                  const store::layout::LayoutMeta& meta,
                                                  const store::layout::LayoutDir& dir,
                                                  std::string_view writer,
                                                  store::layout::ShardMemo* memo = nullptr,
                                                  const ReadInputs* read = nullptr);
// Opens `dir` held to the repository of `roots` that holds it (store::layout::owning_root).
Status persist_timed(const graph::Graph& g, const store::layout::LayoutMeta& meta,
                     const fs::path& dir, std::string_view writer, std::span<const fs::path> roots);
std::vector<fs::path> root_paths(const std::map<graph::RepoId, std::string>& roots);
// The single writer of a repository's default layout. `read`, when given, holds the external
// inputs the graph's build read (BuildOutput::read_inputs): they are recorded instead of the
// files as they are now. `built_at`, when given, is the instant
// the graph's build began: the manifest's time is moved back to it so an edit made between the
// build and this save still reads as newer than the layout. `memo`, when given, is kept with
// `g` from its last save: while `g` is unchanged (the caller drops the memo when it changes)
// and no source of its repository is newer than the layout, the shards that save wrote are
// found on disk by their hashes instead of being encoded again.
Status save_default_layout(const graph::Graph& g, const std::map<graph::RepoId, std::string>& labels,
                           const std::map<graph::RepoId, std::string>& roots,
                           const std::vector<std::string>& parse_errors, const fs::path& dir,
                           std::string_view writer, std::optional<WallTime> built_at,
                           store::layout::ShardMemo* memo = nullptr, const ReadInputs* read = nullptr);
// Moves manifest.json's modification time forward to `t` when it is older.
void touch_manifest(const fs::path& dir, WallTime t);
// Sets manifest.json's time to `t` when it is newer (a save after the build it records).
void backdate_manifest(const fs::path& dir, WallTime t);

struct Loaded {
  BuildOutput built;
  uint64_t unresolved = 0;
  std::vector<std::optional<store::gmap::DeferredCode>> deferred;  // see LoadedLayout::deferred
};
Result<Loaded> load_layout_graph(const fs::path& dir, store::StoreError* error_out = nullptr);

struct LoadOutcome {
  BuildOutput built;
  std::optional<std::string> rebuild_reason;
  // A served layout's code records left undecoded (with defer_code; never after a rebuild):
  // per repository of built.graph, its maps are empty until gmap::fill_deferred.
  std::vector<std::optional<store::gmap::DeferredCode>> deferred;
};
Result<LoadOutcome> load_or_rebuild(const fs::path& dir, const std::optional<std::string>& repo_path,
                                    bool rebuild, bool defer_code = false);

}  // namespace vesk::engine::persist
