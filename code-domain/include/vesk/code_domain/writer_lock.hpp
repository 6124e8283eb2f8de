// The lock that serialises the writers of one file set under a repository's `.vesk` folder
// (the test-report snapshot, the history snapshot, the overlay file) across processes: an
// exclusive flock on `.vesk/<name>.lock`. The kernel drops an flock with its holder, so a
// killed writer's lock is free at once; the file itself stays and is never deleted (deleting
// it would let two writers lock two different files of one name). Its name ends in ".lock",
// which keeps it out of the build's external inputs.
//
// Thread-safety: each held lock belongs to one caller; two threads of one process lock
// through separate descriptors and exclude each other as two processes do.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::code_domain {

// A held lock; closing the descriptor (on destruction) releases it.
struct WriterLock {
  int fd = -1;
  WriterLock() = default;
  explicit WriterLock(int f) : fd(f) {}
  WriterLock(WriterLock&& o) noexcept : fd(o.fd) { o.fd = -1; }
  WriterLock& operator=(WriterLock&&) = delete;
  WriterLock(const WriterLock&) = delete;
  ~WriterLock();
};

// How long a writer waits for another one by default: far longer than one write of these
// files, and bounded so a stuck writer fails the next one clearly.
inline constexpr std::chrono::milliseconds kWriterLockWait{30'000};

// Takes `<root>/.vesk/<name>` ("overlay.lock"), creating `.vesk` when missing (never through a
// link) and the lock file, polling every 20 ms for at most `wait`. The refusal when the wait
// runs out reads "another writer holds <path> (waited <n> s); nothing written"; a `.vesk` or a
// lock file that is a link or not a regular file is refused with its own text.
std::expected<WriterLock, std::string> take_writer_lock(const std::filesystem::path& root, std::string_view name,
                                                        std::chrono::milliseconds wait = kWriterLockWait);

}  // namespace vesk::code_domain
