// The frozen read view over small hand-built graphs: rows and the id map, CSR ranges per
// category in edge order, dangling ends, parents, and positions decoded once.
#include "vesk/graph/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vesk::graph {
namespace view_test {

using C = EdgeCategory;

Node node(NodeId id, std::vector<Cell> cells = {}) {
  return Node{id, 1, Confidence::Strong, std::move(cells)};
}
Edge edge(NodeId from, NodeId to, EdgeCategory c) { return Edge{from, to, c, Confidence::Weak, {}}; }

// Ids of the neighbours of a range, in range order.
std::vector<NodeId> ends(const GraphView& v, std::span<const ViewEdge> r) {
  std::vector<NodeId> out;
  for (const auto& e : r) out.push_back(v.ids[e.neighbour]);
  return out;
}
// Jobs run last chunk first, as a pool may run them.
size_t reversed(size_t n, const std::function<void(size_t)>& job) {
  for (size_t i = n; i-- > 0;) job(i);
  return 1;
}

std::vector<uint32_t> ordinals(std::span<const ViewEdge> r) {
  std::vector<uint32_t> out;
  for (const auto& e : r) out.push_back(e.edge);
  return out;
}

// Two repositories: 30 -> 10 / 20 in the first; a cross edge to 99, which is no node.
Graph sample() {
  Graph g;
  g.repos.resize(2);
  RepoGraph& a = g.repos[0];
  a.nodes = {node(30), node(10)};
  define(a.nav, 30, "Svc", "m::Svc", NodeKind::CLASS, std::nullopt);
  define(a.nav, 10, "run", "m::Svc::run", NodeKind::METHOD, NodeId{30});
  a.edges = {edge(30, 10, C::DEFINES), edge(10, 20, C::CALLS), edge(10, 30, C::USES),
             edge(10, 20, C::IMPORTS), edge(10, 30, C::CALLS), edge(10, 10, C::CALLS)};
  RepoGraph& b = g.repos[1];
  b.nodes = {node(20)};
  define(b.nav, 20, "f", "lib::f", NodeKind::FUNCTION, std::nullopt);
  g.cross_edges = {edge(20, 99, C::HTTP_CALLS)};
  return g;
}

TEST(GraphView, RowsAndIdMap) {
  Graph g = sample();
  GraphView v = build_view(g);
  EXPECT_EQ(v.graph_rows, 3u);
  ASSERT_EQ(row_count(v), 4u);  // 99 is a dangling end
  EXPECT_EQ(v.ids, (std::vector<NodeId>{30, 10, 20, 99}));
  struct Case {
    const char* name;
    NodeId id;
    std::optional<uint32_t> row;
  };
  const Case kCases[] = {
      {"first repo", 30, 0}, {"second repo", 20, 2}, {"dangling", 99, std::nullopt},
      {"absent", 5, std::nullopt}, {"above all", 1000, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row_of(v, c.id), c.row);
  }
  EXPECT_EQ(v.kind[1], NodeKind::METHOD);
  EXPECT_EQ(v.qname[1], "m::Svc::run");
  EXPECT_EQ(v.name[2], "f");
  EXPECT_EQ(v.parent[1], 0u);
  EXPECT_EQ(v.parent[0], kNone);
  EXPECT_EQ(v.repo[2], 1u);
  EXPECT_EQ(v.repo[3], kNone);
  EXPECT_EQ(v.nodes[3], nullptr);
  EXPECT_TRUE(cells_of(v, 3).empty());
  EXPECT_TRUE(cells_of(v, 77).empty());
}

TEST(GraphView, RangesPerCategoryInEdgeOrder) {
  Graph g = sample();
  GraphView v = build_view(g);
  ASSERT_EQ(edge_count(v), 7u);
  struct Case {
    const char* name;
    NodeId from;
    EdgeCategory c;
    std::vector<NodeId> out;
    std::vector<uint32_t> edges;
  };
  const Case kCases[] = {
      {"calls keep edge order", 10, C::CALLS, {20, 30, 10}, {1, 4, 5}},
      {"one of a kind", 10, C::USES, {30}, {2}},
      {"imports", 10, C::IMPORTS, {20}, {3}},
      {"none of the category", 10, C::DEFINES, {}, {}},
      {"cross edge to a dangling end", 20, C::HTTP_CALLS, {99}, {6}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = out_edges(v, *row_of(v, c.from), c.c);
    EXPECT_EQ(ends(v, r), c.out);
    EXPECT_EQ(ordinals(r), c.edges);
  }
  // The whole out range of 10 is grouped by ascending category.
  EXPECT_EQ(ordinals(out_edges(v, 1)), (std::vector<uint32_t>{3, 1, 4, 5, 2}));
  // In ranges: 30 is entered by USES then CALLS; the self-loop shows once each way.
  EXPECT_EQ(ordinals(in_edges(v, 0)), (std::vector<uint32_t>{4, 2}));
  EXPECT_EQ(ordinals(in_edges(v, 1, C::CALLS)), (std::vector<uint32_t>{5}));
  EXPECT_EQ(ends(v, in_edges(v, 3)), (std::vector<NodeId>{20}));
  EXPECT_EQ(v.edges[6], &g.cross_edges[0]);
  EXPECT_EQ(v.edges[6]->confidence, Confidence::Weak);
  EXPECT_TRUE(out_edges(v, 99).empty());
  // Every edge once each way.
  EXPECT_EQ(v.out.size(), 7u);
  EXPECT_EQ(v.in.size(), 7u);
  EXPECT_EQ(v.out_offsets.back(), 7u);
}

TEST(GraphView, RepeatedIdKeepsRowsAndFirstWins) {
  Graph g = sample();
  g.repos.push_back(g.repos[0]);  // the same repository twice
  GraphView v = build_view(g);
  EXPECT_EQ(v.graph_rows, 5u);
  EXPECT_EQ(row_of(v, 30), 0u);
  EXPECT_EQ(row_of(v, 20), 2u);
  // Edges of the copy attach to the first rows.
  EXPECT_EQ(out_edges(v, 1, C::CALLS).size(), 6u);
  EXPECT_TRUE(out_edges(v, 4).empty());
}

TEST(GraphView, Empty) {
  Graph g;
  GraphView v = build_view(g);
  EXPECT_EQ(row_count(v), 0u);
  EXPECT_EQ(v.out_offsets, (std::vector<uint32_t>{0}));
  EXPECT_EQ(row_of(v, 1), std::nullopt);
}

TEST(GraphView, PositionsDecodedOnce) {
  auto pos = [](std::string s) { return json_cell(CellType::POSITION, std::move(s)); };
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    std::string_view span;  // "" for none
    uint32_t start, end;
    std::string_view site;
    uint32_t row;
  };
  const Case kCases[] = {
      {"plain", {pos(R"({"file":"src/a.ts","start_line":2,"end_line":5})")}, "src/a.ts", 2, 5,
       "src/a.ts", 2},
      {"quote and backslash", {pos(R"({"file":"a\"b\\c.ts","start_line":0,"end_line":0})")},
       "a\"b\\c.ts", 0, 0, "a\"b\\c.ts", 0},
      {"escaped control and unicode", {pos(R"({"file":"t\tu\u00e9","start_line":1,"end_line":1})")},
       "t\tu\xc3\xa9", 1, 1, "t\tu\xc3\xa9", 1},
      {"no end: no span, still a site", {pos(R"({"file":"x.py","start_line":3})")}, "", 0, 0,
       "x.py", 3},
      {"span from the second cell",
       {pos(R"({"file":"x.py"})"), pos(R"({"file":"y.py","start_line":1,"end_line":2})")},
       "y.py", 1, 2, "x.py", kNone},
      {"negative line", {pos(R"({"file":"n.go","start_line":-1,"end_line":0})")}, "", 0, 0,
       "n.go", kNone},
      {"bytes ignored", {bytes_cell(CellType::POSITION, R"({"file":"b"})")}, "", 0, 0, "", 0},
      {"site of an endpoint hit",
       {json_cell(CellType::ENDPOINT_HIT, R"({"file":"web/api.ts","line":4})")}, "", 0, 0,
       "web/api.ts", 3},
  };
  Graph g;
  g.repos.resize(1);
  NodeId id = 1;
  for (const Case& c : kCases) g.repos[0].nodes.push_back(node(id++, c.cells));
  g.repos[0].nodes.push_back(node(id++, kCases[0].cells));
  GraphView v = build_view(g);
  for (uint32_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_text(v, v.span_path[i]), c.span);
    if (!c.span.empty()) {
      EXPECT_EQ(v.span_start[i], c.start);
      EXPECT_EQ(v.span_end[i], c.end);
    }
    EXPECT_EQ(path_text(v, v.site_path[i]), c.site);
    if (!c.site.empty()) {
      EXPECT_EQ(v.site_row[i], c.row);
    }
  }
  // A path shared by two nodes is stored once.
  EXPECT_EQ(v.span_path.back(), v.span_path[0]);
  EXPECT_EQ(std::count(v.paths.begin(), v.paths.end(), "src/a.ts"), 1);
}

TEST(GraphView, ChunksSideBySideGiveTheSameView) {
  // Enough nodes for several chunks, over two repositories, with paths that repeat across
  // chunk borders so their numbering depends on row order only.
  Graph g;
  g.repos.resize(2);
  for (NodeId id = 1; id <= 10000; ++id) {
    std::string file = "f" + std::to_string(id % 7) + ".py";
    std::vector<Cell> cells;
    if (id % 3 != 0)
      cells.push_back(json_cell(CellType::POSITION, R"({"file":")" + file + R"(","start_line":)" +
                                                        std::to_string(id) + R"(,"end_line":)" +
                                                        std::to_string(id + 1) + "}"));
    if (id % 5 == 0)
      cells.push_back(json_cell(CellType::ENDPOINT_HIT, R"({"file":"e)" + std::to_string(id % 11) +
                                                            R"(.ts","line":2})"));
    RepoGraph& r = g.repos[id % 2];
    r.nodes.push_back(node(id, std::move(cells)));
    define(r.nav, id, "n" + std::to_string(id), "q" + std::to_string(id), NodeKind::FUNCTION,
           std::nullopt);
  }
  g.repos[0].edges = {edge(2, 3, C::CALLS), edge(4, 99999, C::USES)};
  GraphView a = build_view(g);
  GraphView b = build_view(g, reversed);
  EXPECT_EQ(a.ids, b.ids);
  EXPECT_EQ(a.repo, b.repo);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.qname, b.qname);
  EXPECT_EQ(a.span_path, b.span_path);
  EXPECT_EQ(a.span_start, b.span_start);
  EXPECT_EQ(a.span_end, b.span_end);
  EXPECT_EQ(a.site_path, b.site_path);
  EXPECT_EQ(a.site_row, b.site_row);
  EXPECT_EQ(a.paths, b.paths);
  EXPECT_EQ(a.parent, b.parent);
  EXPECT_EQ(a.out_offsets, b.out_offsets);
  EXPECT_EQ(a.in_offsets, b.in_offsets);
  EXPECT_EQ(ordinals(a.out), ordinals(b.out));
  // Row order numbers the paths: the first node's file comes first, and walking the rows (a
  // row's span before its site) meets each path first under the next unused number.
  ASSERT_FALSE(a.paths.empty());
  EXPECT_EQ(a.paths[0], "f2.py");
  uint32_t next = 0;
  for (uint32_t r = 0; r < a.graph_rows; ++r)
    for (uint32_t p : {a.span_path[r], a.site_path[r]})
      if (p != kNone && p >= next) {
        EXPECT_EQ(p, next) << "row " << r;
        next = p + 1;
      }
  EXPECT_EQ(next, a.paths.size());
}

TEST(GraphView, EdgeEndsAndIdMapInChunksGiveTheSameView) {
  // More rows than one id-map sort chunk and more edges than one edge chunk: ids out of
  // order, one id held by both repositories, parents, and edges to ids that are no node
  // spread over the chunks, so dangling rows must still come in the order the walk meets them.
  Graph g;
  g.repos.resize(2);
  constexpr NodeId kNodes = 70001;
  for (NodeId k = 0; k < kNodes; ++k) {
    NodeId id = (k * 7919) % kNodes + 1;
    RepoGraph& r = g.repos[k % 3 == 0 ? 1 : 0];
    r.nodes.push_back(node(id));
    std::optional<NodeId> parent;
    if (id % 4 != 0) parent = id % 5 == 0 ? NodeId{kNodes + 3} : id / 2 + 1;
    define(r.nav, id, "n", "q", NodeKind::FUNCTION, parent);
  }
  g.repos[1].nodes.push_back(node(5));
  for (NodeId e = 0; e < 50000; ++e) {
    NodeId from = e % 9 == 0 ? kNodes + 100 + e % 13 : e % kNodes + 1;
    NodeId to = e % 11 == 0 ? kNodes + 200 + (50000 - e) % 17 : (e * 31) % kNodes + 1;
    (e % 2 ? g.repos[0].edges : g.cross_edges).push_back(edge(from, to, e % 3 ? C::CALLS : C::USES));
  }
  GraphView a = build_view(g);
  GraphView b = build_view(g, reversed);
  EXPECT_EQ(a.ids, b.ids);
  EXPECT_EQ(a.by_id, b.by_id);
  EXPECT_EQ(a.parent, b.parent);
  EXPECT_EQ(a.out_offsets, b.out_offsets);
  EXPECT_EQ(a.in_offsets, b.in_offsets);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.in, b.in);
  // The id map is ascending and names each id's first row; the repeated id keeps its first.
  ASSERT_EQ(a.by_id.size(), kNodes);
  for (size_t i = 0; i + 1 < a.by_id.size(); ++i) ASSERT_LT(a.by_id[i].first, a.by_id[i + 1].first);
  for (const auto& [id, row] : a.by_id) ASSERT_EQ(a.ids[row], id);
  EXPECT_EQ(row_of(b, 5), row_of(a, 5));
  EXPECT_LT(*row_of(a, 5), a.graph_rows - 1);
  // Dangling rows in the order the edge walk first meets them (from before to).
  std::vector<NodeId> met;
  for_each_edge(g, [&](const Edge& e) {
    for (NodeId id : {e.from, e.to})
      if (id > kNodes && std::find(met.begin(), met.end(), id) == met.end()) met.push_back(id);
  });
  EXPECT_EQ(std::vector<NodeId>(a.ids.begin() + a.graph_rows, a.ids.end()), met);
  // A parent that is no node gives none, also when an edge made it a dangling row.
  for (uint32_t r = 0; r < a.graph_rows; ++r) {
    NodeId id = a.ids[r];
    if (id % 4 == 0 || id % 5 == 0) ASSERT_EQ(a.parent[r], kNone) << id;
    else ASSERT_EQ(a.ids[a.parent[r]], id / 2 + 1) << id;
  }
}

TEST(GraphView, SpanPathIsNumberedBeforeSitePathOfItsRow) {
  auto pos = [](std::string s) { return json_cell(CellType::POSITION, std::move(s)); };
  Graph g;
  g.repos.resize(1);
  g.repos[0].nodes.push_back(
      node(1, {pos(R"({"file":"x.py"})"), pos(R"({"file":"y.py","start_line":1,"end_line":2})")}));
  g.repos[0].nodes.push_back(node(2, {pos(R"({"file":"x.py","start_line":4,"end_line":4})")}));
  GraphView v = build_view(g);
  EXPECT_EQ(v.paths, (std::vector<std::string>{"y.py", "x.py"}));
  EXPECT_EQ(v.site_path[1], v.span_path[1]);
  EXPECT_EQ(v.site_row[1], 4u);
}

// A repository's maps as the sorted lists a view may read instead.
NavLists lists_of(const CodeNav& nav) {
  NavLists l;
  for (const auto& [id, k] : nav.kinds) l.kinds.emplace_back(id, k);
  for (const auto& [id, n] : nav.names) l.names.emplace_back(id, n);
  for (const auto& [id, q] : nav.qnames) l.qnames.emplace_back(id, q);
  for (const auto& [id, p] : nav.parents) l.parents.emplace_back(id, p);
  for (auto* v : {&l.names, &l.qnames}) std::sort(v->begin(), v->end());
  std::sort(l.kinds.begin(), l.kinds.end());
  std::sort(l.parents.begin(), l.parents.end());
  return l;
}

TEST(GraphView, ListsInPlaceOfMapsGiveTheSameView) {
  // The first repository reads its lists, the second its maps; its maps are then emptied, so
  // anything the view took from them would show.
  Graph g = sample();
  define(g.repos[0].nav, 10, "run", "m::Svc::run", NodeKind::METHOD, NodeId{30});  // parent 30
  g.repos[0].nodes.push_back(node(40));  // no entry in any list
  define(g.repos[0].nav, 50, "ghost", "m::ghost", NodeKind::FUNCTION, NodeId{40});  // no node
  GraphView maps = build_view(g);
  NavLists first = lists_of(g.repos[0].nav);
  CodeNav kept = std::move(g.repos[0].nav);  // the map view's texts live on in it
  g.repos[0].nav = {};
  std::vector<const NavLists*> lists{&first, nullptr};
  for (ViewRunner run : {static_cast<ViewRunner>(nullptr), static_cast<ViewRunner>(reversed)}) {
    GraphView v = build_view(g, run, lists);
    EXPECT_EQ(v.ids, maps.ids);
    EXPECT_EQ(v.kind, maps.kind);
    EXPECT_EQ(v.name, maps.name);
    EXPECT_EQ(v.qname, maps.qname);
    EXPECT_EQ(v.parent, maps.parent);
    EXPECT_EQ(v.out, maps.out);
    EXPECT_EQ(v.in, maps.in);
  }
  GraphView v = build_view(g, nullptr, lists);
  EXPECT_EQ(v.name[*row_of(v, 10)].data(), first.names[0].second.data());  // a view of the list's text
  EXPECT_EQ(v.parent[*row_of(v, 10)], *row_of(v, 30));
  EXPECT_EQ(v.kind[*row_of(v, 40)], NodeKind{});
  EXPECT_EQ(v.name[*row_of(v, 20)], "f");  // the second repository's maps
}

}  // namespace
}  // namespace vesk::graph
