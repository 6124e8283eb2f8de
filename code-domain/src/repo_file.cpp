// The one open of a repository file: containment, file type on the descriptor, bounded read.
#include "vesk/code_domain/repo_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fs_util.hpp"

namespace vesk::code_domain {

namespace fs = std::filesystem;

std::string RepoReadError::message(uint64_t cap) const {
  switch (kind) {
    case Kind::absent:
      return std::strerror(ENOENT);
    case Kind::outside:
      return "the path leads outside the repository";
    case Kind::directory:
      return std::strerror(EISDIR);
    case Kind::not_regular:
      return "not a regular file";
    case Kind::too_large:
      return fmt::format("larger than {} bytes", cap);
    case Kind::failed:
      break;
  }
  return std::strerror(error);
}

namespace {

using Kind = RepoReadError::Kind;

std::unexpected<RepoReadError> fault(Kind kind, int error = 0) {
  return std::unexpected(RepoReadError{kind, error});
}

std::unexpected<RepoReadError> from_errno(int err) {
  if (err == ENOENT || err == ENOTDIR) return fault(Kind::absent);
  return fault(Kind::failed, err);
}

// The type is looked at before the open too: opening some devices has effects of its own.
std::expected<RepoFd, RepoReadError> open_checked(int dir_fd, const char* name, int flags) {
  struct stat st{};
  if (::fstatat(dir_fd, name, &st, 0) != 0) return from_errno(errno);
  if (S_ISDIR(st.st_mode)) return fault(Kind::directory);
  if (!S_ISREG(st.st_mode)) return fault(Kind::not_regular);
  RepoFd fd(::openat(dir_fd, name, flags), 0);
  if (fd.fd < 0) return from_errno(errno);
  if (::fstat(fd.fd, &st) != 0) return fault(Kind::failed, errno);
  if (S_ISDIR(st.st_mode)) return fault(Kind::directory);
  if (!S_ISREG(st.st_mode)) return fault(Kind::not_regular);
  fd.size = static_cast<uint64_t>(st.st_size);
  return fd;
}

std::expected<std::string, RepoReadError> read_opened(const RepoFd& fd, uint64_t cap);

// True when `path` is `root` followed by components none of which is "..": with no link on
// the way, it then names a place below the root as written.
bool lexically_below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  for (; p != path.end(); ++p)
    if (*p == "..") return false;
  return true;
}

// The directory a path lies in, opened (O_PATH) without following a link anywhere on its
// way, and kept while the next paths of a batch lie in it too.
struct HeldDir {
  fs::path path;
  int fd = -1;  // -1: not reachable without links (or not yet opened)
  HeldDir() = default;
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
  ~HeldDir() {
    if (fd >= 0) ::close(fd);
  }
  void hold(const fs::path& dir) {
    if (fd >= 0 && dir == path) return;
    if (fd >= 0) ::close(fd);
    path = dir;
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how));
  }
};

// The regular file at `path` when it lies below the root as written: no ".." after the root,
// its directory reached without a single link (the root's own components included, by
// openat2) and the file itself no link. None otherwise: a link anywhere on the way, no
// openat2, anything but a plain file, a file swapped between the look and the open. The
// caller then takes the resolving way, which follows links that stay inside and says what is
// wrong, so a refusal here is never the answer. The look (fstatat) comes before the open, as
// in open_checked: a device is inspected, never opened.
std::optional<RepoFd> open_regular_without_links(HeldDir& dir, const fs::path& path,
                                                 const fs::path& root) {
  if (!lexically_below(path, root)) return std::nullopt;
  fs::path name = path.filename();
  if (name.empty() || name == ".") return std::nullopt;
  dir.hold(path.parent_path());
  struct stat seen {};
  if (dir.fd < 0 || ::fstatat(dir.fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(seen.st_mode))
    return std::nullopt;
  RepoFd fd(::openat(dir.fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW), 0);
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev ||
      st.st_ino != seen.st_ino)
    return std::nullopt;
  fd.size = static_cast<uint64_t>(st.st_size);
  return fd;
}

std::expected<RepoFd, RepoReadError> open_below(HeldDir& dir, const fs::path& path, const fs::path& root) {
  fs::path target = path;
  if (!root.empty()) {
    // Resolving each component costs a lookup and a readlink per level; the common case of a
    // path without links needs neither.
    if (auto fd = open_regular_without_links(dir, path, root)) return std::move(*fd);
    std::error_code ec;
    fs::path base = fs::canonical(root, ec);
    if (ec) return from_errno(ec.value());
    target = fs::canonical(path, ec);
    if (ec) return from_errno(ec.value());
    if (!fs_util::starts_with_components(target, base)) return fault(Kind::outside);
  }
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!root.empty()) flags |= O_NOFOLLOW;  // the canonical path has no link left to follow
  return open_checked(AT_FDCWD, target.c_str(), flags);
}

// Appends the opened file to `out`, read straight into the string, sized from the open: one
// byte more than the file finds its end in the same read; a file that grows meanwhile is read
// on, held to the same cap. On a fault `out` is back at its old size.
std::optional<RepoReadError> append_opened(const RepoFd& fd, uint64_t cap, std::string& out) {
  if (fd.size > cap) return RepoReadError{Kind::too_large};
  const size_t base = out.size();
  try {
    size_t have = 0;
    size_t want = static_cast<size_t>(fd.size) + 1;
    while (true) {
      if (have == want) want += std::max<size_t>(want / 2, size_t{1} << 16);
      out.resize_and_overwrite(base + want, [](char*, size_t n) { return n; });
      ssize_t n = ::read(fd.fd, out.data() + base + have, want - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        out.resize(base);
        return RepoReadError{Kind::failed, errno};
      }
      if (n == 0) break;
      if (static_cast<uint64_t>(n) > cap - have) {
        out.resize(base);
        return RepoReadError{Kind::too_large};
      }
      have += static_cast<size_t>(n);
    }
    out.resize(base + have);
  } catch (const std::bad_alloc&) {
    out.resize(base);
    return RepoReadError{Kind::failed, ENOMEM};
  }
  return std::nullopt;
}

}  // namespace

RepoFd::~RepoFd() {
  if (fd >= 0) ::close(fd);
}

std::expected<RepoFd, RepoReadError> open_repo_file(const fs::path& path, const fs::path& root) {
  HeldDir dir;
  return open_below(dir, path, root);
}

std::expected<std::string, RepoReadError> read_repo_file(const fs::path& path, uint64_t cap,
                                                         const fs::path& root) {
  auto opened = open_repo_file(path, root);
  if (!opened) return std::unexpected(opened.error());
  return read_opened(*opened, cap);
}

std::expected<std::string, RepoReadError> read_repo_file_at(int dir_fd, const char* name,
                                                            uint64_t cap) {
  // The walk reads only entries it listed as plain files: one that turned into a link since
  // is refused rather than followed out of the tree.
  auto opened =
      open_checked(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (!opened) return std::unexpected(opened.error());
  return read_opened(*opened, cap);
}

RepoFileBatch read_repo_files(const fs::path& root, std::span<const fs::path> paths, uint64_t cap) {
  RepoFileBatch out;
  out.files.resize(paths.size());
  std::vector<std::optional<RepoFd>> opened(paths.size());
  HeldDir dir;
  uint64_t total = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto fd = open_below(dir, paths[i], root);
    if (!fd || fd->size > cap) continue;
    total += fd->size + 1;
    opened[i].emplace(std::move(*fd));
  }
  try {
    out.bytes.reserve(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    return out;  // each read below would fail the same way
  }
  prefault(out.bytes.data(), out.bytes.capacity());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!opened[i]) continue;
    uint64_t at = out.bytes.size();
    if (append_opened(*opened[i], cap, out.bytes)) continue;
    out.files[i] = std::pair(at, out.bytes.size() - at);
    opened[i].reset();
  }
  return out;
}

void prefault(char* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPage - 1);
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

namespace {

std::expected<std::string, RepoReadError> read_opened(const RepoFd& fd, uint64_t cap) {
  std::string out;
  if (auto err = append_opened(fd, cap, out)) return std::unexpected(*err);
  return out;
}

}  // namespace

}  // namespace vesk::code_domain
