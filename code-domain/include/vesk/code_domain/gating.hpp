// Walk gating: for each directory the walk meets, descend, skip, or collapse it into a
// region with a reason; for each file, whether a `.gitignore` on the way or the overlay's
// walk skip patterns exclude it. Also the shared name tests (Dockerfiles, .NET restore
// output, hashed bundles). A WalkGating belongs to one walk (or one freshness scan) and one
// thread; pushes and pops pair up along the walk's recursion.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/ignore.hpp"

namespace vesk::code_domain {

// Persisted in REGION nodes by name.
enum class SkipReason : uint8_t {
  vendored = 0, build_output = 1, submodule = 2, worktree = 3, nested_repo = 4, excluded = 5,
};
std::string_view skip_reason_name(SkipReason r);

// The six collapse counters, in the order the summary prints them.
enum class CollapseClass : uint8_t { always = 0, gitignore, bundle, dotnet, nested, config };
struct CollapseCounts {
  std::array<uint64_t, 6> by_class{};  // indexed by CollapseClass
  uint64_t total() const;
  bool operator==(const CollapseCounts&) const = default;
};

struct GateDecision {
  enum class Kind : uint8_t { Descend, Skip, Collapse } kind = Kind::Descend;
  CollapseClass cls = CollapseClass::always;      // Collapse only
  SkipReason reason = SkipReason::build_output;   // Collapse only
  bool operator==(const GateDecision&) const = default;
};

struct GitignoreEntry {
  std::string dir;  // the directory the patterns are relative to, as the walk spells it
  IgnoreMatcher matcher;
};

struct WalkGating {
  std::filesystem::path root;           // canonical root: links out of it are not followed
  std::vector<GitignoreEntry> stack;    // outermost first; only files with patterns
  std::optional<GitignoreEntry> skip;   // overlay [walk] skip, rooted at the root
  uint64_t gitignore_files = 0;
  uint64_t gitignore_patterns = 0;      // ignoring and negated patterns together
  uint64_t gitignored_files = 0;
  uint64_t skip_patterns = 0;
  uint64_t excluded_files = 0;
};

// The self-ignoring .gitignore of a graph layout folder, byte for byte, and the names a layout
// write makes, replaces or removes in its folder (manifest.json, .gitignore, any *.gmap). The
// store writes and checks them; the walk reads them so that such a file, found where a
// layout never belongs, hides the layout's own files and nothing of the repository's.
inline constexpr std::string_view kLayoutGitignore = "# written by vesk - this directory is regenerated\n*\n";
bool layout_file_name(std::string_view name);

// A directory's .gitignore as loaded for one walk step, before it joins any stack: counted
// when the file exists (and is not a link out of the root), `entry` when it holds patterns,
// `warning` (no "[walk] warning: " prefix) for its bad lines. A file holding kLayoutGitignore
// is a layout folder's own, which the walk never enters where it belongs (under .vesk/): met
// anywhere else it ignores only the layout's files beside it, and says so in `warning`. Pure:
// prints and counts nothing.
struct LoadedGitignore {
  bool counted = false;
  uint64_t patterns = 0;
  std::unique_ptr<GitignoreEntry> entry;  // on the heap: a matcher is large for a deep walk's stack
  std::string warning;
};
LoadedGitignore load_gitignore(const std::filesystem::path& root, const std::filesystem::path& dir);

// What the walk already knows of a directory from its own listing, so gating needs no second
// look: whether it holds a `.git` entry, and a test for three hashed bundle files (regular,
// not links) among its entries.
struct ListedDir {
  bool has_git = false;
  std::function<bool()> hashed_bundle;
};

// Builds the state for a walk of `root` with the overlay's [walk] skip patterns (invalid
// patterns are left out silently: the overlay validation reports them).
WalkGating make_walk_gating(const std::filesystem::path& root,
                            std::span<const std::string> skip_patterns);
// Loads dir/.gitignore; true when an entry was pushed (a file without patterns is counted
// but not pushed). Bad lines print "[walk] warning: ..." and are left out; with `warning`, the
// line is kept there instead (a walk on several threads prints its lines in walk order).
bool push_gitignore(WalkGating& g, const std::filesystem::path& dir, std::string* warning = nullptr);
void pop_gitignore(WalkGating& g);
// Innermost applying file with a verdict decides; nothing counted.
bool gitignored(const WalkGating& g, const std::filesystem::path& path, bool is_dir);
// The same over a stack held elsewhere (outermost first), the path as the walk spells it.
bool gitignored(std::span<const GitignoreEntry* const> stack, std::string_view path, bool is_dir);
// The same for the entry `name` of one directory, from the state each matcher of the stack
// has there (`states[i]` belongs to `stack[i]`): a walk that keeps the states as it descends
// judges an entry at a cost that does not grow with its depth.
bool gitignored_at(std::span<const GitignoreEntry* const> stack,
                   std::span<const IgnoreStatePtr> states, std::string_view name, bool is_dir);
bool gitignored_at(std::span<const GitignoreEntry> stack, std::span<const IgnoreStatePtr> states,
                   std::string_view name, bool is_dir);
// The states of the stack inside the subdirectory `name` of the directory whose states are
// given.
std::vector<IgnoreStatePtr> enter_gitignore_dir(std::span<const GitignoreEntry* const> stack,
                                                std::span<const IgnoreStatePtr> states,
                                                std::string_view name);
std::vector<IgnoreStatePtr> enter_gitignore_dir(std::span<const GitignoreEntry> stack,
                                                std::span<const IgnoreStatePtr> states,
                                                std::string_view name);
bool file_gitignored(WalkGating& g, const std::filesystem::path& path);  // counts
bool skipped(const WalkGating& g, const std::filesystem::path& path, bool is_dir);
bool skipped_text(const WalkGating& g, std::string_view path, bool is_dir);  // the path as the walk spells it
bool file_skipped(WalkGating& g, const std::filesystem::path& path);  // counts

// `listed`: the directory's own listing, when the caller has it (else the disk is asked).
GateDecision gate_dir(const std::filesystem::path& path, std::string_view name, bool is_gitignored,
                      bool is_skipped, const ListedDir* listed = nullptr);
// The walk's decision for a directory, computed without touching a counter.
bool is_collapsed_dir(const std::filesystem::path& path, std::string_view name,
                      const WalkGating& g);

// True for the version-control and tool folders the walk never enters or keeps.
bool is_tool_folder_name(std::string_view name);
std::optional<SkipReason> dir_name_class(std::string_view name);
std::optional<SkipReason> nested_repo_kind(const std::filesystem::path& dir);
std::optional<SkipReason> dotnet_restore_dir(const std::filesystem::path& path,
                                             std::string_view name);
bool is_hashed_bundle_dir(const std::filesystem::path& dir);
// The files a bundler writes under a content hash: scripts (.js, .mjs, .cjs), styles and
// source maps, by the name's ending.
bool is_bundle_asset_kind(std::string_view name);
bool is_hashed_asset_name(std::string_view name);  // "main.3f2a9c1b.js"
bool is_dockerfile(std::string_view path);         // "Dockerfile", "api.Dockerfile"
// A script file a package manager writes as its own runtime (Yarn Plug'n'Play's `.pnp.cjs`,
// `.pnp.loader.mjs`), by its file name: no one of the repository wrote it.
bool is_generated_runtime_name(std::string_view name);
// Script text packed by a minifier, told by its lines (ended by '\n' or "\r\n", or by a lone
// '\r' in a file whose line ends those are): at least 1 KiB, half of it or more on lines of 500
// bytes or more that are dense with code (`;{}()` at least one byte in 25, `(` one in 100), so a
// long string, an SVG path or an object table on a line never counts; and its lines of code
// (comments, blank lines and the inside of a template literal aside) are mostly 200 bytes or
// wider, or all but a wrapper of at most three short lines are, or the short ones hold at most
// a sixteenth of the packed lines' bytes (a loader of any length beside an editor build), so
// one pasted or unrolled line in a hand-written file never makes the file minified. Linear in
// the text.
bool is_minified_script(std::string_view text);

std::string collapse_summary(const CollapseCounts& c);
std::string gitignore_summary(const WalkGating& g);
std::string skip_summary(const WalkGating& g);

// Names (lossy UTF-8) of the entries of a directory that are not directories (symbolic
// links included), in listing order; entries that fail to read are left out.
std::vector<std::string> list_dir_files(const std::filesystem::path& dir);

}  // namespace vesk::code_domain
