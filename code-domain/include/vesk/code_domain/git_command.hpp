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

}  // namespace vesk::process
