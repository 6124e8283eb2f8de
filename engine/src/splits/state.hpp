// The split state one splits request builds and its steps read: the node table (view rows
// with their file, kind, qname, repository, unit and entry flag), the node edges between its
// rows, the units and their unit graph, and the parts with the part of every row.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/activation/community.hpp"
#include "vesk/engine/splits.hpp"

namespace vesk::engine::splits {

// "No row": an index slot not filled.
inline constexpr uint32_t kNoIndex = UINT32_MAX;

inline constexpr uint32_t kNoUnit = UINT32_MAX;

// Texts view the graph, its frozen view or the state's own `owned` store.
struct SplitNode {
  std::optional<std::string_view> file;
  std::optional<graph::NodeKind> kind;
  std::string_view qname;
  graph::NodeId id = 0;
  graph::RepoId repo = 0;
  uint32_t row = 0;  // view row
  uint32_t unit = kNoUnit;
  bool entry = false;
};

struct NodeEdge {
  uint32_t from = 0, to = 0;  // node-table indices
  uint32_t weight = 0;        // community weight of the category, never 0
  uint32_t edge = 0;          // view edge ordinal
};

struct ModuleOf {
  std::string_view qname;
  graph::NodeId id = 0;
  graph::RepoId repo = 0;
  uint32_t row = 0;
};

// How the rows are ordered: as the table lists them (community units), or by `row_less`
// (module units, whose table is left unsorted: only ties read the order).
enum class RowOrder : uint8_t { Table, Key };

struct SplitState {
  RowOrder order = RowOrder::Table;
  std::vector<SplitNode> nodes;
  std::vector<std::optional<std::string_view>> module_name;  // per row
  std::vector<std::string> labels;                           // per unit
  std::vector<uint64_t> sizes;                               // per unit
  std::vector<NodeEdge> edges;
  activation::algo::community::CommunityView unit_graph;
  std::deque<std::string> owned;  // texts the rows view that the graph does not hold (stable)
};

// Per view edge ordinal its (from row, to row) and the community weight of its category (0:
// none), from the view's out entries.
struct EdgeEnds {
  std::vector<uint32_t> from, to, weight;
};
EdgeEnds edge_ends(const graph::GraphView& v);

// The enclosing MODULE of a view row (the row itself when it is one), up to 64 rows up the
// parent chain.
std::optional<ModuleOf> enclosing_module(const answers::AnswerGraph& a, uint32_t row);

// Keeps the rows whose flag is set, renumbers them in order and rewrites the edges (an edge
// with a dropped end goes).
void keep_flagged(std::vector<SplitNode>& nodes, std::vector<NodeEdge>& edges, std::span<const uint8_t> flags);
// The order of a module split's rows: qname, kind (none first), file (none first),
// repository label, id (a total order).
bool row_less(const SplitNode& x, const SplitNode& y, const code_domain::RepoLabels& labels);
// Whether row i comes before row j in the state's row order.
bool row_before(const SplitState& s, const code_domain::RepoLabels& labels, uint32_t i, uint32_t j);
// Drops store rows, builds the node edges, then drops rows no edge touches.
void node_edges(const answers::AnswerGraph& a, const EdgeEnds& ends, std::vector<SplitNode>& nodes,
                std::vector<NodeEdge>& edges);

// The state with module or community units under a resolved scope ("" for none).
SplitState module_units(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                        const EdgeEnds& ends, std::string_view scope);
SplitState community_units(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                           const EdgeEnds& ends, std::string_view scope, uint64_t seed);
// Sizes, unit edges and the unit graph, from the rows' units.
void unit_graph(SplitState& s);

struct PartsResult {
  std::vector<std::vector<uint32_t>> parts;  // unit indices, ascending
  uint64_t global_min_weight = 0;
  bool balanced = false;
};

// `share` already clamped.
double clamp_share(double min_share);
PartsResult global_split(const activation::algo::community::CommunityView& units, std::span<const uint64_t> sizes,
                         std::span<const std::string> labels, uint64_t parts, double min_share);

// Units a source or sink text names, or the refusal's note.
struct Endpoint {
  std::vector<uint32_t> units;
  std::string note;  // set when refused
};
Endpoint resolve_endpoint(const answers::AnswerGraph& a, const SplitState& s, const SplitsOptions& o,
                          std::string_view role, std::string_view text);

// Common path.
std::vector<uint32_t> part_of_node(const SplitState& s, std::span<const std::vector<uint32_t>> parts);
CutEdgeRow cut_edge_row(const answers::AnswerGraph& a, const SplitState& s, std::span<const uint32_t> part_of,
                        uint32_t from, uint32_t to, uint32_t weight, uint32_t edge);
void cut_edges(const answers::AnswerGraph& a, const SplitState& s, std::span<const uint32_t> part_of,
               uint64_t limit, SplitsResult& r);
std::vector<PartSummary> part_summaries(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                        const SplitState& s, std::span<const std::vector<uint32_t>> parts,
                                        std::span<const uint32_t> part_of);
// "app::billing" from ["app::billing::invoice", "app::billing::tax"]; keys ascending.
std::string part_label(std::span<const std::pair<std::string_view, uint64_t>> groups);
std::vector<ArchRow> arch_verdict(std::span<const PartSummary> parts);
std::vector<SharedWriteRow> shared_writes(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                          const SplitState& s, std::span<const uint32_t> part_of);
std::vector<PartCycleRow> part_cycles(const answers::AnswerGraph& a, const SplitState& s,
                                      std::span<const uint32_t> part_of, uint32_t part_count);

// Saturating sum.
inline uint64_t sat_add(uint64_t x, uint64_t y) { return x > UINT64_MAX - y ? UINT64_MAX : x + y; }

}  // namespace vesk::engine::splits
