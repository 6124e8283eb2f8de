// The rule check: the architecture rules declared for a graph (forbidden edges, forbidden
// cycles, components, layers and allowed dependencies, stored as CONSTRAINT cells) evaluated
// against it, each finding with located, tiered evidence, and the reflexion model of the
// declared components. Also what other answers share of it: the module import graph, imports
// lifted from the nodes that hold them to their enclosing modules. Every call only reads the
// graph and runs on the calling thread; problems with one rule are rows of the report.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/activation/adjacency.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/steps/coverage.hpp"
#include "vesk/graph/view.hpp"
#include "vesk/parsers/code/rule_entry.hpp"

namespace vesk::engine::check {

struct ModuleImportGraph {
  std::vector<graph::NodeId> modules;                      // first-seen order
  std::vector<activation::algo::EdgeRef> edges;            // one IMPORTS edge per ordered module pair
  std::vector<std::optional<code_domain::Evidence>> evidence;  // of the first underlying edge, per edge
  std::map<std::pair<graph::NodeId, graph::NodeId>, size_t> edge_of;  // (from, to) -> edge index
};

// The view row of the MODULE enclosing a row (the row itself when it is one), at most 64 rows
// up the parent chain; none beyond.
std::optional<uint32_t> enclosing_module_row(const graph::GraphView& v, uint32_t row);

// Every IMPORTS edge, in edge order, between two different modules, once per ordered pair.
ModuleImportGraph group_import_graph(const graph::GraphView& v);

// ---- declared rules ----

using parsers::code::DeclaredRule;
struct AnchoredRule {
  graph::NodeId anchor = 0;  // the node carrying the CONSTRAINT cell
  DeclaredRule rule;
  bool operator==(const AnchoredRule&) const = default;
};

// The entries of one CONSTRAINT cell (a JSON array), the ones that read as rules.
std::vector<DeclaredRule> parse_rule(const graph::Cell& cell);
// Every declared entry of the graph by anchor id, its scopes as written.
std::vector<AnchoredRule> declared_rules(const graph::Graph& g);
// Every declared entry of the graph by anchor id; the scopes of entries not from the overlay
// resolved as scope arguments (a project label becomes its path).
std::vector<AnchoredRule> collect_rules(const answers::AnswerGraph& a);
// The same read from the graph alone (scopes resolve against its project roots).
std::vector<AnchoredRule> collect_rules(const graph::Graph& g);

// Category ids of the names, in first-mention order, or the refusal naming the unknown ones.
std::expected<std::vector<uint32_t>, std::string> resolve_categories(std::span<const std::string> names);
// IMPORTS, then the carry categories but DOCUMENTS and TESTS.
std::vector<uint32_t> default_rule_categories();

// ---- the report ----

inline constexpr size_t MAX_EVIDENCE = 100;

struct ViolationEvidence {
  std::string from_qname, to_qname, category;
  std::optional<std::string> file;
  std::optional<uint64_t> line;  // 1-based
  std::optional<std::string> emitter;
  std::string tier;
  std::optional<std::string> note;
  bool operator==(const ViolationEvidence&) const = default;
};

struct Violation {
  std::string rule_id;
  std::string rule_kind;  // "forbid_edge", "no_cycle", "divergence"
  std::optional<std::string> decl;
  std::string severity = "VIOLATION";
  std::string tier;
  uint64_t count = 0;
  std::vector<ViolationEvidence> evidence;  // at most MAX_EVIDENCE
  bool operator==(const Violation&) const = default;
};

struct ComponentRow {
  std::string name;
  std::vector<std::string> paths;
  std::optional<std::string> layer;
  uint64_t nodes = 0;
  std::optional<std::string> decl;
  bool operator==(const ComponentRow&) const = default;
};
struct MatrixRow {
  std::string from, to;
  uint64_t edges = 0;
  std::string status;  // "convergence", "divergence", "observed"
  std::string tier;
  std::optional<std::string> allowed_by;  // an allow id or "layer:{}>{}"
  bool operator==(const MatrixRow&) const = default;
};
struct ReflexionAbsenceRow {
  std::string from, to, rule_id;
  std::optional<std::string> decl;
  std::string tier = "fact";
  std::vector<build::lang_build::CoverageNote> caveats;
  bool operator==(const ReflexionAbsenceRow&) const = default;
};
struct UnmappedReport {
  uint64_t files = 0, nodes = 0, edges_to_mapped = 0;
  std::vector<std::string> sample;  // the 50 smallest paths
  bool operator==(const UnmappedReport&) const = default;
};
// One declared component, merged by name (paths in first-mention order).
struct ComponentRec {
  std::string name;
  std::vector<std::string> paths;
  std::string id;
  std::optional<std::string> decl;
  bool operator==(const ComponentRec&) const = default;
};

struct ReflexionModel {
  bool closed = false;
  std::vector<ComponentRow> components;
  std::vector<MatrixRow> matrix;
  std::vector<ReflexionAbsenceRow> absences;
  UnmappedReport unmapped;
  uint64_t convergences = 0, divergences = 0;
  bool operator==(const ReflexionModel&) const = default;
};

struct CheckReport {
  uint64_t rules = 0;
  uint64_t checked = 0;
  std::vector<std::string> unchecked;
  std::vector<std::pair<std::string, std::string>> errors;  // [rule id, message]
  std::vector<Violation> violations;                        // by rule id
  std::optional<ReflexionModel> reflexion;
  bool operator==(const CheckReport&) const = default;
};

// The rules given, in order, against the graph. Prints the "[check]" lines (and the
// "[reflexion]" line when a component is declared).
CheckReport check(const answers::AnswerGraph& a, std::span<const DeclaredRule> rules);
// The graph's own declared rules.
CheckReport check_graph(const answers::AnswerGraph& a);

// Strongest tier, located rows first, then file, line, category, from, to.
bool rule_row_less(const ViolationEvidence& x, const ViolationEvidence& y);
// A changed edge of a review, ranked by tier, then added before removed.
struct ChangedEdgeKey {
  std::string_view change, from_qname, to_qname, category, tier;
};
bool evidence_row_less(const ChangedEdgeKey& x, const ChangedEdgeKey& y);

std::string check_json(const CheckReport& r);
// One violation as a JSON object, keys in record order.
std::string violation_json(const Violation& v);

}  // namespace vesk::engine::check
