// Deleting a repository's incremental parse cache.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "vesk/engine/api.hpp"

namespace vesk::engine {

Status purge_parse_cache(std::string_view repo_path) {
  std::filesystem::path file =
      std::filesystem::path(std::string(repo_path)) / ".vesk" / "graph" / "parse_cache.bin";
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return fail("purge_parse_cache(" + std::string(repo_path) + "): " + std::strerror(errno),
              ErrorCode::Io);
}

}  // namespace vesk::engine
