// Flows from where a feature starts: the graph's entry points, the forward walk over the carry
// edges from one node, the hop record of each reached node with the service and repository
// boundaries its step crosses, the entry flows of every entry point and the cross-stack trace
// of one feature with its ranked distinct paths. Every call only reads the graph, runs on the
// calling thread and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/activation/reach.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::trace {

using graph::NodeId;

struct FlowEntry {
  std::string name, qname;
  NodeId id = 0;
  bool operator==(const FlowEntry&) const = default;
};

struct FlowHop {
  uint64_t depth = 0;
  std::string mechanism;
  bool cross_service = false, cross_repo = false;
  std::string from_qname, to_qname, to_kind;
  bool to_live = false;
  std::optional<std::string> to_file;
  std::optional<int64_t> to_line;  // 1-based
  bool operator==(const FlowHop&) const = default;
};

// Entry points in repository order and, within one, node order; an id held twice once.
std::vector<FlowEntry> collect_entries(const answers::AnswerGraph& a);
// The same entry points as their view rows.
std::vector<uint32_t> entry_rows(const answers::AnswerGraph& a);

// ---- the carry walk ----

// The carry edges once per (from, to) pair, the first edge's category kept, both ways. Index
// p is the view's row p (dangling edge ends included), lists in edge order.
struct PathGraph {
  using Step = std::pair<uint32_t, uint32_t>;  // (neighbour, category)
  std::vector<NodeId> ids;
  std::vector<uint32_t> out_at{0}, in_at{0};
  std::vector<Step> out, in;
  // Per entry of `out` and `in`, how the step reads along a path: an IMPLEMENTS edge in its
  // own direction goes up from an implementation (kUp), one stepped against it goes down
  // into an implementation (kDown). A walk never takes an up step followed by a down step:
  // that would be one implementation reaching another through their interface.
  static constexpr uint8_t kPlain = 0, kUp = 1, kDown = 2;
  std::vector<uint8_t> out_turn, in_turn;
  const graph::GraphView* view = nullptr;

  static PathGraph build(const graph::GraphView& v);
  std::optional<uint32_t> index_of(NodeId id) const;
  std::span<const Step> out_of(uint32_t p) const { return {out.data() + out_at[p], out.data() + out_at[p + 1]}; }
  std::span<const Step> in_of(uint32_t p) const { return {in.data() + in_at[p], in.data() + in_at[p + 1]}; }
  std::span<const uint8_t> out_turns(uint32_t p) const {
    return {out_turn.data() + out_at[p], out_turn.data() + out_at[p + 1]};
  }
  std::span<const uint8_t> in_turns(uint32_t p) const {
    return {in_turn.data() + in_at[p], in_turn.data() + in_at[p + 1]};
  }
  bool has_out(NodeId id) const;
  // Breadth-first reach from one node within `depth` hops, outgoing or incoming; the start is
  // never a hit, each node is one hit at its first discovery.
  std::vector<activation::algo::ReachHit> walk(NodeId start, uint64_t depth, bool forward) const;
};

// One hit of a walk by index: the reached index, the index it was reached from, the step's
// category and the hops from the start.
struct WalkStep {
  uint32_t node = 0, parent = 0, category = 0;
  uint64_t depth = 0;
};
// What a run of walks over one PathGraph reuses: a mark per index (clear between walks) and
// the frontiers. One walk at a time.
struct WalkRoom {
  std::vector<uint32_t> mark;  // the walk number that reached each index
  std::vector<uint32_t> free;  // the walk number that reached it with every step open
  uint32_t walk = 0;
  std::vector<std::pair<uint32_t, bool>> frontier, next;  // (index, arrived up or down)
};
// The same hits as PathGraph::walk from index `start`, as indexes, into `out` (cleared first).
void walk_steps(const PathGraph& pg, uint32_t start, uint64_t depth, bool forward, WalkRoom& room,
                std::vector<WalkStep>& out);

// A gRPC service node is the meeting point of a client and its server, not a service of its
// own: a step into it crosses nothing and a step out of it is judged from the node before
// it, so one gRPC hop counts as one crossing.
bool is_meeting_point(const graph::GraphView& v, uint32_t row);

// What the flow answers read of one frozen graph, built once per held graph (the graph never
// changes while held) and kept in its AnswerIndex; read only afterwards.
struct FlowIndex {
  code_domain::ServiceKeying keying;
  std::vector<uint32_t> entries;   // entry_rows
  PathGraph carry;                 // the carry steps of the walks
  // Per view row of a node's first row: the RepoId of the last repository holding its id;
  // kNoRepo for the other rows (a dangling end, a repeated row).
  static constexpr graph::RepoId kNoRepo = UINT64_MAX;
  std::vector<graph::RepoId> repo;
};
// `entries`, when given, are the graph's entry_rows taken elsewhere (answers::LiveSet::flow_entries).
FlowIndex build_flow_index(const answers::AnswerGraph& a, const std::vector<uint32_t>* entries = nullptr);
// The graph's flow index: the one its AnswerIndex keeps (built on the first call), or, for an
// index made without that part, a fresh one owned by `own`.
const FlowIndex& flow_index(const answers::AnswerGraph& a, std::shared_ptr<const FlowIndex>& own,
                            const std::vector<uint32_t>* entries = nullptr);

// The (cross_service, cross_repo) of a step from the two ends' repositories (none for an end
// no repository holds): different repositories cross both; within one, only under project
// roots keying and only when `services_differ()` (both ends have a service, and they differ).
template <class Differ>
std::pair<bool, bool> step_crossing(std::optional<graph::RepoId> from, std::optional<graph::RepoId> to,
                                    const code_domain::ServiceKeying& keying, Differ&& services_differ) {
  if (from.has_value() != to.has_value()) return {true, true};
  if (from && *from != *to) return {true, true};
  if (keying.rule != code_domain::ServiceKeying::Rule::project_roots || !services_differ()) return {false, false};
  return {true, false};
}

// What one answer knows about services and repositories; the memos fill as it is asked.
struct FlowContext {
  const answers::AnswerGraph* graph = nullptr;
  const FlowIndex* index = nullptr;
  std::shared_ptr<const FlowIndex> own_index;  // when the AnswerIndex keeps none
  std::unordered_map<NodeId, std::optional<std::string>> service_memo;
  std::unordered_map<NodeId, answers::LocatedNode> label_memo;
  // The service of each repository a flow names under a keying other than project roots
  // (the answer's repository labels are one table per context).
  std::vector<std::pair<graph::RepoId, std::optional<std::string>>> repo_service_memo;

  static FlowContext build(const answers::AnswerGraph& a, const std::vector<uint32_t>* entries = nullptr);
  const code_domain::ServiceKeying& keying() const { return index->keying; }
  // The RepoId the flows give an id (the last repository holding it), or none.
  std::optional<graph::RepoId> repo_of(NodeId id) const;
  // The same for a view row: the row of a node's first record or a dangling end.
  std::optional<graph::RepoId> repo_at(uint32_t row) const;
  // The project a node lies in under project roots keying (see service_of), from its
  // located file when `label` (its node_label) is given; not memoised.
  std::optional<std::string> project_of(NodeId id, const answers::LocatedNode* label) const;
  // project_of, memoised per answer.
  const std::optional<std::string>& service_of(NodeId id);
  // node_label of a node, computed once per answer.
  const answers::LocatedNode& label(NodeId id);
  // (cross_service, cross_repo) of a step.
  std::pair<bool, bool> crossing(NodeId from, NodeId to);
  // The service a flow lists for a node: its repository's label, or under project roots the
  // project it lies in; none for a node no repository holds.
  std::optional<std::string> flow_service(NodeId id, const code_domain::RepoLabels& labels);
  // The same for a view row; `label`, when given, is its node's node_label.
  std::optional<std::string> flow_service_at(uint32_t row, const code_domain::RepoLabels& labels,
                                             const answers::LocatedNode* label = nullptr);
};

FlowHop make_hop(FlowContext& cx, const std::unordered_set<NodeId>& live, uint64_t depth, NodeId from, NodeId to,
                 uint32_t category);
std::vector<FlowHop> hops_of(FlowContext& cx, const std::unordered_set<NodeId>& live,
                             std::span<const activation::algo::ReachHit> hits);

// Every occurrence of `a` or `b` replaced by `with`.
std::string replace_two_chars(std::string_view text, char a, char b, char with);
// Full lower case, then '_' for each blank and hyphen: "POST /orders" -> "post_/orders".
std::string flow_entry_key(std::string_view name);

// The services a flow touches: the start's first, each once, in first-seen order.
std::vector<std::string> flow_services(FlowContext& cx, const code_domain::RepoLabels& labels, NodeId start,
                                       std::span<const activation::algo::ReachHit> hits);
// The distinct hop mechanisms in first-seen order.
std::vector<std::string> flow_mechanisms(std::span<const FlowHop> hops);

// "[live] annotate surface={} rows={} live={} entry_kinds=11" over the hops built.
void log_live_annotation(std::string_view surface, uint64_t rows, uint64_t live);

// ---- entry flows ----

struct EntryFlow {
  std::string key;
  answers::LocatedNode entry;
  uint64_t reach = 0;
  bool cross_service = false;
  std::vector<std::string> mechanisms, services;
  std::vector<FlowHop> hops;
  bool operator==(const EntryFlow&) const = default;
};

// The entry flows in one piece: every node a row names is located once (`nodes`) and the rows
// and their hops point into it, so a hop copies no text and each serialised form writes a
// node's texts from one place.
struct FlowStep {
  uint64_t depth = 0;
  uint32_t category = 0;
  uint32_t from = 0, to = 0;  // into EntryFlowTable::nodes
  bool cross_service = false, cross_repo = false;
  bool operator==(const FlowStep&) const = default;
};
struct EntryFlowRow {
  std::string key;
  uint32_t entry = 0;  // into EntryFlowTable::nodes
  bool cross_service = false;
  std::vector<uint32_t> mechanisms;  // edge categories, first-seen order
  std::vector<uint32_t> services;    // into EntryFlowTable::services, first-seen order
  uint32_t first = 0, count = 0;     // the hops: steps[first, first + count)
  bool operator==(const EntryFlowRow&) const = default;
};
struct EntryFlowTable {
  std::vector<answers::LocatedNode> nodes;
  std::vector<uint8_t> live;           // per node: in the live set
  std::vector<std::string> services;   // each service text once
  std::vector<FlowStep> steps;
  std::vector<EntryFlowRow> rows;      // sorted by key, entry qname, entry id
};

// Prints the live annotation and the "[flows]" line. `live_rows`, when given, is the live
// set's answers::LiveSet::first_rows (read instead of looking each node up in `live`).
EntryFlowTable entry_flow_table(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                const code_domain::RepoLabels& labels, uint64_t depth,
                                std::span<const uint8_t> live_rows = {});
// The same over a live set of a.view, whose rows and entry points it reads.
EntryFlowTable entry_flow_table(const answers::AnswerGraph& a, const answers::LiveSet& live,
                                const code_domain::RepoLabels& labels, uint64_t depth);
// The table's rows as records.
std::vector<EntryFlow> entry_flow_rows(const EntryFlowTable& t);
// Sorted by key, entry qname, entry id. Prints the live annotation and the "[flows]" line.
std::vector<EntryFlow> entry_flows(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                   const code_domain::RepoLabels& labels, uint64_t depth);

// ---- distinct paths ----

struct PathCandidate {
  std::vector<uint32_t> nodes, categories;
  uint64_t cross_service_hops = 0, distinct_categories = 0;
};

struct PathSearch {
  std::vector<PathCandidate> ranked;
  uint64_t expanded = 0;
  bool truncated = false;
};

inline constexpr uint64_t kPathBudget = 50'000;

// Simple paths from the seed: the maximal ones, or with a target those that end there within
// `depth` steps (`distances`: carry steps to the target). Ranked best first.
PathSearch rank_paths(const PathGraph& pg, FlowContext& cx, NodeId seed, std::optional<NodeId> target,
                      const std::unordered_map<NodeId, uint64_t>& distances, uint64_t depth, uint64_t max_paths);
// Negative, zero or positive as the qnames of `a` run before, with or after those of `b`.
int compare_qname_sequences(const PathGraph& pg, const FlowContext& cx, std::span<const uint32_t> a,
                            std::span<const uint32_t> b);

struct TracePath {
  uint64_t rank = 0;
  std::vector<FlowHop> hops;
  uint64_t cross_service_hops = 0;
  std::vector<std::string> mechanisms;
  uint64_t length = 0;
  bool directed = true;
};

TracePath make_path(std::vector<FlowHop> hops, uint64_t rank, bool directed);
std::vector<FlowHop> path_hops(const PathCandidate& c, const PathGraph& pg, FlowContext& cx,
                               const std::unordered_set<NodeId>& live);
std::vector<FlowHop> shortest_path_hops(std::span<const activation::algo::PathStep> path, FlowContext& cx,
                                        const std::unordered_set<NodeId>& live);

// ---- cross-stack trace ----

struct TraceOptions {
  std::optional<std::string> to;
  uint64_t depth = 6;
  uint64_t max_paths = 10;
};

struct SeedResolution {
  std::optional<NodeId> node;
  std::vector<std::string> find_rows;  // qnames of the find search's rows, for suggestions
  std::string resolved_by = "none";
};

struct CrossStackTrace {
  std::optional<answers::LocatedNode> seed, target;
  std::string resolved_by = "none";
  std::vector<FlowHop> hops;
  std::vector<TracePath> paths;
  bool truncated = false;
  std::optional<answers::Absence> absence;
};

SeedResolution resolve_feature(const answers::AnswerGraph& a, std::string_view text);
std::vector<std::string> expected_mechanisms(const answers::AnswerGraph& a, NodeId id);
// Prints the live annotation, any absence and the "[trace]" line. Never fails.
CrossStackTrace cross_stack_trace(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                  std::string_view feature, const TraceOptions& o);
void log_trace(std::string_view feature, std::string_view resolved_by, uint64_t paths, uint64_t expanded,
               bool truncated, const std::optional<std::string>& to, std::optional<bool> directed);

// ---- serialised forms ----

void write_located(json::Writer& w, const answers::LocatedNode& n);
std::string entry_flows_json(const EntryFlowTable& t);
std::string trace_json(const CrossStackTrace& t);

}  // namespace vesk::engine::trace
