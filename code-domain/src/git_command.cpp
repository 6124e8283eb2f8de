// The guarded git command: fixed settings on the command line, the per-driver blanks through
// git's counted config variables, which take any driver name byte for byte (a "-c" option
// would split a name holding '=' and leave that driver live); and the check of the files git
// would read, made before any git runs on a repository.
#include "vesk/code_domain/git_command.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <unordered_set>

#include <fmt/format.h>

#include "text.hpp"
#include "vesk/code_domain/repo_file.hpp"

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
    // Everything this system reads from git is UTF-8; a repository asking for UTF-16 log
    // output would turn every commit record into bytes no parser reads.
    "i18n.logOutputEncoding=UTF-8",
};

// What each filter or diff driver is given: no command, and a filter is not required (a
// required filter without a command fails the run instead of passing the bytes through).
constexpr std::pair<std::string_view, std::string_view> kFilterKeys[] = {
    {"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}};
constexpr std::pair<std::string_view, std::string_view> kDiffKeys[] = {{"textconv", ""}, {"command", ""}};

// The NUL-ended pieces of a "-z" or "--null" listing, empty ones dropped.
std::vector<std::string_view> nul_pieces(std::string_view listing) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\0', start);
    if (end == std::string_view::npos) end = listing.size();
    if (end > start) out.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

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
  for (const std::string_view key : nul_pieces(listing)) {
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

namespace vesk::process {
namespace {

namespace fs = std::filesystem;

// Folders no walk of a git folder goes past: a repository is hundreds of thousands of
// entries at most; beyond that the remaining ones are not looked at.
constexpr size_t kMaxGitEntries = size_t{2} << 20;
// Git follows at most this many nested includes.
constexpr int kMaxIncludeDepth = 10;

std::string path_text(const fs::path& p) { return code_domain::text::lossy_utf8(p.native()); }

// What stands at a path when it is neither a regular file nor a folder; none otherwise.
std::optional<std::string_view> irregular_kind(mode_t m) {
  if (S_ISFIFO(m)) return "FIFO";
  if (S_ISCHR(m)) return "character device";
  if (S_ISBLK(m)) return "block device";
  if (S_ISSOCK(m)) return "socket";
  return std::nullopt;
}

std::string not_regular(const fs::path& p, std::string_view kind) {
  return fmt::format("{} is a {}, not a regular file", path_text(p), kind);
}

// A file git would read, links followed: absent or a dangling link reads as nothing (git
// skips it), a folder makes git fail rather than wait, and the null device ends at once
// ("core.excludesFile = /dev/null" is how a config names no file).
std::optional<std::string> irregular_file(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  auto kind = irregular_kind(st.st_mode);
  if (!kind) return std::nullopt;
  struct stat null {};
  if (S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev)
    return std::nullopt;
  return not_regular(p, *kind);
}

// Every entry of `dir`, and of its folders when `deep` (a linked folder is not entered).
std::optional<std::string> irregular_entry(const fs::path& dir, bool deep, size_t& budget) {
  std::vector<fs::path> pending{dir};
  while (!pending.empty()) {
    const fs::path at = std::move(pending.back());
    pending.pop_back();
    DIR* d = ::opendir(at.c_str());
    if (!d) continue;
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (budget == 0) break;
      --budget;
      const fs::path p = at / e->d_name;
      if (e->d_type == DT_REG) continue;
      if (e->d_type == DT_DIR) {
        if (deep) pending.push_back(p);
        continue;
      }
      if (found = irregular_file(p); found) break;
    }
    ::closedir(d);
    if (found) return found;
  }
  return std::nullopt;
}

// The folder a `.git` file names ("gitdir: ../x"), or a refusal when `.git` itself would
// keep git waiting.
std::expected<std::optional<fs::path>, std::string> linked_git_dir(const fs::path& top, const fs::path& dot_git) {
  if (auto bad = irregular_file(dot_git)) return std::unexpected(*bad);
  auto bytes = code_domain::read_repo_file(dot_git, 1 << 20);
  if (!bytes) return std::optional<fs::path>{};
  std::string_view line = code_domain::text::trim(std::string_view(*bytes).substr(0, bytes->find('\n')));
  if (!line.starts_with("gitdir:")) return std::optional<fs::path>{};
  const std::string_view value = code_domain::text::trim(line.substr(7));
  if (value.empty()) return std::optional<fs::path>{};
  fs::path dir{std::string(value)};
  return std::optional<fs::path>(dir.is_absolute() ? dir : top / dir);
}

bool looks_bare(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "HEAD", ec) && fs::is_directory(dir / "objects", ec) &&
         fs::is_directory(dir / "refs", ec);
}

struct GitDirs {
  std::optional<fs::path> top;  // the work tree; none for a bare repository
  fs::path git;                 // HEAD, index, config.worktree
  fs::path common;              // config, refs, objects (the git folder unless it names another)
};

// Found as git finds them: the first folder upwards holding `.git`, or being a bare
// repository itself.
std::expected<std::optional<GitDirs>, std::string> find_git_dirs(const fs::path& repo) {
  std::error_code ec;
  fs::path dir = fs::absolute(repo, ec);
  if (ec) dir = repo;
  dir = dir.lexically_normal();
  if (dir.has_relative_path() && dir.filename().empty()) dir = dir.parent_path();
  for (int i = 0; i < 64; ++i) {
    const fs::path dot_git = dir / ".git";
    struct stat st {};
    std::optional<GitDirs> found;
    if (::lstat(dot_git.c_str(), &st) == 0) {
      if (fs::is_directory(dot_git, ec)) {
        found = GitDirs{dir, dot_git, dot_git};
      } else {
        auto linked = linked_git_dir(dir, dot_git);
        if (!linked) return std::unexpected(linked.error());
        if (*linked) found = GitDirs{dir, **linked, **linked};
      }
    } else if (looks_bare(dir)) {
      found = GitDirs{std::nullopt, dir, dir};
    }
    if (found) {
      const fs::path commondir = found->git / "commondir";
      if (auto bad = irregular_file(commondir)) return std::unexpected(*bad);
      if (auto bytes = code_domain::read_repo_file(commondir, 1 << 20)) {
        const std::string_view c = code_domain::text::trim(*bytes);
        if (!c.empty()) {
          fs::path common{std::string(c)};
          found->common = (common.is_absolute() ? common : found->git / common).lexically_normal();
        }
      }
      return found;
    }
    const fs::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) break;
    dir = parent;
  }
  return std::optional<GitDirs>{};
}

// A path a config value names: "~/x" under the home folder, a relative one under `base`.
std::optional<fs::path> config_path(std::string_view value, const fs::path& base) {
  if (value.empty()) return std::nullopt;
  if (value.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return (fs::path(home) / std::string(value.substr(2))).lexically_normal();
  }
  if (value.starts_with('~')) return std::nullopt;  // another user's home: not this checkout's
  fs::path p{std::string(value)};
  return (p.is_absolute() ? p : base / p).lexically_normal();
}

// The keys whose values name files git opens, read from one config file alone: no include
// followed, no other config read, run outside every repository (a git started inside this
// one would read its config, includes and all, before doing anything).
std::vector<std::pair<std::string, std::string>> file_keys(const fs::path& config) {
  Command cmd;
  cmd.program = "git";
  cmd.args = {"--no-pager", "-C", "/", "config", "--file", config.string(), "--no-includes", "--null",
              "--get-regexp",
              "^(include\\.path|includeif\\..*\\.path|blame\\.ignorerevsfile|core\\.attributesfile|"
              "core\\.excludesfile|mailmap\\.file|diff\\.orderfile)$"};
  cmd.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_TERMINAL_PROMPT", "0"}};
  for (auto name : kRepoSelecting) cmd.env.push_back({std::string(name), std::nullopt});
  Limits limits;
  limits.max_stdout = size_t{16} << 20;
  limits.timeout = std::chrono::seconds(30);
  std::vector<std::pair<std::string, std::string>> out;
  auto done = run(cmd, false, limits);
  if (!done || exit_code(done->status) != 0) return out;
  for (const std::string_view entry : nul_pieces(done->out)) {
    const size_t nl = entry.find('\n');
    if (nl == std::string_view::npos) continue;  // a key without a value names no file
    out.emplace_back(entry.substr(0, nl), entry.substr(nl + 1));
  }
  return out;
}

// The config file and the files it names, its includes followed as git follows them.
std::optional<std::string> irregular_config_input(const fs::path& config, const fs::path& base, int depth) {
  if (auto bad = irregular_file(config)) return bad;
  std::error_code ec;
  if (depth > kMaxIncludeDepth || !fs::is_regular_file(config, ec)) return std::nullopt;
  for (const auto& [key, value] : file_keys(config)) {
    const bool include = key == "include.path" || key.starts_with("includeif.");
    // An include is relative to the file that names it, the other files to the work tree.
    auto p = config_path(value, include ? config.parent_path() : base);
    if (!p) continue;
    if (auto bad = include ? irregular_config_input(*p, base, depth + 1) : irregular_file(*p)) return bad;
  }
  return std::nullopt;
}

// The attribute and ignore files of every folder that holds a tracked file, and the work
// tree's mailmap: git reads them while it diffs, lists or checks out.
std::optional<std::string> irregular_tree_input(const fs::path& top) {
  for (const char* name : {".mailmap", ".gitattributes", ".gitignore"})
    if (auto bad = irregular_file(top / name)) return bad;
  Command cmd = git_command(top);
  cmd.args.insert(cmd.args.end(), {"ls-files", "-z"});
  Limits limits;
  limits.timeout = std::chrono::minutes(1);
  auto done = run(cmd, false, limits);
  if (!done || exit_code(done->status) != 0) return std::nullopt;
  std::unordered_set<std::string_view> folders;
  for (const std::string_view path : nul_pieces(done->out))
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
      folders.insert(path.substr(0, slash));
  std::vector<std::string_view> sorted(folders.begin(), folders.end());
  std::sort(sorted.begin(), sorted.end());
  for (std::string_view f : sorted)
    for (const char* name : {".gitattributes", ".gitignore"})
      if (auto bad = irregular_file(top / std::string(f) / name)) return bad;
  return std::nullopt;
}

bool is_hex_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::set<std::string> shallow_commits(const fs::path& repo) {
  std::set<std::string> cut;
  auto dirs = find_git_dirs(repo);
  if (!dirs || !*dirs) return cut;
  auto bytes = code_domain::read_repo_file((*dirs)->common / "shallow", size_t{64} << 20);
  if (!bytes) return cut;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view id = code_domain::text::trim(rest.substr(0, nl));
    if (is_hex_id(id)) cut.insert(code_domain::text::ascii_lower(id));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return cut;
}

std::optional<std::string> unsafe_git_input(const fs::path& repo) {
  std::error_code ec;
  std::string under = path_text(fs::absolute(repo, ec).lexically_normal());
  while (under.size() > 1 && under.ends_with('/')) under.pop_back();
  under += '/';
  // A file inside the repository is named from it: ".git/packed-refs is a FIFO".
  const auto refuse = [&](std::string why) {
    if (why.starts_with(under) && !under.starts_with("//")) why.erase(0, under.size());
    return fmt::format("refusing to run git on {}: {}", path_text(repo), why);
  };
  auto dirs = find_git_dirs(repo);
  if (!dirs) return refuse(dirs.error());
  if (!*dirs) return std::nullopt;
  const GitDirs& d = **dirs;
  size_t budget = kMaxGitEntries;
  std::vector<fs::path> roots{d.git};
  if (d.common != d.git) roots.push_back(d.common);
  for (const fs::path& root : roots) {
    if (auto bad = irregular_entry(root, false, budget)) return refuse(*bad);
    for (const char* sub : {"info", "refs", "logs", "objects"})
      if (auto bad = irregular_entry(root / sub, true, budget)) return refuse(*bad);
  }
  const fs::path base = d.top ? *d.top : d.git;
  if (auto bad = irregular_config_input(d.common / "config", base, 0)) return refuse(*bad);
  if (auto bad = irregular_config_input(d.git / "config.worktree", base, 0)) return refuse(*bad);
  if (d.top)
    if (auto bad = irregular_tree_input(*d.top)) return refuse(*bad);
  return std::nullopt;
}

}  // namespace vesk::process
