// What the communities answer has computed when it asks for a summary: the detection, the
// members of every community, the internal weight of every view node and the service keying.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vesk/activation/community_detect.hpp"
#include "vesk/engine/communities.hpp"

namespace vesk::engine::communities {

struct AnswerContext {
  const answers::AnswerGraph* answer = nullptr;
  const code_domain::RepoLabels* repo_labels = nullptr;
  const activation::algo::community::CommunityDetection* detection = nullptr;
  std::vector<std::vector<uint32_t>> members;  // per community id, ascending node index
  std::vector<uint64_t> internal;              // per view node
  code_domain::ServiceKeying keying;
};

// Count rows: count descending, then name in byte order.
std::vector<NameCount> count_rows(const std::map<std::string, uint64_t>& counts);

inline uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Internal weight descending, qname in byte order, node index ascending.
bool member_rank_less(const AnswerContext& c, uint32_t a, uint32_t b);

// One listed community; `links` already sorted and cut, `sinks` null when it reached none.
CommunitySummary summarise(const AnswerContext& c, uint32_t id, const CommunityRequest& req,
                           std::vector<CommunityLink> links, const std::map<std::string, uint64_t>* sinks);

}  // namespace vesk::engine::communities
