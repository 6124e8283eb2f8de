// Hotspots: the code that changes often and also sits where much of the graph depends on it.
// Modules (churn = commits that touched the file) and symbols (churn = distinct blame times in
// the span) are ranked twice, by churn and by whole-graph PageRank centrality, and the rows
// are ordered by the two ranks together; no composite score exists. Reads the graph only and
// runs on the calling thread; prints its summary line (and an absence line) to standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/engine/answers.hpp"

namespace vesk::engine::hotspots {

enum class Level : uint8_t { module, symbol, both };

// "module", "symbol" or "both", compared exactly; none for any other text.
std::optional<Level> parse_level(std::string_view text);
// "unknown level '{}'; valid levels: module, symbol, both"
std::string unknown_level_message(std::string_view text);

struct HotspotsRequest {
  std::optional<std::string> scope;  // a path or project label narrowing the population
  std::string level = "both";        // as the caller wrote it (checked with parse_level)
  uint64_t top = 20;                 // rows per level; 0 keeps every ranked row
  uint32_t min_churn = 2;
  bool include_tests = false;        // keep test and generated code
};

// One member of a level's population.
struct HotspotMember {
  std::optional<uint64_t> lines_changed;  // modules only: added + deleted, saturating
  __int128 tie_key = 0;                   // modules: lines changed; symbols: newest blame time
  graph::NodeId node = 0;
  int64_t last_change = 0;                // unix seconds
  uint32_t churn = 0;
};

struct HotspotRow {
  std::string level;  // "module" or "symbol"
  answers::LocatedNode node;
  uint32_t churn = 0;
  std::optional<uint64_t> lines_changed;
  int64_t last_change = 0;
  uint64_t churn_rank = 0, centrality_rank = 0;  // competition ranks, 1 = most
  uint64_t ranked = 0;                           // the level's population size
  bool operator==(const HotspotRow&) const = default;
};

struct HotspotsResult {
  std::vector<HotspotRow> modules, symbols;
  std::optional<int64_t> history_head;
  std::optional<answers::Absence> absence;
};

using Scores = std::unordered_map<graph::NodeId, double>;

// Ranks one level's population: churn and centrality competition ranks, rows by the exact
// rank product, then the larger rank, then qname and id; the first `top` rows (0: all).
std::vector<HotspotRow> rank_level(const answers::AnswerGraph& a, std::span<const HotspotMember> members,
                                   std::string_view level, const Scores& centrality, uint64_t top);

// The whole answer; never fails once the level is valid (an unknown level ranks nothing).
// Centrality is one PageRank over the answer graph's projection (with its scratch when it
// has one), run only when some level has a member.
HotspotsResult hotspots(const answers::AnswerGraph& a, const HotspotsRequest& r);
std::string hotspots_json(const HotspotsResult& r);

}  // namespace vesk::engine::hotspots
