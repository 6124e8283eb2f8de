// The build's records of a walk and the code domain's walk, identity and labels in them
// (bodies in build/domain_glue.cpp).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine {

struct WalkedFile {
  std::string path;  // repository-relative, '/'-separated
  // The file's text as read by the walk, a piece of a buffer of its own that the parse
  // records share rather than copy.
  graph::CellData content;
  uint64_t too_large = 0;  // a file the walk left unread for its size (content empty)
};

// A walked file over a text read from disk, handed over without a copy.
WalkedFile walked_file(std::string path, std::string text);

struct SkippedRegion {
  std::string path;    // "web/node_modules"
  std::string name;    // "node_modules"
  std::string reason;  // "vendored", "build_output", "submodule", "worktree", "nested_repo", "excluded"
};
struct ProjectRootEntry {
  std::string path;  // repository-relative, empty for the root itself
  std::string label;
  std::string manifest;   // "package.json"
  std::string ecosystem;  // "npm"
};
struct RepoWalk {
  std::vector<WalkedFile> files;
  std::vector<SkippedRegion> regions;
  std::vector<WalkedFile> doc_files;
  std::vector<ProjectRootEntry> project_roots;
  // Files the walk left out whole, one parse error each saying why: text documents whose
  // bytes are not UTF-8, minified scripts, a package manager's generated runtime.
  std::vector<std::string> left_out;
};
struct RepoIdentity {
  std::string key;
  std::string kind;  // "git-remote", "git-local" or "dir"
};
struct GoModuleRoot {
  std::string dir;          // "svc/api", empty for the root
  std::string module_dir;   // "svc::api"
  std::string module_path;  // "example.com/api"
  auto operator<=>(const GoModuleRoot&) const = default;
};

namespace domain_glue {

// The code domain's walk in the build's records.
// The overlay text (or the root's .vesk/overlay.toml) supplies [walk] skip patterns and
// [[project]] stanzas.
RepoWalk walk_repo(const std::filesystem::path& root,
                   const std::optional<std::string>& overlay_text = std::nullopt);
RepoIdentity repo_identity(std::string_view source);
// Whether a build reads a file of this repository-relative name (code_domain::walk_reads
// with the build's language and input tests).
bool build_reads(std::string_view rel);
std::map<graph::RepoId, std::string> repo_labels(
    const std::vector<std::pair<graph::RepoId, std::string>>& pairs);
}  // namespace domain_glue
}  // namespace vesk::engine
