// What one PyGraph holds: the built graph and what the build said about it. Owned by the
// interpreter object; moved in whole at creation and dropped whole at release.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <memory>

#include "vesk/activation/adjacency.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/cells.hpp"
#include "vesk/engine/cochange.hpp"
#include "vesk/engine/persist.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::py {

using LiveSet = std::unordered_set<graph::NodeId>;

struct Payload {
  // The graph. Read it through graph_of, which first fills what a load left undecoded, or,
  // for its repositories, nodes, edges and cross edges alone, through records_of.
  graph::Graph held;
  // Per repository of `held`, the code record a load left undecoded (see
  // store::gmap::DeferredCode), which the view's names and qnames view until graph_of fills
  // the maps from it, points the view at their texts and drops it. Empty once nothing is left
  // to fill (or nothing was deferred).
  std::vector<std::optional<store::gmap::DeferredCode>> deferred;
  // The frozen read view of `held`, built once the payload holds it (freeze); every export
  // and answer reads this, never the mutable graph. Rebuild it after changing the graph.
  graph::GraphView view;
  std::vector<std::string> parse_errors;                 // "<path>: <reason>", walk order
  std::map<graph::RepoId, std::string> repo_labels;      // ascending RepoId
  std::map<graph::RepoId, std::string> repo_roots;       // ascending RepoId, where known
  std::optional<engine::answers::LiveSet> live_set;      // computed on first need, then kept
  // The projection, the answers' index (degrees, lowered names, word starts, name and file
  // indexes) and the activation's reusable buffers, each built on its first need and kept:
  // the graph a PyGraph holds never changes, and every category filter is applied while
  // walking. Every method holds the interpreter lock, so one call uses them at a time.
  engine::answers::AnswerCache answers;
  // Node files and links of the co-change answers, built on the first that needs them.
  std::shared_ptr<const engine::cochange::LinkIndex> link_index;
  // The qname indexes set_cell and remove_cell look nodes up in, built on the first write
  // that needs them. A cell write keeps them (see drop_cell_readers); freeze drops them.
  engine::sidecar::HeldIndexes cell_indexes;
  bool overlay_applied = false;
  // When the build that made `graph` began (none for a loaded graph): a save moves the
  // manifest's time back to it, so an edit made after the build reads as newer than the layout.
  std::optional<std::chrono::system_clock::time_point> built_at;
  // The external inputs the graph read, per repository (engine::BuildOutput::read_inputs): a
  // save records them, so a cell written after the build leaves the layout stale.
  engine::ReadInputs read_inputs;
  // What the last save_to_default wrote of `graph`; dropped whenever the graph changes.
  store::layout::ShardMemo saved;
};

// A payload holding what a build, load or merge produced (moved out of `out`), with the code
// records a load left undecoded, if any.
Payload payload_from(engine::BuildOutput&& out, bool overlay_applied,
                     std::vector<std::optional<store::gmap::DeferredCode>> deferred = {});
// The whole graph: on the first call after a load that left code records undecoded, their
// maps are filled (on the pool) before it returns, and the view's names and qnames then view
// the maps: a text taken from the view before that call must not be kept across it.
graph::Graph& graph_of(Payload& p);
// The graph as held, for reads of its repositories' node and edge records and its cross edges
// only: a repository's CodeNav maps and member indexes may still be empty.
const graph::Graph& records_of(const Payload& p);
// Builds the payload's view over its graph as it is now; `alongside`, when given, runs on the
// pool beside the view's build.
void freeze(Payload& p, void (*alongside)() = nullptr);
// After a cell write (CONSTRAINT, DECISION, CONV or VECTOR cells added, changed or taken off
// nodes) the view and the cell writes' indexes stay as they are: the view reads node records
// through pointers and cells only for POSITION, the indexes hold node lists, qnames, kinds
// and code, and a cell write changes none of these. What was built over the cells (the answers'
// caches, the live set, the co-change links, the memo of the last save) is dropped.
void drop_cell_readers(Payload& p);
// The live set of the payload, computed on the first call (which prints its summary line).
const LiveSet& ensure_live_set(Payload& p);
// The payload's projection, built on the first call.
const activation::algo::AdjacencyIndex& ensure_projection(Payload& p);
// The live set as the answers read it. With `reprint`, a set computed earlier prints its
// summary line again (answers that report liveness on every call).
const engine::answers::LiveSet& ensure_answer_live_set(Payload& p, bool reprint = false);
// The payload's answer inputs (index and projection built on first use).
engine::answers::AnswerGraph answer_graph(Payload& p);
// The answer inputs of an answer that reads neither the projection nor the name indexes
// (communities, splits, entry flows...): the held ones when an earlier answer built them,
// otherwise only what an absence report reads and no projection.
engine::answers::AnswerGraph community_graph(Payload& p);
// The answer inputs of a whole-graph ranking (hotspots): the projection and the activation's
// buffers, with the held index or, when no answer built one, only what an absence reads.
engine::answers::AnswerGraph ranking_graph(Payload& p);

}  // namespace vesk::py
