// Text checks the revision queries share. Private to git_rev.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/engine/git_rev.hpp"

namespace vesk::engine::git_rev::detail {

// 40 (SHA-1) or 64 (SHA-256) hexadecimal digits of either case.
bool is_commit_id(std::string_view s);
std::string lower_hex(std::string_view s);
// The pieces of a NUL-separated output, empty pieces kept.
std::vector<std::string_view> split_nul(std::string_view s);
// Given to every diff that reads the working tree. Without it git starts a git inside each
// checked-out submodule to ask whether its files changed, and that git runs the filters its
// own config and attributes name (no override here names them). A submodule whose commit
// moved is still named; edits inside one are not compared: no build reads a submodule's files,
// and whether it holds any is asked of a git started in the submodule (submodules.cpp).
inline constexpr std::string_view kNoSubmoduleWorkTrees = "--ignore-submodules=dirty";
// A tree path that stays inside the folder it is joined to and out of every git folder.
bool safe_tree_path(std::string_view path);

// The checked-out submodules of the index, `named` left out, whose own working tree differs
// from their HEAD (nested submodules included), each named "a submodule: the changes inside
// its working tree are not compared", or "… could not be told" where git could not answer.
GitResult<std::vector<UnreadFile>> changed_submodule_worktrees(const std::filesystem::path& repo,
                                                               const std::set<std::string>& named);
// Every submodule a comparison of the working tree with the revision cannot read: one added,
// removed or whose commit moved since the revision (in the index or in its own checkout),
// then those changed_submodule_worktrees names. `rev_gitlinks`: the revision tree's gitlink
// paths. By path.
GitResult<std::vector<UnreadFile>> submodule_changes(const std::filesystem::path& repo, const std::string& rev_sha,
                                                     const std::vector<std::string>& rev_gitlinks);

}  // namespace vesk::engine::git_rev::detail
