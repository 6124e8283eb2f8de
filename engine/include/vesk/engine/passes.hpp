// The pass table and its runner: 26 named passes in three phases over a whole Graph, on the
// calling thread with exclusive use of the graph. Rows are {name, phase, run}; table order
// is run order within a phase.
#pragma once

#include <chrono>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/engine/build.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::engine::passes {

enum class PassPhase : uint8_t { Resolve = 0, Post = 1, Finalize = 2 };

struct PassContext {
  std::vector<RepoSetup> setups;  // one per repository, input order; empty in a merge
  bool overlay = true;
  // The by-kind node positions, kept current by the pass runner for the rows it calls (none
  // outside a run: a row then finds the nodes itself).
  const graph::resolvers::KindIndex* kinds = nullptr;
};

using PassFn = void (*)(graph::Graph&, const PassContext&);

struct PassSpec {
  std::string_view name;
  std::span<const std::string_view> after;  // declaration only; the runner never reads it
  std::span<const graph::CellType> cells;   // cell types filled; declaration only
  PassFn run = nullptr;
  PassPhase phase = PassPhase::Resolve;
};

std::span<const PassSpec> pass_table();

struct PassRunReport {
  std::vector<std::pair<std::string_view, std::chrono::steady_clock::duration>> timings;
  std::chrono::steady_clock::duration phase_totals[3]{};
  uint32_t phase_counts[3]{};
};

// Runs every row once; prints the "[passes]" and "[edge-cells]" lines.
PassRunReport run_passes(graph::Graph& g, const PassContext& ctx);

// Puts back, on one loaded member layout, the confidences its demotion pass recorded, and
// empties its undo list; prints "[passes] pass undo: ...". A merge calls it per member
// before joining them.
void undo_pass_effects(graph::Graph& g);

// The merge's re-run: the members' kept overlay, history and snapshot edges go into the
// cross edges first, so the post passes see them (a route paired only by an overlay
// HTTP_CALLS edge stays strong; overlay TESTS edges keep their TEST cells).
PassRunReport rerun_passes_with_kept(graph::Graph& g, std::vector<graph::Edge>&& kept,
                                     const PassContext& ctx);

// Architecture decision record paths ("docs/adr/0001-x.md").
bool is_adr_doc_path(std::string_view path);

}  // namespace vesk::engine::passes
