// The graph delta kernel: content in cell order, move acceptance and its collision passes,
// pairing through moves, and edge keys compared at their strongest confidence.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "vesk/activation/delta.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::activation::algo::delta {
namespace delta_kernel_test {

using graph::CellType;
using graph::NodeId;
using Move = std::pair<NodeId, NodeId>;

// The category number edges get by default. SideData converts it to the enum, while the expected
// edge keys use the number directly.
constexpr uint32_t kCalls = 4;

struct N {
  NodeId id;
  std::vector<std::pair<CellType, std::string>> cells;  // all text payloads
};
// Confidence runs downwards: 0 is the strongest, and the cases use 2 for a weak edge.
struct E {
  NodeId from, to;
  uint8_t confidence = 0;
  uint32_t category = kCalls;
};

// Owns the records a side points into.
struct SideData {
  // A deque keeps its elements in place when emplace_back adds more, so the pointers collected in
  // side stay valid. A vector could reallocate and leave them dangling.
  std::deque<graph::Node> nodes;
  std::deque<graph::Edge> edges;
  DeltaSide side;
  // Each record is fully filled in where it is stored and its address is then added to side, in
  // input order. Repeated ids and edges are kept, as some cases depend on them.
  SideData(const std::vector<N>& ns, const std::vector<E>& es) {
    for (const auto& n : ns) {
      graph::Node& node = nodes.emplace_back();
      node.id = n.id;
      for (const auto& [t, text] : n.cells) node.cells.push_back(graph::text_cell(t, text));
      side.nodes.push_back(&node);
    }
    for (const auto& e : es) {
      graph::Edge& edge = edges.emplace_back();
      edge.from = e.from;
      edge.to = e.to;
      edge.category = graph::as_category(e.category);
      edge.confidence = static_cast<graph::Confidence>(e.confidence);
      side.edges.push_back(&edge);
    }
  }
};

N code(NodeId id, std::string text) { return {id, {{CellType::CODE, std::move(text)}}}; }

// One diff with its two sides, the proposed moves and the expected result. Fields not named in
// want stay empty or zero, which means that nothing of that kind may be reported.
struct Case {
  const char* name;
  std::vector<N> base_nodes;
  std::vector<E> base_edges;
  std::vector<N> later_nodes;
  std::vector<E> later_edges;
  std::vector<Move> moves;
  RawDelta want;
  bool no_content_cells = false;
};

// Whether a move is accepted depends on its target. Moving 1 to 2 fails while base node 2 stays,
// but works when 2 itself moves on to 3. Moving 1 to 7 fails although no base node has id 7,
// because the base edge from 5 to 7 already uses it. A rejected move adds to moves_ignored, and
// its two ids are then compared as they stand, which can show up as one removed and one added.
std::vector<Case> cases() {
  // In the last case 2 moves to 20, so the base edges are read as 1 to 20 and 20 to 1 before
  // comparison. The first is found on the later side; the second is missing and is reported as
  // removed under the new id. Node 20 is both moved and modified, because its text changed too.
  // Where copies of an edge share a key, the strongest counts: base 2 and 0 against later 2 is a
  // change from 0 to 2, against later 0 no change.
  return {
      {"identical sides", {code(1, "a"), code(2, "b")}, {{1, 2}}, {code(2, "b"), code(1, "a")}, {{1, 2}}, {}, {}},
      {"empty base without content cells lists every later id and key",
       {},
       {},
       {code(3, "c"), code(1, "a"), code(3, "again")},
       {{3, 1}, {1, 3}, {1, 3, 2}},
       {},
       {.added = {1, 3}, .edges_added = {{1, 3, kCalls}, {3, 1, kCalls}}},
       true},
      {"one changed character modifies, a position change does not",
       {code(1, "f()"), {2, {{CellType::CODE, "g"}, {CellType::POSITION, "{\"file\":\"a\"}"}}}},
       {},
       {code(1, "f( )"), {2, {{CellType::CODE, "g"}, {CellType::POSITION, "{\"file\":\"b\"}"}}}},
       {},
       {},
       {.modified = {1}}},
      {"two code cells swapped in order differ",
       {{1, {{CellType::CODE, "x"}, {CellType::CODE, "y"}}}},
       {},
       {{1, {{CellType::CODE, "y"}, {CellType::CODE, "x"}}}},
       {},
       {},
       {.modified = {1}}},
      {"a move into a base node that stays is rejected; the old id goes",
       {code(1, "one"), code(2, "two")},
       {},
       {code(2, "two")},
       {},
       {{1, 2}},
       {.removed = {1}, .moves_ignored = 1}},
      {"moves a to b and b to c with c new are both accepted",
       {code(1, "a"), code(2, "b")},
       {},
       {code(2, "a"), code(3, "b")},
       {},
       {{1, 2}, {2, 3}},
       {.moved = {{1, 2}, {2, 3}}}},
      {"a target proposed twice, a self move and an unknown id are ignored",
       {code(1, "a"), code(2, "b")},
       {},
       {code(10, "a"), code(2, "b")},
       {},
       {{1, 10}, {2, 10}, {2, 2}, {9, 10}},
       {.moved = {{1, 10}}, .moves_ignored = 3}},
      {"a move into a base edge end is rejected",
       {code(1, "a"), code(5, "x")},
       {{5, 7}},
       {code(7, "a"), code(5, "x")},
       {{5, 7}},
       {{1, 7}},
       {.added = {7}, .removed = {1}, .moves_ignored = 1}},
      {"strong and weak under one key against a later weak one reconfidence 0 to 2",
       {code(1, "a"), code(2, "b")},
       {{1, 2, 2}, {1, 2, 0}},
       {code(1, "a"), code(2, "b")},
       {{1, 2, 2}},
       {},
       {.reconfidenced = {{{1, 2, kCalls}, 0, 2}}}},
      {"strong and weak base copies against a later strong one are not reconfidenced",
       {code(1, "a"), code(2, "b")},
       {{1, 2, 2}, {1, 2, 0}},
       {code(1, "a"), code(2, "b")},
       {{1, 2, 0}},
       {},
       {}},
      {"an edge whose end moved is compared under the later id",
       {code(1, "f"), code(2, "g")},
       {{1, 2}, {2, 1}},
       {code(1, "f"), code(20, "g changed")},
       {{1, 20}},
       {{2, 20}},
       {.modified = {20}, .moved = {{2, 20}}, .edges_removed = {{20, 1, kCalls}}}},
  };
}

// Runs the jobs last first: a result that depended on their order would show.
size_t reversed_runner(size_t n, const std::function<void(size_t)>& job) {
  // The test comes before the decrement, so the jobs run from n - 1 down to 0, and n = 0 runs none
  // without the unsigned index wrapping.
  for (size_t i = n; i-- > 0;) job(i);
  return 1;
}

TEST(DeltaKernel, Cases) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // Both must outlive the calls below, as their sides only point to the records they own.
    SideData base(c.base_nodes, c.base_edges), later(c.later_nodes, c.later_edges);
    DeltaParams params;
    if (!c.no_content_cells) params.content_cells = {CellType::CODE, CellType::SCHEMA_FIELDS};
    params.moves = c.moves;
    const RawDelta got = diff_sides(base.side, later.side, params);
    // Whole results are compared here, so a field that differs between the two runners fails even
    // if it is not checked below.
    EXPECT_EQ(diff_sides(base.side, later.side, params, &reversed_runner), got);
    // Checked field by field, so a failure names the part of the delta that is wrong.
    EXPECT_EQ(got.added, c.want.added);
    EXPECT_EQ(got.removed, c.want.removed);
    EXPECT_EQ(got.modified, c.want.modified);
    EXPECT_EQ(got.moved, c.want.moved);
    EXPECT_EQ(got.edges_added, c.want.edges_added);
    EXPECT_EQ(got.edges_removed, c.want.edges_removed);
    EXPECT_EQ(got.reconfidenced, c.want.reconfidenced);
    EXPECT_EQ(got.moves_ignored, c.want.moves_ignored);
  }
}

TEST(DeltaKernel, ContentMapPoolsOneIdAndKeepsOnlyTextOfContentTypes) {
  graph::Node x, y, z;
  x.id = 7;
  // Only the first cell counts: the second has a wanted type but a JSON payload, and the third is
  // text of a type not asked for.
  x.cells = {graph::text_cell(CellType::CODE, "one"), graph::json_cell(CellType::SCHEMA_FIELDS, "{}"),
             graph::text_cell(CellType::DOC, "doc")};
  y.id = 3;
  // Shares id 7 with x, so its text joins x's under one entry, in node order.
  z.id = 7;
  z.cells = {graph::text_cell(CellType::SCHEMA_FIELDS, "two")};
  const graph::Node* nodes[] = {&x, &y, &z};
  const CellType types[] = {CellType::CODE, CellType::SCHEMA_FIELDS};
  const ContentMap m = content_map(nodes, types);
  EXPECT_EQ(m.ids, (std::vector<NodeId>{3, 7}));
  // Items of ids[i] run from at[i] up to at[i + 1]. Id 3 has no cells yet keeps its place with the
  // empty range 0 to 0; id 7 owns items 0 and 1.
  EXPECT_EQ(m.at, (std::vector<uint32_t>{0, 0, 2}));
  ASSERT_EQ(m.items.size(), 2u);
  EXPECT_EQ(m.items[0], (std::pair<CellType, std::string_view>{CellType::CODE, "one"}));
  EXPECT_EQ(m.items[1], (std::pair<CellType, std::string_view>{CellType::SCHEMA_FIELDS, "two"}));
}

}  // namespace
}  // namespace vesk::activation::algo::delta
