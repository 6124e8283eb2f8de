// Default layout persistence: the self-ignoring .gitignore, repository rows, orphan shard
// removal, the timed writer and the single writer of a repository's default layout.
#include "vesk/engine/persist.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "log.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::persist {
namespace {

constexpr std::string_view kGitignore = store::layout::kLayoutGitignore;

// An empty string is refused, which keeps "repo-.gmap" from passing as a shard name.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "cross_stack.gmap", "repo-<D>.gmap", "repo-<D>-<E>.gmap": the only names ever deleted.
bool shard_like(std::string_view n) {
  if (n == "cross_stack.gmap") return true;
  if (!n.starts_with("repo-") || !n.ends_with(".gmap")) return false;
  // Ten is the length of "repo-" and ".gmap" together. They cannot overlap, so the subtraction
  // does not wrap: "repo-12-3.gmap" has 14 characters and leaves the 4 of "12-3".
  std::string_view mid = n.substr(5, n.size() - 10);
  auto dash = mid.find('-');
  if (dash == std::string_view::npos) return digits(mid);
  // Only the first dash splits, so a second one lands in the right half and fails the digit test:
  // "repo-1-2-3.gmap" is not a shard name.
  return digits(mid.substr(0, dash)) && digits(mid.substr(dash + 1));
}

// Invalid UTF-8 in a path becomes U+FFFD.
std::string lossy(const fs::path& p) { return vesk::text::lossy_utf8(p.string()); }

// Moves the time in one direction only: forward when only_if_older is set, otherwise back. Links
// and anything but a regular file are left alone, and a failure is only reported, as the contents
// are already written.
void set_mtime(const fs::path& file, WallTime t, bool only_if_older) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t have = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  if (only_if_older ? have >= ns : have <= ns) return;
  struct timespec times[2];
  // The access time stays as it is; only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = 0;
  times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    std::fprintf(stderr, "[gmap] warning: could not refresh the mtime of %s: %s\n", file.c_str(),
                 std::strerror(errno));
}

// No source of the layout's one repository is newer than its manifest: a graph encoded then,
// and not changed since, encodes to the same shards now (its code spans read those sources).
bool sources_unchanged(const fs::path& dir, const std::vector<fs::path>& roots) {
  // Any doubt counts as changed: several repositories, none, or a manifest whose time cannot be
  // read. A wrong "unchanged" would let old shards be reused.
  if (roots.size() != 1) return false;
  auto when = store::layout::mtime_ticks(dir / "manifest.json");
  return when && !store::layout::scan_sources_newer(roots[0], dir, *when, &parallel::run_indexed);
}

}  // namespace

fs::path default_gmap_dir(const fs::path& repo) { return store::layout::default_gmap_dir(repo); }

// Works for paths that do not exist yet: the deepest ancestor that resolves is made canonical and
// the rest is put back behind it. If /a/link points to /b and x is missing, /a/link/x/y becomes
// /b/x/y. Paths can then be compared before the layout folder is created.
fs::path normalize_path(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (!ec) return c;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  // Filled from the deepest name upwards, hence read in reverse when the path is put together
  // again.
  std::vector<fs::path> tail;
  fs::path prefix = abs;
  while (prefix.has_relative_path()) {
    tail.push_back(prefix.filename());
    prefix = prefix.parent_path();
    fs::path cp = fs::canonical(prefix, ec);
    if (!ec) {
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        // The remaining names are resolved by text alone: "." and the empty name left by a
        // trailing slash are dropped, ".." takes one step up.
        if (*it == "." || it->empty()) continue;
        if (*it == "..") cp = cp.parent_path();
        else cp /= *it;
      }
      return cp;
    }
  }
  return abs;
}

// Returns nothing when no clean relative path can be written, and the caller then has to record
// the root another way. From /r/.vesk/graph the root /r gives "../.." and /s gives "../../../s".
std::optional<std::string> relative_root(const fs::path& dir, const fs::path& root) {
  fs::path nd = normalize_path(dir), nr = normalize_path(root);
  std::vector<fs::path> a(nd.begin(), nd.end()), b(nr.begin(), nr.end());
  if (a.empty() || b.empty() || a[0] != b[0]) return std::nullopt;
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::vector<std::string> parts;
  // Each folder left below the common prefix costs one step up.
  for (size_t k = i; k < a.size(); ++k) {
    if (a[k] == "." || a[k] == ".." || a[k].empty() || a[k] == "/") return std::nullopt;
    parts.push_back("..");
  }
  for (size_t k = i; k < b.size(); ++k) {
    std::string s = b[k].string();
    // The result goes into the manifest as text, so a name that is not valid UTF-8 is refused here
    // rather than altered into a path that leads elsewhere.
    if (s == "." || s == ".." || s.empty() || s == "/" || !vesk::text::valid_utf8(s)) return std::nullopt;
    parts.push_back(s);
  }
  // No parts are left when the layout folder is the root itself.
  if (parts.empty()) return ".";
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

store::layout::LayoutMeta repo_meta_rows(const std::map<graph::RepoId, std::string>& labels,
                                         const std::map<graph::RepoId, std::string>& roots,
                                         const std::vector<std::string>& parse_errors,
                                         const fs::path& dir) {
  // Ids from both maps, so a repository with only a label or only a root still gets a row. The set
  // keeps the rows in id order and free of duplicates.
  std::set<graph::RepoId> ids;
  for (const auto& [id, l] : labels) ids.insert(id);
  for (const auto& [id, r] : roots) ids.insert(id);
  store::layout::LayoutMeta meta;
  for (auto id : ids) {
    store::layout::RepoMeta row;
    row.id = id;
    if (auto it = labels.find(id); it != labels.end()) row.label = it->second;
    if (auto it = roots.find(id); it != roots.end()) {
      auto rel = relative_root(dir, it->second);
      // The absolute path is the fallback; joining it to the layout folder on loading gives the
      // same absolute path again.
      row.root = rel ? *rel : lossy(normalize_path(it->second));
      // Read from the repository's files: saving never starts a git process.
      row.rev = git_rev::head_sha(it->second);
    }
    meta.repos.push_back(std::move(row));
  }
  meta.parse_errors = parse_errors;
  return meta;
}

// Writes to a temporary file in the same folder and renames it over the old one, so a reader sees
// the old text or the new, not half of it. The process id in the name keeps two processes from
// writing the same temporary file.
Status write_gitignore(const store::layout::LayoutDir& dir) {
  auto have = store::layout::read_file_at(dir, ".gitignore");
  if (have && *have == kGitignore) return {};
  std::string tmp = fmt::format(".gitignore.{}.tmp", ::getpid());
  int fd = ::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(std::strerror(errno));
  ssize_t k = ::write(fd, kGitignore.data(), kGitignore.size());
  // Saved before the close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  // A short write sets no errno, so it is reported as an I/O error.
  if (k != static_cast<ssize_t>(kGitignore.size())) return fail(std::strerror(k < 0 ? err : EIO));
  if (::renameat(dir.fd, tmp.c_str(), dir.fd, ".gitignore") != 0) return fail(std::strerror(errno));
  return {};
}

// Deletes only regular files that have a shard's name and are not in `keep`. An empty `keep`
// therefore removes each shard lying directly in the folder; subfolders are not entered.
void remove_orphan_shards(const store::layout::LayoutDir& dir, const std::set<std::string>& keep) {
  // Listed and removed through the opened folder: a link swapped in cannot widen the reach.
  int lfd = ::dup(dir.fd);
  if (lfd < 0) return;
  // The stream takes over the duplicate and closedir() closes it, while dir.fd stays open for the
  // unlinks below. The two share one read position, hence the rewind before reading.
  DIR* d = ::fdopendir(lfd);
  if (!d) {
    ::close(lfd);
    return;
  }
  ::rewinddir(d);
  // Names are collected first and removed after the listing is closed, so the deletions cannot
  // disturb the reading. Sorting puts the warnings in a fixed order.
  std::vector<std::string> doomed;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!vesk::text::valid_utf8(name) || !shard_like(name) || keep.contains(name)) continue;
    doomed.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(doomed.begin(), doomed.end());
  size_t removed = 0;
  for (const auto& n : doomed) {
    if (::unlinkat(dir.fd, n.c_str(), 0) == 0) ++removed;
    else std::fprintf(stderr, "[gmap] warning: could not remove orphan shard %s: %s\n",
                      (dir.path / n).c_str(), std::strerror(errno));
  }
  if (removed) std::fprintf(stderr, "[gmap] removed %zu orphan shard(s) from %s\n", removed, dir.path.c_str());
}

std::vector<fs::path> root_paths(const std::map<graph::RepoId, std::string>& roots) {
  std::vector<fs::path> out;
  for (const auto& [id, r] : roots) out.emplace_back(r);
  return out;
}

std::string timing_line(std::string_view writer, std::chrono::nanoseconds elapsed, const fs::path& dir) {
  return fmt::format("[timing] persist writer={} {} dir={}", writer,
                     duration_text(std::chrono::duration_cast<Duration>(elapsed)), dir.string());
}

// The step both writers share. The summary line is printed before the save, so it is there even
// when the save fails.
Result<store::layout::Manifest> write_layout_meta(const graph::Graph& g,
                                                  const store::layout::LayoutMeta& meta,
                                                  const store::layout::LayoutDir& dir,
                                                  std::string_view writer,
                                                  store::layout::ShardMemo* memo, const ReadInputs* read) {
  size_t labeled = 0, rooted = 0, revs = 0;
  for (const auto& r : meta.repos) {
    labeled += !r.label.empty();
    rooted += r.root.has_value();
    revs += r.rev.has_value();
  }
  // Repository graphs carry no property set in this build, so the count is 0.
  std::fprintf(stderr,
               "[gmap] meta: repos=%zu labeled=%zu rooted=%zu rev_recorded=%zu parse_errors=%zu "
               "properties=0 pass_undo=%zu writer=%.*s\n",
               meta.repos.size(), labeled, rooted, revs, meta.parse_errors.size(), g.pass_undo.size(),
               int(writer.size()), writer.data());
  auto m = store::layout::save_with_inputs(g, meta, {}, {}, dir, nullptr, memo, &parallel::run_indexed, read);
  if (!m) return fail(fmt::format("{}: persist to {}: {}", writer, dir.path.string(), store::display(m.error())));
  return std::move(*m);
}

// The plain writer: it leaves .gitignore, old shards and the manifest's time alone.
// save_default_layout() does those as well.
Status persist_timed(const graph::Graph& g, const store::layout::LayoutMeta& meta,
                     const fs::path& dir, std::string_view writer, std::span<const fs::path> roots) {
  auto start = std::chrono::steady_clock::now();
  auto ld = store::layout::open_layout_for_write(dir, roots, false);
  if (!ld) return fail(fmt::format("{}: persist to {}: {}", writer, dir.string(), store::display(ld.error())));
  auto m = write_layout_meta(g, meta, *ld, writer);
  if (!m) return std::unexpected(m.error());
  std::fprintf(stderr, "%s\n", timing_line(writer, std::chrono::steady_clock::now() - start, dir).c_str());
  return {};
}

// The order matters: the folder is opened first and all work in it goes through that handle, then
// the new shards and manifest are written, and only after that succeeds are the layout's unused
// shards removed. A failed save thus returns before this layout loses a file to that cleanup.
Status save_default_layout(const graph::Graph& graph, const std::map<graph::RepoId, std::string>& labels,
                           const std::map<graph::RepoId, std::string>& roots,
                           const std::vector<std::string>& parse_errors, const fs::path& dir,
                           std::string_view writer, std::optional<WallTime> built_at,
                           store::layout::ShardMemo* memo, const ReadInputs* read) {
  auto start = std::chrono::steady_clock::now();
  auto failed = [&](const std::string& why) {
    return fail(fmt::format("{}: persist to {}: {}", writer, dir.string(), why));
  };
  std::error_code ec;
  const std::vector<fs::path> root_list = root_paths(roots);
  auto ld = store::layout::open_layout_for_write(dir, root_list, true);
  if (!ld) return failed(store::display(ld.error()));
  if (auto g = write_gitignore(*ld); !g) return failed(g.error().message);
  fs::path n = normalize_path(dir);
  // Two ids may share one root; its legacy layout is then reported once.
  std::set<fs::path> reported;
  for (const auto& [id, root] : roots) {
    fs::path legacy = fs::path(root) / ".ai" / "repo-graph";
    fs::path nl = normalize_path(legacy);
    if (fs::is_regular_file(legacy / "manifest.json", ec) && nl != n && !reported.contains(nl)) {
      reported.insert(nl);
      std::fprintf(stderr, "[gmap] legacy layout ignored: %s (0.5.0 reads and writes .vesk/graph; safe to delete)\n",
                   legacy.c_str());
    }
    // Old files in a repository are cleaned up only when this is its own default layout; a save to
    // some other folder deletes nothing there.
    if (normalize_path(default_gmap_dir(root)) != n) continue;
    // `.vesk` and the legacy folder are opened like the layout folder: never through a link.
    if (auto vesk = store::layout::open_layout_dir(fs::path(root) / ".vesk", fs::path(root), false))
      remove_orphan_shards(*vesk, {});
    auto old = store::layout::open_layout_dir(legacy, fs::path(root), false);
    if (!old) continue;
    auto bytes = store::layout::read_file_at(*old, "manifest.json");
    if (!bytes) continue;
    // Parsing without exceptions: broken JSON gives a discarded value, which the next test
    // catches.
    auto doc = nlohmann::json::parse(*bytes, nullptr, false);
    // Without a readable shard list there is no telling which files are in use, so nothing is
    // deleted.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("shards") || !doc["shards"].is_array())
      continue;
    // What the legacy manifest names, its cross shard included, is kept, so only shards it does
    // not mention go.
    std::set<std::string> keep;
    for (const auto& s : doc["shards"])
      if (s.is_object() && s.contains("path") && s["path"].is_string()) keep.insert(s["path"].get<std::string>());
    if (doc.contains("cross") && doc["cross"].is_object() && doc["cross"].contains("path") &&
        doc["cross"]["path"].is_string())
      keep.insert(doc["cross"]["path"].get<std::string>());
    remove_orphan_shards(*old, keep);
  }
  auto meta = repo_meta_rows(labels, roots, parse_errors, dir);
  // Has to be asked before the write below, because the test compares the sources with the time of
  // the manifest that the write replaces. A memo filled for another folder is not reused either.
  if (memo) memo->reuse = memo->dir == ld->path && sources_unchanged(dir, root_list);
  auto m = write_layout_meta(graph, meta, *ld, writer, memo, read);
  if (!m) return std::unexpected(m.error());
  // The write leaves the manifest with the time of saving; moving it back to the start of the
  // build lets a source changed in between still count as newer.
  if (built_at) backdate_manifest(dir, *built_at);
  // Taken from the manifest just written, so shards only the previous one named become orphans.
  std::set<std::string> keep;
  for (const auto& s : m->shards) keep.insert(s.path);
  if (m->cross) keep.insert(m->cross->path);
  uint64_t bytes = 0;
  // A shard whose size cannot be read adds 0 to the reported total and does not fail the save.
  for (const auto& k : keep) bytes += store::layout::file_size_at(*ld, k).value_or(0);
  std::fprintf(stderr, "[gmap] wrote %s writer=%.*s shards=%zu cross=%zu bytes=%llu\n", dir.c_str(),
               int(writer.size()), writer.data(), m->shards.size(), graph.cross_edges.size(),
               static_cast<unsigned long long>(bytes));
  remove_orphan_shards(*ld, keep);
  std::fprintf(stderr, "%s\n", timing_line(writer, std::chrono::steady_clock::now() - start, dir).c_str());
  return {};
}

// With a file time of 100, touching to 90 changes nothing and touching to 110 sets 110;
// backdate_manifest() does the reverse, setting 90 and ignoring 110.
void touch_manifest(const fs::path& dir, WallTime t) { set_mtime(dir / "manifest.json", t, true); }
void backdate_manifest(const fs::path& dir, WallTime t) { set_mtime(dir / "manifest.json", t, false); }

}  // namespace vesk::engine::persist
