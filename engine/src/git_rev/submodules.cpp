// What a comparison of the working tree with a revision tells of its submodules. No build
// reads a submodule's files, so a submodule whose commit moved, one added or removed, and one
// whose own working tree holds changes are each named instead of reading as no change; a
// submodule nothing moved or changed is not named.
//
// The superproject's diffs never look inside a submodule (kNoSubmoduleWorkTrees): git would run
// the filters the submodule's own config names with the superproject's blanks. A submodule's
// working tree is asked by a git started in the submodule itself, whose command blanks the
// drivers the submodule's config names, after its git inputs passed the same check.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "git_text.hpp"
#include "vesk/code_domain/git_command.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::git_rev::detail {
namespace {

namespace fs = std::filesystem;

// Nested submodules asked at most: deeper ones (or more of them) are taken as changed.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxAsked = 512;

constexpr std::string_view kChangedInside = "a submodule: the changes inside its working tree are not compared";
constexpr std::string_view kNotTold = "a submodule: whether its working tree changed could not be told";

// The gitlink paths of the index ("<mode> <id> <stage>\t<path>" per entry; a gitlink's mode is
// 160000), raw bytes, in index order.
GitResult<std::vector<std::string>> index_gitlinks(const fs::path& repo) {
  auto staged = run_git(repo, {"ls-files", "-z", "--stage"});
  if (!staged) return std::unexpected(staged.error());
  const auto* text = std::get_if<std::string>(&*staged);
  if (!text) return std::unexpected(fmt::format("git ls-files failed in {}", repo.string()));
  std::vector<std::string> out;
  for (auto entry : split_nul(*text)) {
    const size_t tab = entry.find('\t');
    if (!entry.starts_with("160000 ") || tab == std::string_view::npos) continue;
    std::string path(entry.substr(tab + 1));
    if (safe_tree_path(path)) out.push_back(std::move(path));
  }
  return out;
}

// The submodule's folder when it is checked out inside `repo` (a `.git` in it, no link on the
// way out of the repository); none otherwise.
std::optional<fs::path> checked_out(const fs::path& repo, const std::string& path) {
  std::error_code ec;
  const fs::path root = fs::canonical(repo, ec);
  if (ec) return std::nullopt;
  const fs::path dir = fs::weakly_canonical(repo / path, ec);
  if (ec || dir != (root / path).lexically_normal()) return std::nullopt;
  if (!fs::is_directory(fs::symlink_status(dir, ec)) || !fs::exists(dir / ".git", ec)) return std::nullopt;
  return dir;
}

enum class Inside : uint8_t { Clean, Changed, Unknown };

// Whether anything in the submodule's working tree differs from its own HEAD: a tracked file
// edited, an untracked file, or the same inside a submodule of its own.
Inside worktree_state(const fs::path& sub, int depth, size_t& asked) {
  if (depth > kMaxDepth || ++asked > kMaxAsked) return Inside::Unknown;
  if (process::unsafe_git_input(sub)) return Inside::Unknown;
  const auto listing = [&](const std::vector<std::string>& args) -> std::optional<bool> {
    auto out = run_git(sub, args);
    if (!out) return std::nullopt;
    const auto* text = std::get_if<std::string>(&*out);
    if (!text) return std::nullopt;
    return !text->empty();
  };
  const auto edited = listing({"diff", "--name-only", "-z", "--no-color", "--no-ext-diff", "--no-textconv",
                               std::string(kNoSubmoduleWorkTrees), "HEAD", "--"});
  if (!edited) return Inside::Unknown;
  if (*edited) return Inside::Changed;
  const auto untracked = listing({"ls-files", "--others", "--exclude-standard", "--directory", "-z"});
  if (!untracked) return Inside::Unknown;
  if (*untracked) return Inside::Changed;
  auto nested = index_gitlinks(sub);
  if (!nested) return Inside::Unknown;
  Inside state = Inside::Clean;
  for (const auto& path : *nested) {
    auto dir = checked_out(sub, path);
    if (!dir) continue;
    const Inside s = worktree_state(*dir, depth + 1, asked);
    if (s == Inside::Changed) return s;
    if (s == Inside::Unknown) state = s;
  }
  return state;
}

}  // namespace

GitResult<std::vector<UnreadFile>> changed_submodule_worktrees(const fs::path& repo, const std::set<std::string>& named) {
  auto links = index_gitlinks(repo);
  if (!links) return std::unexpected(links.error());
  std::vector<UnreadFile> out;
  size_t asked = 0;
  for (const auto& path : *links) {
    std::string text = vesk::text::lossy_utf8(path);
    if (named.contains(text)) continue;
    auto dir = checked_out(repo, path);
    if (!dir) continue;
    const Inside s = worktree_state(*dir, 1, asked);
    if (s != Inside::Clean) out.push_back({std::move(text), std::string(s == Inside::Changed ? kChangedInside : kNotTold)});
  }
  return out;
}

GitResult<std::vector<UnreadFile>> submodule_changes(const fs::path& repo, const std::string& rev_sha,
                                                     const std::vector<std::string>& rev_gitlinks) {
  auto links = index_gitlinks(repo);
  if (!links) return std::unexpected(links.error());
  std::set<std::string> paths(rev_gitlinks.begin(), rev_gitlinks.end());
  paths.insert(links->begin(), links->end());
  std::vector<UnreadFile> out;
  if (paths.empty()) return out;
  // How each gitlink of either side differs: "A", "D", "M" (the commit moved, in the index or
  // only in the submodule's own checkout), "T" (a folder became a submodule or back).
  std::vector<std::string> args = {"diff",          "--relative", "--name-status", "--no-renames",   "-z",
                                   "--no-color",    "--no-ext-diff", "--no-textconv",  std::string(kNoSubmoduleWorkTrees),
                                   "--end-of-options", rev_sha,      "--"};
  for (const auto& p : paths) args.push_back(":(literal)" + p);
  auto diff = run_git(repo, args);
  if (!diff) return std::unexpected(diff.error());
  const auto* text = std::get_if<std::string>(&*diff);
  if (!text) return std::unexpected(fmt::format("git diff failed in {}", repo.string()));
  std::set<std::string> named;
  auto tokens = split_nul(*text);
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::string_view status = tokens[i];
    std::string path = vesk::text::lossy_utf8(tokens[i + 1]);
    if (status.empty()) continue;
    std::string_view what = "its commit moved";
    if (status.front() == 'A') what = "added";
    else if (status.front() == 'D') what = "removed";
    else if (status.front() == 'T') what = "a folder and a submodule swapped";
    out.push_back({path, fmt::format("a submodule: {} since the revision; the files it holds are not read", what)});
    named.insert(std::move(path));
  }
  auto inside = changed_submodule_worktrees(repo, named);
  if (!inside) return std::unexpected(inside.error());
  out.insert(out.end(), inside->begin(), inside->end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vesk::engine::git_rev::detail
