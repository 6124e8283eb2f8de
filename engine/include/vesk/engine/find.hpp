// Find: the one name lookup of the answers. A query becomes the ranked, located nodes whose
// name or qname it names, each with the tier by which it matched. Every answer that starts
// from a name (blast radius seeds, governing documents, why) asks `search`, so a name
// resolves the same way everywhere. Reads only; single-threaded per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/engine/answers.hpp"

namespace vesk::engine::find {

enum class MatchTier : uint8_t {
  exact_qname = 0, exact_name, exact_ci, qname_suffix, name_prefix, name_word,
  name_substring, qname_substring, subsequence,
};
inline constexpr size_t kTierCount = 9;
std::string_view tier_name(MatchTier t);

struct FindOptions {
  std::optional<std::vector<graph::NodeKind>> kinds;  // none keeps every kind
  std::optional<std::string> scope;
  uint64_t top_k = 0;                                 // 0 keeps every match
};

struct FindRow {
  answers::LocatedNode node;
  bool live = false;
  MatchTier match = MatchTier::exact_qname;
};

struct SearchResult {
  std::vector<FindRow> rows;
  uint64_t scope_dropped = 0;
};

struct FindResult {
  std::vector<FindRow> results;
  std::optional<answers::Absence> absence;
};

// Full Unicode lower-case mapping, character by character (no context rules).
std::string lowercase(std::string_view s);
// The same, appended to `out`.
void lowercase_into(std::string& out, std::string_view s);
// The whole text lowered with context rules (a final sigma takes its final form).
std::string lowercase_text(std::string_view s);

SearchResult search(const answers::AnswerGraph& a, std::string_view query, const FindOptions& o);
FindResult find(const answers::AnswerGraph& a, const answers::LiveSet& live,
                std::string_view query, const FindOptions& o);

std::string find_json(const FindResult& r);

}  // namespace vesk::engine::find
