// Hubs: the nodes that carry the most structural load. The hub measure counts, per node, its
// counted edges in and out (the carry categories that express load, or one named category),
// leaves test code out and marks the requested scope; the hubs answer ranks fan-in, fan-out
// and cross-service rows with labels, busiest categories, services on either side, HITS
// scores and liveness. Every call reads the graph only and runs on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vesk/activation/structure.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::hubs {

struct HubsRequest {
  std::optional<std::string> scope;     // a path or project label: the rows listed
  std::optional<std::string> category;  // one category name instead of the default list
  std::string surface = "py";
  uint64_t top = 20;                    // rows per list, 0 for every qualifying row
  uint32_t min_degree = 5;
  bool include_tests = false;
};

// Kept nodes are positions 0..node_count-1 in node order (qname, kind, file, id); positions
// from node_count are ends of counted edges that are no kept node.
struct HubMeasure {
  activation::algo::AdjacencyIndex adjacency;
  activation::algo::hubs::HubDegrees degrees;
  std::vector<bool> in_scope;                         // per kept node
  std::vector<graph::RepoId> repo;                    // per kept node
  std::vector<std::optional<std::string>> file;       // per kept node
  std::vector<std::pair<uint32_t, uint32_t>> edge_pairs;  // per counted edge, in edge order
  std::vector<std::string> category_names;            // counted, in counted order
  uint64_t node_count = 0, test_nodes = 0;
};

// None when a category is named and none has that name.
std::optional<HubMeasure> measure(const answers::AnswerGraph& a, const HubsRequest& r);
// Nearest-rank 99th percentile of the non-zero degrees of the kept in-scope nodes; 0 for none.
uint32_t p99_degree(const HubMeasure& m, std::span<const uint32_t> degrees);
// Ids of the kept in-scope nodes in [begin, end) whose degree is at least the floor, in order.
std::vector<graph::NodeId> nodes_at_or_above(const HubMeasure& m, std::span<const uint32_t> degrees, uint32_t floor,
                                             uint32_t begin, uint32_t end);
// The utility hubs under a floor: kept in-scope nodes with in-degree at least the floor, by id.
std::vector<graph::NodeId> utility_hubs(const HubMeasure& m, uint32_t floor);

struct CategoryLoad {
  std::string category;
  uint32_t in = 0, out = 0;
  bool operator==(const CategoryLoad&) const = default;
};

struct HubRow {
  answers::LocatedNode node;
  std::string label;  // "utility", "orchestrator", "bottleneck", "connector"
  uint32_t fan_in = 0, fan_out = 0;
  std::vector<CategoryLoad> by_category;  // at most five, busiest first
  std::vector<std::string> caller_services, callee_services;
  double authority = 0, hub = 0;
  bool live = false;
  bool operator==(const HubRow&) const = default;
};

struct HubsResult {
  std::vector<HubRow> fan_in, fan_out, cross_service;
  uint64_t nodes = 0, edges = 0;
  uint32_t p99_in = 0, p99_out = 0;
  std::optional<answers::Absence> absence;
};

// Prints its "[hubs] ..." line (and the absence line when nothing qualifies).
HubsResult hubs(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels, const HubsRequest& r);
std::string hubs_json(const HubsResult& r);

// The row label of a node from its degrees, whether it is a fan-in hub and the fan-out floor.
std::string_view hub_label(bool fan_in_hub, uint32_t in, uint32_t out, uint32_t fan_out_floor);

}  // namespace vesk::engine::hubs
