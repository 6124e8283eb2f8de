/*
 * Checks the small helpers that add strings and edges without repeats, and the rule that links a
 * messaging or RPC site to the function around it. The first two keep the earliest entry and
 * ignore later equals; the third picks both category and direction from the node kind.
 */
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/shared_helpers.hpp"

namespace vesk::parsers::code::extractors {
namespace shared_helpers_test {

using graph::EdgeCategory;
using graph::NodeKind;

// Case matters: "POST" is added beside "post", so callers that want one spelling must settle it
// beforehand.
TEST(PushUnique, ComparesByteForByte) {
  std::vector<std::string> list{"GET", "post"};
  push_unique("GET", list);
  EXPECT_EQ(list.size(), 2u);
  push_unique("POST", list);
  EXPECT_EQ(list, (std::vector<std::string>{"GET", "post", "POST"}));
}

// Source, target and category make up the key. The second edge repeats 1, 2, CALLS, so it is
// dropped with its evidence cell and the first one's Strong confidence stays; USES between the
// same ends is a new edge.
TEST(PushEdgeOnce, KeyIgnoresConfidenceAndCells) {
  std::set<EdgeKey> seen;
  graph::FileParse parse;
  push_edge_once(seen, parse, {1, 2, EdgeCategory::CALLS, graph::Confidence::Strong, {}});
  push_edge_once(seen, parse,
                 {1, 2, EdgeCategory::CALLS, graph::Confidence::Weak,
                  {graph::text_cell(graph::CellType::EVIDENCE, "x")}});
  push_edge_once(seen, parse, {1, 2, EdgeCategory::USES, graph::Confidence::Weak, {}});
  ASSERT_EQ(parse.edges.size(), 2u);
  EXPECT_EQ(parse.edges[0].confidence, graph::Confidence::Strong);
  EXPECT_EQ(parse.edges[1].category, EdgeCategory::USES);
}

struct FnEdgeCase {
  const char* name;
  NodeKind kind;
  // When this is false no edge is expected, and the category and direction fields are left unread.
  bool some;
  EdgeCategory category;
  bool from_site;
};
constexpr FnEdgeCase kFnEdgeCases[] = {
    {"queue consumer is handled by the function", NodeKind::QUEUE_CONSUMER, true,
     EdgeCategory::HANDLED_BY, true},
    {"rpc procedure", NodeKind::RPC_PROCEDURE, true, EdgeCategory::HANDLED_BY, true},
    {"queue producer is used by the function", NodeKind::QUEUE_PRODUCER, true,
     EdgeCategory::USES, false},
    {"event emitter", NodeKind::EVENT_EMITTER, true, EdgeCategory::USES, false},
    {"endpoint gives nothing", NodeKind::ENDPOINT, false, {}, false},
    {"kind outside the table", graph::as_node_kind(500), false, {}, false},
};

TEST(EnclosingFnEdge, DirectionByKind) {
  for (const auto& c : kFnEdgeCases) {
    SCOPED_TRACE(c.name);
    auto e = enclosing_fn_edge(c.kind, 10, 20);
    ASSERT_EQ(e.has_value(), c.some);
    if (!e) continue;
    EXPECT_EQ(e->category, c.category);
    // The site is 10 and the function 20. A queue consumer gives 10 to 20, handled by the
    // function; a producer turns it round to 20 to 10, because the function uses the site.
    EXPECT_EQ(e->from, c.from_site ? 10u : 20u);
    EXPECT_EQ(e->to, c.from_site ? 20u : 10u);
    EXPECT_EQ(e->confidence, graph::Confidence::Medium);
    EXPECT_TRUE(e->cells.empty());
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors
