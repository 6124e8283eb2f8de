// The writers' flock on `.vesk/<name>.lock`; see writer_lock.hpp.
#include "vesk/code_domain/writer_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "vesk/code_domain/snapshots.hpp"

namespace vesk::code_domain {

namespace fs = std::filesystem;

// A failed open leaves a negative descriptor, which must not be closed.
WriterLock::~WriterLock() {
  if (fd >= 0) ::close(fd);  // closing releases the lock
}

// The descriptor is owned from the moment it is opened, so each error return after that closes it
// through the destructor.
std::expected<WriterLock, std::string> take_writer_lock(const fs::path& root, std::string_view name,
                                                        std::chrono::milliseconds wait) {
  // Has to come before the open: O_CREAT makes the file but not its parent directory.
  if (auto ok = snapshots::create_snapshot_dir(root, ""); !ok) return std::unexpected(ok.error());
  const fs::path file = root / ".vesk" / name;
  // Non-blocking open: a FIFO planted at the name is refused below, never waited on.
  WriterLock lock(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (lock.fd < 0) return std::unexpected(fmt::format("lock {}: {}", file.string(), std::strerror(errno)));
  struct stat st {};
  // Checks the open descriptor rather than the path, so the file tested is the one that gets
  // locked.
  if (::fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("lock {}: not a regular file", file.string()));
  // A steady clock keeps changes of the system time from stretching or cutting the wait.
  const auto until = std::chrono::steady_clock::now() + wait;
  // LOCK_NB returns at once, which lets the loop enforce the deadline. Even a wait of zero gets
  // one attempt.
  while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock held elsewhere or a signal is worth another try.
    if (errno != EWOULDBLOCK && errno != EINTR)
      return std::unexpected(fmt::format("lock {}: {}", file.string(), std::strerror(errno)));
    // The message counts whole seconds, so a wait of 1500 ms reads as 1 s.
    if (std::chrono::steady_clock::now() >= until)
      return std::unexpected(fmt::format("another writer holds {} (waited {} s); nothing written", file.string(),
                                         std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lock;
}

}  // namespace vesk::code_domain
