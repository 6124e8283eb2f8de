// Revision work through the `git` program: the command runner every revision query shares,
// revision resolution, changed paths and renames, a revision's tree written into a temporary
// folder, the first-parent window, and HEAD read from the repository's files without git.
//
// Caller texts never become git options: a revision text that is empty or begins with '-' is
// refused before any process starts, later commands get the resolved commit id after
// "--end-of-options", paths follow "--", and nothing goes through a shell. Every run ignores
// the repository-selecting variables of the caller's environment and never lets the
// repository's configuration start programs (process::git_command: filters, textconv, external
// diff, fsmonitor, hooks, pager, transports); the index is read, never written. Git's
// standard error is discarded.
//
// Thread-safety: every call stands alone; `materialize_tree` runs one writer thread of its own
// while it reads. Calls run on the calling thread and block until their processes exit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/code_domain/process.hpp"

namespace vesk::engine::git_rev {

// Failures are message texts; the interpreter maps them to exceptions.
template <class T>
using GitResult = std::expected<T, std::string>;

// A revision as the caller wrote it and the commit git resolved it to.
struct ResolvedRev {
  std::string rev;  // "HEAD~2": shown in messages and log lines only
  std::string sha;  // the commit id: what every later git command is given
  bool operator==(const ResolvedRev&) const = default;
};

// One file rename between two sides.
struct NameStatusEntry {
  std::string old_path;  // "src/a.ts"
  std::string new_path;  // "lib/a.ts"
  bool operator==(const NameStatusEntry&) const = default;
};

// A file of the revision left out of its folder or comparison, and why.
struct UnreadFile {
  std::string path;    // "assets/big.png"
  std::string reason;  // "missing from the object store", "path too long to write"
  auto operator<=>(const UnreadFile&) const = default;
};

// What one git run gave: all of standard output after exit code 0, or that git ran and
// exited otherwise (its output discarded).
struct GitFailed {
  bool operator==(const GitFailed&) const = default;
};
using GitOutput = std::variant<std::string, GitFailed>;

// The command every revision query starts from: process::git_command for the repository.
process::Command git_command(const std::filesystem::path& repo);
// Runs git with `args` appended; the error is "git not found on PATH: {}" when git cannot be
// started, read or awaited, or a text naming the limit it broke (output size, time).
GitResult<GitOutput> run_git(const std::filesystem::path& repo, const std::vector<std::string>& args);

// "HEAD", a branch, a tag (peeled to its commit), a sha, "HEAD~3" -> the commit id. The first
// step of every answer against a revision, so it also refuses a repository whose git inputs
// would keep git waiting (process::unsafe_git_input) before any git runs.
GitResult<ResolvedRev> resolve_rev(const std::filesystem::path& repo, std::string_view rev);
// Paths the working tree changed against the revision, untracked files included, the .vesk
// folder left out; ascending in byte order, no duplicates. What cannot be compared is named
// unread instead: a file whose blob the object store lacks where the diff must read it, and
// a file stored through a filter whose smudge command the config names (on disk it holds the
// filter's output, which no comparison that runs no filter can judge), and a checked-out
// submodule whose own working tree holds changes (a submodule whose commit moved is a path).
struct ChangedPaths {
  std::vector<std::string> paths;
  std::vector<UnreadFile> unread;  // by path
};
GitResult<ChangedPaths> changed_paths_since(const std::filesystem::path& repo, const ResolvedRev& rev);
// Renames between the revision and the working tree, or between two commits; any failure
// gives an empty list.
std::vector<NameStatusEntry> name_status_vs_worktree(const std::filesystem::path& repo, const ResolvedRev& rev);
std::vector<NameStatusEntry> name_status_between(const std::filesystem::path& repo, std::string_view older,
                                                 std::string_view newer);
// The renames of a "--name-status -z" output, in output order; other changes are dropped.
std::vector<NameStatusEntry> parse_name_status(std::string_view out);


// A revision's tree in a fresh temporary folder (mode 0700) with its counts.
struct MaterializedTree {
  std::filesystem::path dir;      // owned by the caller, who removes it
  uint64_t files = 0;             // regular files written
  uint64_t gitlinks_skipped = 0;  // submodules: nothing written
  uint64_t symlinks = 0;          // links written: relative ones that stay inside the tree
  uint64_t skipped_symlinks = 0;  // other link entries: not written
  std::vector<UnreadFile> unread;  // by path: blobs the object store lacks, names too long
  uint64_t snapshots = 0;         // untracked local inputs copied from the working tree's .vesk
  // Files git sees changed whose line ends it normalises when it compares them (text, eol,
  // core.autocrlf): a CR before a line feed in them is no change. Sorted; UTF-8 text.
  std::vector<std::string> line_ends_normalised;
  // Compared with the working tree only: the submodules the comparison cannot read (added,
  // removed, commit moved, changes inside their own working tree), by path. No build reads a
  // submodule, so they are named beside `unread`, never left out of a build.
  std::vector<UnreadFile> submodules;
};
// Writes every file of the revision's tree under the system temporary folder as a checkout
// of this working tree would (its line-ending and encoding conversions, no filter program),
// copies the working tree's untracked build inputs from .vesk, and prints one
// "[delta] materialized" line and one "[delta] unread" line per file left out. A blob the
// object store lacks or a path too long to write leaves that file out, never the tree.
// Refuses a tree path that could leave the folder or enter a git folder before creating
// anything; removes the folder itself on every later failure. Folders of this user's runs
// whose process is gone are removed first.
GitResult<MaterializedTree> materialize_tree(const std::filesystem::path& repo, const ResolvedRev& rev);
// Of `paths` (relative to `repo`), those stored through a filter whose smudge or process
// command the repository's config names, each with its driver; empty when the config names
// none.
std::vector<std::pair<std::string, std::string>> smudged_paths(const std::filesystem::path& repo,
                                                               const std::vector<std::string>& paths);
// The files of the given commits' trees whose blob the object store lacks, by path, each
// once ("missing from the object store"); empty when none lacks one.
GitResult<std::vector<UnreadFile>> missing_blob_files(const std::filesystem::path& repo,
                                                      const std::vector<std::string>& shas);
// Leaves out of the tree each file the working tree holds as a FIFO, socket or device: the
// working tree's build cannot read it, so the revision's must not either, and the file is
// named unread ("a FIFO in the working tree, not a regular file") instead of reading as
// deleted. Call before the tree's line is printed.
void leave_out_special_worktree_files(const std::filesystem::path& repo, MaterializedTree& tree);
// materialize_tree without its line, for a caller that writes the tree beside other work and
// prints the line where its own order of lines has it.
// With `against_working_tree` (a tree compared with the working tree), each file `git diff`
// sees unchanged holds the working tree's bytes instead, and the files it sees changed whose
// line ends git normalises are named in `line_ends_normalised`: a comparison then agrees
// with git's, whatever line endings the working tree or a checkout would write.
GitResult<MaterializedTree> write_tree(const std::filesystem::path& repo, const ResolvedRev& rev,
                                       bool against_working_tree = false);
std::string materialized_line(const MaterializedTree& tree, const ResolvedRev& rev);

// Owns a materialised tree folder and removes it, with everything in it, when it goes.
class TreeDir {
 public:
  TreeDir() = default;
  explicit TreeDir(std::filesystem::path dir) : dir_(std::move(dir)) {}
  TreeDir(TreeDir&& o) noexcept : dir_(std::exchange(o.dir_, {})) {}
  TreeDir& operator=(TreeDir&& o) noexcept;
  TreeDir(const TreeDir&) = delete;
  TreeDir& operator=(const TreeDir&) = delete;
  ~TreeDir();
  const std::filesystem::path& path() const { return dir_; }
  // Removes the folder now (a failure is ignored).
  void remove();
  // Gives the folder up without removing it.
  std::filesystem::path release() { return std::exchange(dir_, {}); }

 private:
  std::filesystem::path dir_;
};

// write_tree on a thread of its own (on the caller's when none can start), so git and the
// disk work beside the caller's build. take() prints the tree's lines on the caller's thread,
// in the caller's order of lines. A tree nobody took is removed when this goes.
class PendingTree {
 public:
  // With `against_working_tree`, the tree is compared with the working tree: it is written
  // in the working tree's form (write_tree), and take() leaves out its files that the working
  // tree holds as FIFOs, sockets or devices (leave_out_special_worktree_files).
  PendingTree(const std::filesystem::path& repo, const ResolvedRev& rev, bool against_working_tree = false);
  PendingTree(const PendingTree&) = delete;
  PendingTree& operator=(const PendingTree&) = delete;
  ~PendingTree();
  GitResult<MaterializedTree> take();

 private:
  std::filesystem::path repo_;
  ResolvedRev rev_;
  bool against_working_tree_ = false;
  std::future<GitResult<MaterializedTree>> job_;
};

// Removes a tree folder on a thread of its own (on the caller's when none can start): a large
// tree's removal costs as much as writing it. wait() returns once the last one is gone.
class TreeRemover {
 public:
  TreeRemover() = default;
  TreeRemover(const TreeRemover&) = delete;
  TreeRemover& operator=(const TreeRemover&) = delete;
  ~TreeRemover() { wait(); }
  void remove(TreeDir tree);
  void wait();

 private:
  std::future<void> job_;
};

// One commit of a revision window.
struct GitCommit {
  std::string sha;      // lower case, 40 or 64 hex digits
  int64_t time = 0;     // committer time, Unix seconds
  std::string subject;  // U+FFFD for invalid UTF-8, not trimmed
  bool operator==(const GitCommit&) const = default;
};
// The newest `count` commits of the revision's first-parent chain, oldest first.
GitResult<std::vector<GitCommit>> first_parent_revs(const std::filesystem::path& repo, const ResolvedRev& rev,
                                                    uint64_t count);
// One "%H NUL %ct NUL %s" record; none when the id or the time does not parse.
std::optional<GitCommit> parse_log_record(std::string_view id, std::string_view time, std::string_view subject);

// HEAD of the work tree holding `repo`, read from files (never git); none on any obstacle.
std::optional<std::string> head_sha(const std::filesystem::path& repo);
// HEAD of a known git folder, through commondir, loose refs and packed-refs.
std::optional<std::string> resolve_ref_files(const std::filesystem::path& git_dir);
// The first line of a small regular UTF-8 file (not a link), trimmed; none otherwise.
std::optional<std::string> read_first_line(const std::filesystem::path& file);

}  // namespace vesk::engine::git_rev
