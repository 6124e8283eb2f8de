// A revision's tree written into a fresh temporary folder: one ls-tree for the listing, then
// git's own checkout of those entries through a private index, so the files are what a
// checkout of this working tree would hold.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "build/walk_records.hpp"
#include "git_text.hpp"
#include "log.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/code_domain/git_command.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::git_rev {
namespace fs = std::filesystem;

namespace detail {

bool safe_tree_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part == ".git") return false;
    // The null byte cannot reach a file name: it would cut the path short.
    if (part.find('\0') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace detail

namespace {

// Shared by every call in the process: two calls at the same moment never try one name.
std::atomic<uint64_t> g_attempts{0};

enum class Kind : uint8_t { File, Symlink, Gitlink };

struct TreeEntry {
  std::string mode;  // "100644", "100755", "120000", "160000"
  std::string oid;
  std::string path;  // bytes after the tab
  Kind kind = Kind::File;
};

std::string sys_error(int err) { return std::strerror(err); }

GitResult<std::vector<TreeEntry>> parse_listing(std::string_view out) {
  std::vector<TreeEntry> entries;
  for (auto record : detail::split_nul(out)) {
    if (record.empty()) continue;
    const size_t tab = record.find('\t');
    const auto bad = [&] { return fmt::format("unexpected ls-tree record: {}", vesk::text::lossy_utf8(record)); };
    if (tab == std::string_view::npos) return std::unexpected(bad());
    const std::string_view head = record.substr(0, tab);
    if (!vesk::text::valid_utf8(head)) return std::unexpected(bad());
    const size_t s1 = head.find(' ');
    const size_t s2 = s1 == std::string_view::npos ? s1 : head.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || head.find(' ', s2 + 1) != std::string_view::npos) return std::unexpected(bad());
    const std::string_view mode = head.substr(0, s1), type = head.substr(s1 + 1, s2 - s1 - 1), oid = head.substr(s2 + 1);
    TreeEntry e;
    if (type == "commit") e.kind = Kind::Gitlink;
    else if (type == "blob") e.kind = mode == "120000" ? Kind::Symlink : Kind::File;
    else continue;
    e.mode = std::string(mode);
    e.oid = std::string(oid);
    e.path = std::string(record.substr(tab + 1));
    if (!detail::safe_tree_path(e.path))
      return std::unexpected(fmt::format("refusing unsafe path in the rev tree: {}", vesk::text::lossy_utf8(e.path)));
    entries.push_back(std::move(e));
  }
  return entries;
}

// The pid a tree folder's name carries: "vesk-delta-<pid>-<n>-<nanos>".
std::optional<pid_t> tree_dir_pid(std::string_view name) {
  constexpr std::string_view kPrefix = "vesk-delta-";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// A killed run never removes its tree: the folders of this user's runs whose process is gone
// are removed before a new one is made, as the layout reclaims its interrupted saves.
void reclaim_dead_trees(const fs::path& base) {
  std::error_code ec;
  const pid_t self = ::getpid();
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto pid = tree_dir_pid(name);
    if (!pid || *pid == self || *pid <= 0) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (::kill(*pid, 0) != 0 && errno == ESRCH) doomed.push_back(it->path());
  }
  size_t removed = 0;
  for (const auto& d : doomed) {
    std::error_code rm;
    fs::remove_all(d, rm);
    removed += !rm;
  }
  if (removed)
    log_line(fmt::format("[delta] removed {} revision folder(s) of interrupted runs from {}", removed, base.string()));
}

GitResult<fs::path> create_temp_dir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  reclaim_dead_trees(base);
  const uint64_t pid = static_cast<uint64_t>(::getpid());
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const uint32_t nanos = since_epoch.count() < 0
                             ? 0
                             : static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() %
                                                     1'000'000'000);
  std::string last;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const uint64_t n = g_attempts.fetch_add(1);
    fs::path dir = base / fmt::format("vesk-delta-{}-{}-{:08x}", pid, n, nanos);
    // 0700: a revision's sources are nobody else's business in a shared temp folder.
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    last = sys_error(errno);
    if (errno != EEXIST) break;
  }
  return std::unexpected(fmt::format("cannot create a temp dir under {}: {}", base.string(), last));
}

constexpr std::string_view kMissingBlob = "missing from the object store";
constexpr std::string_view kPathTooLong = "path too long to write";
constexpr std::string_view kNotWritten = "not written by git checkout-index";

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t k = ::write(fd, data.data(), data.size());
    if (k < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error(errno));
    }
    data.remove_prefix(static_cast<size_t>(k));
  }
  return {};
}

// A new file: never an existing one, never through a link.
int create_file(const fs::path& target) {
  return ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::expected<void, std::string> make_parents(const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("materialise {}: {}", target.parent_path().string(), ec.message()));
  return {};
}

// A name the file system would refuse for its length, under `dir`: left out and named before
// git sees it (a refused name stops a checkout whole).
bool too_long_to_write(const fs::path& dir, std::string_view path) {
  if (dir.native().size() + 1 + path.size() >= PATH_MAX) return true;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const size_t len = (slash == std::string_view::npos ? path.size() : slash) - start;
    if (len > NAME_MAX) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// The blobs of a partial clone's tree that are not in the object store: asked for one, git
// would fetch it from the promisor remote (a transport this system never opens) and stop the
// whole checkout. Other repositories name a missing blob and go on.
std::set<std::string> missing_blobs(const fs::path& repo, const std::string& sha) {
  // A promisor remote (or the older extension naming one) marks a partial clone.
  auto partial = run_git(repo, {"config", "--get-regexp", "^(extensions\\.partialclone|remote\\..*\\.promisor)$"});
  const auto* name = partial ? std::get_if<std::string>(&*partial) : nullptr;
  if (!name || vesk::text::trim(*name).empty()) return {};
  std::set<std::string> missing;
  auto listed = run_git(repo, {"rev-list", "--objects", "--no-walk", "--missing=print", "--end-of-options", sha, "--"});
  if (const auto* out = listed ? std::get_if<std::string>(&*listed) : nullptr)
    for (auto line : vesk::text::split_lines(*out))
      if (line.starts_with('?')) missing.insert(detail::lower_hex(vesk::text::trim(line.substr(1))));
  return missing;
}

// Writes all of `data` into a child's standard input and closes it. A child that died makes
// the write fail with EPIPE instead of killing this process; the SIGPIPE it raised is taken
// before this thread's old mask comes back.
std::expected<void, std::string> feed_child(int& fd, std::string_view data) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  auto wrote = write_all(fd, data);
  process::close_fd(fd);
  struct timespec none {};
  while (sigtimedwait(&pipe_only, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return wrote;
}

// Runs git with `input` on its standard input (written here: git's output goes to the null
// device, so no pipe can fill up while this thread writes) and returns its wait status.
std::expected<int, std::string> run_with_input(process::Command cmd, std::string_view input, std::string_view what) {
  auto child = process::spawn(cmd, true, false);
  if (!child) return std::unexpected("git not found on PATH: " + child.error().text);
  process::KillAfter limit(*child, process::kGitSilentRun);
  auto wrote = feed_child(child->in, input);
  limit.settle();
  auto waited = process::wait(*child);
  if (!waited) return std::unexpected(waited.error());
  if (limit.fired())
    return std::unexpected(process::git_stopped_text(
        what, {process::Failure::TimedOut,
               fmt::format("no exit within {} s", std::chrono::seconds(process::kGitSilentRun).count())}));
  if (!wrote && process::exit_code(*waited) == 0) return std::unexpected(wrote.error());
  return *waited;
}

// Runs git with `input` on its standard input and returns all of its standard output; a
// writer thread feeds it while this one reads, so neither pipe can fill. None when git cannot
// be started or does not exit with 0.
std::optional<std::string> exchange(process::Command cmd, std::string_view input) {
  auto child = process::spawn(cmd, true, true);
  if (!child) return std::nullopt;
  process::KillAfter limit(*child, process::kGitSilentRun);
  std::thread writer([&] { (void)feed_child(child->in, input); });
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t k = ::read(child->out, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  writer.join();
  process::close_fd(child->out);
  limit.settle();
  auto waited = process::wait(*child);
  if (!waited || process::exit_code(*waited) != 0) return std::nullopt;
  return out;
}

// The filter drivers whose smudge (or process) command the repository's config names: a file
// stored through one reads otherwise in a checkout than in the object store.
std::set<std::string> smudging_drivers(const fs::path& repo) {
  std::set<std::string> out;
  auto listed = run_git(repo, {"config", "--null", "--get-regexp", "^filter\\..*\\.(smudge|process)$"});
  const auto* text = listed ? std::get_if<std::string>(&*listed) : nullptr;
  if (!text) return out;
  // "key\nvalue\0" per entry; the blanks git_command adds carry no value and name none.
  for (auto entry : detail::split_nul(*text)) {
    const size_t nl = entry.find('\n');
    if (nl == std::string_view::npos || vesk::text::trim(entry.substr(nl + 1)).empty()) continue;
    const std::string_view key = entry.substr(0, nl);
    const size_t first = key.find('.'), last = key.rfind('.');
    if (first == std::string_view::npos || last <= first + 1) continue;
    out.insert(std::string(key.substr(first + 1, last - first - 1)));
  }
  return out;
}

// A small file in the LFS pointer form: its first line names the pointer spec.
bool is_lfs_pointer(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char head[64] = {};
  const bool small = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 1024;
  const ssize_t k = small ? ::read(fd, head, sizeof head) : -1;
  ::close(fd);
  if (k <= 0) return false;
  const std::string_view h(head, static_cast<size_t>(k));
  return h.starts_with("version https://git-lfs.github.com/spec/") || h.starts_with("version https://hawser.github.com/spec/");
}

// The filter driver each path is stored through, by the attributes the private index holds
// (the revision's own .gitattributes) and the repository's: "path\0filter\0value\0" per path.
// A driver is a name; "set", "unset" and "unspecified" name none.
std::vector<std::pair<std::string, std::string>> filter_drivers(const process::Command& cmd, std::string_view paths) {
  std::vector<std::pair<std::string, std::string>> out;
  auto listed = exchange(cmd, paths);
  if (!listed) return out;
  const auto parts = detail::split_nul(*listed);
  for (size_t i = 0; i + 2 < parts.size(); i += 3) {
    const std::string_view value = parts[i + 2];
    if (value.empty() || value == "set" || value == "unset" || value == "unspecified") continue;
    out.emplace_back(std::string(parts[i]), std::string(value));
  }
  return out;
}

struct Counts {
  uint64_t files = 0;
  uint64_t symlinks = 0;
  uint64_t skipped_symlinks = 0;
  std::vector<UnreadFile> unread;
};

// The paths, each ended by a NUL: what a "-z --stdin" git command reads.
std::string nul_joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    out += p;
    out += '\0';
  }
  return out;
}

// "git check-attr -z --stdin" of the attributes, as the working tree's files have them.
process::Command check_attr(const fs::path& repo, std::initializer_list<const char*> attributes) {
  process::Command cmd = git_command(repo);
  cmd.args.insert(cmd.args.end(), {"check-attr", "-z", "--stdin"});
  cmd.args.insert(cmd.args.end(), attributes.begin(), attributes.end());
  return cmd;
}

// The revision's files written by git itself, as a checkout of this working tree writes them
// (its line endings, autocrlf, ident and encoding conversions; links as links; no filter
// program, see git_command): a private index lists the chosen entries, checkout-index writes
// them under the folder, and the index goes again before anything reads the folder.
std::expected<void, std::string> check_out(const fs::path& repo, const std::vector<TreeEntry>& entries,
                                           const std::string& sha, const fs::path& dir, Counts& counts) {
  const std::set<std::string> missing = missing_blobs(repo, sha);
  std::vector<const TreeEntry*> wanted;
  std::string listing;
  for (const auto& e : entries) {
    if (e.kind == Kind::Gitlink) continue;
    std::string_view reason;
    if (missing.contains(detail::lower_hex(e.oid))) reason = kMissingBlob;
    else if (too_long_to_write(dir, e.path)) reason = kPathTooLong;
    if (!reason.empty()) {
      counts.unread.push_back({vesk::text::lossy_utf8(e.path), std::string(reason)});
      if (e.kind == Kind::Symlink) ++counts.skipped_symlinks;
      continue;
    }
    wanted.push_back(&e);
    listing += fmt::format("{} blob {}\t", e.mode, e.oid);
    listing += e.path;
    listing += '\0';
  }
  if (wanted.empty()) return {};
  // Inside the folder under ".git", a name no tree path can take (safe_tree_path).
  const fs::path index_dir = dir / ".git";
  if (::mkdir(index_dir.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("materialise {}: {}", index_dir.string(), sys_error(errno)));
  const std::string index = (index_dir / "index").string();
  const auto with_index = [&](std::vector<std::string> args) {
    process::Command cmd = git_command(repo);
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    cmd.env.push_back({"GIT_INDEX_FILE", index});
    return cmd;
  };
  auto listed = run_with_input(with_index({"update-index", "-z", "--index-info"}), listing, "update-index");
  if (!listed) return std::unexpected(fmt::format("git update-index: {}", listed.error()));
  if (process::exit_code(*listed) != 0)
    return std::unexpected(fmt::format("git update-index --index-info exited with {}", process::status_text(*listed)));
  // A file stored through a filter holds what the filter stored (an LFS pointer, an encrypted
  // blob) until its smudge runs, and no filter runs here (git_command). Of the files the build
  // would read, those whose driver smudges are named and left out of the index; the rest are
  // written as stored, as git itself would write them, and an LFS pointer among them is named
  // and removed below. Others are written as stored: the build never reads them.
  std::vector<std::pair<std::string, std::string>> filtered;  // path, driver
  {
    std::string files;
    for (const TreeEntry* e : wanted)
      if (e->kind == Kind::File && domain_glue::build_reads(vesk::text::lossy_utf8(e->path))) {
        files += e->path;
        files += '\0';
      }
    if (!files.empty()) filtered = filter_drivers(with_index({"check-attr", "--cached", "-z", "--stdin", "filter"}), files);
  }
  std::set<std::string> smudged;
  if (!filtered.empty()) {
    const std::set<std::string> smudging = smudging_drivers(repo);
    std::string drop;
    for (const auto& [path, driver] : filtered) {
      if (!smudging.contains(driver)) continue;
      counts.unread.push_back({vesk::text::lossy_utf8(path),
                               fmt::format("stored form of filter {} (the filter is not run)", vesk::text::lossy_utf8(driver))});
      drop += path;
      drop += '\0';
      smudged.insert(path);
    }
    if (!drop.empty()) {
      auto dropped = run_with_input(with_index({"update-index", "-z", "--force-remove", "--stdin"}), drop, "update-index");
      if (!dropped) return std::unexpected(fmt::format("git update-index: {}", dropped.error()));
      if (process::exit_code(*dropped) != 0)
        return std::unexpected(fmt::format("git update-index --force-remove exited with {}", process::status_text(*dropped)));
      std::erase_if(wanted, [&](const TreeEntry* e) { return smudged.contains(e->path); });
    }
  }
  // A blob it cannot read is named on its standard error and skipped; the rest is written.
  process::Limits silent;
  silent.timeout = process::kGitSilentRun;
  auto written = process::run(with_index({"checkout-index", "--all", "--prefix=" + dir.string() + "/"}), false, silent);
  std::error_code ec;
  fs::remove_all(index_dir, ec);
  if (!written) return std::unexpected(process::git_stopped_text("checkout-index", written.error()));
  // A git that died is no checkout to answer from; one that exited with an error named the
  // files it could not write and wrote the others.
  if (!process::exit_code(written->status))
    return std::unexpected(fmt::format("git checkout-index exited with {}", process::status_text(written->status)));
  for (const auto& [path, driver] : filtered) {
    if (smudged.contains(path) || !is_lfs_pointer(dir / path)) continue;
    std::error_code ec;
    fs::remove(dir / path, ec);
    counts.unread.push_back({vesk::text::lossy_utf8(path),
                             fmt::format("LFS pointer stored by filter {} (the filter is not run)", vesk::text::lossy_utf8(driver))});
    smudged.insert(path);
  }
  std::vector<const TreeEntry*> absent;
  for (const TreeEntry* e : wanted) {
    if (smudged.contains(e->path)) continue;
    struct stat st {};
    if (::lstat((dir / e->path).c_str(), &st) != 0) {
      absent.push_back(e);
      if (e->kind == Kind::Symlink) ++counts.skipped_symlinks;
      continue;
    }
    ++(e->kind == Kind::Symlink ? counts.symlinks : counts.files);
  }
  if (absent.empty()) return {};
  // Why each one is absent: the object store lacks its blob, or git refused to write it.
  std::string ask;
  for (const TreeEntry* e : absent) ask += e->oid + "\n";
  std::set<std::string> lacked;
  {
    process::Command cmd = git_command(repo);
    cmd.args.insert(cmd.args.end(), {"cat-file", "--batch-check"});
    if (auto out = exchange(std::move(cmd), ask))
      for (auto line : vesk::text::split_lines(*out))
        if (line.ends_with(" missing")) lacked.insert(detail::lower_hex(line.substr(0, line.size() - 8)));
  }
  for (const TreeEntry* e : absent)
    counts.unread.push_back({vesk::text::lossy_utf8(e->path),
                             std::string(lacked.contains(detail::lower_hex(e->oid)) ? kMissingBlob : kNotWritten)});
  return {};
}

// The tree's paths (relative to `repo`, as ls-tree gives them) that git sees changed in the
// working tree, comparing as `git diff` does: each side in its clean form, under the working
// tree's attributes and config. None when git cannot tell; a git that was stopped is
// an error, since the working forms it would have given are then unknown.
GitResult<std::optional<std::set<std::string>>> worktree_changes(const fs::path& repo, const std::string& sha) {
  auto diff = run_git(repo, {"diff", "--relative", "--no-renames", "--name-only", "-z", "--no-color", "--no-ext-diff",
                             "--no-textconv", std::string(detail::kNoSubmoduleWorkTrees), "--end-of-options", sha, "--"});
  if (!diff) return std::unexpected(diff.error());
  const auto* out = std::get_if<std::string>(&*diff);
  if (!out) return std::nullopt;
  std::set<std::string> paths;
  for (auto piece : detail::split_nul(*out))
    if (!piece.empty()) paths.emplace(piece);
  return paths;
}

// Whether git turns CR LF into LF when it reads this file for a comparison: the text
// attribute (or the older crlf one) set, "auto" or "input"; else an eol attribute; else
// core.autocrlf true or input. "-text" never.
bool normalises_line_ends(std::string_view text, std::string_view crlf, std::string_view eol, bool autocrlf) {
  const auto verdict = [](std::string_view v) -> std::optional<bool> {
    if (v == "set" || v == "auto" || v == "input") return true;
    if (v == "unset") return false;
    return std::nullopt;
  };
  if (auto t = verdict(text)) return *t;
  if (auto c = verdict(crlf)) return *c;
  if (eol == "lf" || eol == "crlf") return true;
  return autocrlf;
}

// core.autocrlf as git reads it: "input" or a true boolean.
bool autocrlf_on(const fs::path& repo) {
  auto got = run_git(repo, {"config", "--get", "core.autocrlf"});
  const auto* out = got ? std::get_if<std::string>(&*got) : nullptr;
  if (!out) return false;
  const std::string v = vesk::text::ascii_lowered(vesk::text::trim_ascii(*out));
  if (v == "input" || v == "true" || v == "yes" || v == "on") return true;
  return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos && v.find_first_not_of('0') != std::string::npos;
}

// Of `paths`, those whose line ends git normalises when it compares them, as UTF-8 text.
std::vector<std::string> line_end_normalised(const fs::path& repo, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  if (paths.empty()) return out;
  auto listed = exchange(check_attr(repo, {"text", "crlf", "eol"}), nul_joined(paths));
  if (!listed) return out;
  const bool autocrlf = autocrlf_on(repo);
  // "path\0attribute\0value\0", the three attributes of one path one after another.
  std::map<std::string_view, std::array<std::string_view, 3>> attrs;
  const auto parts = detail::split_nul(*listed);
  for (size_t i = 0; i + 2 < parts.size(); i += 3) {
    auto& a = attrs[parts[i]];
    if (parts[i + 1] == "text") a[0] = parts[i + 2];
    else if (parts[i + 1] == "crlf") a[1] = parts[i + 2];
    else if (parts[i + 1] == "eol") a[2] = parts[i + 2];
  }
  for (const auto& [path, a] : attrs)
    if (normalises_line_ends(a[0], a[1], a[2], autocrlf)) out.push_back(vesk::text::lossy_utf8(path));
  std::sort(out.begin(), out.end());
  return out;
}

// A file git sees unchanged holds the working tree's own bytes: git's clean forms of the two
// are equal, so that is this revision's file as the working tree writes it, and both builds
// read it alike whatever line endings or encoding a checkout would give it. Only a file the
// checkout wrote is replaced, and only when the sizes differ (the conversions change them);
// a working file that is no plain file inside the repository keeps the checkout's. Of the
// files git sees changed, those whose line ends git normalises are named in the tree.
std::expected<void, std::string> take_working_form(const fs::path& repo, const std::string& sha,
                                                   const std::vector<TreeEntry>& entries, const fs::path& dir,
                                                   MaterializedTree& tree) {
  const auto asked = worktree_changes(repo, sha);
  if (!asked) return std::unexpected(asked.error());
  const auto& changed = *asked;
  if (!changed) return {};
  const fs::path scratch = dir / ".git";  // no tree path can take it (safe_tree_path)
  bool scratch_made = false;
  std::vector<std::string> changed_files;
  for (const auto& e : entries) {
    if (e.kind != Kind::File) continue;
    if (changed->contains(e.path)) {
      changed_files.push_back(e.path);
      continue;
    }
    const fs::path target = dir / e.path;
    struct stat st {}, work {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The sizes first: the working file is opened, through the checks every repository read
    // makes, only when it differs.
    if (::stat((repo / e.path).c_str(), &work) != 0 || work.st_size == st.st_size) continue;
    auto from = code_domain::open_repo_file(repo / e.path, repo);
    if (!from || from->size == static_cast<uint64_t>(st.st_size)) continue;
    if (!scratch_made && ::mkdir(scratch.c_str(), 0700) != 0) return {};
    scratch_made = true;
    const fs::path staged = scratch / "worktree-copy";
    int out = create_file(staged);
    if (out < 0) continue;
    bool ok = true;
    char buf[65536];
    for (;;) {
      ssize_t k = ::read(from->fd, buf, sizeof buf);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        ok = k == 0;
        break;
      }
      if (!write_all(out, std::string_view(buf, static_cast<size_t>(k)))) {
        ok = false;
        break;
      }
    }
    ::close(out);
    if (!ok || ::rename(staged.c_str(), target.c_str()) != 0) ::unlink(staged.c_str());
  }
  if (scratch_made) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  tree.line_ends_normalised = line_end_normalised(repo, changed_files);
  return {};
}

std::expected<void, std::string> copy_input(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return std::unexpected(sys_error(errno));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::unexpected(std::string("not a regular file"));
  }
  int out = create_file(to);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return std::unexpected(sys_error(err));
  }
  char buf[65536];
  std::expected<void, std::string> result;
  for (;;) {
    ssize_t k = ::read(in, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      result = std::unexpected(sys_error(errno));
      break;
    }
    if (k == 0) break;
    if (auto w = write_all(out, std::string_view(buf, static_cast<size_t>(k))); !w) {
      result = w;
      break;
    }
  }
  ::close(in);
  ::close(out);
  return result;
}

// The working tree's untracked build inputs under .vesk, so the revision's build sees the same
// sidecars and snapshots; tracked ones come from the revision alone.
std::expected<uint64_t, std::string> copy_local_inputs(const fs::path& repo, const std::vector<TreeEntry>& entries,
                                                      const fs::path& dir) {
  const auto inputs = store::layout::hash_external_inputs(repo);
  if (inputs.empty()) return 0;
  auto listed = run_git(repo, {"ls-files", "-z", "--", ".vesk"});
  if (!listed) return std::unexpected(listed.error());
  std::set<std::string> tracked;
  if (const auto* out = std::get_if<std::string>(&*listed))
    for (auto piece : detail::split_nul(*out))
      if (!piece.empty()) tracked.insert(vesk::text::lossy_utf8(piece));
  std::set<std::string_view> in_tree;
  for (const auto& e : entries) in_tree.insert(e.path);
  uint64_t copied = 0;
  for (const auto& [path, hash] : inputs) {
    (void)hash;
    if (in_tree.contains(path) || tracked.contains(path) || !detail::safe_tree_path(path)) continue;
    const fs::path target = dir / path;
    if (auto r = make_parents(target); !r) return std::unexpected(r.error());
    if (auto r = copy_input(repo / path, target); !r) return std::unexpected(fmt::format("copy {}: {}", path, r.error()));
    ++copied;
  }
  return copied;
}

}  // namespace

TreeDir& TreeDir::operator=(TreeDir&& o) noexcept {
  if (this != &o) {
    remove();
    dir_ = std::exchange(o.dir_, {});
  }
  return *this;
}

TreeDir::~TreeDir() { remove(); }

void TreeDir::remove() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  dir_.clear();
}

GitResult<MaterializedTree> write_tree(const fs::path& repo, const ResolvedRev& rev, bool against_working_tree) {
  if (rev.sha.empty() || rev.sha.front() == '-')
    return std::unexpected(fmt::format("git ls-tree {} failed in {}", rev.rev, repo.string()));
  auto listing = run_git(repo, {"ls-tree", "-r", "-z", "--end-of-options", rev.sha});
  if (!listing) return std::unexpected(listing.error());
  const auto* out = std::get_if<std::string>(&*listing);
  if (!out) return std::unexpected(fmt::format("git ls-tree {} failed in {}", rev.rev, repo.string()));
  auto entries = parse_listing(*out);
  if (!entries) return std::unexpected(entries.error());
  auto dir = create_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  TreeDir owner(*dir);  // removed on every failure below

  MaterializedTree tree;
  tree.dir = *dir;
  for (const auto& e : *entries) tree.gitlinks_skipped += e.kind == Kind::Gitlink;
  Counts counts;
  if (auto r = check_out(repo, *entries, rev.sha, *dir, counts); !r) return std::unexpected(r.error());
  tree.files = counts.files;
  tree.symlinks = counts.symlinks;
  tree.skipped_symlinks = counts.skipped_symlinks;
  tree.unread = std::move(counts.unread);
  std::sort(tree.unread.begin(), tree.unread.end());
  if (against_working_tree) {
    if (auto taken = take_working_form(repo, rev.sha, *entries, *dir, tree); !taken) return std::unexpected(taken.error());
    std::vector<std::string> gitlinks;
    for (const auto& e : *entries)
      if (e.kind == Kind::Gitlink) gitlinks.push_back(e.path);
    auto subs = detail::submodule_changes(repo, rev.sha, gitlinks);
    if (!subs) return std::unexpected(subs.error());
    tree.submodules = std::move(*subs);
  }
  auto copied = copy_local_inputs(repo, *entries, *dir);
  if (!copied) return std::unexpected(copied.error());
  tree.snapshots = *copied;
  owner.release();  // the caller owns it from here
  return tree;
}

std::vector<std::pair<std::string, std::string>> smudged_paths(const fs::path& repo, const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> out;
  if (paths.empty()) return out;
  const std::set<std::string> smudging = smudging_drivers(repo);
  if (smudging.empty()) return out;
  for (auto& [path, driver] : filter_drivers(check_attr(repo, {"filter"}), nul_joined(paths)))
    if (smudging.contains(driver)) out.emplace_back(std::move(path), std::move(driver));
  return out;
}

GitResult<std::vector<UnreadFile>> missing_blob_files(const fs::path& repo, const std::vector<std::string>& shas) {
  std::vector<UnreadFile> out;
  if (shas.empty()) return out;
  for (const auto& sha : shas)
    if (sha.empty() || sha.front() == '-') return std::unexpected(fmt::format("not a commit id: {}", sha));
  // One walk over the objects of every tree asked about: "?<id>" for each one missing.
  std::vector<std::string> args = {"rev-list", "--objects", "--no-walk", "--missing=print", "--end-of-options"};
  args.insert(args.end(), shas.begin(), shas.end());
  args.push_back("--");
  auto listed = run_git(repo, args);
  if (!listed) return std::unexpected(listed.error());
  const auto* text = std::get_if<std::string>(&*listed);
  if (!text) return std::unexpected(fmt::format("git rev-list --objects failed in {}", repo.string()));
  std::set<std::string> missing;
  for (auto line : vesk::text::split_lines(*text))
    if (line.starts_with('?')) missing.insert(detail::lower_hex(vesk::text::trim(line.substr(1))));
  if (missing.empty()) return out;
  std::set<std::string> paths;
  for (const auto& sha : shas) {
    auto tree = run_git(repo, {"ls-tree", "-r", "-z", "--end-of-options", sha});
    if (!tree) return std::unexpected(tree.error());
    const auto* listing = std::get_if<std::string>(&*tree);
    if (!listing) continue;  // a missing tree: that rev's own write says so
    auto entries = parse_listing(*listing);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& e : *entries)
      if (e.kind != Kind::Gitlink && missing.contains(detail::lower_hex(e.oid))) paths.insert(vesk::text::lossy_utf8(e.path));
  }
  for (const auto& p : paths) out.push_back({p, std::string(kMissingBlob)});
  return out;
}

void leave_out_special_worktree_files(const fs::path& repo, MaterializedTree& tree) {
  std::error_code ec;
  std::vector<fs::path> special;
  for (auto it = fs::recursive_directory_iterator(tree.dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const fs::path rel = it->path().lexically_relative(tree.dir);
    if (auto kind = process::special_file_kind(repo / rel)) {
      special.push_back(rel);
      tree.unread.push_back({vesk::text::lossy_utf8(rel.generic_string()),
                             fmt::format("a {} in the working tree, not a regular file", *kind)});
    }
  }
  for (const auto& rel : special) {
    if (fs::remove(tree.dir / rel, ec) && tree.files > 0) --tree.files;
  }
  std::sort(tree.unread.begin(), tree.unread.end());
}

std::string materialized_line(const MaterializedTree& tree, const ResolvedRev& rev) {
  std::string line = fmt::format(
      "[delta] materialized {} files from {} (gitlinks_skipped={} symlinks={} skipped_symlinks={} snapshots={})",
      tree.files, rev.rev, tree.gitlinks_skipped, tree.symlinks, tree.skipped_symlinks, tree.snapshots);
  if (!tree.unread.empty()) line += fmt::format(" unread={}", tree.unread.size());
  for (const auto& u : tree.unread) line += fmt::format("\n[delta] unread {}: {}", u.path, u.reason);
  for (const auto& u : tree.submodules) line += fmt::format("\n[delta] unread {}: {}", u.path, u.reason);
  return line;
}

PendingTree::PendingTree(const fs::path& repo, const ResolvedRev& rev, bool against_working_tree)
    : repo_(repo), rev_(rev), against_working_tree_(against_working_tree) {
  try {
    job_ = std::async(std::launch::async, [this] { return write_tree(repo_, rev_, against_working_tree_); });
  } catch (const std::system_error&) {
  }
}

PendingTree::~PendingTree() {
  if (!job_.valid()) return;
  try {
    if (auto t = job_.get()) TreeDir(t->dir).remove();
  } catch (...) {
  }
}

GitResult<MaterializedTree> PendingTree::take() {
  auto tree = job_.valid() ? job_.get() : write_tree(repo_, rev_, against_working_tree_);
  if (tree && against_working_tree_) leave_out_special_worktree_files(repo_, *tree);
  if (tree) log_line(materialized_line(*tree, rev_));
  return tree;
}

void TreeRemover::remove(TreeDir tree) {
  wait();
  try {
    job_ = std::async(std::launch::async, [dir = tree.path()] { TreeDir(dir).remove(); });
    tree.release();  // the thread owns it now
  } catch (const std::system_error&) {
    tree.remove();  // no thread: removed here
  }
}

void TreeRemover::wait() {
  if (!job_.valid()) return;
  try {
    job_.get();
  } catch (...) {
  }
}

GitResult<MaterializedTree> materialize_tree(const fs::path& repo, const ResolvedRev& rev) {
  auto tree = write_tree(repo, rev);
  if (tree) log_line(materialized_line(*tree, rev));
  return tree;
}

}  // namespace vesk::engine::git_rev
