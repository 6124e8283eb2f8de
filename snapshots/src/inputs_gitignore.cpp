// The .gitignore inside .vesk that keeps regenerable inputs out of commits. Created once with
// exclusive creation and never rewritten, so a user's edits survive every later sync.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "vesk/snapshots/history.hpp"

namespace vesk::snapshots {

namespace {

constexpr std::string_view kInputsIgnore =
    "# Local, regenerable vesk inputs (written by vesk; safe to delete).\n"
    "vectors.jsonl\n"
    "docs-snapshot/\n"
    "history-snapshot/\n"
    "test-snapshot/\n"
    "scip-snapshot/\n";
static_assert(kInputsIgnore.size() == 145);

}  // namespace

std::expected<void, std::string> write_inputs_gitignore(const std::filesystem::path& repo) {
  const std::filesystem::path dir = repo / ".vesk";
  if (auto ok = code_domain::snapshots::create_snapshot_dir(repo, ""); !ok) return std::unexpected(ok.error());
  const std::filesystem::path file = dir / ".gitignore";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(fmt::format("create {}: {}", file.string(), std::strerror(errno)));
  }
  const ssize_t n = ::write(fd, kInputsIgnore.data(), kInputsIgnore.size());
  const int e = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(kInputsIgnore.size()))
    return std::unexpected(fmt::format("write {}: {}", file.string(), std::strerror(n < 0 ? e : EIO)));
  return {};
}

}  // namespace vesk::snapshots
