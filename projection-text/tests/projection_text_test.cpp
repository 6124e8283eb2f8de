// The text projections over small hand-built graphs, checked as whole strings: the span
// reader, channel lines, prose blocks, scope aliases and the dense sigil text.
#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::projection_text {
namespace projection_text_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;

// Builds the position JSON without spaces, the spelling node_span can read; the "spaced" case
// below shows that a blank after the colon makes it fail. The file name goes in unescaped, so it
// must hold no quote or backslash.
std::string pos(std::string_view file, uint32_t start, uint32_t end) {
  return "{\"file\":\"" + std::string(file) + "\",\"start_line\":" + std::to_string(start) +
         ",\"end_line\":" + std::to_string(end) + "}";
}

// A graph that starts with one repository, number 1. The helpers work on that one unless an index
// is passed, and a test that needs a second repository appends it to g.repos first.
struct G {
  graph::Graph g;
  G() { g.repos.emplace_back().repo = 1; }
  graph::RepoGraph& r(size_t i = 0) { return g.repos[i]; }
  // Stores the node and also registers its kind and names in the repository's nav. Both are
  // needed: a node that is only pushed into nodes prints as NODE without a name, as the prose test
  // shows. The id is made from the repository number, kind and qname.
  graph::NodeId node(NodeKind kind, std::string qname, std::vector<graph::Cell> cells = {}, size_t repo = 0) {
    graph::Node n;
    n.id = graph::node_id(r(repo).repo, kind, qname);
    n.repo = r(repo).repo;
    n.cells = std::move(cells);
    // The short name is the part after the last "::", or the whole qname when it has no separator.
    const size_t at = qname.rfind("::");
    graph::define(r(repo).nav, n.id, at == std::string::npos ? qname : qname.substr(at + 2), qname, kind,
                  std::nullopt);
    r(repo).nodes.push_back(std::move(n));
    // The local node has been moved from by now, so the id is read from the stored one.
    return r(repo).nodes.back().id;
  }
  // The edge goes to the first repository whatever its ends are, and neither end has to exist,
  // which the unresolved target in the topology test uses.
  void edge(graph::NodeId a, graph::NodeId b, EdgeCategory c) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    r().edges.push_back(std::move(e));
  }
};

// A node with cells but no id or name, enough for node_span, which is tested here on the cells
// alone.
graph::Node with_cells(std::vector<graph::Cell> cells) {
  graph::Node n;
  n.cells = std::move(cells);
  return n;
}

TEST(Cells, NodeSpanReadsOnlyTheFirstJsonPosition) {
  struct Case {
    const char* name;
    std::vector<graph::Cell> cells;
    std::optional<NodeSpan> want;
  };
  const Case cases[] = {
      {"compact", {graph::json_cell(CellType::POSITION, pos("a/b.py", 7, 9))}, NodeSpan{"a/b.py", 7, 9}},
      {"spaced", {graph::json_cell(CellType::POSITION, R"({"file": "a.py","start_line":1,"end_line":2})")},
       std::nullopt},
      {"quoted row", {graph::json_cell(CellType::POSITION, R"({"file":"a.py","start_line":"1","end_line":2})")},
       std::nullopt},
      {"negative row", {graph::json_cell(CellType::POSITION, R"({"file":"a.py","start_line":-1,"end_line":2})")},
       std::nullopt},
      {"too large", {graph::json_cell(CellType::POSITION, R"({"file":"a.py","start_line":4294967296,"end_line":2})")},
       std::nullopt},
      {"fraction and zeros", {graph::json_cell(CellType::POSITION, R"({"file":"a.py","start_line":007.5,"end_line":8})")},
       NodeSpan{"a.py", 7, 8}},
      {"escape kept", {graph::json_cell(CellType::POSITION, R"({"file":"a\\b.py","start_line":1,"end_line":1})")},
       NodeSpan{"a\\\\b.py", 1, 1}},
      {"text payload", {graph::text_cell(CellType::POSITION, "main.tf:1-20")}, std::nullopt},
      {"first lacks file",
       {graph::json_cell(CellType::POSITION, R"({"start_line":1,"end_line":2})"),
        graph::json_cell(CellType::POSITION, pos("b.py", 1, 2))},
       std::nullopt},
      {"text then json",
       {graph::text_cell(CellType::POSITION, "x"), graph::json_cell(CellType::POSITION, pos("b.py", 3, 4))},
       NodeSpan{"b.py", 3, 4}},
      {"none", {graph::text_cell(CellType::CODE, "x")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(node_span(with_cells(c.cells)), c.want);
  }
  // Blanks are not skipped, so a number after a space yields no digits; this is the same
  // strictness that rejects the spaced JSON above.
  EXPECT_EQ(leading_digits(" 12"), "");
  EXPECT_EQ(leading_digits("12a3"), "12");
}

// The limit counts scalars, not bytes: 120 euro signs take 360 bytes and still pass uncut. The
// ellipsis marks that something was left out, even if that is only a final line feed, and a CR
// before the line feed is dropped with it.
TEST(Cells, PreviewCutsAtTheFirstLineOr120Scalars) {
  const std::string s120(120, 'x');
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += "\u20ac";  // three bytes each
  struct Case {
    const char* name;
    std::string text, want;
  };
  const Case cases[] = {
      {"120 exactly", s120, s120},
      {"121", s120 + "y", s120 + "\u2026"},
      {"trailing line feed", "one\n", "one\u2026"},
      {"crlf", "one\r\ntwo", "one\u2026"},
      {"empty", "", ""},
      {"spaces kept", "  a  ", "  a  "},
      {"120 wide scalars", wide, wide},
      {"121 wide scalars", wide + "\u20ac", wide + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cell_preview(c.text), c.want);
  }
}

// The channel name is padded to ten characters and followed by one space, so constraint, with
// exactly ten, still has its gap. Rows are printed as stored, while prose adds one to them. A
// position whose JSON cannot be read prints as ":0", and an end at or before the start leaves a
// single row.
TEST(Cells, ChannelLines) {
  struct Case {
    const char* name;
    graph::Cell cell;
    bool full;
    std::string want;
  };
  const Case cases[] = {
      {"vector bytes", graph::bytes_cell(CellType::VECTOR, std::string(1536, '\0')), false, ":vector     <1536 bytes>\n"},
      {"empty bytes full", graph::bytes_cell(CellType::CODE, ""), true, ":code       <0 bytes>\n"},
      {"range", graph::json_cell(CellType::POSITION, pos("a.py", 7, 9)), true, ":position   a.py:7-9\n"},
      {"one row", graph::json_cell(CellType::POSITION, pos("a.py", 7, 7)), false, ":position   a.py:7\n"},
      {"end before start", graph::json_cell(CellType::POSITION, pos("a.py", 7, 3)), false, ":position   a.py:7\n"},
      {"spaced position", graph::json_cell(CellType::POSITION, R"({"file": "a.py"})"), false, ":position   :0\n"},
      {"text position", graph::text_cell(CellType::POSITION, "main.tf:1-20"), false, ":position   main.tf:1-20\n"},
      {"constraint fills ten", graph::json_cell(CellType::CONSTRAINT, "[1]"), false, ":constraint [1]\n"},
      {"evidence is cell", graph::json_cell(CellType::EVIDENCE, "{}"), false, ":cell       {}\n"},
      {"empty preview", graph::text_cell(CellType::DOC, ""), false, ":doc        \n"},
      {"preview", graph::text_cell(CellType::CODE, "def f():\n  pass\n"), false, ":code       def f():\u2026\n"},
      {"full", graph::text_cell(CellType::CODE, "a\r\n\nb\n"), true, ":code\n  a\n  \n  b\n"},
      {"full empty", graph::text_cell(CellType::DOC, ""), true, ":doc\n"},
      {"full masks a secret literal", graph::text_cell(CellType::CODE, "SECRET_KEY = \"k3y-v4lue-9\"\nDEBUG = True\n"),
       true, ":code\n  SECRET_KEY = \"***\"\n  DEBUG = True\n"},
      {"full masks a field", graph::text_cell(CellType::CODE, "class Db {\n  private static final String DB_PASSWORD = \"s3cr3t-pw\";\n}"),
       true, ":code\n  class Db {\n    private static final String DB_PASSWORD = \"***\";\n  }\n"},
      {"full keeps a read", graph::text_cell(CellType::CODE, "token = os.getenv(\"API_TOKEN\")"), true,
       ":code\n  token = os.getenv(\"API_TOKEN\")\n"},
      {"unknown type", graph::Cell{graph::CellType(99), {graph::PayloadKind::Text, "z"}}, false, ":cell       z\n"},
  };
  // In full form each line is indented by two spaces, an inner blank line is kept and the final
  // line feed adds no extra line. Masking replaces the literal assigned to a secret name but keeps
  // the argument of os.getenv, which is only the name of a variable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    write_cell_line(out, c.cell, c.full);
    EXPECT_EQ(out, c.want);
  }
}

// Covers the choice of the body, the cut to three lines and a node that nav does not know.
TEST(Prose, BlocksInStoredOrderWithThreeBodyLines) {
  G g;
  // CODE is stored before DOC here, yet the documentation is printed, since type order beats cell
  // order. Its blank second line counts as one of the three, so Four is dropped. Stored row 0 is
  // shown as 1.
  const auto f = g.node(NodeKind::FUNCTION, "app::f",
                        {graph::json_cell(CellType::POSITION, pos("app.py", 0, 0)),
                         graph::text_cell(CellType::CODE, "def f():\n  x = 1\n  y = 2\n  return x\n"),
                         graph::text_cell(CellType::DOC, "One.  \n\n Three\t\nFour\nFive\n")});
  const auto c = g.node(NodeKind::CLASS, "app::C", {graph::text_cell(CellType::CODE, "class C:\n    a = 1\n")});
  graph::Node bare;
  // This id is not defined in nav, so the block falls back to NODE and an empty qname, which
  // leaves two spaces before the bracket. The empty DOC adds no body line.
  bare.id = 77;
  bare.cells = {graph::json_cell(CellType::POSITION, pos("x.py", 2, 4)), graph::text_cell(CellType::DOC, "")};
  g.r().nodes.push_back(bare);
  (void)f;
  (void)c;
  EXPECT_EQ(prose(g.g),
            "FUNCTION app::f [app.py:1-1]\n    One.\n    \n     Three\n\n"
            "CLASS app::C\n    class C:\n        a = 1\n\n"
            "NODE  [x.py:3-5]\n\n");
  EXPECT_EQ(prose(graph::Graph{}), "");
}

// Each group of names differs in one property that decides whether its scope gets an alias and
// which one.
TEST(Scopes, AliasesForFrequentScopes) {
  G g;
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("billing::core::ledger::") + m);
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("services::billing::") + m);
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("src::bundles::") + m);
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("sx::bar::") + m);
  // A scope with a single segment: its alias comes from the first two letters, and its gain is 3 *
  // (14 - 2) - (14 + 2 + 3) = 17.
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("billingservice::") + m);
  for (const char* m : {"a", "b"}) g.node(NodeKind::FUNCTION, std::string("rarely::seen::") + m);
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("nine::byt::") + m);
  const graph::RepoGraph* repos[] = {&g.r()};
  const auto table = scope_table(repos);
  // Ranked by gain (27, 23, 17, 13); sx::bar and nine::byt are below ten bytes, rarely::seen
  // has two names only. The rows come longest scope first.
  const std::vector<ScopeAlias> want = {
      {"BCL", "billing::core::ledger"},
      {"SB", "services::billing"},
      {"Bi", "billingservice"},
      {"SBu", "src::bundles"},
  };
  EXPECT_EQ(table, want);
  EXPECT_EQ(scoped_qname("billing::core::ledger::post", table), "BCL::post");
  // The scope's own name is shortened too, because nothing has to follow the prefix.
  EXPECT_EQ(scoped_qname("billing::core::ledger", table), "BCL");
  EXPECT_EQ(scoped_qname("billing::core::ledgers::x", table), "billing::core::ledgers::x");
  EXPECT_EQ(scoped_qname("other::x", table), "other::x");

  // The rows are written longest first, as scope_table returns them. In the reverse order the
  // first name would match the shorter scope and become ABC::dddd::e.
  const std::vector<ScopeAlias> nested = {{"ABCD", "a::bb::ccc::dddd"}, {"ABC", "a::bb::ccc"}};
  EXPECT_EQ(scoped_qname("a::bb::ccc::dddd::e", nested), "ABCD::e");
  EXPECT_EQ(scoped_qname("a::bb::ccc::e", nested), "ABC::e");
}

// The member counts set the order in which aliases are given: the gains are 53 for
// services::billing, 23 for src::bundles, 13 for sssssssss::b and 11 for sssssss::bu.
TEST(Scopes, TakenAliasesGoToTheSecondCharacterThenNumbers) {
  G g;
  // Three scopes with the base alias SB, one with a one-character last segment.
  for (const char* m : {"a", "b", "c", "d", "e"}) g.node(NodeKind::FUNCTION, std::string("services::billing::") + m);
  for (const char* m : {"a", "b", "c", "d"}) g.node(NodeKind::FUNCTION, std::string("src::bundles::") + m);
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("sssssss::bu::") + m);
  for (const char* m : {"a", "b", "c"}) g.node(NodeKind::FUNCTION, std::string("sssssssss::b::") + m);
  const graph::RepoGraph* repos[] = {&g.r()};
  const auto table = scope_table(repos);
  // The last segment b has no second character, so that scope goes straight to SB2. For bu the
  // second character gives SBu, which is taken, and SB2 is gone as well, so it ends at SB3. The
  // rows are in order of prefix length, not of gain.
  const std::vector<ScopeAlias> want = {
      {"SB", "services::billing"},
      {"SBu", "src::bundles"},
      {"SB2", "sssssssss::b"},
      {"SB3", "sssssss::bu"},
  };
  EXPECT_EQ(table, want);
}

// Even an empty graph keeps the legend and the topology heading, while the scopes and defaults
// sections are left out.
constexpr std::string_view kEmptyDense = "[LEGEND]\n> depends    * entry point    @ external\n\n[TOPOLOGY]\n\n";

// With a single node its kind and confidence are the majority, so they move to the defaults and
// its own block lists only the documentation. The short form cuts that to a preview with an
// ellipsis; the full form writes every line.
TEST(Dense, EmptyAndSingleNode) {
  EXPECT_EQ(dense_text(graph::Graph{}), kEmptyDense);
  G g;
  g.node(NodeKind::FUNCTION, "f", {graph::text_cell(CellType::DOC, "Doc.\nMore.")});
  EXPECT_EQ(dense_text(g.g),
            "[LEGEND]\n> depends    * entry point    @ external\n\n[DEFAULTS]\n:kind       Function\n"
            ":confidence strong\n\n[TOPOLOGY]\n\n[f]\n:doc        Doc.\u2026\n\n");
  EXPECT_EQ(dense_text_full(g.g),
            "[LEGEND]\n> depends    * entry point    @ external\n\n[DEFAULTS]\n:kind       Function\n"
            ":confidence strong\n\n[TOPOLOGY]\n\n[f]\n:doc\n  Doc.\n  More.\n\n");
}

// One graph that brings all sections together: three members make the ledger scope frequent enough
// for an alias, and three functions among five nodes make Function the default kind.
TEST(Dense, ScopesTopologyEntriesAndModules) {
  G g;
  const auto post = g.node(NodeKind::FUNCTION, "billing::core::ledger::post",
                           {graph::json_cell(CellType::POSITION, pos("billing/core/ledger.py", 3, 5))});
  const auto main = g.node(NodeKind::FUNCTION, "billing::core::ledger::main");
  const auto sum = g.node(NodeKind::FUNCTION, "billing::core::ledger::sum");
  // The module carries two files, each as a position followed by code. The expected block merges
  // them into one files line with the directories removed and shows neither code cell.
  const auto mod = g.node(NodeKind::MODULE, "billing",
                          {graph::json_cell(CellType::POSITION, pos("a/x.py", 0, 1)),
                           graph::text_cell(CellType::CODE, "x"),
                           graph::json_cell(CellType::POSITION, pos("b/y.py", 0, 1)),
                           graph::text_cell(CellType::CODE, "y"), graph::text_cell(CellType::INTENT, "pay")});
  const auto consumer = g.node(NodeKind::QUEUE_CONSUMER, "orders");
  // This changes the node added last, so it must directly follow the call that adds the consumer.
  g.r().nodes.back().confidence = graph::Confidence::Weak;
  // The two edges between the same nodes differ only in category and give a single topology line;
  // the pair from post to sum below does the same.
  g.edge(main, post, EdgeCategory::CALLS);
  g.edge(main, post, EdgeCategory::HTTP_CALLS);
  g.edge(post, sum, EdgeCategory::CALLS);
  g.edge(post, sum, EdgeCategory::IMPORTS);
  // No node has this id, so the target is printed as unresolved with the id in hexadecimal.
  g.edge(sum, 0xabc, EdgeCategory::CALLS);
  g.edge(mod, consumer, EdgeCategory::HANDLED_BY);
  (void)consumer;
  // Blocks follow the full qname, not the alias: billing comes before BCL::main, whose full name
  // begins with billing::core. The star marks main and the queue consumer as entry points. Only
  // values that differ from the defaults are repeated, such as the weak confidence of orders.
  EXPECT_EQ(dense_text(g.g),
            "[LEGEND]\n> depends    * entry point    @ external\n\n"
            "[SCOPES]\nBCL = billing::core::ledger\n\n"
            "[DEFAULTS]\n:kind       Function\n:confidence strong\n\n"
            "[TOPOLOGY]\nBCL::main * > BCL::post\nBCL::post > BCL::sum\nBCL::sum > @unresolved#abc\n"
            "billing > orders\n\n"
            "[billing]\n:kind       Module\n:files      x.py, y.py\n:intent     pay\n\n"
            "[BCL::main] *\n\n"
            "[BCL::post]\n:position   billing/core/ledger.py:3-5\n\n"
            "[BCL::sum]\n\n"
            "[orders] *\n:kind       QUEUE_CONSUMER\n:confidence weak\n\n");
}

// One node id can be known to two repositories under different names. The test fixes which name
// each edge line uses and that both names get a block of their own.
TEST(Dense, RepositoriesOwnTheirLines) {
  G g;
  // The second repository must exist before the node call below that passes index 1.
  g.g.repos.emplace_back().repo = 2;
  const auto f = g.node(NodeKind::FUNCTION, "a::f");
  const auto gg = g.node(NodeKind::FUNCTION, "a::g");
  const auto h = g.node(NodeKind::FUNCTION, "b::h", {}, 1);
  graph::Node again;  // a's f again in the second repository, under another qname there
  again.id = f;
  g.r(1).nodes.push_back(again);
  // Defined by hand because the node helper would derive a new id from the second repository's
  // number and the new qname, while this test needs the same id in both.
  graph::define(g.r(1).nav, f, "f", "x::f", NodeKind::FUNCTION, std::nullopt);
  graph::Edge e;
  e.from = f;
  e.to = h;
  e.category = EdgeCategory::CALLS;
  g.r(1).edges.push_back(e);  // its source is named by its owner, not by the first repository
  e.from = h;
  e.to = gg;
  g.g.cross_edges.push_back(e);  // owned by the first repository naming its source
  e.from = 0xdead;
  g.g.cross_edges.push_back(e);  // nobody names the source: no line
  // The edge stored in the second repository starts at x::f, not a::f, though the id is the same.
  // The topology and the blocks are both sorted, so b::h comes before x::f although its edge was
  // added later.
  EXPECT_EQ(dense_text(g.g),
            "[LEGEND]\n> depends    * entry point    @ external\n\n"
            "[DEFAULTS]\n:kind       Function\n:confidence strong\n\n"
            "[TOPOLOGY]\nb::h > a::g\nx::f > b::h\n\n"
            "[a::f]\n\n[a::g]\n\n[b::h]\n\n[x::f]\n\n");
}

// A default needs a strict majority: two functions among four nodes are not enough, so each block
// names its kind. Confidence is the same for all four and still becomes a default.
TEST(Dense, DefaultsNeedMoreThanHalf) {
  G four;
  four.node(NodeKind::FUNCTION, "a");
  four.node(NodeKind::FUNCTION, "b");
  four.node(NodeKind::CLASS, "c");
  four.node(NodeKind::CLASS, "d");
  const std::string t4 = dense_text(four.g);
  EXPECT_NE(t4.find("[DEFAULTS]\n:confidence strong\n\n"), std::string::npos);
  EXPECT_NE(t4.find("[a]\n:kind       Function\n"), std::string::npos);
  // A copy of the fixture with one more function gives three of five, which passes the half. The
  // functions then lose their kind line and the classes keep theirs.
  G five = four;
  five.node(NodeKind::FUNCTION, "e");
  const std::string t = dense_text(five.g);
  EXPECT_NE(t.find("[DEFAULTS]\n:kind       Function\n"), std::string::npos);
  EXPECT_EQ(t.find("[a]\n:kind"), std::string::npos);
  EXPECT_NE(t.find("[c]\n:kind       Class\n"), std::string::npos);
}

}  // namespace
}  // namespace vesk::projection_text
