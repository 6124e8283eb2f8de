// The post pass that brings each repository's overlay and snapshot edges into the graph: per
// repository in input order its declared [[edge]] stanzas (with the overlay on), one edge-key
// set and whole-build name index shared by the run.
#include <fmt/format.h>

#include "build/overlay_glue.hpp"
#include "external/external.hpp"
#include "log.hpp"
#include "passes/pass_bodies.hpp"

namespace vesk::engine::passes::body {

void external_edges(graph::Graph& g, const PassContext& ctx) {
  external::OverlayEdgeCache cache;
  for (const RepoSetup& s : ctx.setups) {
    if (!s.overlay) continue;
    if (ctx.overlay) {
      external::apply_overlay_edges(g, s, s.overlay->file, cache);
      continue;
    }
    const auto& c = s.overlay->file.config;
    if (!c.route_prefix.empty() || !c.wrapper.empty() || !c.edge.empty() || !c.constants.empty())
      log_line(fmt::format("[overlay] disabled (--no-overlay) repo={}", s.source));
  }
}

}  // namespace vesk::engine::passes::body
