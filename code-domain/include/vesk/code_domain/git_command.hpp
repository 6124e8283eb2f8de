// The git command every git child of the system starts from. A checkout received with its
// .git is untrusted: its config may name programs (filter drivers for files under
// .gitattributes, textconv and external diff drivers, fsmonitor, hooks under core.hooksPath,
// a pager, an ssh command a lazy fetch would start), and analysing it must run none of them.
// The command therefore blanks every filter and diff driver the config names, sends hooks to
// the null device, turns fsmonitor, the pager, the ssh command and every transport off (a
// partial clone's lazy fetch of a missing object included), keeps git's optional
// index writes off (the index is read, never rewritten) and drops the variables that would
// point git at another repository.
//
// Thread-safety: every call stands alone; the inherited environment is read as getenv does.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/process.hpp"

namespace vesk::process {

// The drivers one repository's config names: "filter.lfs.process" gives "lfs" in `filters`.
struct GitDrivers {
  std::vector<std::string> filters;  // "lfs", "crypt"
  std::vector<std::string> diffs;    // "pdf"
  bool operator==(const GitDrivers&) const = default;
};

// The driver names of a "git config --null --name-only --get-regexp" listing, sorted, once each.
GitDrivers parse_git_drivers(std::string_view listing);

// "git --no-pager -C <repo> -c core.hooksPath=/dev/null …" with the environment described
// above; the caller appends its own options and the subcommand. Asks git once for the
// repository's driver names (reading config starts no program); when that fails the drivers
// stay unknown and the command still disables everything else.
Command git_command(const std::filesystem::path& repo);

// Why git must not run on this repository, or none. A git that opens a FIFO among its inputs
// waits for a writer that never comes, and a device never ends, so every git input that is
// neither a regular file nor absent (links followed) is refused before any git starts on the
// repository: the files and the refs, logs, info and object folders of its git folders, the
// files its own config names (include targets, blame.ignoreRevsFile, core.attributesFile,
// core.excludesFile, mailmap.file, diff.orderFile) and the work tree's .mailmap and the
// .gitattributes and .gitignore of every folder that holds a tracked file. The message names
// the file and what it is: "refusing to run git on <repo>: <path> is a FIFO, not a regular
// file". Reading the config and listing the tracked files start git only on files that have
// passed. A directory inside no work tree gives none (git refuses it by itself).
std::optional<std::string> unsafe_git_input(const std::filesystem::path& repo);

// The commits a shallow clone was cut at: the ids its git folder's shallow file lists, lower
// case. Git shows each as a commit without parents, so its diff adds the whole tree, changes
// the commit never made. Empty for a complete history; read without git, a file that is not
// regular reads as empty.
std::set<std::string> shallow_commits(const std::filesystem::path& repo);

}  // namespace vesk::process
