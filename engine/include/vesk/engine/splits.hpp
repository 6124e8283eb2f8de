// The splits answer: where the graph, or the part under a scope, splits into services at the
// least coupling. Units (modules, or seeded communities) are cut into a number of parts by
// repeated Stoer-Wagner bisection, or into the two sides of the cheapest cut between a source
// and a sink (Dinic); each part is then described, judged against the service map, and the
// heaviest cut edges, tables written from several parts and circles of parts are listed.
// A call reads the graph and its frozen view only, runs on the calling thread and keeps
// nothing; every refusal is an absence inside the result, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::splits {

struct SplitsOptions {
  std::string quotient = "module";     // "module" or "community" (trimmed, case-insensitive)
  std::optional<std::string> scope;    // a path, project label or project qname
  std::optional<std::string> source;   // st mode: what lies on the source side
  std::optional<std::string> sink;     // st mode: what lies on the sink side
  std::string surface = "engine";      // printed on the "[splits]" line
  uint64_t parts = 2;                  // global mode; clamped into [2, 8]
  double min_share = 0.1;              // clamped into [0, 0.5]; not finite counts as 0.1
  uint64_t seed = 42;                  // community units only
  uint64_t cut_edge_limit = 50;        // 0 lists every cut edge
};

struct PartSummary {
  uint32_t id = 0;
  uint64_t nodes = 0;
  uint64_t units = 0;
  std::string label;                                       // "app::billing"
  std::vector<std::string> modules;                        // at most 20, ascending
  std::vector<std::pair<std::string, uint64_t>> services;  // count descending, then name
  uint64_t entries = 0;
  std::vector<answers::LocatedNode> top_members;           // at most 10
  bool operator==(const PartSummary&) const = default;
};

// One edge between two parts, located at its evidence or its from node.
struct CutEdgeRow {
  std::string from_qname, to_qname, category;
  uint32_t from_part = 0, to_part = 0, weight = 0;
  std::optional<std::string> file;
  std::optional<uint64_t> line;   // 1-based
  std::optional<std::string> basis;  // "site", "from_node", "to_node", "file", "none"
  bool operator==(const CutEdgeRow&) const = default;
};

struct ArchRow {
  uint32_t part = 0;
  std::vector<std::string> services;
  std::string verdict;  // "aligned", "splits_service", "spans_services", "unplaced"
  bool operator==(const ArchRow&) const = default;
};

struct SharedWriteRow {
  answers::LocatedNode entity;
  std::string kind;  // the store kind's name
  std::vector<uint32_t> parts;
  std::vector<std::pair<uint32_t, std::string>> modes;  // [part, "read"|"write"|"read_write"|"unknown"]
  std::vector<answers::LocatedNode> writers;            // the first 5
  uint64_t writers_total = 0;
  std::string tier;  // "derived", or "heuristic" when a mode is unknown
  bool operator==(const SharedWriteRow&) const = default;
};

struct PartCycleRow {
  std::vector<uint32_t> parts;
  std::vector<CutEdgeRow> witness;
  std::string tier = "derived";
  bool operator==(const PartCycleRow&) const = default;
};

struct SplitsResult {
  std::string mode = "global";  // "global" or "st"
  std::string quotient = "module";
  uint64_t units = 0;
  std::vector<PartSummary> parts;
  uint64_t cut_weight = 0;
  uint64_t global_min_weight = 0;
  bool balanced = false;
  uint64_t cut_edges_total = 0;
  std::vector<CutEdgeRow> cut_edges;
  std::vector<ArchRow> arch;
  std::vector<SharedWriteRow> shared_writes;
  std::vector<PartCycleRow> cycles;
  std::string tier = "heuristic";
  std::optional<answers::Absence> absence;
};

// Prints the "[splits]" line on every return, and the absence line before it when refused.
SplitsResult splits(const answers::AnswerGraph& a, const code_domain::RepoLabels& repo_labels,
                    const SplitsOptions& o);

// "quotient={} parts={} min_share={} seed={}" with " scope=", " source=", " sink=" as given.
std::string query_text(const SplitsOptions& o);
// Shortest text that reads back as `v`, without exponent ("0.1", "0", "0.25"); "NaN",
// "inf", "-inf" for values that have no decimal form.
std::string share_text(double v);

// Compact JSON, keys in the result's order.
std::string splits_json(const SplitsResult& r);

}  // namespace vesk::engine::splits
