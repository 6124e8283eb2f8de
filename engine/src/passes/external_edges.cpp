// The post pass that brings each repository's overlay and snapshot edges into the graph: per
// repository in input order its declared [[edge]] stanzas (with the overlay on; one edge-key
// set and whole-build name index shared by the run), then its history's co-change edges,
// then its SCIP index's edges.
#include <fmt/format.h>

#include "build/overlay_glue.hpp"
#include "external/external.hpp"
#include "log.hpp"
#include "passes/pass_bodies.hpp"

namespace vesk::engine::passes::body {

void external_edges(graph::Graph& g, const PassContext& ctx) {
  external::OverlayEdgeCache cache;
  for (const RepoSetup& s : ctx.setups) {
    if (s.overlay && ctx.overlay) {
      external::apply_overlay_edges(g, s, s.overlay->file, cache);
    } else if (s.overlay) {
      const auto& c = s.overlay->file.config;
      if (!c.route_prefix.empty() || !c.wrapper.empty() || !c.edge.empty() || !c.constants.empty())
        log_line(fmt::format("[overlay] disabled (--no-overlay) repo={}", s.source));
    }
    external::add_cochange_edges(g, s);
    external::scip::ingest_scip(g, s);
  }
}

}  // namespace vesk::engine::passes::body
