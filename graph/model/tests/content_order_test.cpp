// Content order: file, qualified name, row and kind settle a choice between same-name nodes,
// and the id only when all of them agree, so two checkouts of one commit choose alike.
#include <gtest/gtest.h>

#include "vesk/graph/content_order.hpp"

namespace vesk::graph {
namespace content_order_test {

struct Side {
  const char* file;  // nullptr: no POSITION cell
  uint32_t start_line;
  const char* qname;
  NodeKind kind;
  NodeId id;
};

struct Case {
  const char* name;
  Side a, b;
  int expected;  // the sign of content_order(a, b)
};

constexpr Case kCases[] = {
    {"file decides before the id", {"a.py", 9, "b::run", NodeKind::FUNCTION, 900}, {"b.py", 1, "a::run", NodeKind::FUNCTION, 1}, -1},
    {"qname decides in one file", {"m.kt", 5, "m::A", NodeKind::CLASS, 900}, {"m.kt", 1, "m::B", NodeKind::CLASS, 1}, -1},
    {"row decides for one qname", {"Request.kt", 1, "Request", NodeKind::MODULE, 900}, {"Request.kt", 34, "Request", NodeKind::CLASS, 1}, -1},
    {"kind decides on one row", {"x.ts", 3, "x::f", NodeKind::FUNCTION, 900}, {"x.ts", 3, "x::f", NodeKind::METHOD, 1}, -1},
    {"a placed node before an unplaced one", {"z.py", 0, "z", NodeKind::MODULE, 900}, {nullptr, 0, "a", NodeKind::MODULE, 1}, -1},
    {"equal content falls back to the id", {"a.py", 1, "a::f", NodeKind::FUNCTION, 1}, {"a.py", 1, "a::f", NodeKind::FUNCTION, 2}, -1},
    {"the same node", {"a.py", 1, "a::f", NodeKind::FUNCTION, 7}, {"a.py", 1, "a::f", NodeKind::FUNCTION, 7}, 0},
};

Node placed(CodeNav& nav, const Side& s) {
  Node n;
  n.id = s.id;
  if (s.file)
    n.cells.push_back(json_cell(CellType::POSITION, std::string("{\"file\":\"") + s.file + "\",\"start_line\":" +
                                                        std::to_string(s.start_line) + ",\"end_line\":" +
                                                        std::to_string(s.start_line) + "}"));
  define(nav, s.id, s.qname, s.qname, s.kind, std::nullopt);
  return n;
}

TEST(ContentOrder, SettlesBeforeTheId) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CodeNav nav_a, nav_b;  // two repository graphs, as in a build of several
    const Node a = placed(nav_a, c.a), b = placed(nav_b, c.b);
    const auto ka = content_key(nav_a, a), kb = content_key(nav_b, b);
    const auto sign = [](std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; };
    EXPECT_EQ(sign(content_order(ka, a.id, kb, b.id)), c.expected);
    EXPECT_EQ(sign(content_order(kb, b.id, ka, a.id)), -c.expected);
  }
}

}  // namespace
}  // namespace vesk::graph
