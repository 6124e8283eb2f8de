// The one open of a repository file: containment, file type on the descriptor, bounded read.
#include "vesk/code_domain/repo_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

RepoFd::~RepoFd() {
  if (fd >= 0) ::close(fd);
}

std::expected<RepoFd, RepoReadError> open_repo_file(const fs::path& path, const fs::path& root) {
  fs::path target = path;
  if (!root.empty()) {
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
