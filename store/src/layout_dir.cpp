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

#include "vesk/store/gmap.hpp"

namespace vesk::store::layout {
namespace {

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
  fs::path rel = absolute_normal(dir).lexically_relative(absolute_normal(root));
  if (rel.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& c : rel) {
    std::string s = c.string();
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

}  // namespace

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

std::optional<fs::path> owning_root(const fs::path& dir, std::span<const fs::path> roots) {
  fs::path a = absolute_normal(dir);
  if (a.filename() == "graph" && a.parent_path().filename() == ".vesk") return a.parent_path().parent_path();
  if (a.filename() == ".vesk") return a.parent_path();
  for (const auto& r : roots)
    if (below(dir, r)) return r;
  return std::nullopt;
}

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
  if (!parts) return refused(dir, "leads out of the repository", *root);
  // The root itself is the caller's own choice and may be reached through links.
  int fd = ::open(root->empty() ? "." : root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io_error(std::strerror(errno), errno == ENOENT);
  LayoutDir cur(fd, *root);
  fs::path walked = *root;
  for (const auto& part : *parts) {
    walked /= part;
    struct stat st {};
    if (::fstatat(cur.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      if (err != ENOENT || !create) return io_error(std::strerror(err), err == ENOENT);
      if (::mkdirat(cur.fd, part.c_str(), 0755) != 0 && errno != EEXIST) return io_errno(errno);
    } else if (S_ISLNK(st.st_mode)) {
      return refused(walked, "is a symbolic link", *root);
    } else if (!S_ISDIR(st.st_mode)) {
      return refused(walked, "is not a folder", *root);
    }
    // O_NOFOLLOW again: a link swapped in between the look and the open is refused too.
    int next = ::openat(cur.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      int err = errno;
      if (err == ELOOP || err == ENOTDIR) return refused(walked, "is a symbolic link or not a folder", *root);
      return io_error(std::strerror(err), err == ENOENT);
    }
    cur = LayoutDir(next, walked);
  }
  cur.path = dir;
  return cur;
}

StoreResult<LayoutDir> open_owned_dir(const fs::path& dir, std::span<const fs::path> roots, bool create) {
  return open_layout_dir(dir, owning_root(dir, roots), create);
}

StoreResult<std::string> read_file_at(const LayoutDir& d, std::string_view name) {
  return gmap::read_file_in(d.fd, std::string(name));
}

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

std::optional<long> temporary_pid(std::string_view name) {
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
  if (last.size() == 8 && all(last, is_hex)) {
    auto [head, before] = last_part(rest);
    if (!head.empty() && all(before, is_digit)) pid = before;
  }
  if (!all(pid, is_digit) || pid.size() > 9 || rest.empty()) return std::nullopt;
  return std::stol(std::string(pid));
}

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
    auto pid = temporary_pid(name);
    if (!pid) continue;
    struct stat st {};
    if (::fstatat(d.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    bool old = now - mtime > kStaleTemporaryAge;
    bool gone = *pid != self && process::process_gone(*pid);
    if (old || gone) doomed.push_back(std::move(name));
  }
  ::closedir(dir);
  size_t removed = 0;
  for (const auto& n : doomed) removed += ::unlinkat(d.fd, n.c_str(), 0) == 0;
  if (removed)
    std::fprintf(stderr, "[gmap] removed %zu temporary file(s) of interrupted saves from %s\n", removed,
                 d.path.c_str());
  return removed;
}

}  // namespace vesk::store::layout
