// Suspected edges: cross-service links the build probably missed. Pairings the resolvers did
// draw at least twice (a kind-to-kind pattern of one link category) make every node of the
// pattern's source kind without such an edge an orphan; targets whose channel shares words
// with it are scored by channel overlap, link prediction, co-change and whether they are still
// unpaired, and the best become gap rows with a paste-ready overlay stanza.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/gaps.hpp"
#include "vesk/engine/support.hpp"

namespace vesk::engine::suspected {

struct Placeholder {
  bool operator==(const Placeholder&) const = default;
};
using ChannelToken = std::variant<std::string, Placeholder>;  // a lower-case word, or unknown text
struct ChannelTokens {
  std::optional<std::string> method;
  std::vector<ChannelToken> tokens;
  bool operator==(const ChannelTokens&) const = default;
};

std::vector<ChannelToken> path_tokens(std::string_view text);
ChannelTokens channel_tokens(std::string_view channel, bool http);
// Matches from the ends, in permille of the words; 0 when either side has no word.
uint32_t channel_overlap(const ChannelTokens& orphan, const ChannelTokens& target);
// For a double-quoted overlay value.
std::string toml_escape(std::string_view text);

// The rows of gap category "suspected_edge"; fills the counters. Never fails.
std::vector<gaps::GapRow> suspected_edges(const answers::AnswerGraph& a, gaps::GapIdRegistry& ids,
                                          SuspectedSummary& stats);

}  // namespace vesk::engine::suspected
