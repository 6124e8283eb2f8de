// The revision runner and the small queries on it: resolve a revision, list changed paths,
// read renames.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "git_text.hpp"
#include "vesk/code_domain/git_command.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::git_rev {
namespace detail {

bool is_commit_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string lower_hex(std::string_view s) { return vesk::text::ascii_lowered(s); }

std::vector<std::string_view> split_nul(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t z = s.find('\0', start);
    if (z == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, z - start));
    start = z + 1;
  }
}

}  // namespace detail

namespace {

std::string unknown_rev(std::string_view rev, const std::filesystem::path& repo) {
  return fmt::format("not a git work tree or unknown rev {}: {}", rev, repo.string());
}

}  // namespace

process::Command git_command(const std::filesystem::path& repo) { return process::git_command(repo); }

GitResult<GitOutput> run_git(const std::filesystem::path& repo, const std::vector<std::string>& args) {
  process::Command cmd = git_command(repo);
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  auto done = process::run(cmd, false, process::git_limits(process::Limits{}.timeout));
  if (!done) {
    const auto& e = done.error();
    if (e.kind == process::Failure::TooLarge || e.kind == process::Failure::TimedOut)
      return std::unexpected(process::git_stopped_text(args.empty() ? "" : args.front(), e));
    return std::unexpected("git not found on PATH: " + e.text);
  }
  if (process::exit_code(done->status) != 0) return GitOutput{GitFailed{}};
  return GitOutput{std::move(done->out)};
}

GitResult<ResolvedRev> resolve_rev(const std::filesystem::path& repo, std::string_view rev) {
  // Refused before any process: such a text would reach git as an option.
  if (rev.empty() || rev.front() == '-') return std::unexpected(unknown_rev(rev, repo));
  // Every answer against a revision starts here: a git input that would keep git waiting is
  // refused before the first git of the answer runs.
  if (auto unsafe = process::unsafe_git_input(repo)) return std::unexpected(std::move(*unsafe));
  auto out = run_git(repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", fmt::format("{}^{{commit}}", rev)});
  if (!out) return std::unexpected(out.error());
  const auto* text = std::get_if<std::string>(&*out);
  if (!text) return std::unexpected(unknown_rev(rev, repo));
  std::string sha(vesk::text::trim(vesk::text::lossy_utf8(*text)));
  if (sha.empty()) return std::unexpected(unknown_rev(rev, repo));
  return ResolvedRev{std::string(rev), std::move(sha)};
}

GitResult<ChangedPaths> changed_paths_since(const std::filesystem::path& repo, const ResolvedRev& rev) {
  std::vector<std::string> diff_args = {"diff",         "--relative",    "--no-renames",
                                        "--name-only",  "-z",            "--no-color",
                                        "--no-ext-diff", "--no-textconv", std::string(detail::kNoSubmoduleWorkTrees),
                                        "--end-of-options", rev.sha,     "--"};
  auto diff = run_git(repo, diff_args);
  if (!diff) return std::unexpected(diff.error());
  ChangedPaths out;
  if (!std::holds_alternative<std::string>(*diff)) {
    // Git stops at a blob it must read and cannot (a line-ending check of a file whose blob
    // the object store lacks): those files are left out of the diff and named, the rest is
    // compared.
    auto lacking = missing_blob_files(repo, {rev.sha});
    if (!lacking || lacking->empty()) return std::unexpected(fmt::format("git diff {} failed in {}", rev.rev, repo.string()));
    for (const auto& u : *lacking) diff_args.push_back(":(exclude,literal)" + u.path);
    diff = run_git(repo, diff_args);
    if (!diff) return std::unexpected(diff.error());
    if (!std::holds_alternative<std::string>(*diff))
      return std::unexpected(fmt::format("git diff {} failed in {}", rev.rev, repo.string()));
    out.unread = std::move(*lacking);
  }
  const auto& changed = std::get<std::string>(*diff);
  auto others = run_git(repo, {"ls-files", "--others", "--exclude-standard", "-z"});
  if (!others) return std::unexpected(others.error());
  const auto* untracked = std::get_if<std::string>(&*others);
  if (!untracked) return std::unexpected(fmt::format("git ls-files failed in {}", repo.string()));
  const auto listed = [](const std::string& text) {
    std::set<std::string> paths;
    for (auto piece : detail::split_nul(text)) {
      if (piece.empty()) continue;
      std::string p = vesk::text::lossy_utf8(piece);
      // The system's own folder never counts as a change.
      if (p == ".vesk" || p.starts_with(".vesk/")) continue;
      paths.insert(std::move(p));
    }
    return paths;
  };
  std::set<std::string> paths = listed(changed);
  // A file stored through a smudging filter differs on disk from its blob whether or not it
  // changed: without the filter nobody can tell, so it is named rather than guessed.
  for (auto& [path, driver] : smudged_paths(repo, std::vector<std::string>(paths.begin(), paths.end()))) {
    paths.erase(path);
    out.unread.push_back({vesk::text::lossy_utf8(path),
                          fmt::format("stored through filter {} (the filter is not run)", vesk::text::lossy_utf8(driver))});
  }
  // A tracked file the working tree holds as a FIFO, socket or device is no change anyone
  // can read: named, as the comparison with the revision names it.
  for (auto it = paths.begin(); it != paths.end();) {
    if (auto kind = process::special_file_kind(repo / *it)) {
      out.unread.push_back({*it, fmt::format("a {} in the working tree, not a regular file", *kind)});
      it = paths.erase(it);
    } else {
      ++it;
    }
  }
  paths.merge(listed(*untracked));
  // A submodule whose commit moved is one of the paths; one whose own files changed is named.
  if (auto links = detail::changed_submodule_worktrees(repo, paths); !links) return std::unexpected(links.error());
  else out.unread.insert(out.unread.end(), links->begin(), links->end());
  out.paths.assign(paths.begin(), paths.end());
  std::sort(out.unread.begin(), out.unread.end());
  return out;
}

std::vector<NameStatusEntry> parse_name_status(std::string_view out) {
  std::vector<NameStatusEntry> entries;
  auto tokens = detail::split_nul(out);
  // Tokens are NUL-terminated: the empty piece after the last NUL is none.
  if (tokens.back().empty()) tokens.pop_back();
  size_t i = 0;
  while (i < tokens.size()) {
    std::string_view status = tokens[i++];
    if (status.empty()) continue;
    std::optional<std::string_view> first, second;
    if (i < tokens.size()) first = tokens[i++];
    const bool two = status.front() == 'R' || status.front() == 'C';
    if (two && i < tokens.size()) second = tokens[i++];
    if (status.front() == 'R' && first && second)
      entries.push_back({vesk::text::lossy_utf8(*first), vesk::text::lossy_utf8(*second)});
  }
  return entries;
}

namespace {

std::vector<NameStatusEntry> renames(const std::filesystem::path& repo, std::vector<std::string> sides) {
  std::vector<std::string> args = {"diff",          "--relative",   "-M",
                                   "--name-status", "-z",           "--no-color",
                                   "--no-ext-diff", "--no-textconv", std::string(detail::kNoSubmoduleWorkTrees),
                                   "--end-of-options"};
  for (auto& s : sides) args.push_back(std::move(s));
  args.push_back("--");
  auto out = run_git(repo, args);
  if (!out) return {};
  const auto* text = std::get_if<std::string>(&*out);
  return text ? parse_name_status(*text) : std::vector<NameStatusEntry>{};
}

}  // namespace

std::vector<NameStatusEntry> name_status_vs_worktree(const std::filesystem::path& repo, const ResolvedRev& rev) {
  if (rev.sha.empty() || rev.sha.front() == '-') return {};
  return renames(repo, {rev.sha});
}

std::vector<NameStatusEntry> name_status_between(const std::filesystem::path& repo, std::string_view older,
                                                 std::string_view newer) {
  if ((!older.empty() && older.front() == '-') || (!newer.empty() && newer.front() == '-')) return {};
  return renames(repo, {std::string(older), std::string(newer)});
}

}  // namespace vesk::engine::git_rev
