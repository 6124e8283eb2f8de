// The sidecar lock: `.vesk/cells.lock`, created exclusively, holding the writer's pid. A lock
// older than 30 s is taken for the leftover of a crashed writer. Two writers can judge one
// lock stale at once; each renames it to a name of its own and deletes it only when the
// renamed file is still the one it judged (same inode), putting back a fresh lock it moved
// by mistake, and a writer releases only the file it created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "sidecar/store.hpp"

namespace vesk::engine::sidecar {

namespace {

constexpr int kLockAttempts = 20;
constexpr auto kLockWait = std::chrono::milliseconds(25);
constexpr auto kStaleAfter = std::chrono::seconds(30);

fs::path lock_path_of(const fs::path& repo) { return repo / ".vesk" / "cells.lock"; }

std::chrono::nanoseconds mtime_of(const struct stat& st) {
  return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

bool older_than_stale(const struct stat& st) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return now - mtime_of(st) > kStaleAfter;
}

// A name no other writer picks: process, thread and the moment.
fs::path aside_name(const fs::path& lock) {
  auto nanos = std::chrono::steady_clock::now().time_since_epoch().count();
  size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  fs::path p = lock;
  p += fmt::format(".stale-{}-{:x}-{:x}", ::getpid(), thread, uint64_t(nanos));
  return p;
}

// Removes the stale lock `judged` (held open by the caller, so its inode cannot be reused by a
// new lock meanwhile), or leaves a lock that replaced it alone.
void take_away_stale(const fs::path& lock, const struct stat& judged) {
  fs::path aside = aside_name(lock);
  if (::rename(lock.c_str(), aside.c_str()) != 0) return;  // gone already: the next try sees
  struct stat moved {};
  if (::lstat(aside.c_str(), &moved) == 0 && moved.st_dev == judged.st_dev &&
      moved.st_ino == judged.st_ino) {
    ::unlink(aside.c_str());
    return;
  }
  // Another writer's fresh lock was moved: put it back unless a third one holds the name now.
  if (::link(aside.c_str(), lock.c_str()) == 0 || errno == EEXIST) ::unlink(aside.c_str());
}

}  // namespace

CellsLock::~CellsLock() {
  if (path.empty()) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) ::unlink(path.c_str());
  if (fd >= 0) ::close(fd);
}

std::expected<CellsLock, store::StoreError> acquire_lock(const fs::path& repo) {
  const fs::path lock = lock_path_of(repo);
  const fs::path dir = lock.parent_path();
  if (auto bad = escaping_link(dir, repo)) return store::io_error(*bad);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return store::io_error(fmt::format("{}: {}", dir.string(), ec.message()));
  if (auto bad = escaping_link(lock, repo)) return store::io_error(*bad);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct stat st {};
      ::fstat(fd, &st);
      std::string pid = fmt::format("{}\n", ::getpid());
      [[maybe_unused]] ssize_t n = ::write(fd, pid.data(), pid.size());  // informative only
      return CellsLock(lock, st.st_dev, st.st_ino, fd);
    }
    if (errno != EEXIST)
      return store::io_error(fmt::format("{}: {}", lock.string(), std::strerror(errno)));
    // Non-blocking: whatever sits at the lock's name (a FIFO too) is only looked at.
    int held = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    bool stale = held >= 0 && ::fstat(held, &st) == 0 && older_than_stale(st);
    if (stale) take_away_stale(lock, st);
    if (held >= 0) ::close(held);
    if (stale) continue;
    if (attempt + 1 < kLockAttempts) std::this_thread::sleep_for(kLockWait);
  }
  return store::io_error(fmt::format(
      "{} is held by another writer (retry, or remove it if no writer is running)", lock.string()));
}

void refresh_lock(const CellsLock& lock) {
  struct stat st {};
  if (::lstat(lock.path.c_str(), &st) != 0 || st.st_dev != lock.dev || st.st_ino != lock.ino) return;
  ::utimensat(AT_FDCWD, lock.path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

}  // namespace vesk::engine::sidecar
