// Opening a layout folder without following links below its repository, and the reads
// relative to it.
#include "vesk/store/layout_dir.hpp"
#include "vesk/graph/text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "vesk/code_domain/process.hpp"

#include "fault.hpp"
#include "vesk/store/gmap.hpp"
#include "vesk/store/layout.hpp"
#include "vesk/store/manifest.hpp"

namespace vesk::store::layout {
namespace {

// Works on the text of the path, apart from the current folder: "/r/a/../b" becomes "/r/b" and
// links are not resolved. Links thus stay in the components that open_layout_dir() walks, where it
// can refuse them.
fs::path absolute_normal(const fs::path& p) {
  std::error_code ec;
  // An empty path is the current folder, as joining it with ".vesk/graph" makes it.
  fs::path a = fs::absolute(p.empty() ? fs::path(".") : p, ec);
  if (ec) a = p;
  a = a.lexically_normal();
  // "a/b/" and "a/b" are one folder.
  if (a.has_relative_path() && a.filename().empty()) a = a.parent_path();
  return a;
}

// The components of `dir` below `root`, or none when `dir` is not lexically inside it.
std::optional<std::vector<std::string>> below(const fs::path& dir, const fs::path& root) {
  // Both sides are normalized alike, so "/r/.vesk/graph/" below "/r" gives {".vesk", "graph"}. The
  // root itself gives ".", hence an empty list rather than none, and the opener then returns the
  // root folder.
  fs::path rel = absolute_normal(dir).lexically_relative(absolute_normal(root));
  if (rel.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& c : rel) {
    std::string s = c.string();
    // A leading ".." means that `dir` lies beside or above the root, as "/x" does for "/r"
    // ("../x").
    if (s == "..") return std::nullopt;
    if (s == "." || s.empty()) continue;
    parts.push_back(std::move(s));
  }
  return parts;
}

std::unexpected<StoreError> refused(const fs::path& what, std::string_view why, const fs::path& root) {
  return io_error(fmt::format("refused: {} {} (a layout folder must lie inside the repository {}, "
                              "reached without symbolic links)",
                              what.string(), why, root.string()));
}

// "<stem>.<pid>.<8 hex>.tmp" or "<stem>.<pid>.tmp": the stem and the writer's pid.
std::optional<std::pair<std::string_view, long>> split_temporary(std::string_view name) {
  // "manifest.json.4321.0a1b2c3d.tmp" gives {"manifest.json", 4321}. The returned stem is a view
  // into `name`, so the caller must keep that string alive.
  if (!name.ends_with(".tmp")) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - 4);
  auto last_part = [](std::string_view t) {
    size_t dot = t.rfind('.');
    return dot == std::string_view::npos ? std::pair{std::string_view{}, t} : std::pair{t.substr(0, dot), t.substr(dot + 1)};
  };
  auto all = [](std::string_view t, auto pred) {
    return !t.empty() && std::all_of(t.begin(), t.end(), pred);
  };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto [rest, last] = last_part(stem);
  std::string_view pid = last;
  // Eight digits can be a pid as well as the hex part. In "a.gmap.12345678.tmp" the part before
  // them is "gmap", not a number, so 12345678 is kept as the pid.
  if (last.size() == 8 && all(last, is_hex)) {
    auto [head, before] = last_part(rest);
    if (!head.empty() && all(before, is_digit)) {
      pid = before;
      rest = head;
    }
  }
  // At most nine digits keep std::stol in range even where long has 32 bits; a name with nothing
  // before the pid is rejected.
  if (!all(pid, is_digit) || pid.size() > 9 || rest.empty()) return std::nullopt;
  return std::pair{rest, std::stol(std::string(pid))};
}

using code_domain::layout_file_name;

// Why the entry `name` of the folder is not a file this system wrote there; none when it is
// (or when it is gone).
std::optional<std::string> not_written_here(const LayoutDir& d, const std::string& name) {
  struct stat st {};
  // The entry itself is examined, not a link's target, so the link test below can see it.
  if (::fstatat(d.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const std::string shown = (d.path / name).string();
  if (S_ISLNK(st.st_mode)) return fmt::format("{} is a symbolic link", shown);
  if (!S_ISREG(st.st_mode)) return fmt::format("{} is not a regular file", shown);
  if (name == "manifest.json") {
    auto bytes = gmap::read_capped(d.fd, name, gmap::kMaxManifestBytes);
    if (bytes && is_layout_manifest(*bytes)) return std::nullopt;
    return fmt::format("{} is not a layout manifest", shown);
  }
  if (name == ".gitignore") {
    if (file_holds_bytes_at(d, name, kLayoutGitignore)) return std::nullopt;
    return fmt::format("{} is not a layout's own .gitignore", shown);
  }
  char head[8] = {};
  // Stays -1 when the open fails, so an unreadable file ends in the refusal below, as does one
  // shorter than eight bytes.
  ssize_t k = -1;
  // O_NONBLOCK keeps the open from waiting if a FIFO has replaced the regular file since the look
  // above, and O_NOFOLLOW fails on a link put there.
  if (int fd = ::openat(d.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
    k = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
  }
  if (k == sizeof head && gmap::has_container_magic(std::string_view(head, sizeof head))) return std::nullopt;
  return fmt::format("{} is not a graph container", shown);
}

}  // namespace

// Closes the descriptor held so far and leaves the source at -1, so that each descriptor has one
// owner. open_layout_dir() relies on this to release the parent folder at every step down.
LayoutDir& LayoutDir::operator=(LayoutDir&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    fd = o.fd;
    path = std::move(o.path);
    o.fd = -1;
  }
  return *this;
}

LayoutDir::~LayoutDir() {
  if (fd >= 0) ::close(fd);
}

// The folder's own name decides first: "/r/.vesk/graph" and "/r/.vesk" both give "/r" even if
// `roots` lacks it. Otherwise the first listed root that contains the folder wins, so order
// matters for nested roots. None sends open_layout_dir() down its branch without link checks.
std::optional<fs::path> owning_root(const fs::path& dir, std::span<const fs::path> roots) {
  fs::path a = absolute_normal(dir);
  if (a.filename() == "graph" && a.parent_path().filename() == ".vesk") return a.parent_path().parent_path();
  if (a.filename() == ".vesk") return a.parent_path();
  for (const auto& r : roots)
    if (below(dir, r)) return r;
  return std::nullopt;
}

// With a root, the path is walked one component at a time, each opened relative to the descriptor
// of the one before, so renaming a parent midway cannot redirect the walk. Without a root, the
// path is opened in one call and links are followed.
StoreResult<LayoutDir> open_layout_dir(const fs::path& dir, const std::optional<fs::path>& root,
                                       bool create) {
  if (dir.empty()) return io_error("no folder given (the path is empty)");
  // The system would end the path at the NUL and write into another folder.
  if (auto nul = vesk::text::nul_in_path(dir.native())) return io_error(std::move(*nul));
  if (root)
    if (auto nul = vesk::text::nul_in_path(root->native())) return io_error(std::move(*nul));
  if (!root) {
    if (create) {
      std::error_code ec;
      fs::create_directories(dir, ec);
      if (ec) return io_error(ec.message(), ec == std::errc::no_such_file_or_directory);
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return io_error(std::strerror(errno), errno == ENOENT);
    return LayoutDir(fd, dir);
  }
  auto parts = below(dir, *root);
  // Decided on the text alone, before any folder is opened or created.
  if (!parts) return refused(dir, "leads out of the repository", *root);
  // The root itself is the caller's own choice and may be reached through links.
  int fd = ::open(root->empty() ? "." : root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io_error(std::strerror(errno), errno == ENOENT);
  // Owns the descriptor from here on, so every early return in the loop closes it.
  LayoutDir cur(fd, *root);
  fs::path walked = *root;
  for (const auto& part : *parts) {
    walked /= part;
    struct stat st {};
    if (::fstatat(cur.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      if (err != ENOENT || !create) return io_error(std::strerror(err), err == ENOENT);
      // EEXIST is accepted because another process may have made the folder since the look; the
      // openat below still checks what is there.
      if (::mkdirat(cur.fd, part.c_str(), 0755) != 0 && errno != EEXIST) return io_errno(errno);
    } else if (S_ISLNK(st.st_mode)) {
      return refused(walked, "is a symbolic link", *root);
    } else if (!S_ISDIR(st.st_mode)) {
      return refused(walked, "is not a folder", *root);
    }
    // O_NOFOLLOW again: a link swapped in between the look and the open is refused too.
    int next = ::openat(cur.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Systems differ in the error for a link opened with both O_DIRECTORY and O_NOFOLLOW, so
      // ELOOP and ENOTDIR are treated alike.
      int err = errno;
      if (err == ELOOP || err == ENOTDIR) return refused(walked, "is a symbolic link or not a folder", *root);
      return io_error(std::strerror(err), err == ENOENT);
    }
    cur = LayoutDir(next, walked);
  }
  // Messages show the folder as the caller spelled it; reads go through the descriptor and do not
  // depend on this path.
  cur.path = dir;
  return cur;
}

StoreResult<LayoutDir> open_owned_dir(const fs::path& dir, std::span<const fs::path> roots, bool create) {
  return open_layout_dir(dir, owning_root(dir, roots), create);
}

StoreResult<std::string> read_file_at(const LayoutDir& d, std::string_view name) {
  return gmap::read_file_in(d.fd, std::string(name));
}

// None stands for a missing entry and for anything but a regular file, links included. The name is
// copied because a string_view need not end in a NUL.
std::optional<uint64_t> file_size_at(const LayoutDir& d, std::string_view name) {
  struct stat st {};
  if (::fstatat(d.fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool file_holds_bytes_at(const LayoutDir& d, std::string_view name, std::string_view bytes) {
  // Sizes first: a file of another size is never read.
  auto size = file_size_at(d, name);
  if (!size || *size != bytes.size()) return false;
  auto got = read_file_at(d, name);
  return got && *got == bytes;
}

// Resolves links in the longest prefix that exists and applies the rest as text, so a folder not
// yet created can still be compared. If "/r/link" leads to "/data" and "new" does not exist there,
// "/r/link/new/x" gives "/data/new/x".
std::expected<fs::path, std::string> resolved_path(const fs::path& p) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return std::unexpected("cannot read the current directory: " + ec.message());
  const fs::path abs = p.is_absolute() ? p : cwd / p;
  std::vector<fs::path> parts(abs.begin(), abs.end());
  // Tries the whole path first, then drops one trailing component per round until a prefix
  // resolves.
  for (size_t n = parts.size(); n >= 1; --n) {
    fs::path lead;
    for (size_t i = 0; i < n; ++i) lead /= parts[i];
    fs::path canon = fs::canonical(lead, ec);
    if (ec) continue;
    for (size_t i = n; i < parts.size(); ++i) {
      if (parts[i] == ".") continue;
      if (parts[i] == "..") {
        // A ".." in the unresolved rest removes one component but never climbs above the
        // filesystem root.
        if (canon.has_relative_path()) canon = canon.parent_path();
        continue;
      }
      // A trailing separator yields an empty component; appending it would leave a final slash and
      // break the path comparisons in root_holding_outside_vesk().
      if (!parts[i].empty()) canon /= parts[i];
    }
    return canon;
  }
  return abs;
}

// Climbs from the resolved folder to the nearest repository and returns it unless a ".vesk" was
// passed on the way. With root "/r", "/r/src/out" returns "/r", while "/r/.vesk/graph" returns
// none.
std::expected<std::optional<fs::path>, std::string> root_holding_outside_vesk(const fs::path& dir,
                                                                             std::span<const fs::path> roots) {
  auto target = resolved_path(dir);
  if (!target) return std::unexpected(target.error());
  // The pointer keeps the caller's spelling of the root for the message, while the comparison uses
  // the resolved path.
  std::vector<std::pair<fs::path, const fs::path*>> resolved;  // (resolved, as given)
  for (const fs::path& root : roots) {
    if (root.empty()) continue;
    auto r = resolved_path(root);
    if (!r) return std::unexpected(r.error());
    resolved.emplace_back(std::move(*r), &root);
  }
  // Any repository's tree, not only those of the graph being written: a layout's files and its
  // self-ignoring .gitignore would otherwise land among another repository's sources.
  bool under_vesk = false;
  for (fs::path p = *target;; p = p.parent_path()) {
    const fs::path* holder = nullptr;
    for (const auto& [r, given] : resolved)
      if (r == p) {
        holder = given;
        break;
      }
    std::error_code ec;
    // Any entry named ".git" marks a repository, including the plain file used by linked
    // worktrees. `holder` may point at the loop variable because it is read before `p` moves on.
    if (!holder && fs::exists(fs::symlink_status(p / ".git", ec))) holder = &p;
    if (holder) return under_vesk ? std::optional<fs::path>{} : std::optional<fs::path>{*holder};
    // Set only after the holder test, so a repository folder itself named ".vesk" does not count
    // as lying under one.
    if (p.filename() == ".vesk") under_vesk = true;
    // The parent of "/" is "/" again, so the climb would never end without this.
    if (!p.has_relative_path()) break;
  }
  return std::optional<fs::path>{};
}

std::optional<std::string> foreign_layout_file(const LayoutDir& d, bool with_gitignore) {
  // closedir() closes the descriptor it was given, so the stream gets a duplicate and `d` stays
  // usable. Duplicates share one read position, which is why the stream is rewound before reading.
  int lfd = ::dup(d.fd);
  if (lfd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(lfd);
  if (!dir) {
    ::close(lfd);
    return std::nullopt;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(dir))
    if (layout_file_name(e->d_name) && (with_gitignore || std::string_view(e->d_name) != ".gitignore"))
      names.emplace_back(e->d_name);
  ::closedir(dir);
  // Folder order is arbitrary; sorting makes the same file be reported each time when several are
  // foreign.
  std::sort(names.begin(), names.end());
  for (const auto& n : names)
    if (auto why = not_written_here(d, n)) return why;
  return std::nullopt;
}

StoreResult<LayoutDir> open_layout_for_write(const fs::path& dir, std::span<const fs::path> roots,
                                             bool with_gitignore) {
  // An empty or NUL-holding path is refused by the opener itself, before it names any folder.
  if (dir.empty() || vesk::text::nul_in_path(dir.native())) return open_owned_dir(dir, roots, true);
  // Must come before the open below, which creates missing folders: a refused target is left
  // untouched.
  auto holder = root_holding_outside_vesk(dir, roots);
  if (!holder) return io_error(holder.error());
  if (*holder)
    return io_error(fmt::format("refused: {} is inside the repository {} and not under its .vesk/, so the next "
                                "build would walk the layout's files as sources and they would replace the "
                                "repository's own; use {} or a folder outside the repository",
                                dir.string(), (*holder)->string(), (**holder / ".vesk" / "graph").string()));
  auto ld = open_owned_dir(dir, roots, true);
  if (!ld) return ld;
  // Where repo_root_of_default_dir() finds a root, existing files are not examined; in other
  // folders one foreign file under a layout name refuses the write.
  if (!repo_root_of_default_dir(dir))
    if (auto why = foreign_layout_file(*ld, with_gitignore))
      return io_error(fmt::format("refused: {}: a layout write never replaces a file it did not write; nothing "
                                  "written to {}",
                                  *why, dir.string()));
  return ld;
}

std::optional<long> temporary_pid(std::string_view name) {
  auto t = split_temporary(name);
  if (!t) return std::nullopt;
  return t->second;
}

// Names are gathered first and removed after the stream is closed, so the folder does not change
// while it is being read.
size_t reclaim_stale_temporaries(const LayoutDir& d) {
  int lfd = ::dup(d.fd);
  if (lfd < 0) return 0;
  DIR* dir = ::fdopendir(lfd);
  if (!dir) {
    ::close(lfd);
    return 0;
  }
  ::rewinddir(dir);
  const auto now = std::chrono::system_clock::now();
  const long self = static_cast<long>(::getpid());
  std::vector<std::string> doomed;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    auto t = split_temporary(name);
    // Temporaries with any other stem are left alone, even if they carry a pid and end in ".tmp".
    if (!t || (!layout_file_name(t->first) && t->first != "parse_cache.bin")) continue;
    const std::optional<long> pid = t->second;
    struct stat st {};
    if (::fstatat(d.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // Age catches leftovers whose pid now belongs to another process; a time in the future gives a
    // negative age and does not count as old.
    bool old = now - mtime > kStaleTemporaryAge;
    // This process is running, so its own temporaries may belong to a save in progress and go only
    // by age.
    bool gone = *pid != self && process::process_gone(*pid);
    if (old || gone) doomed.push_back(std::move(name));
  }
  ::closedir(dir);
  size_t removed = 0;
  // Only successful removals are counted; a file that is already gone or cannot be removed is
  // passed over.
  for (const auto& n : doomed) removed += ::unlinkat(d.fd, n.c_str(), 0) == 0;
  if (removed)
    std::fprintf(stderr, "[gmap] removed %zu temporary file(s) of interrupted saves from %s\n", removed,
                 d.path.c_str());
  return removed;
}

}  // namespace vesk::store::layout
