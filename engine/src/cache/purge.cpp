// Deleting a repository's incremental parse cache.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "cache/cache_dir.hpp"
#include "vesk/engine/api.hpp"

namespace vesk::engine {

Status purge_parse_cache(std::string_view repo_path) {
  const std::string context = "purge_parse_cache(" + std::string(repo_path) + "): ";
  auto dir = cache::open_cache_dir(std::filesystem::path(std::string(repo_path)), false);
  if (!dir) {
    if (dir.error().not_found) return {};
    // A layout folder reached through a link is refused: the file removed would be elsewhere.
    return fail(context + store::display(dir.error()));
  }
  if (::unlinkat(dir->fd, "parse_cache.bin", 0) == 0 || errno == ENOENT) return {};
  return fail(context + std::strerror(errno), ErrorCode::Io);
}

}  // namespace vesk::engine
