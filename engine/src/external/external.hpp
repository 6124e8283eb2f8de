// What a build takes in from beside the code after its passes: the overlay's declared
// edges (and, as they land, the history, test and index snapshots).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sidecar/cells.hpp"
#include "vesk/code_domain/snapshots.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::external {

// Shared by every overlay-edge call of one run of the pass; each member is built at most
// once, when first needed.
struct OverlayEdgeCache {
  // (from, to, category) of every edge the graph held when first needed, then of each
  // stanza the run placed.
  std::optional<std::set<std::tuple<graph::NodeId, graph::NodeId, uint32_t>>> edge_keys;
  std::optional<sidecar::QnameIndex> graph_index;  // every repository
};

struct OverlayEdgeReport {
  std::vector<std::string> details;  // all of them, also those not printed
  uint64_t declared = 0, applied = 0, redundant = 0, orphaned = 0, rejected = 0, llm = 0, human = 0;
};

// The 1-based line a validator warning gives for a dropped [[edge]] stanza ("{prefix}{line}:
// [[edge]] ..."), or none for any other warning.
std::optional<uint32_t> dropped_edge_line(std::string_view prefix, std::string_view warning);
// The node a qualified name names: in the repository's index, else anywhere in the build.
std::optional<graph::NodeId> resolve_overlay_qname(const graph::Graph& g, const sidecar::QnameIndex& repo_index,
                                                   OverlayEdgeCache& cache, std::string_view qname);
// The first repository's qualified name of the node, or its id in decimal.
std::string node_qname_or_id(const graph::Graph& g, graph::NodeId id);
// Appends the stanzas' new edges to the cross edges and prints the "[overlay] edges" lines;
// none (and nothing printed) when the file neither holds nor dropped an [[edge]] stanza.
std::optional<OverlayEdgeReport> apply_overlay_edges(graph::Graph& g, const RepoSetup& setup,
                                                     const overlay::OverlayFile& overlay, OverlayEdgeCache& cache);

// ---- history snapshot: churn and blame attention, co-change edges ----

// Where a node sits, from its first POSITION cell (rows 0-based, as stored).
struct NodeSpan {
  std::string file;
  std::optional<int64_t> start_line, end_line;
  bool operator==(const NodeSpan&) const = default;
};

struct FileChurn {
  uint64_t lines_added = 0, lines_deleted = 0;
  int64_t first = 0, last = 0;  // oldest and newest commit time
  uint32_t commits = 0;
  bool operator==(const FileChurn&) const = default;
};

struct CochangePair {
  std::string file_a, file_b;  // file_a < file_b, bytewise
  uint64_t ratio_permille = 0;
  uint32_t cochanges = 0;
  bool operator==(const CochangePair&) const = default;
};

// Co-change thresholds: touched module files a commit needs (at least, at most), pair support,
// ratio in permille, pairs kept.
inline constexpr size_t kCochangeMinFiles = 2, kCochangeMaxFiles = 30;
inline constexpr uint32_t kCochangeSupport = 3;
inline constexpr uint64_t kCochangeRatio = 300;
inline constexpr size_t kCochangeMaxPairs = 5000;

using ChurnMap = std::map<std::string, FileChurn, std::less<>>;
using ModuleFiles = std::map<std::string, graph::NodeId, std::less<>>;

struct HistoryIndex {
  code_domain::snapshots::HistorySnapshot snapshot;
  std::string head;  // the head commit id, cut to 12 bytes
  std::vector<CochangePair> pairs;
  ModuleFiles module_by_file;
  ChurnMap churn;                          // module files some commit touched
  std::set<std::string> unmapped;          // resolved snapshot paths that name no module
};

std::optional<NodeSpan> node_span(const graph::Node& n);
// File path -> the smallest MODULE node id whose position names it, over the repository's graphs.
ModuleFiles module_nodes_by_file(const graph::Graph& g, graph::RepoId repo);
// One list of rename-resolved paths per commit row: a rename rewrites its old path in every
// later row.
std::vector<std::vector<std::string>> resolve_commit_paths(std::span<const code_domain::snapshots::HistoryCommit> rows);
std::optional<HistoryIndex> history_index(const graph::Graph& g, const RepoSetup& setup);
// The build's one reading of the repository's history snapshot, shared by the co-change edges
// of the passes and the churn cells after them, so a damaged snapshot is reported once; read
// afresh each call when the setup holds no memo.
struct HistoryMemo {
  bool read = false;
  std::shared_ptr<const HistoryIndex> index;
};
std::shared_ptr<const HistoryIndex> history_once(const graph::Graph& g, const RepoSetup& setup);
// ATTN cells: churn on MODULE nodes, blame recency on CLASS / FUNCTION / METHOD nodes; true
// when a cell was added.
bool ingest_history_snapshot(graph::Graph& g, const RepoSetup& setup);

// The pair when it has the support and the ratio to the smaller file's commits.
std::optional<CochangePair> keep_cochange_pair(std::string_view a, std::string_view b, uint32_t cochanges,
                                               const ChurnMap& churn);
// The kept pairs, most co-changes first, then by paths; at most kCochangeMaxPairs.
std::vector<CochangePair> cochange_pairs(std::vector<CochangePair> kept);
// CO_CHANGES cross edges between the module nodes of the kept pairs; the number added.
uint64_t add_cochange_edges(graph::Graph& g, const RepoSetup& setup);
// One ordered set of rename-resolved paths per commit row.
std::vector<std::set<std::string>> commit_file_sets(const code_domain::snapshots::HistorySnapshot& s);

// ---- SCIP index: strong edges bound to the graph's own definitions ----

namespace scip {

struct IngestReport {
  std::string tool;  // the tool label
  uint64_t documents = 0, stale = 0, defs = 0, bound = 0, unbound = 0, ambiguous = 0, refs = 0, imports = 0,
           unowned = 0, self_refs = 0, added = 0, calls = 0, uses = 0, confirmed = 0, category_differs = 0,
           upgraded = 0, confirmed_fact = 0, confirmed_other = 0, relationships = 0, other_kinds = 0,
           added_implements = 0, added_inherits = 0, contradicted = 0;
  bool operator==(const IngestReport&) const = default;
};

// Each character of the lower-cased `tool` kept when an ASCII letter, digit or '-', else one
// '_'; "index" when that leaves nothing.
std::string tool_label(std::string_view tool);
bool is_relationship_category(graph::EdgeCategory c);
// The first repository's qualified name of the node, else "#" and its id.
std::string node_label(const graph::Graph& g, graph::NodeId id);
// Binds the repository's SCIP snapshot to its definition nodes, adds CALLS / USES /
// IMPLEMENTS / INHERITS_FROM cross edges, upgrades the graph's own edges it confirms and
// prints the "[scip]" lines; none, with nothing changed, without a whole snapshot.
std::optional<IngestReport> ingest_scip(graph::Graph& g, const RepoSetup& setup);

}  // namespace scip

}  // namespace vesk::engine::external
