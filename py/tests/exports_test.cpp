// The module's hand-written exports and node ids, on small hand-built graphs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exports.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::py {
namespace exports_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;

// Constants computed independently with a pure-Python XXH64 (tests/python/xxh64.py).
struct IdCase {
  // Label put into the failure trace, so a mismatch names its row.
  const char* name;
  uint64_t repo;
  // Kept as a raw number and converted in the test, which ties the digests to the numeric kind
  // ids: renumbering a kind leaves them as they are.
  uint32_t kind;
  const char* qname;
  uint64_t want;
};
// The rows vary one input or more at a time: repository, kind, an empty qname, non-ASCII bytes,
// and a qname longer than 32 bytes, where XXH64 changes to its four-lane loop. The long row also
// uses the largest repository id.
constexpr IdCase kIdCases[] = {
    {"worked example", 1, 1, "main", 15352538469465305684ull},
    {"member", 1, 3, "app::main", 1549628338947662382ull},
    {"other repo", 7, 4, "a::B::c", 1121249462161877556ull},
    {"long input", 0xffffffffffffffffull, 49, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     5816656908200530779ull},
    {"utf-8", 1, 1, "\xc3\xa9/\xc3\xbc", 4535879493142573478ull},
    {"empty qname", 1, 2, "", 4869004714872226758ull},
};

TEST(NodeId, MatchesIndependentDigests) {
  for (const auto& c : kIdCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graph::node_id(graph::kCodeDomain, c.repo, graph::as_node_kind(c.kind), c.qname), c.want);
  }
}

// Set r.repo before calling this, since the id is derived from repository, kind and qname. Two
// calls with the same three values give the same id and two records.
graph::Node add_node(graph::RepoGraph& r, NodeKind kind, std::string name, std::string qname,
                     std::vector<graph::Cell> cells = {}) {
  graph::Node n;
  n.id = graph::node_id(r.repo, kind, qname);
  n.repo = r.repo;
  n.cells = std::move(cells);
  // Name, qname and kind live in the repository's nav under the node id, not in the node record. A
  // record pushed without this step has none of them.
  graph::define(r.nav, n.id, name, qname, kind, std::nullopt);
  r.nodes.push_back(n);
  r.node_ids.insert(n.id);
  return n;
}

// The ends are plain ids and need no node record.
graph::Edge edge(graph::NodeId a, graph::NodeId b, EdgeCategory c) {
  graph::Edge e;
  e.from = a;
  e.to = b;
  e.category = c;
  return e;
}

nlohmann::json parse(const std::string& s) {
  // The false turns exceptions off, so malformed text comes back as a discarded value and the
  // check below can print it.
  auto j = nlohmann::json::parse(s, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << s;
  return j;
}

TEST(NodesJson, PathWithQuoteAndBackslashIsEscapedOnce) {
  graph::Graph g;
  auto& r = g.repos.emplace_back();
  r.repo = 1;
  // The POSITION cell as every writer stores it: compact JSON with the path escaped.
  std::string pos = R"({"file":"we\"ird\\dir/a.py","start_line":0,"end_line":4})";
  // The name holds a quote, a backslash and a control byte, three characters JSON does not allow
  // bare in a string.
  auto n = add_node(r, NodeKind::FUNCTION, "na\"me\\\x01", "q",
                    {graph::json_cell(CellType::POSITION, pos)});
  auto out = nodes_json(graph::build_view(g), {});
  auto j = parse(out.text);
  // ASSERT rather than EXPECT: the lines below index row 0, which has to exist.
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["path"], "we\"ird\\dir/a.py");
  EXPECT_EQ(j[0]["name"], "na\"me\\\x01");
  // The cell stores 0 and 4, and the export adds one to each.
  EXPECT_EQ(j[0]["start_line"], 1);
  EXPECT_EQ(j[0]["end_line"], 5);
  EXPECT_NE(out.text.find(R"("path":"we\"ird\\dir/a.py")"), std::string::npos) << out.text;
  EXPECT_EQ(j[0]["id"].get<uint64_t>(), n.id);
}

TEST(NodesJson, RowShapeRolesEntryAndLive) {
  graph::Graph g;
  auto& r = g.repos.emplace_back();
  r.repo = 1;
  // An entry by kind and name alone: its row below has no roles and still reads entry true.
  auto main_fn = add_node(r, NodeKind::FUNCTION, "main", "m::main");
  auto comp = add_node(r, NodeKind::CLASS, "Widget", "m::Widget",
                       {graph::json_cell(CellType::ROLE, R"({"roles":["COMPONENT","HOOK"]})")});
  // A node with no kind entry at all.
  graph::Node bare;
  // Goes in without define, so the view finds no name or kind for it.
  bare.id = 42;
  bare.confidence = graph::Confidence::Weak;
  r.nodes.push_back(bare);

  // Only main is passed as live, so Widget shows that entry and live are independent: its roles
  // make it an entry, yet it is not live.
  auto out = nodes_json(graph::build_view(g), {main_fn.id});
  EXPECT_EQ(out.rows, 3u);
  EXPECT_EQ(out.live, 1u);
  auto j = parse(out.text);
  // nlohmann sorts keys, so the written order is checked on the text itself.
  EXPECT_EQ(out.text.rfind(
                R"([{"id":)" + std::to_string(main_fn.id) +
                    R"(,"kind":3,"name":"main","qname":"m::main","confidence":"strong","path":null,"start_line":null,"end_line":null,"roles":[],"entry":true,"live":true},)",
                0),
            0u)
      << out.text;
  EXPECT_EQ(j[1]["roles"], nlohmann::json::array({"COMPONENT", "HOOK"}));
  EXPECT_EQ(j[1]["entry"], true);
  EXPECT_EQ(j[1]["live"], false);
  EXPECT_EQ(j[2]["kind"], 0);
  EXPECT_EQ(j[2]["name"], "");
  EXPECT_EQ(j[2]["confidence"], "weak");
  EXPECT_EQ(j[2]["entry"], false);
  (void)comp;
}

TEST(Exports, EmptyGraph) {
  graph::Graph g;
  EXPECT_EQ(nodes_json(graph::build_view(g), {}).text, "[]");
  EXPECT_EQ(edges_json(g), "[]");
  // Asking for an id the view lacks gives an empty list, not a failure.
  EXPECT_TRUE(node_cells(graph::build_view(g), 1).empty());
}

TEST(Exports, EdgesRepoFirstThenCrossAndCells) {
  graph::Graph g;
  auto& r = g.repos.emplace_back();
  r.repo = 1;
  auto a = add_node(r, NodeKind::FUNCTION, "a", "a",
                    {graph::text_cell(CellType::CODE, "x"), graph::bytes_cell(CellType::VECTOR, "\x01\x02")});
  // Ids 2 and 3 belong to no node; edges_json writes both ends as they stand.
  r.edges.push_back(edge(a.id, 2, EdgeCategory::CALLS));
  g.cross_edges.push_back(edge(3, a.id, EdgeCategory::HTTP_CALLS));
  // The repository's own edge (category 4) comes before the cross edge (category 10).
  EXPECT_EQ(edges_json(g), "[{\"from\":" + std::to_string(a.id) + ",\"to\":2,\"category\":4}," +
                               "{\"from\":3,\"to\":" + std::to_string(a.id) + ",\"category\":10}]");
  auto cells = node_cells(graph::build_view(g), a.id);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], (std::pair<uint32_t, std::string>{id(CellType::CODE), "x"}));
  // The two payload bytes are dropped, but the VECTOR entry stays in its place.
  EXPECT_EQ(cells[1], (std::pair<uint32_t, std::string>{id(CellType::VECTOR), ""}));
}

TEST(Exports, ParseNodesJson) {
  graph::FileParse fp;
  graph::Node n;
  n.id = 7;
  n.confidence = graph::Confidence::Medium;
  fp.nodes.push_back(n);
  // A parse record takes any id, so a literal 7 keeps the expected text readable. The tabs here
  // are real tab characters.
  graph::define(fp.nav, 7, "x\ty", "m::x\ty", NodeKind::METHOD, std::nullopt);
  graph::Node bare;
  bare.id = 8;
  fp.nodes.push_back(bare);
  // In the raw string \t is a backslash and a t, the escaped form of those tabs. The second node
  // sets no confidence, so its "strong" is the default of a new Node.
  EXPECT_EQ(parse_nodes_json(fp),
            R"([{"id":7,"kind":4,"name":"x\ty","qname":"m::x\ty","confidence":"medium"},)"
            R"({"id":8,"kind":0,"name":"","qname":"","confidence":"strong"}])");
}

}  // namespace
}  // namespace vesk::py
