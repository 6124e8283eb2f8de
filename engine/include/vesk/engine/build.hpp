// The build records every build shares and the repository builds other engine parts call
// (layout rebuilds, revision comparisons, the overlay loop). All run on the calling thread
// and use the process-wide pool inside their steps; none is re-entrant across threads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/engine/api.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine {

struct BuildOptions {
  std::optional<std::string> overlay_text;  // parsed instead of .vesk/overlay.toml
  bool overlay = true;                      // apply the overlay's declarations
  // Hand the heap the build freed back to the system before the build returns; a caller that
  // does so itself (return_free_heap), beside its own next step, turns it off.
  bool return_heap = true;
  // build_repos saves each working tree's parse cache; a read-only question may turn it off.
  // Off, a cache lent to build_repo is only read: it is neither filled nor readied for a save.
  bool save_parse_caches = true;
  // build_repos: folders read only for their .proto files, whose services join those the
  // build's code is read against (a merge's other members); a folder that is gone is skipped.
  std::vector<std::string> proto_dirs;
  // build_repo: repository-relative files read as if they were absent (with a project root
  // they are the manifest of), so a working tree can be built without the files a revision
  // could not read and the two sides of a comparison see the same files.
  std::vector<std::string> leave_out;
};

struct RepoInput {
  std::string root;    // the directory read
  std::string source;  // the path that names the repository (identity, label, cache)
};

// The loaded overlay of one repository; its content belongs to the overlay loader.
struct LoadedOverlay;

namespace external {
struct HistoryMemo;
}

struct RepoSetup {
  std::filesystem::path root;
  std::string source;  // the root text the caller passed; repo= of report lines
  graph::RepoId repo = 0;
  std::shared_ptr<const LoadedOverlay> overlay;  // null when none was loaded
  // One build's reading of the history snapshot (set by the build; null reads afresh).
  std::shared_ptr<external::HistoryMemo> history;
};

namespace cache {
struct ParseCache;
}

// One repository; the lent cache (may be null) is read, reset and updated, never saved here.
Result<BuildOutput> build_repo(const std::string& root, const std::string& source,
                               cache::ParseCache* cache, const BuildOptions& options);
// Several repositories, one pass run; each cache is loaded and saved per input.
Result<BuildOutput> build_repos(const std::vector<RepoInput>& inputs, bool incremental,
                                const BuildOptions& options);
// generate_many with incremental off and the default options.
Result<BuildOutput> rebuild_many(const std::vector<std::string>& paths);
Result<BuildOutput> generate_with(std::string_view path, bool incremental,
                                  const BuildOptions& options);
Result<BuildOutput> generate_many_with(const std::vector<std::string>& paths, bool incremental,
                                       const BuildOptions& options);

}  // namespace vesk::engine
