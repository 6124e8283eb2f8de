// The test snapshot in a build: FAIL entries on failing tests (found by file and line, by
// qualified name or by bare name) and on the code their traces pass through, and COVERAGE on
// modules, classes, functions and methods from the snapshot's lcov rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/test_case.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::external::test_reports {

struct PositionSpan {
  std::string file;
  bool spanned = false;  // both rows present and non-negative
  uint32_t start_line = 0, end_line = 0;
  bool operator==(const PositionSpan&) const = default;
};

struct NodeFacts {
  std::vector<PositionSpan> positions;  // MODULE, CLASS, FUNCTION and METHOD nodes only
  std::optional<graph::NodeKind> kind;
  std::string qname;
  std::optional<std::string> file;  // of the first POSITION cell only
  bool fixture = false;             // an ORIGIN cell says "test_fixture"
};
using FactsTable = std::unordered_map<graph::NodeId, NodeFacts>;

// Distinct (text, kind) pairs in the order first interned.
struct SignalTable {
  std::vector<std::pair<std::string, std::string>> signals;
  std::map<std::pair<std::string, std::string>, size_t, std::less<>> index;
};

// seq -> (redacted label, whether redaction changed it)
using RunLabels = std::map<uint32_t, std::pair<std::string, bool>>;

std::optional<PositionSpan> position_of_cell(const graph::Cell& c);
bool node_file_matches(const FactsTable& facts, graph::NodeId id, std::string_view path);
size_t intern_signal(SignalTable& t, std::string text, std::string_view kind);
std::string_view strip_call_suffix(std::string_view text);
std::vector<std::string> suffix_qnames(std::span<const std::string> pieces);
// One run's cases after the repeat rule (one case per (classname, name): the first JUnit one,
// else the first), JUnit cases first; repeats are added to `repeated`.
std::vector<const code_domain::TestCaseRecord*> dedupe_run_cases(std::span<const code_domain::TestCaseRecord* const> cases,
                                                                 uint64_t& repeated);
nlohmann::json fail_entry_object(const code_domain::TestCaseRecord& latest, std::string_view label, std::string_view id,
                                 uint64_t fails, const RunLabels& runs, uint64_t window, uint32_t latest_seq);
// FAIL and COVERAGE cells on the repository's nodes; true when one was written.
bool ingest_test_snapshot(graph::Graph& g, const RepoSetup& setup);

}  // namespace vesk::engine::external::test_reports
