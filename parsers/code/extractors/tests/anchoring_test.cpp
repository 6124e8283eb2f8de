/*
 * Checks how sites found in source text are tied to the graph nodes around them. FileBuilder makes
 * a small parse by hand, with line ranges stored as POSITION cells; the span functions turn those
 * into a table, and anchor_spans uses the enclosing function, or the module if there is none, to
 * add edges and positions. The remaining tests cover what surrounds this step: converting an
 * offset to a zero-based line, and stamping evidence on edges that lack it.
 */
#include "vesk/parsers/code/extractors/anchoring.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::parsers::code::extractors::marker_swap {
namespace anchoring_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;

constexpr graph::NodeId kModule = 1;

graph::Cell pos(uint32_t a, uint32_t b) {
  return graph::json_cell(CellType::POSITION, "{\"file\":\"a.ts\",\"start_line\":" +
                                                  std::to_string(a) + ",\"end_line\":" +
                                                  std::to_string(b) + "}");
}

// The module goes in first and so is always nodes[0]; later nodes follow in the order of the add
// calls, which the index lookups in the tests depend on. A node's kind lives in nav, so add has to
// write both places.
struct FileBuilder {
  graph::FileParse f;
  FileBuilder() { add(kModule, NodeKind::MODULE); }
  FileBuilder& add(graph::NodeId id, NodeKind k, std::vector<graph::Cell> cells = {}) {
    f.nodes.push_back({id, 0, graph::Confidence::Strong, std::move(cells)});
    f.nav.kinds[id] = k;
    return *this;
  }
};

bool has_edge(const graph::FileParse& f, EdgeCategory c, graph::NodeId from, graph::NodeId to) {
  return std::any_of(f.edges.begin(), f.edges.end(), [&](const graph::Edge& e) {
    return e.category == c && e.from == from && e.to == to;
  });
}

TEST(SpanTable, InnermostFirst) {
  FileBuilder b;
  b.add(10, NodeKind::METHOD, {pos(10, 50)})
      .add(11, NodeKind::FUNCTION, {pos(20, 30)})
      .add(12, NodeKind::FUNCTION, {pos(60, 70)})
      .add(13, NodeKind::FUNCTION, {pos(60, 65)})
      .add(14, NodeKind::FUNCTION, {pos(9, 3), pos(80, 90)})
      .add(15, NodeKind::CLASS, {pos(0, 100)});
  // Node 15 is a class and is left out, which makes five entries. Node 14 has a reversed range, 9
  // to 3, and is placed by its second one, 80 to 90.
  auto t = function_spans(b.f.nodes, b.f.nav);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(enclosing_span(t, 25), 11u);
  EXPECT_EQ(enclosing_span(t, 40), 10u);
  // The end line belongs to the span.
  EXPECT_EQ(enclosing_span(t, 50), 10u);
  EXPECT_EQ(enclosing_span(t, 62), 13u);
  EXPECT_EQ(enclosing_span(t, 85), 14u);
  EXPECT_EQ(enclosing_span(t, 5), std::nullopt);
  constexpr NodeKind kClass[] = {NodeKind::CLASS};
  EXPECT_EQ(spans_of_kinds(b.f.nodes, b.f.nav, kClass).size(), 1u);
}

TEST(Anchor, SitesToFunctionsOrModule) {
  FileBuilder b;
  b.add(10, NodeKind::FUNCTION, {pos(10, 20)})
      .add(20, NodeKind::QUEUE_PRODUCER)
      .add(21, NodeKind::QUEUE_CONSUMER)
      .add(22, NodeKind::WS_CLIENT)
      .add(23, NodeKind::WS_HANDLER);
  std::vector<SiteMarker> m = {{20, 12}, {21, 15}, {22, 30}, {22, 30}, {10, 1}, {99, 2}, {99, 3},
                               {23, 40}};
  // An extractor linked the handler already.
  b.f.edges.push_back({23, 10, EdgeCategory::HANDLED_BY, graph::Confidence::Strong, {}});
  auto c = anchor_spans(b.f, "a\"b.ts", kModule, m);
  EXPECT_TRUE(has_edge(b.f, EdgeCategory::USES, 10, 20));
  EXPECT_TRUE(has_edge(b.f, EdgeCategory::HANDLED_BY, 21, 10));
  EXPECT_TRUE(has_edge(b.f, EdgeCategory::CONTAINS, kModule, 22));
  EXPECT_FALSE(has_edge(b.f, EdgeCategory::CONTAINS, kModule, 23));
  EXPECT_EQ(c, (AnchorCounts{3, 1, 2, 2, 0}));
  // Eight markers went in; the repeated {22, 30} is removed from the caller's vector, which is
  // also left sorted by line.
  EXPECT_EQ(m.size(), 7u);
  EXPECT_TRUE(std::is_sorted(m.begin(), m.end(), [](auto& a, auto& b2) { return a.line < b2.line; }));
  // Index 4 is node 22, after the module, 10, 20 and 21.
  const auto& cells = b.f.nodes[4].cells;
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].payload.data, R"({"file":"a\"b.ts","start_line":30,"end_line":30})");
  size_t edges = b.f.edges.size();
  // A second run over the same parse must add neither edges nor positions, even under another
  // path.
  anchor_spans(b.f, "a.ts", kModule, m);
  EXPECT_EQ(b.f.edges.size(), edges);
  EXPECT_EQ(b.f.nodes[4].cells.size(), 1u);
}

TEST(Anchor, OneSiteTwoFunctions) {
  FileBuilder b;
  b.add(10, NodeKind::FUNCTION, {pos(0, 5)}).add(11, NodeKind::FUNCTION, {pos(6, 9)});
  b.add(20, NodeKind::EVENT_EMITTER);
  std::vector<SiteMarker> m = {{20, 7}, {20, 2}};
  anchor_spans(b.f, "a.ts", kModule, m);
  EXPECT_TRUE(has_edge(b.f, EdgeCategory::USES, 10, 20));
  EXPECT_TRUE(has_edge(b.f, EdgeCategory::USES, 11, 20));
  EXPECT_EQ(b.f.nodes.back().cells[0].payload.data, R"({"file":"a.ts","start_line":2,"end_line":2})");
}

TEST(LineOfOffset, Counts) {
  EXPECT_EQ(line_of_offset("a\nb\nc", 0), 0u);
  EXPECT_EQ(line_of_offset("a\nb\nc", 2), 1u);
  // An offset past the end gives the last row.
  EXPECT_EQ(line_of_offset("a\nb\nc", 999), 2u);
}

// The file's shared index gives every offset the row a count from the start gives, in any
// order of questions, past the end too.
TEST(LineOfOffset, IndexAgreesWithCount) {
  const std::string_view kCases[] = {"", "\n", "a", "a\nb\nc", "\n\nx\r\ny\n", "ab\n\n\ncd\n"};
  for (std::string_view text : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    LineIndex lines = make_line_index(text);
    // Runs from size + 1 down to 0, so the index is asked backwards and beyond the text.
    for (uint64_t off = text.size() + 2; off-- > 0;)
      EXPECT_EQ(line_of_offset(lines, off), line_of_offset(text, off)) << off;
  }
}

TEST(StampEvidenceWith, OnlyMissing) {
  std::vector<graph::Edge> e(2);
  code_domain::Evidence ev;
  ev.emitter = "extractor:anchor";
  EXPECT_EQ(stamp_evidence_with(std::span(e), ev), 2u);
  // Both edges carry evidence by now, so nothing is left to stamp.
  EXPECT_EQ(stamp_evidence_with(std::span(e), ev), 0u);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::marker_swap
