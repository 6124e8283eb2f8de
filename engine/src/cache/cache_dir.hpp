// The folder of a repository's parse cache, opened the way the layout writers open theirs.
// Apart from parse_cache.hpp so that the cache's pure readers (and their fuzz target) do not
// need the store.
#pragma once

#include <filesystem>

#include "vesk/store/layout_dir.hpp"

namespace vesk::engine::cache {

using StoreDirResult = store::StoreResult<store::layout::LayoutDir>;
// The repository's default layout folder, held to the repository (never reached through a link).
StoreDirResult open_cache_dir(const std::filesystem::path& repo, bool create);

}  // namespace vesk::engine::cache
