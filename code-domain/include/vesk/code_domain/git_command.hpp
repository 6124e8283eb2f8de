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

#include <chrono>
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

// The time limits of every git run on a repository once unsafe_git_input passed it: the check
// stops what it can name, and these stop what it cannot. A git that prints nothing for
// kGitQuiet is stopped: one waiting on an input prints nothing, while a long log or blame of
// a large repository prints as it goes (a blame prints at its end: one file's blame of the
// largest histories measured takes seconds). A git that prints nothing by design (it writes
// files or an index) has kGitSilentRun in all.
inline constexpr std::chrono::seconds kGitQuiet{60};
inline constexpr std::chrono::minutes kGitSilentRun{5};
// The limits of a git run whose output is read: `timeout` in all, kGitQuiet without output.
Limits git_limits(std::chrono::milliseconds timeout);
// What a git run stopped by a limit says: "git log was stopped: it printed nothing for 60 s
// (an input it waits on, such as a FIFO or a device, or a repository too large for the
// limit)"; other run failures as "git log: <the failure>".
std::string git_stopped_text(std::string_view subcommand, const RunError& e);

// "git --no-pager -C <repo> -c core.hooksPath=/dev/null …" with the environment described
// above; the caller appends its own options and the subcommand. Asks git once for the
// repository's driver names (reading config starts no program); when that fails the drivers
// stay unknown and the command still disables everything else.
Command git_command(const std::filesystem::path& repo);

// Why git must not run on this repository, or none. A git that opens a FIFO among its inputs
// waits for a writer that never comes, and a device never ends, so every git input that is
// neither a regular file nor absent (links followed) is refused before any git starts on the
// repository: the inputs at the top of its git folders (config, index, packed-refs, shallow,
// the pseudo-refs such as HEAD; not what git makes there and never reads back, such as its
// file monitor's socket), their refs, logs, info, reftable and object folders, the object
// folders their alternates name (theirs in turn), the files its own config names (include
// targets, blame.ignoreRevsFile, core.attributesFile, core.excludesFile, mailmap.file,
// diff.orderFile), the work tree's .mailmap, and the .gitattributes and .gitignore of every
// folder of the work tree, tracked or not (a folder that is another repository is not
// entered, as git does not enter it). The message names the file and what it is: "refusing
// to run git on <repo>: <path> is a FIFO, not a regular file". Reading the config starts git
// only on files that have passed. A directory inside no work tree gives none (git refuses it
// by itself).
std::optional<std::string> unsafe_git_input(const std::filesystem::path& repo);

// "FIFO", "socket", "character device" or "block device" for what stands at the path (not
// followed when it is a link); none for a regular file, folder, link or nothing.
std::optional<std::string_view> special_file_kind(const std::filesystem::path& p);

// The commits a shallow clone was cut at: the ids its git folder's shallow file lists, lower
// case. Git shows each as a commit without parents, so its diff adds the whole tree, changes
// the commit never made. Empty for a complete history; read without git, a file that is not
// regular reads as empty.
std::set<std::string> shallow_commits(const std::filesystem::path& repo);

}  // namespace vesk::process
