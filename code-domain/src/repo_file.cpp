// The one open of a repository file: containment, file type on the descriptor, bounded read.
#include "vesk/code_domain/repo_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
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

int open_no_links(const fs::path& path, uint64_t flags) {
  struct open_how how {};
  how.flags = flags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// The regular file at `path` when the kernel can open it without following a single link
// (the root's own components included), so it lies below the root with no resolving of
// ours. None otherwise: a link anywhere on the way, no openat2, anything not a plain file or
// a file swapped between the look and the open. The caller then takes the resolving way,
// which says what is wrong or follows links that stay inside, so a refusal here is never
// the answer. The look is an O_PATH descriptor: a device is inspected, never opened.
std::optional<RepoFd> open_regular_without_links(const fs::path& path, const fs::path& root) {
  if (!lexically_below(path, root)) return std::nullopt;
  RepoFd look(open_no_links(path, O_PATH | O_CLOEXEC), 0);
  struct stat seen {};
  if (look.fd < 0 || ::fstat(look.fd, &seen) != 0 || !S_ISREG(seen.st_mode)) return std::nullopt;
  RepoFd fd(open_no_links(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW), 0);
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev ||
      st.st_ino != seen.st_ino)
    return std::nullopt;
  fd.size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

RepoFd::~RepoFd() {
  if (fd >= 0) ::close(fd);
}

std::expected<RepoFd, RepoReadError> open_repo_file(const fs::path& path, const fs::path& root) {
  fs::path target = path;
  if (!root.empty()) {
    // Resolving each component costs a lookup and a readlink per level; the common case of a
    // path without links needs neither.
    if (auto fd = open_regular_without_links(path, root)) return std::move(*fd);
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

namespace {

std::expected<std::string, RepoReadError> read_opened(const RepoFd& fd, uint64_t cap) {
  if (fd.size > cap) return fault(Kind::too_large);
  std::string out;
  try {
    // Read straight into the string, sized from the open: one byte more than the file
    // finds its end in the same read; a file that grows meanwhile is read on.
    size_t have = 0;
    size_t want = static_cast<size_t>(fd.size) + 1;
    while (true) {
      if (have == want) want += std::max<size_t>(want / 2, size_t{1} << 16);
      out.resize_and_overwrite(want, [](char*, size_t n) { return n; });
      ssize_t n = ::read(fd.fd, out.data() + have, want - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fault(Kind::failed, errno);
      }
      if (n == 0) break;
      // A file that grows while it is read is held to the same cap.
      if (static_cast<uint64_t>(n) > cap - have) return fault(Kind::too_large);
      have += static_cast<size_t>(n);
    }
    out.resize(have);
  } catch (const std::bad_alloc&) {
    return fault(Kind::failed, ENOMEM);
  }
  return out;
}

}  // namespace

}  // namespace vesk::code_domain
