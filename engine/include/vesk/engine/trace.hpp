// Flows from where a feature starts: the graph's entry points, the forward walk over the carry
// edges from one node, the hop record of each reached node with the service and repository
// boundaries its step crosses, the entry flows of every entry point and the cross-stack trace
// of one feature with its ranked distinct paths. Every call only reads the graph, runs on the
// calling thread and keeps nothing between calls.
#pragma once

#include <cstdint>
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


// What one answer knows about services and repositories; the memo fills as it is asked.
struct FlowContext {
  code_domain::ServiceKeying keying;
  const answers::AnswerGraph* graph = nullptr;
  std::unordered_map<NodeId, graph::RepoId> repo;  // the last repository holding an id
  std::unordered_map<NodeId, std::optional<std::string>> service_memo;
  std::unordered_map<NodeId, answers::LocatedNode> label_memo;

  static FlowContext build(const answers::AnswerGraph& a);
  const std::optional<std::string>& service_of(NodeId id);
  // node_label of a node, computed once per answer.
  const answers::LocatedNode& label(NodeId id);
  // (cross_service, cross_repo) of a step.
  std::pair<bool, bool> crossing(NodeId from, NodeId to);
  // The service a flow lists for a node: its repository's label, or under project roots the
  // project it lies in; none for a node no repository holds.
  std::optional<std::string> flow_service(NodeId id, const code_domain::RepoLabels& labels);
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

// Sorted by key, entry qname, entry id. Prints the live annotation and the "[flows]" line.
std::vector<EntryFlow> entry_flows(const answers::AnswerGraph& a, const std::unordered_set<NodeId>& live,
                                   const code_domain::RepoLabels& labels, uint64_t depth);

// ---- distinct paths ----

// The carry edges once per (from, to) pair, the first edge's category kept, both ways. Index
// p is the view's row p (dangling edge ends included), lists in edge order.
struct PathGraph {
  using Step = std::pair<uint32_t, uint32_t>;  // (neighbour, category)
  std::vector<NodeId> ids;
  std::vector<uint32_t> out_at{0}, in_at{0};
  std::vector<Step> out, in;
  const graph::GraphView* view = nullptr;

  static PathGraph build(const graph::GraphView& v);
  std::optional<uint32_t> index_of(NodeId id) const;
  std::span<const Step> out_of(uint32_t p) const { return {out.data() + out_at[p], out.data() + out_at[p + 1]}; }
  std::span<const Step> in_of(uint32_t p) const { return {in.data() + in_at[p], in.data() + in_at[p + 1]}; }
  bool has_out(NodeId id) const;
  // Breadth-first reach from one node within `depth` hops, outgoing or incoming; the start is
  // never a hit, each node is one hit at its first discovery.
  std::vector<activation::algo::ReachHit> walk(NodeId start, uint64_t depth, bool forward) const;
};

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
std::string located_json(const answers::LocatedNode& n);
std::string hops_json(std::span<const FlowHop> hops);
std::string entry_flows_json(std::span<const EntryFlow> rows);
std::string trace_json(const CrossStackTrace& t);

}  // namespace vesk::engine::trace
