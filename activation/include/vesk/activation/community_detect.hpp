// Community detection over a whole graph, or the part of it a caller's scope keeps: the
// nodes with the facts summaries need (file, kind, qname, repository, entry flag) in one
// deterministic order, every community edge as a weighted pair, the view, and the partition
// of the kernel asked for. Reads the graph only; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/activation/community.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::activation::algo::community {

// The texts view the graph and its frozen view (a million nodes would otherwise copy a
// qname and a path each): a detection lives no longer than both.
struct CommunityNode {
  std::optional<std::string_view> file;  // repository-relative, from the caller's locator
  std::optional<uint32_t> kind;
  std::string_view qname;  // empty when the node has none
  uint64_t id = 0;
  uint64_t repo = 0;
  bool entry = false;
  bool operator==(const CommunityNode&) const = default;
};

// A community edge with its ends as node-list indexes.
struct CommunityEdge {
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t category = 0;
  graph::Confidence confidence = graph::Confidence::Strong;
  bool operator==(const CommunityEdge&) const = default;
};

struct CommunityDetection {
  std::vector<CommunityNode> nodes;  // view node i is node i
  std::vector<CommunityEdge> edges;
  CommunityView view;
  CommunityPartition partition;
};

// What detection asks of its caller: whether a file lies under the scope. No hook: every
// node stays; a node without a file stays under any scope.
struct DetectHooks {
  // Whether the node at a view row is taken; every row is asked once, in row order.
  bool (*in_scope)(void* ctx, uint32_t row) = nullptr;
  void* ctx = nullptr;
};

// `view` must be the frozen view of `g`, and both must outlive the detection; a node's file is where the view locates it.
// Weights are the code domain's community weights; the method name goes through
// parse_method (auto and unknown names run the automatic choice).
CommunityDetection detect_graph(const graph::Graph& g, const graph::GraphView& view, const DetectHooks& hooks,
                                const std::map<uint64_t, std::string>& repo_labels,
                                const CommunityParams& params, std::optional<std::string_view> method);

}  // namespace vesk::activation::algo::community
