// The sidecar lock: `.vesk/cells.lock`, created exclusively, holding the writer's pid. A lock
// whose pid names no live process, or older than 30 s, is taken for the leftover of a crashed
// writer; a live holder is waited for as long as a write-through of a large layout takes, so
// writers queue rather than fail while one of them works. Two writers can judge one
// lock stale at once; each renames it to a name of its own and deletes it only when the
// renamed file is still the one it judged (same inode), putting back a fresh lock it moved
// by mistake, and a writer releases only the file it created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "sidecar/store.hpp"
#include "vesk/code_domain/process.hpp"

namespace vesk::engine::sidecar {

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(25);
constexpr auto kStaleAfter = std::chrono::seconds(30);
// A writer creates the file and writes its pid at once: an empty lock older than this was
// left by one killed in between.
constexpr auto kEmptyStaleAfter = std::chrono::seconds(5);

fs::path lock_path_of(const fs::path& repo) { return repo / ".vesk" / "cells.lock"; }

std::chrono::nanoseconds mtime_of(const struct stat& st) {
  return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

std::chrono::nanoseconds age_of(const struct stat& st) {
  return std::chrono::system_clock::now().time_since_epoch() - mtime_of(st);
}

// The pid written in the held lock, read through the descriptor the caller judged; none when
// the file holds no decimal pid (empty, cut, or not a lock of ours).
std::optional<pid_t> holder_pid(int fd) {
  char buf[24] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  int64_t pid = 0;
  ssize_t i = 0;
  for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    pid = pid * 10 + (buf[i] - '0');
    if (pid > INT32_MAX) return std::nullopt;
  }
  if (i == 0 || pid <= 0 || (i < n && buf[i] != '\n')) return std::nullopt;
  return static_cast<pid_t>(pid);
}

struct Judged {
  bool stale = false;
  std::optional<pid_t> pid;
};

// A lock is stale when its holder is gone, when it stayed empty past a pid write, or when it
// has not been refreshed for 30 s (a pid reused by another process, a holder elsewhere).
Judged judge(int fd, const struct stat& st) {
  Judged j;
  j.pid = holder_pid(fd);
  auto age = age_of(st);
  if (j.pid) j.stale = (*j.pid != ::getpid() && process::process_gone(*j.pid)) || age > kStaleAfter;
  else j.stale = age > (st.st_size == 0 ? std::chrono::nanoseconds(kEmptyStaleAfter) : kStaleAfter);
  return j;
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

std::expected<CellsLock, store::StoreError> acquire_lock(const fs::path& repo,
                                                         std::chrono::milliseconds wait) {
  const fs::path lock = lock_path_of(repo);
  const fs::path dir = lock.parent_path();
  if (auto bad = escaping_link(dir, repo)) return store::io_error(*bad);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return store::io_error(fmt::format("{}: {}", dir.string(), ec.message()));
  if (auto bad = escaping_link(lock, repo)) return store::io_error(*bad);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::optional<pid_t> last_holder;
  for (;;) {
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
    Judged j;
    if (held >= 0 && ::fstat(held, &st) == 0)
      j = S_ISREG(st.st_mode) ? judge(held, st) : Judged{age_of(st) > kStaleAfter, std::nullopt};
    if (j.stale) take_away_stale(lock, st);
    if (held >= 0) ::close(held);
    if (j.stale) continue;
    last_holder = j.pid;
    if (std::chrono::steady_clock::now() + kLockWait > deadline) break;
    std::this_thread::sleep_for(kLockWait);
  }
  std::string holder = last_holder ? fmt::format("pid {}; ", *last_holder) : std::string();
  return store::io_error(fmt::format(
      "{} is held by another writer ({}retry, or remove it if no writer is running)", lock.string(), holder));
}

void refresh_lock(const CellsLock& lock) {
  struct stat st {};
  if (::lstat(lock.path.c_str(), &st) != 0 || st.st_dev != lock.dev || st.st_ino != lock.ino) return;
  ::utimensat(AT_FDCWD, lock.path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

}  // namespace vesk::engine::sidecar
