// Duplicate flows: entry points whose forward flows over the carry edges reach the same nodes,
// as exact groups (identical sets) and near groups (verified Jaccard at or above a threshold,
// candidates from MinHash signatures banded into buckets). Utility hubs are left out of the
// sets first. Reads the graph only; never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::duplicate_flows {

inline constexpr uint64_t kDupFlowsSeed = 0x647570666c6f7773ull;  // "dupflows"

struct DuplicateFlowsRequest {
  std::optional<std::string> scope;
  std::string surface = "py";
  uint64_t depth = 6;
  double threshold = 0.8;
  uint64_t min_size = 3;
  uint64_t seed = kDupFlowsSeed;
  bool include_tests = false, keep_hubs = false;
};

struct DuplicateGroup {
  std::string kind, tier;
  std::vector<answers::LocatedNode> entries;
  double jaccard = 1.0;
  uint64_t shared = 0, union_size = 0;
  std::vector<answers::LocatedNode> differing;
  std::vector<std::string> services;
};

struct DuplicateFlowsResult {
  uint64_t entries = 0, flows = 0, hubs_ignored = 0, candidates = 0, oversized_buckets = 0;
  std::vector<DuplicateGroup> groups;
  std::optional<answers::Absence> absence;
};

DuplicateFlowsResult duplicate_flows(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                     const DuplicateFlowsRequest& r);
std::string duplicate_flows_json(const DuplicateFlowsResult& r);

// ---- MinHash ----

uint64_t splitmix_finalize(uint64_t x);
std::vector<uint64_t> minhash_seeds(size_t n, uint64_t seed);
std::vector<uint64_t> minhash_signature(std::span<const uint64_t> seeds, std::span<const uint64_t> keys);
// XXH64 of the kind id (4 bytes LE, 0xFFFFFFFF when none) then the qname (or the id, 8 bytes LE).
uint64_t element_key(std::optional<uint32_t> kind, const std::string* qname, graph::NodeId id);

}  // namespace vesk::engine::duplicate_flows
