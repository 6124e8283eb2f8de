// Reading one file of an unvetted checkout. Every reader of a repository file goes through
// here, so none can be made to block on a FIFO, drain a device, follow a link out of the
// repository or read without bound.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk::code_domain {

// Cap for the configuration and manifest files of a repository (overlay, go.mod, tsconfig):
// far above any written by hand.
inline constexpr uint64_t kRepoConfigCap = 16u << 20;
// Cap for one .gitignore: real ones hold a few hundred lines.
inline constexpr uint64_t kGitignoreCap = 4u << 20;

struct RepoReadError {
  enum class Kind : uint8_t {
    absent,       // nothing stands at the path (or a parent is not a directory)
    outside,      // the path resolves to a place outside the repository
    directory,    // a directory stands at the path
    not_regular,  // a FIFO, socket or device stands at the path
    too_large,    // more bytes than the cap
    failed,       // the system refused: see `error`
  };
  Kind kind = Kind::failed;
  int error = 0;  // errno, for `failed`
  // "No such file or directory", "the path leads outside the repository", "Is a directory",
  // "not a regular file", "larger than N bytes", or the system's text for `error`.
  std::string message(uint64_t cap) const;
};

// An opened regular file of the repository; the descriptor closes with the record.
struct RepoFd {
  int fd = -1;
  uint64_t size = 0;  // at the open
  RepoFd() = default;
  RepoFd(int f, uint64_t s) : fd(f), size(s) {}
  RepoFd(RepoFd&& o) noexcept : fd(o.fd), size(o.size) { o.fd = -1; }
  RepoFd& operator=(RepoFd&&) = delete;
  RepoFd(const RepoFd&) = delete;
  ~RepoFd();
};

// The regular file at `path` opened for reading, under the same checks as `read_repo_file`;
// for readers that stream a file too large to hold whole.
std::expected<RepoFd, RepoReadError> open_repo_file(const std::filesystem::path& path,
                                                    const std::filesystem::path& root = {});

// The bytes of the regular file at `path`, at most `cap` of them. When `root` is not empty,
// `path` must resolve (links followed) to `root` or below it. The file is opened
// non-blocking and checked on the opened descriptor, so nothing that is not a regular file
// is ever read.
std::expected<std::string, RepoReadError> read_repo_file(const std::filesystem::path& path,
                                                         uint64_t cap,
                                                         const std::filesystem::path& root = {});

// Files below one root read into one buffer, one after another: a reader of thousands (a
// layout load) makes a few large allocations instead of one per file, and opens the files of
// one directory through that directory. Each file is read under the checks
// read_repo_file(path, cap, root) makes, to the same bytes; one that it refuses is none. A
// descriptor per path stays open until the bytes are read: pass a few dozen at a time.
struct RepoFileBatch {
  std::string bytes;
  std::vector<std::optional<std::pair<uint64_t, uint64_t>>> files;  // (offset, size) per path
};
RepoFileBatch read_repo_files(const std::filesystem::path& root,
                              std::span<const std::filesystem::path> paths, uint64_t cap);

// Asks the kernel to back [p, p + n) with pages in one call, ahead of a read() that fills
// them: one page fault per page costs more than the copy. Only whole pages inside the range
// are named; a kernel without the call leaves the faults to happen.
void prefault(char* p, size_t n);

// As read_repo_file without a root, for the entry `name` of the open directory `dir_fd`: the
// walk reads a directory's files while it holds the directory, so no whole path is looked up.
std::expected<std::string, RepoReadError> read_repo_file_at(int dir_fd, const char* name,
                                                            uint64_t cap);

}  // namespace vesk::code_domain
