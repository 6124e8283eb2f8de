// Stale feature flags: every `config:flag:<key>` configuration key grouped by key across the
// repositories, with its definitions, reads and readers, and the findings dead, undefined,
// single_site and quiet. Reads the graph only and runs on the calling thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/engine/answers.hpp"

namespace vesk::engine::flags {

struct FlagsRequest {
  std::optional<std::string> scope;
  uint32_t quiet_days = 90;
};

struct FlagSite {
  std::string qname, kind;
  std::optional<std::string> file;
  std::optional<int64_t> line;  // 1-based
  graph::NodeId node = 0;        // the defining or reading node
  bool operator==(const FlagSite&) const = default;
};

struct FlagFinding {
  std::string status, tier, note;
  bool operator==(const FlagFinding&) const = default;
};

struct FlagRow {
  std::string key;
  std::vector<std::string> providers;
  std::vector<FlagSite> definitions, reads;
  uint64_t readers = 0;
  std::optional<int64_t> last_read_change;
  std::vector<FlagFinding> findings;
  bool operator==(const FlagRow&) const = default;
};

struct FlagsResult {
  std::vector<FlagRow> flags;
  uint64_t definitions_in_graph = 0;
  bool quiet_evaluated = false;
  std::optional<int64_t> history_now;
  uint32_t quiet_days = 90;
  std::map<std::string, uint64_t> counts;  // the four statuses, always present
  std::optional<answers::Absence> absence;
};

// Prints its "[flags] ..." lines (and the absence line when no flag is reported). Quiet flags
// are judged from the history attention the snapshot ingest put on modules and symbols.
FlagsResult flags(const answers::AnswerGraph& a, const FlagsRequest& r);
std::string flags_json(const FlagsResult& r);

// The non-empty "source" strings of a node's ENV cells, in cell order.
std::vector<std::string> env_sources(std::span<const graph::Cell> cells);

}  // namespace vesk::engine::flags
