// graph_delta_vs_rev with the revision's build given, so a test can make that build fail.
#pragma once

#include "vesk/engine/delta.hpp"
#include "vesk/engine/rev_build.hpp"

namespace vesk::engine::delta {

std::expected<GraphDelta, std::string> graph_delta_with(const std::string& repo_path, std::string_view base,
                                                        RepoBuild revision_build,
                                                        CacheSave save = CacheSave::Save);

}  // namespace vesk::engine::delta
