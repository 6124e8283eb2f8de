// The answers: questions about a built graph become located node rows or an absence report.
// This header holds the records every answer shares (the located row, the absence, the
// project root), the per-graph index the answers read, and the answer operations.
//
// Lifetime. An AnswerIndex is built once per held graph from its frozen view and points
// into that view and graph (names, qnames); it lives as long as both. An AnswerGraph only
// bundles references for one call.
//
// Thread-safety. Building is single-threaded; afterwards every operation here only reads
// the graph, the view, the index and the projection. Answers print their diagnostic lines
// to standard error on the calling thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/activation/activation.hpp"
#include "vesk/activation/adjacency.hpp"
#include "vesk/activation/reach.hpp"
#include "vesk/engine/key_groups.hpp"
#include "vesk/engine/steps/coverage.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::answers {

using graph::NodeId;

// One file span of a POSITION cell, as the signal resolution indexes it.
struct FileSpan {
  std::string_view file;  // the decoded POSITION path, as stored (the view's path table)
  NodeId node = 0;
  uint32_t start_line = 0;  // 0-based
  uint32_t end_line = 0;    // 0-based, inclusive
  bool operator==(const FileSpan&) const = default;
};

// What the lookups by name read of a graph: a pass over every name and edge, so an answer
// that needs none of it does not pay for it.
struct NameIndex {
  std::vector<uint32_t> degree;  // per view row: edges touching it, a self-loop once
  // Lowered name and qname of each node row: lowered[lower_at[2r] .. lower_at[2r+1]) is the
  // name, lowered[lower_at[2r+1] .. lower_at[2r+2]) the qname.
  std::string lowered;
  std::vector<uint32_t> lower_at;
  // Word starts of each node row's lowered name, as byte offsets into that name (0 never
  // listed): word_starts[word_at[r] .. word_at[r+1]).
  std::vector<uint32_t> word_starts, word_at;
  // Rows by exact short name, exact qname and last "::" segment of the qname, in row order
  // (keys point into the view).
  using RowGroups = KeyGroups<uint32_t>;
  RowGroups by_name, by_qname, by_segment;
  // Spans by the basename of their stored file, in row order (keys point into the view).
  // A node holding several bodies (a member inline in its class and defined out of line)
  // has a span for each, its first one first.
  using SpanGroups = KeyGroups<FileSpan>;
  SpanGroups by_basename;
  // The paths of further bodies whose POSITION text cannot be viewed in place.
  std::deque<std::string> body_paths;
};

// What the answers need of a graph beyond its view, computed once per held graph so that a
// query costs lookups rather than a scan per candidate. Every index is complete: its name
// part is built on the first `names_of` (once, whichever thread asks first), so no answer
// depends on which answers ran before it.
struct AnswerIndex {
  std::vector<bool> first_row;   // per view row: the first row of its id
  // Edge ordinals of repository i are [repo_edges[i], repo_edges[i+1]); the rest are cross.
  std::vector<uint32_t> repo_edges;
  uint64_t distinct_nodes = 0;          // distinct ids over the node lists
  std::vector<std::string> languages;   // code languages of the graph's files, ascending
  struct Names;                         // the name part, once built (copies share it)
  std::shared_ptr<Names> names;
  // The flow answers' part (trace::flow_index: entry points, carry steps, repositories),
  // built on their first call; copies share it.
  struct Flows;
  std::shared_ptr<Flows> flows;
};
// An empty flow part, for answer_index; defined with the flow answers, which fill it.
std::shared_ptr<AnswerIndex::Flows> new_flow_part();

// The index of `v`: its name part is built on first need.
AnswerIndex answer_index(const graph::Graph& g, const graph::GraphView& v);
// The same with the name part built now.
AnswerIndex build_answer_index(const graph::Graph& g, const graph::GraphView& v);
// The name part of `ix`, built over `v` (the view `ix` was made from) on the first call.
const NameIndex& names_of(const AnswerIndex& ix, const graph::GraphView& v);
// The projection of every node and edge of the view: position p is view row p, edge order
// the view's ordinals.
activation::algo::AdjacencyIndex view_projection(const graph::GraphView& v);

// The lowered name / qname of a node row.
std::string_view lowered_name(const NameIndex& ix, uint32_t row);
std::string_view lowered_qname(const NameIndex& ix, uint32_t row);

// One answer call's inputs. `projection` holds every node and edge of the view (position p
// is view row p); walks apply their category filters while walking. `scratch`, when set, is
// the activation's reusable room kept beside the projection by whoever holds the graph; an
// answer then uses it (the caller makes sure no other call uses it at the same time).
struct AnswerGraph {
  const graph::Graph& graph;
  const graph::GraphView& view;
  const AnswerIndex& index;
  const activation::algo::AdjacencyIndex& projection;
  activation::ActivationScratch* scratch = nullptr;
};
// The name part of the call's index.
inline const NameIndex& names_of(const AnswerGraph& a) { return names_of(a.index, a.view); }

// What the answers read of one frozen graph beyond its view, built on first need and kept by
// whoever holds the graph (a PyGraph, a delta's side): the graph never changes while held.
struct AnswerCache {
  std::shared_ptr<const activation::algo::AdjacencyIndex> projection;
  std::shared_ptr<const AnswerIndex> index;
  std::shared_ptr<activation::ActivationScratch> scratch;
};
// The projection of `view`, built on the first call.
const activation::algo::AdjacencyIndex& ensure_projection(const graph::GraphView& view, AnswerCache& c);
// The index of `view`, made on the first call (its name part on first need).
const AnswerIndex& ensure_index(const graph::Graph& g, const graph::GraphView& view, AnswerCache& c);
// The full answer inputs (index and projection built on first use).
AnswerGraph answer_graph(const graph::Graph& g, const graph::GraphView& view, AnswerCache& c);
// An index for a label pass, which needs no projection (`answer_index`).
AnswerIndex label_index(const graph::Graph& g, const graph::GraphView& view);
// A projection with no node, for an AnswerGraph whose caller walks nothing.
const activation::algo::AdjacencyIndex& no_projection();

// The answers' free step between a method and the interface method it implements: the
// method-level IMPLEMENTS edges between two functions or methods, for walks over `a`'s
// projection. It reads `a.view`, and lives as long as that view.
activation::algo::TurnStep implements_turn(const AnswerGraph& a);

// ---- live set ----

struct LiveSet {
  std::unordered_set<NodeId> nodes;
  // Per view row: 1 at the first row of each id in `nodes`, so a walk over rows reads
  // liveness without a hash lookup.
  std::vector<uint8_t> first_rows;
  // The entry points by kind or role (not those only an ENTRYPOINT cell marks), each id at
  // its first such row, in row order: the rows the flow answers start from (trace::entry_rows),
  // taken in the same pass.
  std::vector<uint32_t> flow_entries;
  std::string summary;  // the "[live] profile=..." line (without line feed)
};
// Nodes an entry point reaches over carry edges, plus owner edges (method to owning type)
// and reversed IMPLEMENTS edges. Owner edges are derived: they are followed although DEFINES
// is no carry category. Prints the summary line.
LiveSet live_set(const graph::GraphView& v);

// ---- located rows ----

struct NodeLocation {
  std::string file;
  std::optional<int64_t> line;  // 0-based
  bool operator==(const NodeLocation&) const = default;
};

struct LocatedNode {
  NodeId id = 0;
  std::string qname;
  std::string name;
  std::string kind;               // the kind NAME, "UNKNOWN" when none
  std::optional<std::string> file;
  std::optional<int64_t> line;    // 1-based
  bool operator==(const LocatedNode&) const = default;
};

// The node's first decodable POSITION cell (JSON unescaped by graph::decode_position).
std::optional<NodeLocation> position_of(std::span<const graph::Cell> cells);
// ENDPOINT_HIT, then ROUTE_METHOD site with a non-empty file; 1-based "line" read back.
std::optional<NodeLocation> http_span_of(std::span<const graph::Cell> cells);
// The location chain: position, then for ROUTE/ENDPOINT the HTTP span, then for ROUTE the
// first HANDLED_BY target of its own repository that has a position.
std::optional<NodeLocation> locate(const AnswerGraph& a, NodeId id);
std::optional<std::string> file_of(const AnswerGraph& a, NodeId id);
// Never fails: an id no CodeNav qnames map holds gives "(unknown:{id})".
LocatedNode node_label(const AnswerGraph& a, NodeId id);
// The same for the view row `row` (below row_count) that row_of gives its id; a dangling
// end's row gives the unknown label.
LocatedNode node_label_at(const AnswerGraph& a, uint32_t row);

struct EdgeSite {
  std::string file;
  std::optional<int64_t> line;  // 1-based
  bool operator==(const EdgeSite&) const = default;
};
std::optional<EdgeSite> evidence_site(const AnswerGraph& a, const graph::Edge& e);

// ---- absences ----

struct Absence {
  std::string tier = "FACT";
  std::string reason;
  std::string query;
  std::string note;
  std::vector<std::string> mechanisms;
  std::vector<build::lang_build::CoverageNote> caveats;
  std::vector<std::string> suggestions;
  uint64_t nodes_searched = 0;
  uint64_t unparsed_files = 0;
  bool operator==(const Absence&) const = default;
};

// A name as inline code in a note: "`a::f`"; a name holding backticks gets a longer fence
// and a space inside each end ("`` a`b ``"), so the name never ends the span early.
std::string code_span(std::string_view name);

Absence absence_fact(const AnswerGraph& a, std::string_view query, std::string_view reason,
                     std::string_view note, std::vector<std::string> mechanisms,
                     std::optional<std::string_view> file);
void log_absence(const Absence& ab, std::string_view primitive);
// absence_fact, printed by log_absence under `primitive`.
Absence absence_logged(const AnswerGraph& a, std::string_view primitive, std::string_view query,
                       std::string_view reason, std::string_view note,
                       std::vector<std::string> mechanisms, std::optional<std::string_view> file);
// The "[absence] ..." line without its line feed.
std::string absence_line(const Absence& ab, std::string_view primitive);
Absence absence_no_match(const AnswerGraph& a, std::string_view primitive, std::string_view query,
                         uint64_t removed, std::string_view scope);
// `candidates`: qnames in ranked order; the first three become suggestions.
Absence absence_unknown_symbol(const AnswerGraph& a, std::string_view primitive,
                               std::string_view query, std::vector<std::string> mechanisms,
                               std::span<const std::string> candidates);
bool tier_less(std::string_view a, std::string_view b);
// The calls that may reach `targets` unseen: call sites of one of their short names the build
// left unbound, and calls of such a name it bound by name alone to another node. Where any
// stands, that nothing reaches them is no fact: `ab` drops to DERIVED with a note saying so.
void note_unsure_calls(const AnswerGraph& a, std::span<const graph::NodeId> targets, Absence& ab);
// The other way: calls on a receiver the build left unbound in the bodies of `from` (the
// nodes a forward walk went out of). Where any stands, that the walk found nothing is no
// fact: `ab` drops to DERIVED with a note naming the first of them.
void note_unbound_calls_made(const AnswerGraph& a, const std::unordered_set<graph::NodeId>& from, Absence& ab);

// ---- scopes and project roots ----

struct ProjectRoot {
  std::string qname, label, ecosystem, manifest, path;
  bool operator==(const ProjectRoot&) const = default;
};
std::vector<ProjectRoot> project_roots(const graph::Graph& g);
// A project path, qname or label becomes the project's path; anything else is a path.
std::string resolve_scope(const graph::Graph& g, std::string_view text);
// The same over roots found once (`project_roots`), for callers resolving many texts.
std::string resolve_scope(std::span<const ProjectRoot> roots, std::string_view text);
bool path_in_scope(std::string_view file, std::string_view scope);
// Which nodes a scope holds. A node with a file is inside when its file lies in the scope
// path. A node without one (a data entity, a config key, a package several services share)
// belongs to no folder: it is inside only through an edge from a node with a file inside the
// scope, so a scope that names no folder holds nothing. Each row is located once and kept;
// one value serves one call on one thread, and reads `a` (which must outlive it) only.
struct ScopeMembers {
  const AnswerGraph* graph = nullptr;
  std::string path;
  std::vector<uint8_t> located;  // per view row: 0 not yet looked up, 1 no file, 2 outside, 3 inside
};
struct ScopeTest {
  bool in = false;
  bool located = false;  // the node has a file
};
ScopeMembers scope_members(const AnswerGraph& a, std::string path);
ScopeTest scope_test(ScopeMembers& s, NodeId id);
ScopeTest scope_test_row(ScopeMembers& s, uint32_t row);
// Keeps, in order, the items whose node (`id_of(item)`) the scope holds; returns how many
// kept items had no file.
template <class T, class IdOf>
size_t retain_in_scope(ScopeMembers& s, std::vector<T>& items, IdOf&& id_of) {
  size_t unlocatable = 0, out = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const ScopeTest t = scope_test(s, id_of(items[i]));
    if (!t.in) continue;
    unlocatable += !t.located;
    if (out != i) items[out] = std::move(items[i]);
    ++out;
  }
  items.resize(out);
  return unlocatable;
}
template <class T, class IdOf>
size_t retain_in_scope(const AnswerGraph& a, std::vector<T>& items, std::string_view path, IdOf&& id_of) {
  ScopeMembers s = scope_members(a, std::string(path));
  return retain_in_scope(s, items, id_of);
}

// ---- blast radius ----

struct BlastOptions {
  std::optional<uint64_t> top_k;
  std::optional<std::string> scope;
  uint64_t depth = 4;
  bool live_only = false;
  graph::Direction direction = graph::Direction::Both;
};

struct BlastSeedRow {
  std::string query;
  LocatedNode node;  // `name` is not serialised
  std::vector<std::string> linked_seeds;
};

struct BlastResultRow {
  LocatedNode node;
  std::string reason;
  uint64_t depth = 0;
  double score = 0.0;
  bool live = false;
  std::string seed;
};

struct BlastRadius {
  std::vector<BlastSeedRow> seeds;
  std::vector<std::string> unresolved;
  std::vector<BlastResultRow> results;
  std::optional<Absence> absence;
};

std::optional<NodeId> resolve_seed(const AnswerGraph& a, std::string_view query,
                                   const std::optional<std::string>& scope);
BlastRadius blast_radius_entry(const AnswerGraph& a, const LiveSet& live,
                               std::span<const std::string> queries, const BlastOptions& o);
BlastRadius blast_radius(const AnswerGraph& a, const LiveSet& live,
                         std::span<const std::pair<std::string, NodeId>> seeds,
                         std::vector<std::string> unresolved, const BlastOptions& o);

// ---- resolve and governing documents ----

struct ScoredRow {
  LocatedNode node;
  double score = 0.0;
  bool live = false;
};

struct ScoredAnswer {
  std::vector<ScoredRow> results;
  std::optional<Absence> absence;
};

// The note of a signal that resolved to no node.
std::string describe_signal(std::string_view text, std::string_view kind);
ScoredAnswer resolve(const AnswerGraph& a, const LiveSet& live, std::string_view text,
                     std::string_view kind, std::optional<uint64_t> top_k,
                     const std::optional<std::string>& scope);
ScoredAnswer governing_docs(const AnswerGraph& a, const LiveSet& live, std::string_view qname,
                            const std::optional<std::string>& scope);

// ---- page flow ----

struct PageRow {
  std::string path, route_qname;
  std::optional<std::string> handler, handler_file;
  std::optional<int64_t> handler_line;
  std::optional<std::string> redirect_to;
  bool catchall = false;
  uint64_t inbound_links = 0;
};
struct PageLink {
  std::string from_qname;
  std::optional<std::string> from_file;
  std::optional<int64_t> from_line;
  std::string to_path;
  std::string confidence;
};
struct DeadLink {
  std::string from_qname;
  std::optional<std::string> from_file;
  std::optional<int64_t> from_line;
  std::string link;
  std::optional<std::string> absorbed_by;
};
struct PageFlow {
  std::vector<PageRow> pages;
  std::vector<PageLink> links;
  std::vector<DeadLink> dead;
  std::vector<std::string> unlinked;
};

bool is_catchall_path(std::string_view path);
PageFlow page_flow(const AnswerGraph& a);
std::string log_page_flow(const PageFlow& p, std::string_view surface, uint64_t repos);

// ---- serialised forms (compact JSON, keys in the answers' fixed order) ----

std::string absence_json(const Absence& ab);
std::string blast_json(const BlastRadius& b);
std::string scored_json(const ScoredAnswer& s);
std::string project_roots_json(std::span<const ProjectRoot> roots);
std::string page_flow_json(const PageFlow& p);

}  // namespace vesk::engine::answers
