// Repository identity: a key that stays the same across clones, machines and worktrees,
// taken from the git remote ("git:host/group/project[/sub]"), else the git repository's
// name ("gitdir:name[/sub]"), else the directory's name ("dir:name"). Read from the
// repository's own files; no git process runs. RepoId = graph::repo_id(key).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::code_domain {

enum class IdentitySource : uint8_t { git_remote = 0, git_local = 1, dir = 2 };
// "git-remote", "git-local", "dir": what the build prints.
std::string_view identity_source_name(IdentitySource s);

struct RepoIdentity {
  std::string key;  // "git:github.com/acme/shop/services/api"
  IdentitySource source = IdentitySource::dir;
  bool operator==(const RepoIdentity&) const = default;
};

// Reads the file system only; never fails.
RepoIdentity repo_identity(const std::filesystem::path& root);
inline graph::RepoId repo_id_of(const RepoIdentity& id) { return graph::repo_id(id.key); }

// "https://user:pw@Host:8443/Group/Project.git" -> "host/group/project". Credentials
// (anything before the last '@' of the host part) never survive. None for an empty url.
std::optional<std::string> normalize_remote_url(std::string_view url);
// The url of remote "origin", else of the first remote with one, from a git config text.
std::optional<std::string> remote_url_from_config(std::string_view config_text);

// Links resolved; when that fails, "." dropped and ".." applied lexically.
std::filesystem::path canonical_path(const std::filesystem::path& p);
// "." dropped, ".." removes the last kept component (never the root); no file-system access.
std::filesystem::path lexical_path(const std::filesystem::path& p);
std::vector<std::string> normal_components(const std::filesystem::path& p);
// The final component's text (lossy UTF-8), or the whole path when it has none.
std::string path_name_text(const std::filesystem::path& p);

}  // namespace vesk::code_domain
