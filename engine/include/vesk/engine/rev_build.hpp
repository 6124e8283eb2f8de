// A repository built as it was at a revision: its tree materialised into a temporary folder,
// built there under the repository's own identity (so node ids agree with the working tree's),
// and the folder removed on every path, the build's failure included. The one way every
// answer against a revision and the timeline build a past commit.
#pragma once

#include <expected>
#include <string>

#include "vesk/engine/build.hpp"
#include "vesk/engine/git_rev.hpp"

namespace vesk::engine {

// The build run over the materialised tree: build_repo, or a stand-in a test gives to see
// the folder go when the build fails.
using RepoBuild = Result<BuildOutput> (*)(const std::string& root, const std::string& source,
                                          cache::ParseCache* cache, const BuildOptions& options);

// `cache` (may be null) is read and extended, never saved. Errors: the materialisation's
// message, "temp dir is not valid UTF-8: {}", or the build's own message.
std::expected<BuildOutput, std::string> build_at_rev(const std::string& repo, const git_rev::ResolvedRev& rev,
                                                     cache::ParseCache* cache, const BuildOptions& options,
                                                     RepoBuild build = &build_repo);
// The same for a tree already written; its owner removes it.
std::expected<BuildOutput, std::string> build_tree(const std::string& repo, const git_rev::TreeDir& tree,
                                                   cache::ParseCache* cache, const BuildOptions& options,
                                                   RepoBuild build = &build_repo);

}  // namespace vesk::engine
