// What the cycle families share within one request: the service of a node (cached), the
// services and sorted qnames of a node list, paths inside a component, and hop rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vesk/activation/adjacency.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/cycles.hpp"

namespace vesk::engine::cycles {

struct ServiceContext {
  const answers::AnswerGraph* answer = nullptr;
  const code_domain::RepoLabels* labels = nullptr;
  code_domain::ServiceKeying keying;
  std::unordered_map<graph::NodeId, std::optional<std::string>> cache;
};

struct NodeHop {
  graph::NodeId from = 0;
  uint32_t category = 0;
  graph::NodeId to = 0;
  bool operator==(const NodeHop&) const = default;
};

// What the node-level family found, for the possible loops and the "[cycles]" line.
struct NodeLoops {
  std::vector<CycleRow> rows;
  uint64_t sccs = 0, nodes = 0;
};

// Sorted bytewise, repeats dropped.
inline std::vector<std::string> sorted_unique(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

const std::optional<std::string>& node_service(ServiceContext& c, graph::NodeId id);
// Ascending, without repeats; ids without a service left out.
std::vector<std::string> component_services(ServiceContext& c, std::span<const graph::NodeId> ids);
// By qname (bytewise), then id.
std::vector<std::string> member_qnames(const answers::AnswerGraph& a, std::span<const graph::NodeId> ids);
// The shortest path from x to y over out entries through positions whose `allowed` flag is
// set (nodes outside a strongly connected component never lead back into it); empty when
// x == y or y is not reached.
std::vector<NodeHop> path_between(const activation::algo::AdjacencyIndex& ix, std::span<const uint8_t> allowed,
                                  uint32_t x, uint32_t y);
CycleHop hop_row(const ServiceContext& c, const NodeHop& h, const std::optional<code_domain::Evidence>& ev);

NodeLoops node_loops(ServiceContext& c);
std::vector<CycleRow> possible_loops(ServiceContext& c, std::span<const CycleRow> node_rows);
std::vector<CycleRow> import_cycles(ServiceContext& c, uint64_t& sccs, uint64_t& nodes);

}  // namespace vesk::engine::cycles
