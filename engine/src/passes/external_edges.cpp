// The post pass that brings each repository's overlay and snapshot edges into the graph.
// Applying the `[[edge]]` stanzas and the history and index snapshots belongs to the
// external ingest; here the pass says when a present overlay was switched off.
#include <fmt/format.h>

#include "build/overlay_glue.hpp"
#include "log.hpp"
#include "passes/pass_bodies.hpp"

namespace vesk::engine::passes::body {

void external_edges(graph::Graph&, const PassContext& ctx) {
  for (const RepoSetup& s : ctx.setups) {
    if (!s.overlay || ctx.overlay) continue;
    const auto& c = s.overlay->file.config;
    if (!c.route_prefix.empty() || !c.wrapper.empty() || !c.edge.empty() || !c.constants.empty())
      log_line(fmt::format("[overlay] disabled (--no-overlay) repo={}", s.source));
  }
}

}  // namespace vesk::engine::passes::body
