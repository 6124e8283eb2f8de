// The gap report's shared records: one row of a blind spot of the graph, with a stable id,
// and the registry that keeps ids unique within one report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::engine::gaps {

struct GapRow {
  std::string id;  // "gap:" and 16 lower-case hex digits
  std::string category;
  std::string qname, kind;
  std::optional<std::string> file;
  std::optional<int64_t> line;  // 1-based
  std::string detail, suggest, tier;
  std::optional<std::string> draft;  // suspected_edge rows only
  bool operator==(const GapRow&) const = default;
};

// (category, key) -> the rows that already used it.
using GapIdRegistry = std::map<std::pair<std::string, std::string>, uint64_t>;

// "gap:" and XXH64 (seed 0) of category, 0x1F, key; the n-th repeat (n > 0) of a pair hashes
// the key followed by 0x1F and n. Records the use.
std::string gap_id(GapIdRegistry& ids, std::string_view category, std::string_view key);

}  // namespace vesk::engine::gaps
