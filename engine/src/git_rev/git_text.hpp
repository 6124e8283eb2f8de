// Text checks the revision queries share. Private to git_rev.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine::git_rev::detail {

// 40 (SHA-1) or 64 (SHA-256) hexadecimal digits of either case.
bool is_commit_id(std::string_view s);
std::string lower_hex(std::string_view s);
// The pieces of a NUL-separated output, empty pieces kept.
std::vector<std::string_view> split_nul(std::string_view s);
// Given to every diff that reads the working tree. Without it git starts a git inside each
// checked-out submodule to ask whether its files changed, and that git runs the filters its
// own config and attributes name (no override here names them). A submodule whose commit
// moved is still named; edits inside one are not compared: no build reads a submodule's files.
inline constexpr std::string_view kNoSubmoduleWorkTrees = "--ignore-submodules=dirty";
// A tree path that stays inside the folder it is joined to and out of every git folder.
bool safe_tree_path(std::string_view path);

}  // namespace vesk::engine::git_rev::detail
