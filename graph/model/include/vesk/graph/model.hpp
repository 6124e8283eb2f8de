// Graph and RepoGraph: the whole result of a build or load. Ownership is plain: the Graph
// owns its RepoGraphs, each owns its lists and maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::graph {

using MemberMap = std::unordered_map<std::string, NodeId>;

struct RepoGraph {
  std::vector<Node> nodes;  // each id once, in order of first appearance
  std::vector<Edge> edges;  // per file as parsed, then what language passes append
  std::vector<CallSite> calls;
  std::vector<UnresolvedRef> unresolved;
  CodeNav nav;
  std::unordered_map<std::string, NodeId> modules_by_qname;
  std::unordered_map<NodeId, MemberMap> module_members;
  std::unordered_map<NodeId, MemberMap> type_methods;
  std::unordered_map<NodeId, MemberMap> interface_methods;
  std::unordered_map<NodeId, MemberMap> import_bindings;
  std::unordered_map<NodeId, NodeId> home_modules;
  std::unordered_set<NodeId> node_ids;
  RepoId repo = 0;
};

// A confidence a post pass lowered, kept so a merge of layouts can restore it.
struct PassUndo {
  NodeId node = 0;
  Confidence from = Confidence::Strong;
  bool operator==(const PassUndo&) const = default;
};

struct Graph {
  std::vector<RepoGraph> repos;  // input order
  std::vector<Edge> cross_edges;
  std::vector<PassUndo> pass_undo;
};

// Visits every edge: each repo's edges in order, then the cross edges.
template <class F>
void for_each_edge(const Graph& g, F&& f) {
  for (const auto& r : g.repos)
    for (const auto& e : r.edges) f(e);
  for (const auto& e : g.cross_edges) f(e);
}
size_t edge_count(const Graph& g);
size_t node_count(const Graph& g);

// Stable sort of cross_edges by the edge order.
void sort_cross_edges(Graph& g);

// Keep record i when mask[i] is true or i is past the mask's end (order kept).
template <class T>
void retain_by_mask(std::vector<T>& v, const std::vector<bool>& mask) {
  size_t out = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i >= mask.size() || mask[i]) {
      if (out != i) v[out] = std::move(v[i]);
      ++out;
    }
  }
  v.resize(out);
}
// Drop record i when mask[i] is true; keep it when false or past the mask's end.
template <class T>
void remove_by_mask(std::vector<T>& v, const std::vector<bool>& mask) {
  size_t out = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i >= mask.size() || !mask[i]) {
      if (out != i) v[out] = std::move(v[i]);
      ++out;
    }
  }
  v.resize(out);
}

struct NodePosition {
  std::string file;
  std::optional<uint32_t> row;  // 0-based
  bool operator==(const NodePosition&) const = default;
};
// File and 0-based start row from POSITION, else from an ENDPOINT_HIT / ROUTE_METHOD site.
std::optional<NodePosition> node_position(std::span<const Cell> cells);

}  // namespace vesk::graph
