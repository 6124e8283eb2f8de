// Materialise, build, remove: the folder's owner removes it whatever the build does.
#include "vesk/engine/rev_build.hpp"

#include <fmt/format.h>

#include "vesk/graph/text.hpp"

namespace vesk::engine {

std::expected<BuildOutput, std::string> build_tree(const std::string& repo, const git_rev::TreeDir& tree,
                                                   cache::ParseCache* cache, const BuildOptions& options,
                                                   RepoBuild build) {
  const std::string root = tree.path().string();
  // Node ids and report lines carry the root as text: a path that is not UTF-8 cannot.
  if (!vesk::text::valid_utf8(root)) return std::unexpected(fmt::format("temp dir is not valid UTF-8: {}", root));
  auto out = build(root, repo, cache, options);
  if (!out) return std::unexpected(out.error().message);
  return std::move(*out);
}

std::expected<BuildOutput, std::string> build_at_rev(const std::string& repo, const git_rev::ResolvedRev& rev,
                                                     cache::ParseCache* cache, const BuildOptions& options,
                                                     RepoBuild build) {
  auto tree = git_rev::materialize_tree(repo, rev);
  if (!tree) return std::unexpected(tree.error());
  const git_rev::TreeDir owner(tree->dir);  // removed on every path
  return build_tree(repo, owner, cache, options, build);
}

}  // namespace vesk::engine
