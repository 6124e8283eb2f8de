// GraphView: the frozen read view of a built graph that exports, the live set, algorithms,
// answers, projections and the store writer read instead of scanning the mutable Graph.
//
// Rows. Row r < graph_rows is one node record: every repository's nodes in repository order,
// each in its stored order (the order nodes_json lists them). A node id stored twice (the
// same repository given twice) keeps both rows; id lookups and edge ends take the first.
// Rows graph_rows.. are edge ends that are no node of the graph ("dangling"), in the order
// the edge walk first meets them; they have no repository, kind, names, cells or position.
//
// Edges. Ordinal e is the e-th edge of the graph's edge walk (each repository's edges in
// repository order, then the cross edges: for_each_edge order). `out` and `in` are CSR
// arrays: the entries of row r are out[out_offsets[r] .. out_offsets[r + 1]), grouped by
// category (ascending id) and, within a category, in ascending ordinal, so "edges of category
// C out of row r" is one contiguous range (out_edges(view, r, C)). A self-loop appears once
// in its row's out range and once in its in range. Evidence, confidence and cells of an edge
// are those of *edges[e].
//
// Lifetime. The view holds pointers and string views into the Graph it was built from (its
// node and edge records and its CodeNav names); it owns only its columns and the decoded
// path table. It stays valid while that Graph lives and none of its node lists, edge lists or
// CodeNav maps is changed; any change needs a new view (build_view again). Moving the Graph
// object keeps it valid (element storage does not move with a moved vector or map).
//
// Thread-safety. Built on one thread; afterwards every function here only reads, so any
// number of threads may read one view at the same time.
//
// Cost. Built in one pass over the nodes and two over the edges; the CSR arrays by counting
// sort (category, then row: stable, so linear in the edge count); the id map is one sort of
// (id, row) pairs, with a directory of where each run of top id bits starts in it. Memory:
// per row 8 (id) + 12 (id map) + 2-4 (directory) + 8 (record) + 32 (name, qname views) +
// 4 * 8 (kind, repo, parent, span, site columns) + 1 bytes; per edge 8 (record) + 2 * 12
// (entries); each distinct path once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/id_directory.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/nav_lists.hpp"

namespace vesk::graph {

// "No row", "no repository", "no path", "no line" in the u32 columns below.
inline constexpr uint32_t kNone = UINT32_MAX;

// One CSR entry: the edge's ordinal, the row at its other end (target in `out`, source in
// `in`) and its category.
struct ViewEdge {
  uint32_t edge = 0;
  uint32_t neighbour = 0;
  EdgeCategory category{};
  bool operator==(const ViewEdge&) const = default;
};

struct GraphView {
  // ---- rows ----
  uint32_t graph_rows = 0;                            // rows below are node records
  std::vector<NodeId> ids;                            // per row
  std::vector<std::pair<NodeId, uint32_t>> by_id;     // (id, first row), ascending id
  IdDirectory by_id_dir;                              // over by_id, for row_of
  std::vector<const Node*> nodes;                     // per row; nullptr when dangling
  std::vector<uint32_t> repo;                         // index into Graph::repos, or kNone
  std::vector<NodeKind> kind;                         // NodeKind{} when the CodeNav has none
  std::vector<std::string_view> name, qname;          // "" when the CodeNav has none
  std::vector<uint32_t> parent;                       // row of the CodeNav parent, or kNone
  std::vector<Confidence> confidence;
  // The span nodes_json prints (position_span): path row in `paths` and 0-based lines.
  std::vector<uint32_t> span_path, span_start, span_end;
  // Where answers locate the node (node_position): path row and 0-based line, or kNone.
  std::vector<uint32_t> site_path, site_row;
  std::vector<std::string> paths;                     // each decoded path text once

  // ---- edges ----
  std::vector<const Edge*> edges;                     // per ordinal
  std::vector<uint32_t> out_offsets, in_offsets;      // rows + 1 entries each
  std::vector<ViewEdge> out, in;
};

// The view of `g` as it is now (see Lifetime above). Never fails; a graph with more than
// kNone - 1 rows or edges is outside what a view can hold and gives an empty view.
// With a runner (the worker pool's), the per-node columns, the id map's sort, the edge ends
// and the two CSR arrays are made in chunks side by side; the view is the same either way.
// `lists[r]`, where given and not null, stands for repository r's CodeNav: the view's names
// and qnames then view the lists' texts (see NavLists). Equal lists and maps give equal views.
using ViewRunner = size_t (*)(size_t n, const std::function<void(size_t)>& job);
GraphView build_view(const Graph& g, ViewRunner run = nullptr,
                     std::span<const NavLists* const> lists = {});

inline uint32_t row_count(const GraphView& v) { return static_cast<uint32_t>(v.ids.size()); }
inline uint32_t edge_count(const GraphView& v) { return static_cast<uint32_t>(v.edges.size()); }

// The first row of a node id (a search of its bucket of by_id), or none.
std::optional<uint32_t> row_of(const GraphView& v, NodeId id);

// Entries of a row, all categories, or one category; rows at or beyond row_count give an
// empty range.
std::span<const ViewEdge> out_edges(const GraphView& v, uint32_t row);
std::span<const ViewEdge> in_edges(const GraphView& v, uint32_t row);
std::span<const ViewEdge> out_edges(const GraphView& v, uint32_t row, EdgeCategory c);
std::span<const ViewEdge> in_edges(const GraphView& v, uint32_t row, EdgeCategory c);

// The row's cells (empty for a dangling row or one out of range).
std::span<const Cell> cells_of(const GraphView& v, uint32_t row);
// A path of the table, or "" for kNone.
std::string_view path_text(const GraphView& v, uint32_t path);

}  // namespace vesk::graph
