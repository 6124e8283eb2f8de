// Pattern conformance: whether the route handlers of one service are built the same way.
// Every handler gets a signature, the chain of roles met on its way to the nearest effect
// sink ("handler>service>repository>db"); handlers are grouped per service (or per service
// and handler directory), a population whose most frequent signature holds a large enough
// share has it as its convention, and every handler off it is listed as a divergence: an
// observation, never a rule. Also what other answers share with it: a per-answer cache of
// node labels and the parent lookup of a breadth-first reach.
//
// Every call reads the graph only and runs on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/activation/reach.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/git_rev.hpp"

namespace vesk::engine::delta {
struct GraphDelta;
}

namespace vesk::engine::patterns {

// node id -> qname; owned by one answer and dropped with it.
using LabelCache = std::unordered_map<graph::NodeId, std::string>;
// The node's qname ("(unknown:{id})" for an id the lookup does not know), built once per id.
std::string node_label_cached(LabelCache& cache, const answers::AnswerGraph& a, graph::NodeId id);

// node id -> (parent id, entering category id), one entry per hit.
using ReachMap = std::unordered_map<uint64_t, std::pair<uint64_t, uint32_t>>;
ReachMap reach_hits_by_node(std::span<const activation::algo::ReachHit> hits);

// ---- the conformance answer ----

struct PatternsOptions {
  std::optional<std::string> scope;  // a path or project label: only handlers under it are judged
  uint64_t min_support = 5;          // least population size and least sighted handlers
  uint64_t min_share = 75;           // percent of the sighted handlers the convention holds
  uint64_t max_depth = 6;            // bound of the handler walk
  bool by_package = false;           // group by service and handler directory
};

// One hop of a handler's way to its sink; ends are real node ids (the sink, never its proxy).
// `backward`: the hop ran against a stored IMPLEMENTS edge.
struct PathHop {
  graph::NodeId from = 0, to = 0;
  uint32_t category = 0;
  bool backward = false;
  bool operator==(const PathHop&) const = default;
};

// (from, to, category) of a stored edge.
using EdgeKey = std::tuple<graph::NodeId, graph::NodeId, uint32_t>;
inline EdgeKey stored_key(const PathHop& h) {
  return h.backward ? EdgeKey{h.to, h.from, h.category} : EdgeKey{h.from, h.to, h.category};
}

struct RoleWord {
  std::string_view word;    // "handler", "service", "repository"
  graph::NodeId node = 0;
  std::string_view source;  // "edge", "kind", "name"
  bool operator==(const RoleWord&) const = default;
};

// A placed handler: "handler>(no effect)" with no hops when no sink is within reach (blind).
struct HandlerMember {
  std::string signature;
  std::vector<PathHop> hops;  // handler to sink
  std::vector<RoleWord> roles;
  graph::NodeId handler = 0, route = 0;
  bool operator==(const HandlerMember&) const = default;
};

// What a change touched, for the revision form: only divergences and blind handlers it
// touched are listed.
struct TouchedSets {
  std::unordered_set<graph::NodeId> nodes;  // added, modified, moved (working-tree id)
  std::set<EdgeKey> added_edges;
};

struct PathHopRow {
  std::string from, to, category;
  bool backward = false;
  std::optional<std::string> site_file;
  std::optional<int64_t> site_line;  // 1-based
  bool operator==(const PathHopRow&) const = default;
};

struct RoleSourceRow {
  std::string qname;
  std::string role, source;
  bool operator==(const RoleSourceRow&) const = default;
};

struct DivergenceRow {
  std::string service, handler;
  std::optional<std::string> file;
  std::optional<int64_t> line;  // 1-based
  std::optional<std::string> route_method, route_path;
  std::string signature, convention;
  uint64_t matching = 0, population = 0;
  std::vector<PathHopRow> path;
  std::vector<RoleSourceRow> role_sources;
  bool operator==(const DivergenceRow&) const = default;
};

struct BlindHandlerRow {
  std::string handler;
  std::optional<std::string> file;
  std::optional<int64_t> line;  // 1-based
  std::optional<std::string> route_method, route_path;
  bool operator==(const BlindHandlerRow&) const = default;
};

struct PopulationRow {
  std::string service;
  std::optional<std::string> package;
  uint64_t size = 0, sighted = 0;
  std::string status;  // "judged", "no_convention", "blind", "too_small"
  std::optional<std::string> convention;
  uint64_t matching = 0;
  std::optional<std::string> verdict;  // "{matching}/{sighted}" when judged
  std::vector<std::pair<std::string, uint64_t>> signatures;  // count descending, then bytewise
  std::map<std::string, std::map<std::string, uint64_t>> role_sources;  // word -> source -> nodes
  std::vector<DivergenceRow> exceptions;
  std::vector<BlindHandlerRow> blind;
  bool operator==(const PopulationRow&) const = default;
};

struct PatternsReport {
  bool delta_mode = false;
  uint64_t handlers = 0, judged = 0, skipped_small = 0;
  std::map<std::string, uint64_t> excluded;  // reason -> handlers, reasons that occurred
  uint64_t role_edge = 0, role_kind = 0, role_name = 0;  // distinct nodes per role source
  std::vector<PopulationRow> populations;
  std::vector<DivergenceRow> divergences;
  uint64_t blind = 0;
  std::vector<git_rev::UnreadFile> unread;  // a revision answer's files left out of both sides
  bool operator==(const PatternsReport&) const = default;
};

// The whole-graph answer; prints its "[patterns] populations=..." line.
PatternsReport patterns(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                        const PatternsOptions& o);
// The same over a change's working-tree graph: populations from the whole graph, listings
// filtered to what the change touched; also prints the "[patterns] delta ..." line.
PatternsReport run(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels, const PatternsOptions& o,
                   const TouchedSets* touched);

// The change sets of a delta: its added and modified nodes, the working-tree id of each moved
// node, and its added edges.
TouchedSets touched_sets(const delta::GraphDelta& d);
// `run` over a finished delta's working tree with its repository labels and change sets.
PatternsReport patterns_delta(delta::GraphDelta& d, const PatternsOptions& o);
// graph_delta_vs_rev, then patterns_delta; the delta's failure comes back unchanged and no
// pattern work is done. The working tree's parse cache is saved unless VESK_NO_PERSIST is
// "1"; the revision's tree is removed on every path and both builds are freed on return.
std::expected<PatternsReport, std::string> patterns_vs_rev(const std::string& repo_path, std::string_view base,
                                                           const PatternsOptions& o);

std::string patterns_json(const PatternsReport& r);

// ---- pieces with rules of their own ----

// "repository", "service" or none, by the text's ending.
std::optional<std::string_view> role_of_name(std::string_view text);
// The short name first, then the qname's pieces (split at ':', '/', '.') from the last.
std::optional<std::string_view> name_role(std::string_view qname, std::string_view short_name);
// The directory of a file: "." for a root file.
std::string package_of(std::string_view file);
// (route_method, route_path) of a route from its qname and cells.
std::pair<std::optional<std::string>, std::optional<std::string>> route_of(std::string_view qname,
                                                                           std::span<const graph::Cell> cells);

struct Judgement {
  std::string status;
  std::optional<std::string> convention;
  uint64_t matching = 0, sighted = 0;
  std::vector<std::pair<std::string, uint64_t>> signatures;
  std::vector<size_t> exceptions;  // positions, in exception order
  std::vector<size_t> blind;       // positions, in blind order
};
// `qnames[i]` is member i's handler qname ("" when the graph has none), for the two orders.
Judgement judge(std::span<const HandlerMember> members, std::span<const std::string_view> qnames,
                uint64_t min_support, uint64_t min_share);
bool is_blind(std::string_view signature);
// Graph mode (no sets): every member is touched.
bool is_touched(const TouchedSets* t, const HandlerMember& m);

}  // namespace vesk::engine::patterns
