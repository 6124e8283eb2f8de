// The history sync: reads a repository's local git history with the `git` program (never a
// remote, never an author or message) and writes it as <repo>/.vesk/history-snapshot/, with
// the blame runs of the most-changed files when asked.
//
// Git runs with an argument vector, no shell, the repository-selecting variables removed and
// the repository's own configuration kept from starting programs (fsmonitor, textconv,
// external diff, signature checks); a repository whose git inputs would keep git waiting is
// refused before any git runs (process::unsafe_git_input). The commits a shallow clone was
// cut at are kept with no changes: git shows each as adding its whole tree. A path whose
// changes need a blob the object store lacks is left out of the window and named unread,
// the rest is read. Every failure is
// one message; a sync that fails before writing writes nothing. Runs on the calling thread,
// one child at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/snapshots.hpp"

namespace vesk::snapshots::history {

using code_domain::snapshots::BlameFile;
using code_domain::snapshots::HistoryCommit;
using code_domain::snapshots::HistoryMeta;
template <class T>
using Result = std::expected<T, std::string>;

struct HistorySyncOptions {
  std::optional<std::string> since;  // handed to git's --since verbatim
  std::string surface;               // printed as surface=
  uint64_t max_commits = 2000;       // at least 1
  uint64_t blame_max_files = 300;
  bool blame = false;
};

// A file the history read leaves out, and why: git cannot diff a change whose blob the
// object store lacks, so every change of that path is left out of the window.
struct UnreadPath {
  std::string path;    // "assets/big.bin", relative as the log's paths are
  std::string reason;  // "a blob of its changes is missing from the object store"
  auto operator<=>(const UnreadPath&) const = default;
};

struct HistorySyncSummary {
  std::string head;
  uint64_t commits = 0;
  uint64_t files = 0;    // distinct files, a renamed file once under its newest name
  uint64_t renames = 0;
  uint64_t binary = 0;
  uint64_t blame_files = 0;
  uint64_t runs = 0;
  uint64_t shallow = 0;  // commits read at the cut of a shallow clone; 0 for a complete history
  std::vector<UnreadPath> unread{};  // by path
  bool operator==(const HistorySyncSummary&) const = default;
};

struct HistoryRead {
  HistoryMeta meta;  // counts and digest not filled yet
  std::vector<HistoryCommit> commits;
  std::vector<BlameFile> blame;
  uint64_t shallow = 0;  // commits at the cut of a shallow clone, stored with no changes
  std::vector<UnreadPath> unread{};
};

// The paths the window's changes name with a blob the object store lacks, in byte order:
// from the raw log of the same window (which reads no blob) and the missing objects of its
// commits. Empty when none is found or git fails.
std::vector<std::string> paths_lacking_blobs(const std::filesystem::path& repo, const std::vector<std::string>& window);

// Writes the snapshot and the .vesk/.gitignore, prints "[history] sync ..." on success.
Result<HistorySyncSummary> sync(const std::filesystem::path& repo, const HistorySyncOptions& o);
// Every git step of the sync; writes nothing.
Result<HistoryRead> read_history(const std::filesystem::path& repo, const HistorySyncOptions& o);

// One git command in `dir`; its standard output, or the sync's message for the failure.
Result<std::string> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args);
// Up to the first line feed, one trailing CR dropped, invalid UTF-8 replaced; not trimmed.
std::string first_line(std::string_view bytes);
// The output of `log -z --numstat --format=%x1e%H%x1f%ct`.
Result<std::vector<HistoryCommit>> parse_log(std::string_view out);
HistorySyncSummary summarize(std::string_view head, std::span<const HistoryCommit> commits,
                             std::span<const BlameFile> blame);
// The project name found for the canonical path, else the path's text.
std::string repo_label(const std::filesystem::path& repo);

// The blame rows of the most-changed regular files at `head`, sorted by path; a file larger
// than the parse limit, or whose blame fails, is skipped with a "[history] blame skipped" line.
// Lines git blames on a commit of `cut` (a shallow clone's cut) were last changed at some
// unknown time before it: they get no run.
Result<std::vector<BlameFile>> blame_top_files(const std::filesystem::path& repo, std::string_view head,
                                               std::span<const HistoryCommit> commits, uint64_t blame_max_files,
                                               const std::set<std::string>& cut = {});
// `blame --porcelain` output folded into runs of one committer time, the lines blamed on a
// commit of `cut` left out.
Result<std::vector<code_domain::snapshots::BlameRun>> parse_blame(std::string_view out,
                                                                  const std::set<std::string>& cut = {});
// Regular-file blobs of an `ls-tree -r -z` output.
std::vector<std::string> tree_files(std::string_view out);
// The same with each blob's size when the listing was made with "-l".
struct TreeFile {
  std::string path;             // "src/a.ts"
  std::optional<uint64_t> size;  // bytes; none without "-l"
  bool operator==(const TreeFile&) const = default;
};
std::vector<TreeFile> tree_file_entries(std::string_view out);

}  // namespace vesk::snapshots::history

namespace vesk::snapshots {

// Creates <repo>/.vesk/.gitignore listing the regenerable inputs, only when it does not exist.
std::expected<void, std::string> write_inputs_gitignore(const std::filesystem::path& repo);

}  // namespace vesk::snapshots
