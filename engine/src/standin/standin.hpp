// Stand-ins for services other libraries own and have not delivered yet. Each one is the
// smallest honest form of the real service; none invents facts a real one would not give.
// walk_repo, repo_identity and repo_labels are the code domain's (build/domain_glue.cpp);
// language_for_path, dispatch_parse and build_repo_graph serve only in a tree without the
// parser registry or the graph core (build/registry_glue.cpp, build/lang_graph.cpp).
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
  std::string path;     // repository-relative, '/'-separated
  std::string content;  // the file's text as read by the walk
};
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

namespace standin {

// The code domain's walk in the build's records.
// The overlay text (or the root's .vesk/overlay.toml) supplies [walk] skip patterns and
// [[project]] stanzas.
RepoWalk walk_repo(const std::filesystem::path& root,
                   const std::optional<std::string>& overlay_text = std::nullopt);
RepoIdentity repo_identity(std::string_view source);
std::map<graph::RepoId, std::string> repo_labels(
    const std::vector<std::pair<graph::RepoId, std::string>>& pairs);
// Language by extension.
std::optional<std::string> language_for_path(std::string_view path);
// Without a parser a code file still stands in the graph as its MODULE node.
Result<graph::FileParse> dispatch_parse(std::string_view source, std::string_view path,
                                        std::string_view lang, graph::RepoId repo,
                                        const std::vector<GoModuleRoot>& go_modules,
                                        std::string_view module_path);
// Concatenates the files into one graph: nodes once per id, first appearance kept.
graph::RepoGraph build_repo_graph(graph::RepoId repo, std::vector<graph::FileParse>&& files);

}  // namespace standin
}  // namespace vesk::engine
