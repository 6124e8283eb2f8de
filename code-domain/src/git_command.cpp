// The guarded git command: fixed settings on the command line, the per-driver blanks through
// git's counted config variables, which take any driver name byte for byte (a "-c" option
// would split a name holding '=' and leave that driver live).
#include "vesk/code_domain/git_command.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vesk::process {
namespace {

// Variables that point git at another repository than the one named by -C; an inherited
// GIT_DIR would answer every query about the wrong repository.
constexpr std::string_view kRepoSelecting[] = {
    "GIT_DIR",          "GIT_WORK_TREE",       "GIT_INDEX_FILE",
    "GIT_COMMON_DIR",   "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_NAMESPACE",    "GIT_PREFIX",
};

// Settings that hold whatever the repository's config says. An empty hooks folder of
// /dev/null finds no hook. A partial clone fetches a missing object from its promisor remote
// through any transport the config allows, and a repository's protocol.<name>.allow outranks
// protocol.allow: every transport is therefore blocked by name too (a later -c beats the
// repository's own setting), and the ssh command is emptied.
constexpr std::string_view kFixed[] = {
    "core.hooksPath=/dev/null",   "core.fsmonitor=false",       "core.pager=cat",
    "diff.external=",             "log.showSignature=false",    "core.sshCommand=",
    "protocol.allow=never",       "protocol.ext.allow=never",
    "protocol.fd.allow=never",    "protocol.file.allow=never",  "protocol.git.allow=never",
    "protocol.ssh.allow=never",   "protocol.http.allow=never",  "protocol.https.allow=never",
    "protocol.ftp.allow=never",   "protocol.ftps.allow=never",
};

// What each filter or diff driver is given: no command, and a filter is not required (a
// required filter without a command fails the run instead of passing the bytes through).
constexpr std::pair<std::string_view, std::string_view> kFilterKeys[] = {
    {"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}};
constexpr std::pair<std::string_view, std::string_view> kDiffKeys[] = {{"textconv", ""}, {"command", ""}};

Command base_command(const std::filesystem::path& repo) {
  Command cmd;
  cmd.program = "git";
  cmd.args = {"--no-pager", "-C", repo.string()};
  for (auto setting : kFixed) {
    cmd.args.push_back("-c");
    cmd.args.push_back(std::string(setting));
  }
  // GIT_ALLOW_PROTOCOL overrides every protocol setting, so a remote helper of a name not
  // listed above is refused as well ("none" names no transport); GIT_NO_LAZY_FETCH keeps git
  // from asking a promisor remote at all where git honours it.
  cmd.env = {{"GIT_OPTIONAL_LOCKS", "0"},  {"GIT_PAGER", "cat"},         {"GIT_TERMINAL_PROMPT", "0"},
             {"GIT_ALLOW_PROTOCOL", "none"}, {"GIT_NO_LAZY_FETCH", "1"}, {"GIT_EXTERNAL_DIFF", std::nullopt},
             {"GIT_SSH", std::nullopt},      {"GIT_SSH_COMMAND", std::nullopt}};
  for (auto name : kRepoSelecting) cmd.env.push_back({std::string(name), std::nullopt});
  return cmd;
}

// The counted config entries the caller's environment already holds: ours go after them.
size_t inherited_config_count() {
  const char* text = std::getenv("GIT_CONFIG_COUNT");
  if (!text) return 0;
  size_t n = 0;
  const std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size() ? n : 0;
}

}  // namespace

GitDrivers parse_git_drivers(std::string_view listing) {
  GitDrivers d;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\0', start);
    if (end == std::string_view::npos) end = listing.size();
    const std::string_view key = listing.substr(start, end - start);
    start = end + 1;
    // section.subsection.variable: the driver is everything between the first and last dot.
    const size_t first = key.find('.'), last = key.rfind('.');
    if (first == std::string_view::npos || last <= first + 1) continue;
    const std::string_view section = key.substr(0, first);
    const std::string name(key.substr(first + 1, last - first - 1));
    if (section == "filter") d.filters.push_back(name);
    else if (section == "diff") d.diffs.push_back(name);
  }
  for (auto* v : {&d.filters, &d.diffs}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  return d;
}

Command git_command(const std::filesystem::path& repo) {
  Command cmd = base_command(repo);
  Command list = cmd;
  list.args.insert(list.args.end(), {"config", "--null", "--name-only", "--get-regexp", "^(filter|diff)\\."});
  Limits limits;
  limits.max_stdout = size_t{16} << 20;
  limits.timeout = std::chrono::minutes(1);
  GitDrivers drivers;
  // Exit code 1 is "no such key": no driver named.
  if (auto done = run(list, false, limits); done && exit_code(done->status) == 0) drivers = parse_git_drivers(done->out);
  size_t n = inherited_config_count();
  const auto add = [&](std::string_view section, const std::string& name, std::string_view key, std::string_view value) {
    cmd.env.push_back({"GIT_CONFIG_KEY_" + std::to_string(n), std::string(section) + "." + name + "." + std::string(key)});
    cmd.env.push_back({"GIT_CONFIG_VALUE_" + std::to_string(n), std::string(value)});
    ++n;
  };
  for (const auto& f : drivers.filters)
    for (auto [key, value] : kFilterKeys) add("filter", f, key, value);
  for (const auto& d : drivers.diffs)
    for (auto [key, value] : kDiffKeys) add("diff", d, key, value);
  if (n > inherited_config_count()) cmd.env.push_back({"GIT_CONFIG_COUNT", std::to_string(n)});
  return cmd;
}

}  // namespace vesk::process
