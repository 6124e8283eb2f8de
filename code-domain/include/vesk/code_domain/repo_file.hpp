// Reading one file of an unvetted checkout. Every reader of a repository file goes through
// here, so none can be made to block on a FIFO, drain a device, follow a link out of the
// repository or read without bound.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vesk::code_domain {

// Cap for the configuration and manifest files of a repository (overlay, go.mod, tsconfig):
// far above any written by hand.
inline constexpr uint64_t kRepoConfigCap = 16u << 20;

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

// The bytes of the regular file at `path`, at most `cap` of them. When `root` is not empty,
// `path` must resolve (links followed) to `root` or below it. The file is opened
// non-blocking and checked on the opened descriptor, so nothing that is not a regular file
// is ever read.
std::expected<std::string, RepoReadError> read_repo_file(const std::filesystem::path& path,
                                                         uint64_t cap,
                                                         const std::filesystem::path& root = {});

}  // namespace vesk::code_domain
