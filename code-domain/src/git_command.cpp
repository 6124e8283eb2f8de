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
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "text.hpp"
#include "vesk/code_domain/gating.hpp"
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

Limits git_limits(std::chrono::milliseconds timeout) {
  Limits limits;
  limits.timeout = timeout;
  limits.quiet = kGitQuiet;
  return limits;
}

std::string git_stopped_text(std::string_view subcommand, const RunError& e) {
  if (e.kind == Failure::TimedOut) {
    constexpr std::string_view kNoExit = "no exit within ";
    const std::string what = e.text.starts_with(kNoExit) ? "did not exit within " + e.text.substr(kNoExit.size()) : e.text;
    return fmt::format("git {} was stopped: it {} (an input it waits on, such as a FIFO or a device, or a "
                       "repository too large for the limit)",
                       subcommand, what);
  }
  return fmt::format("git {}: {}", subcommand, e.text);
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

// One folder's entries, each with the type its listing gave (looked up when it gave none).
using Entries = std::vector<std::pair<std::string, unsigned char>>;

// The entries of the open folder `d` (at `at`), `budget` entries in all.
Entries list_entries(DIR* d, const fs::path& at, size_t& budget) {
  Entries entries;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (budget == 0) break;
    --budget;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat((at / e->d_name).c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    entries.emplace_back(name, type);
  }
  return entries;
}

// Walks `root` folder by folder, `budget` entries in all (a linked folder is never entered):
// `look(folder, entries, enter)` returns a refusal, or none after pushing onto `enter` the
// subfolders to walk next.
template <class Look>
std::optional<std::string> walk_folders(const fs::path& root, size_t& budget, Look look) {
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path at = std::move(pending.back());
    pending.pop_back();
    DIR* d = ::opendir(at.c_str());
    if (!d) continue;
    Entries entries = list_entries(d, at, budget);
    ::closedir(d);
    if (auto bad = look(at, entries, pending)) return bad;
  }
  return std::nullopt;
}

// Every entry of `dir` that `wanted` names, and of its folders when `deep`.
template <class Wanted>
std::optional<std::string> irregular_entry(const fs::path& dir, bool deep, size_t& budget, Wanted wanted) {
  return walk_folders(dir, budget, [&](const fs::path& at, const Entries& entries, std::vector<fs::path>& enter) {
    std::optional<std::string> found;
    for (const auto& [name, type] : entries) {
      if (type == DT_REG) continue;
      if (type == DT_DIR) {
        if (deep) enter.push_back(at / name);
      } else if (wanted(name)) {
        if ((found = irregular_file(at / name))) break;
      }
    }
    return found;
  });
}

std::optional<std::string> irregular_entry(const fs::path& dir, bool deep, size_t& budget) {
  return irregular_entry(dir, deep, budget, [](std::string_view) { return true; });
}

// The entries at the top of a git folder that git opens for the commands run here: its config,
// index (and split-index parts), packed refs, shallow list and folder links, and every
// pseudo-ref ("HEAD", "ORIG_HEAD", "FETCH_HEAD": upper case and '_' only, which is how git
// tells such a ref from the other files there). What git makes and never reads back as input
// of these commands (its file monitor's socket, an editor's message, a lock) is not looked at.
bool top_level_input(std::string_view name) {
  for (std::string_view f : {"config", "config.worktree", "index", "packed-refs", "shallow", "commondir", "gitdir"})
    if (name == f) return true;
  if (name.starts_with("sharedindex.")) return true;
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

// An alternates line as git reads it: one starting with '"' is unquoted the way git quotes a
// path (the escapes \a \b \t \n \v \f \r \" \\ and three octal digits), up to its closing
// quote; a quote that does not parse leaves the line as it stands.
std::string alternate_path(std::string_view line) {
  if (!line.starts_with('"')) return std::string(line);
  std::string out;
  for (size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return i + 1 == line.size() ? out : std::string(line);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == line.size()) break;
    static constexpr std::string_view kFrom = "abtnvfr\"\\", kTo = "\a\b\t\n\v\f\r\"\\";
    if (const size_t k = kFrom.find(line[i]); k != std::string_view::npos) {
      out += kTo[k];
    } else if (i + 2 < line.size() && line[i] >= '0' && line[i] <= '3' && line[i + 1] >= '0' && line[i + 1] <= '7' &&
               line[i + 2] >= '0' && line[i + 2] <= '7') {
      out += char(((line[i] - '0') << 6) | ((line[i + 1] - '0') << 3) | (line[i + 2] - '0'));
      i += 2;
    } else {
      break;
    }
  }
  return std::string(line);
}

// A pack folder's entries git opens: the multi-pack index, and the index, reverse index,
// bitmap and mtimes of a pack whose .pack is a regular file. A pack whose .pack is anything
// else is passed over unopened, as are the .keep and .promisor marks (only looked up) and
// every other name.
bool pack_input(const fs::path& pack_dir, std::string_view name) {
  if (name.starts_with("multi-pack-index")) return true;
  for (std::string_view ext : {".idx", ".rev", ".bitmap", ".mtimes"}) {
    if (!name.ends_with(ext) || name.size() == ext.size()) continue;
    struct stat st {};
    const std::string pack = std::string(name.substr(0, name.size() - ext.size())) + ".pack";
    return ::stat((pack_dir / pack).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  return false;
}

// An object folder as git reads it: every file of it, but of its pack folder only what
// pack_input names.
std::optional<std::string> irregular_objects(const fs::path& objects, size_t& budget) {
  const fs::path pack_dir = objects / "pack";
  return walk_folders(objects, budget, [&](const fs::path& at, const Entries& entries, std::vector<fs::path>& enter) {
    std::optional<std::string> found;
    const bool packs = at == pack_dir;
    for (const auto& [name, type] : entries) {
      if (type == DT_REG) continue;
      if (type == DT_DIR) enter.push_back(at / name);
      else if ((!packs || pack_input(at, name)) && (found = irregular_file(at / name))) break;
    }
    return found;
  });
}

// Git opens an object folder's info/alternates and the object folders it names (one a line,
// '#' a comment, a relative one under the folder naming it), theirs in turn: it reads the
// alternates files down to the seventh (the repository's own first) and takes the folders
// the first six name; the seventh's are ignored as nested too deep. Each named folder is
// walked as the repository's own objects are.
constexpr int kMaxAlternateDepth = 5;
std::optional<std::string> irregular_alternates(const fs::path& objects, int depth, size_t& budget,
                                                std::set<fs::path>& seen) {
  const fs::path list = objects / "info" / "alternates";
  if (auto bad = irregular_file(list)) return bad;
  if (depth > kMaxAlternateDepth) return std::nullopt;
  auto bytes = code_domain::read_repo_file(list, 1 << 20);
  if (!bytes) return std::nullopt;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = code_domain::text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line.starts_with('#')) continue;
    fs::path alt{alternate_path(line)};
    if (alt.empty()) continue;
    alt = (alt.is_absolute() ? alt : objects / alt).lexically_normal();
    if (!seen.insert(alt).second) continue;
    if (auto bad = irregular_objects(alt, budget)) return bad;
    if (auto bad = irregular_alternates(alt, depth + 1, budget, seen)) return bad;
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

// What git takes for a repository at a folder's `.git`: a git folder, or a file naming one.
bool is_repository(const fs::path& dot_git) {
  std::error_code ec;
  if (looks_bare(dot_git)) return true;
  if (!fs::is_regular_file(dot_git, ec)) return false;
  auto bytes = code_domain::read_repo_file(dot_git, 1 << 20);
  return bytes && bytes->starts_with("gitdir:");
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

// What git reads of a folder's `.git` when it meets one while listing untracked files, to
// tell whether the folder is another repository: the file `.git` itself (only when it is a
// regular file) and, in the git folder that names, HEAD and commondir.
std::optional<std::string> irregular_nested_git(const fs::path& at) {
  const fs::path dot_git = at / ".git";
  std::error_code ec;
  fs::path git = dot_git;
  if (!fs::is_directory(dot_git, ec)) {
    if (!fs::is_regular_file(dot_git, ec)) return std::nullopt;  // git stops at anything else
    auto linked = linked_git_dir(at, dot_git);
    if (!linked || !*linked) return std::nullopt;
    git = **linked;
  }
  if (auto bad = irregular_file(git / "HEAD")) return bad;
  return irregular_file(git / "commondir");
}

// The work tree's ignore rules as git applies them while it lists untracked files: each
// folder's .gitignore below the top (the deepest deciding), then info/exclude. Git does not
// enter a folder they ignore, so it never reads the .gitignore files there nor looks at a
// repository there. core.excludesFile is not applied: a folder it alone ignores is judged as
// one git enters, which can only refuse more.
std::unique_ptr<code_domain::GitignoreEntry> info_exclude(const fs::path& top, const fs::path& common) {
  auto bytes = code_domain::read_repo_file(common / "info" / "exclude", code_domain::kGitignoreCap);
  if (!bytes) return nullptr;
  auto e = std::make_unique<code_domain::GitignoreEntry>(code_domain::GitignoreEntry{top.native(), {}});
  uint32_t line_no = 0;
  for (std::string_view line : vesk::text::split_lines(*bytes)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    (void)code_domain::add_ignore_line(e->matcher, line, ++line_no);
  }
  if (e->matcher.patterns.empty()) return nullptr;
  return e;
}

// The attribute and ignore files of every folder of the work tree, and its mailmap: git reads
// them while it diffs, lists untracked files or checks out. Read from the folders themselves,
// not from a git listing, so an untracked folder's files are seen too. A folder holding a
// `.git` of its own is another repository, which git does not enter, but whose HEAD it reads;
// links are not followed. In a folder the ignore rules exclude, only the .gitattributes
// count: git reads them for a tracked file there, which only the index could rule out.
std::optional<std::string> irregular_tree_input(const fs::path& top, const fs::path& common) {
  if (auto bad = irregular_file(top / ".mailmap")) return bad;
  size_t budget = kMaxGitEntries;
  std::vector<std::unique_ptr<code_domain::GitignoreEntry>> owned;  // what `rules` point to
  struct Folder {
    fs::path at;
    std::vector<const code_domain::GitignoreEntry*> rules;  // outermost first
    bool ignored = false;
  };
  std::vector<Folder> pending;
  {
    Folder root{top, {}, false};
    if (auto e = info_exclude(top, common)) {
      root.rules.push_back(e.get());
      owned.push_back(std::move(e));
    }
    pending.push_back(std::move(root));
  }
  while (!pending.empty()) {
    Folder f = std::move(pending.back());
    pending.pop_back();
    DIR* d = ::opendir(f.at.c_str());
    if (!d) continue;
    Entries entries = list_entries(d, f.at, budget);
    ::closedir(d);
    if (f.at != top && std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.first == ".git"; })) {
      if (!f.ignored)
        if (auto bad = irregular_nested_git(f.at)) return bad;
      if (is_repository(f.at / ".git")) continue;
    }
    for (const auto& [name, type] : entries) {
      if (type == DT_REG || type == DT_DIR) continue;
      if ((name == ".gitattributes" || (name == ".gitignore" && !f.ignored)))
        if (auto bad = irregular_file(f.at / name)) return bad;
    }
    if (!f.ignored)
      if (auto loaded = code_domain::load_gitignore(top, f.at); loaded.entry) {
        f.rules.push_back(loaded.entry.get());
        owned.push_back(std::move(loaded.entry));
      }
    for (const auto& [name, type] : entries) {
      if (type != DT_DIR || name == ".git") continue;
      fs::path sub = f.at / name;
      const bool ignored = f.ignored || code_domain::gitignored(f.rules, sub.native(), true);
      pending.push_back(Folder{std::move(sub), f.rules, ignored});
    }
  }
  return std::nullopt;
}

bool is_hex_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The git folders of the submodules a git folder holds: .git/modules/<name>, where a name may
// hold slashes (each of its folders is walked until one is a git folder, one holding HEAD),
// and the modules/ folder of each of those in turn (nested submodules).
std::vector<fs::path> submodule_git_folders(const fs::path& git_folder, size_t& budget) {
  std::vector<fs::path> found;
  (void)walk_folders(git_folder / "modules", budget,
                     [&](const fs::path& at, const Entries& entries, std::vector<fs::path>& enter) -> std::optional<std::string> {
                       const bool is_git = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.first == "HEAD"; });
                       if (is_git) {
                         found.push_back(at);
                         enter.push_back(at / "modules");
                         return std::nullopt;
                       }
                       for (const auto& [name, type] : entries)
                         if (type == DT_DIR) enter.push_back(at / name);
                       return std::nullopt;
                     });
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::optional<std::string_view> special_file_kind(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return irregular_kind(st.st_mode);
}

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
  std::set<fs::path> alternates;
  const auto irregular_git_folder = [&](const fs::path& root) -> std::optional<std::string> {
    if (auto bad = irregular_entry(root, false, budget, top_level_input)) return bad;
    for (const char* sub : {"info", "refs", "logs", "reftable"})
      if (auto bad = irregular_entry(root / sub, true, budget)) return bad;
    if (auto bad = irregular_objects(root / "objects", budget)) return bad;
    return irregular_alternates(root / "objects", 0, budget, alternates);
  };
  for (const fs::path& root : roots)
    if (auto bad = irregular_git_folder(root)) return refuse(*bad);
  const fs::path base = d.top ? *d.top : d.git;
  if (auto bad = irregular_config_input(d.common / "config", base, 0)) return refuse(*bad);
  if (auto bad = irregular_config_input(d.git / "config.worktree", base, 0)) return refuse(*bad);
  // A diff or status of the superproject asks each checked-out submodule whether it changed,
  // which reads that submodule's git folder as the repository's own.
  for (const fs::path& module : submodule_git_folders(d.common, budget)) {
    if (auto bad = irregular_git_folder(module)) return refuse(*bad);
    if (auto bad = irregular_config_input(module / "config", module, 0)) return refuse(*bad);
    if (auto bad = irregular_config_input(module / "config.worktree", module, 0)) return refuse(*bad);
  }
  if (d.top)
    if (auto bad = irregular_tree_input(*d.top, d.common)) return refuse(*bad);
  return std::nullopt;
}

}  // namespace vesk::process
