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
  // Names a module imports from outside the repository ("sleep" of `from time import sleep`):
  // the binders leave them unbound rather than take a namesake. Filled and read by the
  // language build only; emptied before the graph leaves it.
  std::unordered_map<NodeId, std::unordered_set<std::string>> external_imports;
  // Build-only, like external_imports: the names a file imports by name (`import a.b.C`,
  // `import a.b.C as D`) that the resolver bound to nothing. Such a name is still the
  // import's, never a namesake of the caller's own package.
  std::unordered_map<NodeId, std::unordered_set<std::string>> unbound_imports;
  // Build-only, like external_imports: the packages a Java file imports on demand
  // (`import com.b.*` gives "com::b"), in statement order.
  std::unordered_map<NodeId, std::vector<std::string>> on_demand_packages;
  std::unordered_map<NodeId, NodeId> home_modules;
  std::unordered_set<NodeId> node_ids;
  RepoId repo = 0;
};

// A confidence a post pass lowered, kept so a merge of layouts can restore it. Keyed by
// repository and node: one id held by several repositories is restored copy by copy.
struct PassUndo {
  NodeId node = 0;
  Confidence confidence = Confidence::Strong;  // the value before the pass lowered it
  RepoId repo = 0;                             // the repository graph holding the copy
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

// Every edge of a graph in visiting order (each repo's edges in repos order, then the cross
// edges), as a cursor. It points into the graph: valid while the graph's edge lists are not
// changed.
class EdgeCursor {
 public:
  explicit EdgeCursor(const Graph& g) : g_(&g) { settle(); }
  // The next edge, or nullptr at the end.
  const Edge* next();
  // Skips n edges without visiting them (whole repository lists at a time); the next call
  // of next() returns the edge that n calls of next() would have passed over to.
  void advance(size_t n);
  // Exactly the number of edges left.
  size_t remaining() const;

 private:
  void settle();  // moves past exhausted repository lists
  const Graph* g_;
  size_t repo_ = 0;  // == repos.size() once in the cross edges
  size_t idx_ = 0;   // position inside the current list
};
inline EdgeCursor all_edges(const Graph& g) { return EdgeCursor(g); }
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

// One POSITION cell as written by the parsers: {"file":..,"start_line":..,"end_line":..}.
struct PositionCell {
  std::string file;                   // the decoded path text ("a\"b.ts" reads a"b.ts)
  std::optional<uint32_t> start_row;  // 0-based; none unless a whole number in [0, 2^32)
  std::optional<uint32_t> end_row;
  bool operator==(const PositionCell&) const = default;
};
// The one decoder of POSITION payloads, so every reader sees the same path bytes: a text or
// JSON payload holding a JSON object whose "file" is a string. Anything else, a bytes
// payload or another cell type, gives none.
std::optional<PositionCell> decode_position(const Cell& cell);
// decode_position without a copy, for a POSITION cell in the parsers' own spelling
// {"file":"F","start_line":A,"end_line":B} (F free of escapes): the file is a view of the
// payload, valid while the cell lives unchanged. None for any other cell or spelling, which
// decode_position then reads (with the same answer wherever both give one).
struct PositionCellView {
  std::string_view file;
  uint32_t start_row = 0, end_row = 0;
};
std::optional<PositionCellView> position_in_place(const Cell& cell);
// The first POSITION cell that decodes with both rows: what exports print as path and lines.
std::optional<PositionCell> position_span(std::span<const Cell> cells);

struct NodePosition {
  std::string file;
  std::optional<uint32_t> row;  // 0-based
  bool operator==(const NodePosition&) const = default;
};
// File and 0-based start row from POSITION, else from an ENDPOINT_HIT / ROUTE_METHOD site.
std::optional<NodePosition> node_position(std::span<const Cell> cells);
// node_position without a copy, where the cell that decides it is a POSITION cell in the
// parsers' own spelling (no escapes): the file is then a view of that cell's payload, valid
// while the cell lives unchanged. None whenever node_position would need its full reader
// (another spelling, or no POSITION with a file, so the site cells decide): call it then.
struct NodePositionView {
  std::string_view file;
  std::optional<uint32_t> row;  // 0-based
};
std::optional<NodePositionView> node_position_in_place(std::span<const Cell> cells);
// The site of a route or endpoint hit: the first ENDPOINT_HIT cell, else the first
// ROUTE_METHOD cell, with a non-empty "file"; its row is the 1-based "line" minus one.
std::optional<NodePosition> site_position(std::span<const Cell> cells);

// Trims white space, turns backslashes into slashes and drops every leading "./".
std::string normalize_path(std::string_view path);

}  // namespace vesk::graph
