// Edge order, the all-edges cursor, mask operations, node positions and enclosing modules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "vesk/graph/model.hpp"
#include "vesk/graph/slack.hpp"

namespace vesk::graph {
namespace {

// Checks the graph's records and the operations on them. Edge order, the edge cursor, masks,
// positions and navigation tables are tested on small hand-built inputs with literal results. The
// later tests cover operations that change how memory is held: sharing source text, pooling cell
// blocks and releasing slack. There the records must equal a copy taken before the call, while
// addresses, buffer identity or capacities show whether the storage changed. The last tests cover
// freeing a list, moving tables out and the forms of cell bytes.
Edge edge(NodeId from, NodeId to, uint32_t cat, std::vector<Cell> cells = {},
          Confidence conf = Confidence::Strong) {
  return Edge{from, to, as_category(cat), conf, std::move(cells)};
}
// The text need not be valid JSON: the order tests use it only as bytes to compare.
Cell ev(std::string text) {
  return json_cell(CellType::EVIDENCE, std::move(text));
}

// In the first pairs the deciding field is smaller on the left while a later field is larger
// there, so a comparison that took the fields in another order would give the opposite answer.
TEST(EdgeOrder, FieldsDecideInOrder) {
  EXPECT_LT(edge(1, 9, 9), edge(2, 0, 0));
  EXPECT_LT(edge(1, 1, 9), edge(1, 2, 0));
  EXPECT_LT(edge(1, 1, 1, {}, Confidence::Weak), edge(1, 1, 2));
  // Stronger confidence sorts first, so the best of otherwise equal edges leads its group.
  EXPECT_LT(edge(1, 1, 1, {}, Confidence::Strong), edge(1, 1, 1, {}, Confidence::Medium));
  // Bytewise evidence text; 0xFF sorts after ASCII (unsigned bytes).
  EXPECT_LT(edge(1, 1, 1, {ev("{\"a\"}")}), edge(1, 1, 1, {ev("{\"b\"}")}));
  EXPECT_LT(edge(1, 1, 1, {ev("a")}), edge(1, 1, 1, {ev("\xff")}));
  // A text that is a prefix of another sorts before it.
  EXPECT_LT(edge(1, 1, 1, {ev("ab")}), edge(1, 1, 1, {ev("abc")}));
  // No cells before one cell; Bytes after Json of the same type regardless of content.
  EXPECT_LT(edge(1, 1, 1), edge(1, 1, 1, {ev("")}));
  EXPECT_LT(edge(1, 1, 1, {json_cell(CellType::CODE, "zzz")}),
            edge(1, 1, 1, {bytes_cell(CellType::CODE, "a")}));
  // With the pair above this fixes the order of payload kinds as Text, Json, Bytes, whatever the
  // texts say.
  EXPECT_LT(edge(1, 1, 1, {text_cell(CellType::CODE, "zzz")}),
            edge(1, 1, 1, {json_cell(CellType::CODE, "a")}));
  // Cell kind decides before the payload.
  EXPECT_LT(edge(1, 1, 1, {bytes_cell(CellType::CODE, "z")}),
            edge(1, 1, 1, {text_cell(CellType::DOC, "a")}));
  EXPECT_EQ(edge(1, 2, 3, {ev("x")}), edge(1, 2, 3, {ev("x")}));
}

TEST(EdgeOrder, SortCrossEdgesIsStable) {
  Graph g;
  g.cross_edges = {edge(3, 1, 1), edge(1, 1, 1, {ev("b")}), edge(1, 1, 1, {ev("a")}),
                   edge(1, 1, 1, {ev("a")})};
  sort_cross_edges(g);
  // Sorting removes nothing: the two equal edges both stay, side by side.
  ASSERT_EQ(g.cross_edges.size(), 4u);
  EXPECT_EQ(g.cross_edges[0], edge(1, 1, 1, {ev("a")}));
  EXPECT_EQ(g.cross_edges[1], edge(1, 1, 1, {ev("a")}));
  EXPECT_EQ(g.cross_edges[2], edge(1, 1, 1, {ev("b")}));
  EXPECT_EQ(g.cross_edges[3], edge(3, 1, 1));
}

TEST(EdgeOrder, WithCellAppends) {
  Edge e = edge(1, 2, 3, {text_cell(CellType::DOC, "d")}).with_cell(ev("e"));
  ASSERT_EQ(e.cells.size(), 2u);
  EXPECT_EQ(e.cells[1], ev("e"));
  // The result points into the list that was searched, so it lasts only as long as that list keeps
  // its storage; a type that is not there gives null.
  EXPECT_EQ(find_cell(e.cells, CellType::EVIDENCE), &e.cells[1]);
  EXPECT_EQ(find_cell(e.cells, CellType::CODE), nullptr);
}

// The cursor is taken by value, so draining it leaves the caller's own cursor where it was.
std::vector<NodeId> drain(EdgeCursor c) {
  std::vector<NodeId> out;
  while (const Edge* e = c.next()) out.push_back(e->from);
  return out;
}

TEST(AllEdges, VisitsReposThenCrossEdges) {
  Graph g;
  EXPECT_EQ(all_edges(g).remaining(), 0u);
  EXPECT_EQ(all_edges(g).next(), nullptr);
  g.cross_edges = {edge(100, 0, 1), edge(101, 0, 1)};
  EXPECT_EQ(drain(all_edges(g)), (std::vector<NodeId>{100, 101}));
  EXPECT_EQ(all_edges(g).remaining(), 2u);
  // Empty repositories at the start, in the middle or at the end must be stepped over without
  // ending the walk early.
  g.repos.resize(3);  // repositories without edges
  EXPECT_EQ(drain(all_edges(g)), (std::vector<NodeId>{100, 101}));
  g.repos[0].edges = {edge(1, 0, 1), edge(2, 0, 1)};
  g.repos[2].edges = {edge(3, 0, 1)};
  EXPECT_EQ(drain(all_edges(g)), (std::vector<NodeId>{1, 2, 3, 100, 101}));

  // Skipping n lands where n calls of next would.
  for (size_t n = 0; n <= 6; ++n) {
    SCOPED_TRACE(n);
    EdgeCursor a = all_edges(g), b = all_edges(g);
    a.advance(n);
    // With five edges, n = 5 lands exactly on the end and n = 6 goes past it; both must leave
    // nothing remaining and not wrap.
    for (size_t i = 0; i < n; ++i) b.next();
    EXPECT_EQ(a.remaining(), b.remaining());
    // This compares pointers, so both cursors must stand on the same stored edge and not merely on
    // equal ones.
    EXPECT_EQ(a.next(), b.next());
  }
  EdgeCursor c = all_edges(g);
  c.next();
  EXPECT_EQ(c.remaining(), 4u);
  EXPECT_EQ(edge_count(g), 5u);
}

TEST(Masks, ShortMaskKeepsTheRest) {
  std::vector<int> v = {0, 1, 2, 3, 4};
  auto r = v;
  // The mask speaks for positions 0 and 1 alone: 0 is kept, 1 is dropped, and 2, 3 and 4 lie past
  // its end and stay.
  retain_by_mask(r, {true, false});
  EXPECT_EQ(r, (std::vector<int>{0, 2, 3, 4}));
  auto d = v;
  // Here true means drop, the reverse of retain_by_mask, but positions past the mask stay in both:
  // 0 and 2 leave.
  remove_by_mask(d, {true, false, true});
  EXPECT_EQ(d, (std::vector<int>{1, 3, 4}));
  auto e = v;
  retain_by_mask(e, {});
  EXPECT_EQ(e, v);
}

// There are two levels of absence: no position at all means no cell named a file, while a position
// with an empty row means the file is known and the row is not.
struct PosCase {
  const char* name;
  std::vector<Cell> cells;
  std::optional<NodePosition> want;
};

TEST(NodePositionTest, Cases) {
  auto pos = [](std::string s) { return json_cell(CellType::POSITION, std::move(s)); };
  // A row that does not fit an unsigned 32-bit integer, such as -1, 1.5 or 4294967296, costs only
  // the row. An empty file or broken JSON costs the whole cell, and the search goes on to the next
  // one. In the plain text form the last colon splits path from rows, so "infra/a:b.tf:3-7" keeps
  // its inner colon and gives row 2.
  const PosCase cases[] = {
      {"plain", {pos(R"({"file":"a.ts","start_line":4,"end_line":5})")}, NodePosition{"a.ts", 4}},
      {"text payload, spaces",
       {text_cell(CellType::POSITION, R"( {"file" : "a.ts", "start_line": 0} )")},
       NodePosition{"a.ts", 0}},
      {"empty file skipped",
       {pos(R"({"file":"","start_line":1})"), pos(R"({"file":"b.ts","start_line":2})")},
       NodePosition{"b.ts", 2}},
      {"negative row",
       {pos(R"({"file":"a.ts","start_line":-1})")},
       NodePosition{"a.ts", std::nullopt}},
      {"fractional row",
       {pos(R"({"file":"a.ts","start_line":1.5})")},
       NodePosition{"a.ts", std::nullopt}},
      {"row too big",
       {pos(R"({"file":"a.ts","start_line":4294967296})")},
       NodePosition{"a.ts", std::nullopt}},
      {"bytes skipped", {bytes_cell(CellType::POSITION, R"({"file":"a.ts"})")}, std::nullopt},
      {"broken json skipped",
       {pos("{"), pos(R"({"file":"c.ts"})")},
       NodePosition{"c.ts", std::nullopt}},
      {"route line 1",
       {json_cell(CellType::ROUTE_METHOD, R"({"file":"r.py","line":1})")},
       NodePosition{"r.py", 0}},
      {"route line 0",
       {json_cell(CellType::ROUTE_METHOD, R"({"file":"r.py","line":0})")},
       NodePosition{"r.py", std::nullopt}},
      {"hit before route",
       {json_cell(CellType::ROUTE_METHOD, R"({"file":"r.py","line":3})"),
        json_cell(CellType::ENDPOINT_HIT, R"({"file":"h.py","line":9})")},
       NodePosition{"h.py", 8}},
      {"position before site",
       {json_cell(CellType::ENDPOINT_HIT, R"({"file":"h.py","line":9})"),
        pos(R"({"file":"p.py"})")},
       NodePosition{"p.py", std::nullopt}},
      {"nothing", {text_cell(CellType::CODE, "x")}, std::nullopt},
      // The Terraform spelling: the path, then 1-based first and last rows.
      {"file and rows text", {text_cell(CellType::POSITION, "infra/a:b.tf:3-7")}, NodePosition{"infra/a:b.tf", 2}},
      {"file and rows text, row 0", {text_cell(CellType::POSITION, "a.tf:0-2")}, std::nullopt},
      {"file and rows text, reversed", {text_cell(CellType::POSITION, "a.tf:5-2")}, std::nullopt},
      {"file and rows text, tail", {text_cell(CellType::POSITION, "a.tf:1-2x")}, std::nullopt},
      {"parser spelling after an empty file",
       {text_cell(CellType::CODE, "x"), pos(R"({"file":"","start_line":1,"end_line":1})"),
        pos(R"({"file":"b.ts","start_line":2,"end_line":3})")},
       NodePosition{"b.ts", 2}},
      {"escaped path", {pos(R"({"file":"a\"b.ts","start_line":2,"end_line":3})")},
       NodePosition{"a\"b.ts", 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(node_position(c.cells), c.want);
    // The in-place reader answers only where it can, and then as node_position does.
    if (auto v = node_position_in_place(c.cells)) {
      ASSERT_TRUE(c.want.has_value());
      // The in-place result only views the payload, so the path is copied into a string for the
      // comparison.
      EXPECT_EQ((NodePosition{std::string(v->file), v->row}), *c.want);
    }
  }
  // The loop above accepts a reader that never answers, so these lines name cases where it must
  // answer and one where it must not.
  EXPECT_TRUE(node_position_in_place(cases[0].cells));
  EXPECT_TRUE(node_position_in_place(std::span(cases).last(2).front().cells));
  // The escaped quote means the path's real bytes do not occur in the payload, so there is nothing
  // to point a view at.
  EXPECT_FALSE(node_position_in_place(std::span(cases).back().cells));
}

// The parsers' own spelling and its near misses read as the full JSON reader reads them.
TEST(DecodePosition, ParserSpellingAndNearMisses) {
  struct Case {
    const char* name;
    std::string payload;
    std::optional<PositionCell> want;
  };
  // Near misses fall into two groups. A valid document with an unusable row, such as 4294967296 or
  // -1, still gives the file and the other row. Text that is not valid JSON, such as a leading
  // zero, a raw tab, a broken UTF-8 byte or text after the brace, gives nothing at all, even if
  // the path could be read.
  const Case cases[] = {
      {"parser spelling", R"({"file":"src/a.py","start_line":3,"end_line":17})",
       PositionCell{"src/a.py", 3, 17}},
      {"zero rows", R"({"file":"a.py","start_line":0,"end_line":0})", PositionCell{"a.py", 0, 0}},
      {"largest row", R"({"file":"a.py","start_line":4294967295,"end_line":1})",
       PositionCell{"a.py", 4294967295u, 1}},
      {"row past 2^32", R"({"file":"a.py","start_line":4294967296,"end_line":1})",
       PositionCell{"a.py", std::nullopt, 1}},
      {"escaped quote", R"({"file":"a\"b.py","start_line":1,"end_line":2})",
       PositionCell{"a\"b.py", 1, 2}},
      {"unicode escape", R"({"file":"\u00e9.py","start_line":1,"end_line":2})",
       PositionCell{"\xC3\xA9.py", 1, 2}},
      {"utf-8 path", "{\"file\":\"\xC3\xA9.py\",\"start_line\":1,\"end_line\":2}",
       PositionCell{"\xC3\xA9.py", 1, 2}},
      {"invalid utf-8 path", "{\"file\":\"\xC3.py\",\"start_line\":1,\"end_line\":2}",
       std::nullopt},
      {"leading zero", R"({"file":"a.py","start_line":01,"end_line":2})", std::nullopt},
      {"spaces", R"({"file": "a.py", "start_line": 1, "end_line": 2})", PositionCell{"a.py", 1, 2}},
      {"trailing text", R"({"file":"a.py","start_line":1,"end_line":2}x)", std::nullopt},
      {"trailing space", "{\"file\":\"a.py\",\"start_line\":1,\"end_line\":2} ",
       PositionCell{"a.py", 1, 2}},
      {"negative row", R"({"file":"a.py","start_line":-1,"end_line":2})",
       PositionCell{"a.py", std::nullopt, 2}},
      {"control byte", "{\"file\":\"a\tb\",\"start_line\":1,\"end_line\":2}", std::nullopt},
      {"other key order", R"({"start_line":1,"file":"a.py","end_line":2})",
       PositionCell{"a.py", 1, 2}},
      {"file only", R"({"file":"a.py"})", PositionCell{"a.py", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_position(json_cell(CellType::POSITION, c.payload)), c.want);
  }
}

TEST(EnclosingModule, WalksParents) {
  CodeNav nav;
  define(nav, 1, "m", "m", NodeKind::MODULE, std::nullopt);
  define(nav, 2, "C", "m::C", NodeKind::CLASS, 1);
  define(nav, 3, "f", "m::C::f", NodeKind::METHOD, 2);
  define(nav, 10, "p", "p", NodeKind::PACKAGE, std::nullopt);
  define(nav, 11, "g", "p::g", NodeKind::FUNCTION, 10);
  nav.parents[20] = 2;  // no kind entry: walked through
  // A module counts as its own enclosing module, so the walk tests the start node before it looks
  // at a parent.
  EXPECT_EQ(enclosing_module(nav, 1), NodeId{1});
  EXPECT_EQ(enclosing_module(nav, 3), NodeId{1});
  EXPECT_EQ(enclosing_module(nav, 20), NodeId{1});
  // The walk ends at a package without a parent, and a package does not count as a module.
  EXPECT_EQ(enclosing_module(nav, 11), std::nullopt);
  EXPECT_EQ(enclosing_module(nav, 99), std::nullopt);
  // A cycle ends the walk instead of looping.
  nav.parents[30] = 31;
  nav.parents[31] = 30;
  EXPECT_EQ(enclosing_module(nav, 30), std::nullopt);
}

TEST(CodeNavOps, WriteRules) {
  CodeNav nav;
  define(nav, 2, "a", "m::a", NodeKind::FUNCTION, 1);
  // A second define of the same id replaces its name and kind but appends to the parent's children
  // again, which is why the list holds 2 twice.
  define(nav, 2, "b", "m::b", NodeKind::METHOD, 1);
  EXPECT_EQ(*name_of(nav, 2), "b");
  EXPECT_EQ(kind_of(nav, 2), NodeKind::METHOD);
  EXPECT_EQ(nav.children[1], (std::vector<NodeId>{2, 2}));
  add_local_type(nav, 2, "x", "A");
  add_local_type(nav, 2, "x", "A");
  EXPECT_EQ(nav.local_types[2]["x"], "A");
  add_local_type(nav, 2, "x", "B");
  // Two different types for one name leave an empty text that marks the conflict. It sticks: after
  // A and then B, adding A again does not bring A back.
  add_local_type(nav, 2, "x", "A");
  EXPECT_EQ(nav.local_types[2]["x"], "");
  // An empty name or an empty type is dropped before anything is stored, so not even an empty
  // entry appears for node 3.
  add_member_type(nav, 3, "", "T");
  add_member_type(nav, 3, "m", "");
  EXPECT_FALSE(nav.member_types.contains(3));
  add_nav_fact(nav, 2, FactClientHost{"c", "h", 1});
  add_nav_fact(nav, 2, FactClientHost{"c", "h", 1});
  // Facts are equal only if every field is: the same client and host with 2 in place of 1 is a new
  // fact.
  add_nav_fact(nav, 2, FactClientHost{"c", "h", 2});
  EXPECT_EQ(nav.facts[2].size(), 2u);

  CodeNav frag;
  define(frag, 2, "c", "m::c", NodeKind::METHOD, 1);
  add_nav_fact(frag, 5, FactAbstract{});
  // Merging follows the same rules as define: the fragment's name wins, and its child is appended
  // to the two already there, giving three.
  merge_from(nav, std::move(frag));
  EXPECT_EQ(*qname_of(nav, 2), "m::c");
  EXPECT_EQ(nav.children[1].size(), 3u);
  EXPECT_FALSE(nav.facts.contains(5));  // a fragment's facts go with it
}

// The hashed set keeps the list add_nav_fact would build: first of equal facts, in order,
// whatever the variant and its fields.
TEST(CodeNavOps, FactSetKeepsTheLinearSearchsList) {
  // The list mixes exact repeats with near misses: facts that differ in one field, facts of
  // different types with the same text, and {"a", "b", "c"} beside {"a", "bc", ""}, whose fields
  // join to the same letters. Equality, not a joined text or a hash alone, must decide.
  const std::vector<NavFact> adds = {
      FactDeclaresFn{"ns", "f"},     FactDeclaresFn{"", "f"},        FactDeclaresFn{"ns", "f"},
      FactInternalFn{"f"},           FactUsingNamespace{"a", "b"},   FactUsingName{"a", "b", "c"},
      FactUsingName{"a", "b", "c"},  FactUsingName{"a", "bc", ""},   FactAbstract{},
      FactAbstract{},                FactClientHost{"c", "h", 1},    FactClientHost{"c", "h", 2},
      FactMountArg{3, "f", 0, MountPrefix{"/a"}},                    FactMountArg{3, "f", 0, MountPrefix{"/b"}},
      FactMountArg{3, "f", 0, MountParam{"g", 1, "/x"}},             FactMountArg{3, "f", 0, MountPrefix{"/a"}},
      FactFieldMount{"o", "r", MountField{"o", "r", ""}},            FactTypeAlias{"T", "int"},
      FactValueLiteral{"k", "v"},    FactUrlPrefix{"base"},          FactUrlPrefix{"base"},
      FactClientBase{"dio", "x", 4}, FactInternalFn{"f"},            FactListAppend{"hooks", "f"},
      FactListAppend{"hooks", "g"},  FactListAppend{"hooks", "f"}};
  CodeNav linear, hashed;
  // The set belongs to one node, and its 7 must match the id used for the linear list, since the
  // hashed overload takes no id of its own.
  NavFactSet set{7, {}};
  size_t grew = 0;
  for (const NavFact& f : adds) {
    add_nav_fact(linear, 7, f);
    grew += add_nav_fact(hashed, set, f) ? 1 : 0;
  }
  EXPECT_EQ(hashed.facts[7], linear.facts[7]);
  EXPECT_EQ(grew, linear.facts[7].size());
  // There are 26 adds, and seven of them repeat an earlier fact, which leaves 19.
  EXPECT_EQ(linear.facts[7].size(), 19u);  // two of the three FactListAppend are new
  // Equal facts must hash alike, or the set would miss a repeat and store it twice.
  EXPECT_EQ(nav_fact_hash(FactDeclaresFn{"ns", "f"}), nav_fact_hash(FactDeclaresFn{"ns", "f"}));
}

TEST(NormalizePath, TrimsSlashesAndDotPrefixes) {
  // The outer white space goes, the backslash becomes a slash, and both leading "./" are removed,
  // not just the first.
  EXPECT_EQ(normalize_path("  ././a\\b.ts \n"), "a/b.ts");
  // The backslash must count as a slash before the prefix is tested, or this one would stay.
  EXPECT_EQ(normalize_path(".\\x"), "x");
  // Going up a directory changes which file is meant, so "../" is no prefix to strip.
  EXPECT_EQ(normalize_path("../x"), "../x");
  EXPECT_EQ(normalize_path("   "), "");
}

}  // namespace
}  // namespace vesk::graph

namespace vesk::graph {
namespace {

// The code text must stay in cell 0, because the tests below read it by that index. The row is the
// start row, counted from 0; the end row is fixed because these tests do not depend on it.
Node code_node(NodeId id, std::string code, uint32_t row) {
  return Node{id, 1, Confidence::Strong,
              {text_cell(CellType::CODE, std::move(code)),
               json_cell(CellType::POSITION,
                         "{\"file\":\"a.py\",\"start_line\":" + std::to_string(row) +
                             ",\"end_line\":9}")}};
}

TEST(ShareCodeText, NestedTextsBecomePiecesOfTheModuleText) {
  const std::string src =
      "import os\nclass Widget:\n    def render(self):\n        return 1  # long enough\n"
      "x = 'def render(self):\\n        return 1'\n";
  // The first line with its newline is 10 bytes, so the class text starts at offset 10, on row 1.
  const std::string cls = src.substr(10, src.find("x =") - 10);
  // This text starts after the indentation of row 2, so a match may begin inside a row and not
  // only at its first column.
  const std::string method = "def render(self):\n        return 1  # long enough";
  struct Case {
    const char* name;
    std::string text;
    uint32_t row;
    bool shared;
  };
  // Sharing needs a text that is long enough and really occurs at the row its cell names. The same
  // method text is shared with row 2 but not with row 0 or 99, and a row beyond the file must be
  // turned down without reading past the source.
  const Case kCases[] = {
      {"class on its row", cls, 1, true},
      {"method inside the class", method, 2, true},
      {"short text stays owned", "import os", 0, false},
      {"named row does not hold it", method, 0, false},
      {"not a piece of the file", "def render(self): return 2 # nope", 2, false},
      {"row past the end", method, 99, false},
  };
  FileParse fp;
  fp.nodes.push_back(code_node(1, src, 0));
  for (const Case& c : kCases) fp.nodes.push_back(code_node(fp.nodes.size() + 1, c.text, c.row));
  FileParse before = fp;
  // Three texts are shared: the module's own, the class and the method.
  EXPECT_EQ(share_code_text(fp, src), 3u);
  EXPECT_EQ(fp, before);  // same bytes, same order
  EXPECT_TRUE(fp.nodes[0].cells[0].payload.data.is_piece());
  const char* module_bytes = fp.nodes[0].cells[0].payload.data.data();
  // Node 0 is the module, so case i belongs to node i + 1.
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    const CellData& d = fp.nodes[i + 1].cells[0].payload.data;
    EXPECT_EQ(d.is_piece(), kCases[i].shared);
    EXPECT_EQ(d, kCases[i].text);
    if (kCases[i].shared) {
      // Equal bytes would not prove sharing; the address must lie inside the module's buffer.
      EXPECT_GE(d.data(), module_bytes);
      EXPECT_LE(d.data() + d.size(), module_bytes + src.size());
    }
  }
  // A copy shares the buffer; ordering and equality read bytes whatever the form.
  Cell copy = fp.nodes[1].cells[0];
  EXPECT_EQ(copy, text_cell(CellType::CODE, cls));
  EXPECT_LT(text_cell(CellType::CODE, "a"), copy);
}

TEST(ShareCodeText, WithoutAWholeFileTextACopyIsMadeOnlyWhenItHoldsLess) {
  const std::string src = "\n\ndef handler(event, context):\n    return event\n";
  // This cuts the two leading newlines and the last one: 48 - 3 = 45 bytes.
  const std::string body = src.substr(2, src.size() - 3);
  const std::string sig = "def handler(event, context):";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> texts;  // text, start row
    size_t shared;
  };
  const Case kCases[] = {
      // 45 of the file's 48 bytes: a copy of the file would hold more than the text.
      {"one text shorter than the file", {{body, 2}}, 0},
      // 45 + 28 bytes: the copy holds less than the two texts.
      {"nested texts longer than the file", {{body, 2}, {sig, 2}}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp;
    for (const auto& [text, row] : c.texts) fp.nodes.push_back(code_node(fp.nodes.size() + 1, text, row));
    FileParse before = fp;
    EXPECT_EQ(share_code_text(fp, src), c.shared);
    EXPECT_EQ(fp, before);
    // The choice is made for the file as a whole: with 45 + 28 = 73 bytes against 48 both texts
    // become pieces, and with 45 alone the text stays owned.
    for (const Node& n : fp.nodes) EXPECT_EQ(n.cells[0].payload.data.is_piece(), c.shared > 0);
  }
}

// The caller's buffer of the file takes the place of every whole-file copy (the parser's own
// or the one sharing would make), and the record reads the same bytes as without it.
TEST(ShareCodeText, TheCallersBufferTakesThePlaceOfCopies) {
  const std::string src = "class Widget:\n    def render(self):\n        return 1  # long enough\n";
  // The first line is 14 bytes with its newline, so the method starts at offset 14, indentation
  // included; the final newline is left out.
  const std::string method = src.substr(14, src.size() - 15);
  auto piece_of = [](const CellData::Buffer& b, size_t at, size_t n) {
    return Cell{CellType::CODE, {PayloadKind::Text, CellData::piece(b, at, n)}};
  };
  struct Case {
    const char* name;
    bool parser_copy;     // the texts are pieces of the parser's own copy of the file
    bool caller_buffer;   // `shared` views the very bytes passed as the source
    bool in_caller;       // every text ends up in the caller's buffer
  };
  const Case kCases[] = {
      {"parser's copy moves onto the caller's buffer", true, true, true},
      {"owned module text is not copied", false, true, true},
      {"a buffer the source does not view is ignored", true, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Three buffers hold the same bytes at different addresses, so only the address can tell which
    // one a cell ends up in.
    auto caller = std::make_shared<const std::string>(src);
    auto parser = std::make_shared<const std::string>(src);
    auto elsewhere = std::make_shared<const std::string>(src);
    // A weak pointer shows whether the parser's buffer is still held without holding it.
    std::weak_ptr<const std::string> parser_alive = parser;
    FileParse fp;
    fp.nodes.push_back(code_node(1, src, 0));
    fp.nodes.push_back(code_node(2, method, 1));
    if (c.parser_copy) {
      fp.nodes[0].cells[0] = piece_of(parser, 0, src.size());
      fp.nodes[1].cells[0] = piece_of(parser, 14, method.size());
    }
    // The test gives up its own reference, so from here only cells keep the buffer alive. Where
    // the cells own their text, the buffer is gone at once.
    parser.reset();
    // This copy goes through sharing without a caller's buffer and serves as the reference.
    // Copying pieces shares their buffer, so it holds the parser's text too.
    FileParse plain = fp;
    const auto& shared = c.caller_buffer ? caller : elsewhere;
    // The source is the caller's text in every case. The other buffer has equal bytes at another
    // address, so it does not qualify.
    EXPECT_EQ(share_code_text(fp, *caller, shared), share_code_text(plain, *caller));
    EXPECT_EQ(fp, plain);  // same bytes, same order
    // The reference record must let go of the parser's buffer first, or the expiry check below
    // would find it still alive.
    plain = {};
    EXPECT_EQ(parser_alive.expired(), c.in_caller);
    for (const Node& n : fp.nodes) {
      const CellData& d = n.cells[0].payload.data;
      ASSERT_TRUE(d.is_piece());
      // When the offered buffer is ignored, the cells remain pieces of the parser's buffer, which
      // is why that one must still be alive.
      EXPECT_EQ(d.piece_buffer()->get() == caller.get(), c.in_caller);
    }
  }
}

TEST(PoolCellBlocks, BlocksBecomePiecesOfOneBufferOthersStay) {
  const std::string pos = R"({"file":"src/app/widgets/render.py","start_line":3,"end_line":9})";
  const std::string doc(40, 'd');
  auto file_text = std::make_shared<const std::string>("def render(self): return 1");
  // The record holds the forms that matter side by side: a long text in its own block, a short one
  // kept inline, a piece of another buffer, and an edge cell that is a second block or inline by
  // choice.
  auto record = [&](bool second_block) {
    FileParse fp;
    Node n{1, 7, Confidence::Strong, {}};
    n.cells.push_back(json_cell(CellType::POSITION, pos));
    n.cells.push_back(text_cell(CellType::ORIGIN, "short"));  // inline
    n.cells.push_back(Cell{CellType::CODE, {PayloadKind::Text, CellData::piece(file_text, 0, 10)}});
    fp.nodes.push_back(n);
    fp.edges.push_back(edge(1, 2, 1, {second_block ? ev(doc) : ev("{}")}));
    return fp;
  };
  struct Case {
    const char* name;
    bool second_block;
    size_t moved;
  };
  const Case kCases[] = {{"node and edge blocks share a buffer", true, 2},
                         {"a lone block stays", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = record(c.second_block);
    const FileParse plain = fp;
    // Pooling pays only if at least two blocks can share one buffer: the position and the 40-byte
    // text both move, while the position alone stays as it is.
    EXPECT_EQ(pool_cell_blocks(fp), c.moved);
    EXPECT_EQ(fp, plain);  // same bytes, same kinds, same order
    const CellData& p = fp.nodes[0].cells[0].payload.data;
    const CellData& e = fp.edges[0].cells[0].payload.data;
    EXPECT_EQ(p.is_piece(), c.moved > 0);
    if (c.moved) {
      // One buffer serves nodes and edges alike, so it lives until the last piece from either list
      // is gone.
      EXPECT_EQ(p.piece_buffer()->get(), e.piece_buffer()->get());
    }
    EXPECT_FALSE(fp.nodes[0].cells[1].payload.data.is_piece());
    // A text that is already a piece keeps its buffer; pooling it would copy bytes that are shared
    // elsewhere.
    EXPECT_EQ(fp.nodes[0].cells[2].payload.data.piece_buffer()->get(), file_text.get());
  }
}

TEST(ShareCodeText, LongLinesAreSearchedOnlyNearTheirStart) {
  std::string src(10000, ' ');
  std::string text = "function late() { return 42; }";
  src += text;
  FileParse fp;
  fp.nodes.push_back(code_node(1, text, 0));
  EXPECT_EQ(share_code_text(fp, src), 0u);
  EXPECT_FALSE(fp.nodes[0].cells[0].payload.data.is_piece());
}


TEST(DecodePosition, WritersFormAndEveryOtherSpellingReadAlike) {
  // The last three fields are checked only when the text decodes; the rows that fail fill them
  // with empty values.
  struct Case {
    std::string_view text;
    bool decodes;
    std::string_view file;
    std::optional<uint32_t> start, end;
  };
  constexpr uint32_t kMax = UINT32_MAX;
  // The writer's exact form and looser JSON must give the same answer. An extra key is ignored, a
  // repeated key takes its last value ("b" wins over "a"), and 1.0 is no integer, so that row is
  // absent. A file that is not a string, a cut-off object or text after the closing brace fails
  // the whole cell.
  const Case kCases[] = {
      {R"({"file":"src/a.py","start_line":3,"end_line":9})", true, "src/a.py", 3, 9},
      {R"({"file":"","start_line":0,"end_line":0})", true, "", 0, 0},
      {R"({"file":"a","start_line":4294967295,"end_line":1})", true, "a", kMax, 1},
      {R"({"file":"a","start_line":4294967296,"end_line":1})", true, "a", std::nullopt, 1},
      {R"({"file":"a","start_line":99999999999,"end_line":1})", true, "a", std::nullopt, 1},
      {R"({"file":"a","start_line":-1,"end_line":2})", true, "a", std::nullopt, 2},
      {R"({"file":"a","start_line":1.0,"end_line":2})", true, "a", std::nullopt, 2},
      {R"({"file":"a","start_line":01,"end_line":2})", false, "", std::nullopt, std::nullopt},
      {R"({"file":"a\"b.ts","start_line":1,"end_line":2})", true, "a\"b.ts", 1, 2},
      {R"({"file":"a\u00e9","start_line":1,"end_line":2})", true, "a\xc3\xa9", 1, 2},
      {"{\"file\":\"caf\xc3\xa9\",\"start_line\":1,\"end_line\":2}", true, "caf\xc3\xa9", 1, 2},
      {"{\"file\":\"bad\xff\",\"start_line\":1,\"end_line\":2}", false, "", std::nullopt, std::nullopt},
      {R"({ "file": "a", "start_line": 5, "end_line": 6 })", true, "a", 5, 6},
      {R"({"file":"a","start_line":5,"end_line":6,"x":1})", true, "a", 5, 6},
      {R"({"file":"a","start_line":5,"end_line":6}x)", false, "", std::nullopt, std::nullopt},
      {R"({"file":"a","start_line":5})", true, "a", 5, std::nullopt},
      {R"({"file":"a","start_line":5,"end_line":6,"file":"b"})", true, "b", 5, 6},
      {R"({"file":7,"start_line":5,"end_line":6})", false, "", std::nullopt, std::nullopt},
      {R"({"file":"a","start_line":5,"end_line":)", false, "", std::nullopt, std::nullopt},
      {R"({"file":"src/a.py"})", true, "src/a.py", std::nullopt, std::nullopt},
      {R"({"file":""})", true, "", std::nullopt, std::nullopt},
      {R"({"file":"a\"b.py"})", true, "a\"b.py", std::nullopt, std::nullopt},
      {R"({"file":"a\u00e9"})", true, "a\xc3\xa9", std::nullopt, std::nullopt},
      {"{\"file\":\"caf\xc3\xa9\"}", true, "caf\xc3\xa9", std::nullopt, std::nullopt},
      {"{\"file\":\"bad\xff\"}", false, "", std::nullopt, std::nullopt},
      {"{\"file\":\"tab\there\"}", false, "", std::nullopt, std::nullopt},
      {R"({"file":"a"}x)", false, "", std::nullopt, std::nullopt},
      {R"({"file":"a" })", true, "a", std::nullopt, std::nullopt},
      {R"({"file":"a"","x":"b"})", false, "", std::nullopt, std::nullopt},
      {R"({"file":"a","x":"b"})", true, "a", std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    // Json and Text payloads are read the same way, so each case runs under both kinds.
    for (auto kind : {PayloadKind::Json, PayloadKind::Text}) {
      auto p = decode_position(Cell{CellType::POSITION, {kind, std::string(c.text)}});
      ASSERT_EQ(p.has_value(), c.decodes);
      if (!p) continue;
      EXPECT_EQ(p->file, c.file);
      EXPECT_EQ(p->start_row, c.start);
      EXPECT_EQ(p->end_row, c.end);
    }
  }
  // Readable text is not enough: a Bytes payload is refused, and so is a cell of another type on
  // the next line.
  EXPECT_FALSE(decode_position(bytes_cell(CellType::POSITION, R"({"file":"a","start_line":1,"end_line":2})")));
  EXPECT_FALSE(decode_position(json_cell(CellType::CODE, R"({"file":"a","start_line":1,"end_line":2})")));
}

}  // namespace
TEST(ReleaseSlack, ListsShrinkToTheirRecordsWithTheirBytes) {
  Graph g;
  g.repos.emplace_back();
  // This reference is used again after release_slack, so the test relies on the repository list
  // keeping its own storage while the lists inside shrink.
  RepoGraph& r = g.repos[0];
  r.nodes.reserve(8);
  r.edges.reserve(8);
  // One text fits inside the cell and one does not, so both forms must survive the move to a
  // smaller list.
  for (const std::string text : {"short", "a text longer than a cell holds inline"}) {
    Node n{r.nodes.size() + 1, 1, Confidence::Strong, {}};
    n.cells.reserve(4);
    n.cells.push_back(text_cell(CellType::DOC, text));
    r.nodes.push_back(std::move(n));
    Edge e{1, r.nodes.size(), EdgeCategory::CALLS, Confidence::Strong, {}};
    e.cells.reserve(3);
    e.cells.push_back(json_cell(CellType::EVIDENCE, text));
    r.edges.push_back(std::move(e));
  }
  g.cross_edges.reserve(4);
  g.cross_edges.push_back(r.edges[0]);
  // The copy must be taken before the call, since release_slack changes the graph in place.
  Graph before = g;
  release_slack(g);
  EXPECT_EQ(g.repos[0].nodes, before.repos[0].nodes);
  EXPECT_EQ(g.repos[0].edges, before.repos[0].edges);
  EXPECT_EQ(g.cross_edges, before.cross_edges);
  EXPECT_EQ(r.nodes.capacity(), r.nodes.size());
  EXPECT_EQ(r.edges.capacity(), r.edges.size());
  EXPECT_EQ(g.cross_edges.capacity(), 1u);
  for (const Node& n : r.nodes) EXPECT_EQ(n.cells.capacity(), 1u);
  for (const Edge& e : r.edges) EXPECT_EQ(e.cells.capacity(), 1u);
}

// Stand-ins for the pool and the page toucher: jobs in reverse order, and a toucher that
// scribbles over its slice (a fresh block's bytes are no records yet, so none may be read).
namespace {
size_t g_touched = 0;
size_t run_backwards(size_t n, const std::function<void(size_t)>& job) {
  // Testing before the decrement lets an unsigned index reach 0 and stop; an i >= 0 test would
  // never fail. Running the last job first shows up any job that relies on an earlier one.
  for (size_t i = n; i-- > 0;) job(i);
  return 1;
}
void scribble(void* block, size_t bytes) {
  // The total adds up over calls, so a test sets it to 0 before the call it measures.
  g_touched += bytes;
  std::memset(block, 0xA5, bytes);
}
}  // namespace

TEST(ReleaseSlack, ListsTouchedInSlicesKeepTheirRecords) {
  Graph g;
  g.repos.emplace_back();
  RepoGraph& r = g.repos[0];
  constexpr size_t kEdges = 100000;  // a few MB: large enough to be touched in slices
  // Twice the needed capacity forces a move to a new block, which is what gets touched.
  r.edges.reserve(2 * kEdges);
  r.nodes.reserve(16);
  for (size_t i = 0; i < kEdges; ++i) {
    Edge e{i, i + 1, EdgeCategory::CALLS, Confidence::Strong, {}};
    // One edge in seven owns a cell with a long text, so a record damaged by the scribbling would
    // show as a wrong text or a bad free.
    if (i % 7 == 0) e.cells.push_back(json_cell(CellType::EVIDENCE, "an evidence text of " + std::to_string(i)));
    r.edges.push_back(std::move(e));
  }
  r.nodes.push_back(Node{1, 1, Confidence::Strong, {}});
  // The copy is released without a pool or toucher and gives the result the sliced run must match.
  Graph plain = g;
  release_slack(plain);
  g_touched = 0;
  release_slack(g, run_backwards, scribble);
  // At least half of the new block must have been touched, which proves that the sliced path ran
  // without fixing how the slices are cut.
  EXPECT_GE(g_touched, kEdges * sizeof(Edge) / 2);
  EXPECT_EQ(g.repos[0].edges, plain.repos[0].edges);
  EXPECT_EQ(g.repos[0].nodes, plain.repos[0].nodes);
  EXPECT_EQ(g.repos[0].edges.capacity(), kEdges);
}

// A list freed on a pool with its pages handed back: the records are gone before any page
// is (a scribbled page under a live record would be freed as garbage).
TEST(FreeOnPool, RecordsGoBeforeTheirPages) {
  std::vector<std::string> list;
  // Each string owns heap memory, so its destructor has something to free and needs its own bytes
  // intact when it runs.
  for (int i = 0; i < 200000; ++i) list.push_back("a text too long to live in the string " + std::to_string(i));
  // The size is taken from the capacity and before the call, because afterwards the list has none.
  const size_t bytes = list.capacity() * sizeof(std::string);
  g_touched = 0;
  free_on_pool(list, run_backwards, 4096, scribble);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.capacity(), 0u);
  // The slices must add up to the whole block, spare capacity included.
  EXPECT_EQ(g_touched, bytes);
}

TEST(TakeBinderTables, OnlyTheBindersTablesLeave) {
  CodeNav nav;
  define(nav, 10, "run", "m::run", NodeKind::FUNCTION, std::nullopt);
  add_member_type(nav, 10, "field", "Service");
  add_local_type(nav, 10, "x", "Client");
  set_go_text_a(nav, 10, "error");
  set_go_text_b(nav, 10, "func() error");
  add_nav_fact(nav, 10, NavFact{});
  // The copy is taken while the tables are still full; the taken ones are compared with it below.
  CodeNav before = nav;
  BinderTables taken = take_binder_tables(nav);
  // Taking must leave the source tables empty, not just copied, so their memory has one owner.
  EXPECT_TRUE(nav.member_types.empty() && nav.local_types.empty());
  EXPECT_TRUE(nav.return_types.empty() && nav.signatures.empty());
  EXPECT_EQ(taken.member_types, before.member_types);
  EXPECT_EQ(taken.local_types, before.local_types);
  EXPECT_EQ(taken.return_types, before.return_types);
  EXPECT_EQ(taken.signatures, before.signatures);
  // Names, qualified names, kinds and facts stay behind unchanged, so lookups that use only these
  // still work afterwards.
  EXPECT_EQ(nav.names, before.names);
  EXPECT_EQ(nav.qnames, before.qnames);
  EXPECT_EQ(nav.kinds, before.kinds);
  EXPECT_EQ(nav.facts, before.facts);
}

}  // namespace vesk::graph

TEST(CellDataForms, CopyMoveAndAppendKeepTheBytes) {
  using vesk::graph::Cell;
  using vesk::graph::CellData;
  using vesk::graph::CellType;
  using vesk::graph::PayloadKind;
  const std::string longer(40, 'x');
  auto buf = std::make_shared<const std::string>("shared buffer holding a long declaration text");
  struct Case {
    const char* name;
    CellData data;
    std::string bytes;
  };
  // The rows cover each way the bytes can be held. 24 bytes is the most that fits inline, 40 needs
  // a heap block, and the piece takes 13 bytes from offset 7 of the shared buffer.
  const Case kCases[] = {
      {"empty", CellData(), ""},
      {"inline", CellData("def f(): pass"), "def f(): pass"},
      {"inline at its limit", CellData(std::string(24, 'y')), std::string(24, 'y')},
      {"heap", CellData(longer), longer},
      {"piece", CellData::piece(buf, 7, 13), "buffer holdin"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CellData copy = c.data;
    EXPECT_EQ(copy, c.bytes);
    EXPECT_EQ(copy.is_piece(), c.data.is_piece());
    CellData moved = std::move(copy);
    EXPECT_EQ(moved, c.bytes);
    // Reading the source after a move is deliberate: CellData promises to be empty then, in every
    // form.
    EXPECT_TRUE(copy.empty());
    // An emptied value can be assigned again, and the copy must not share changes with the value
    // that is appended to next.
    copy = moved;
    EXPECT_EQ(copy, c.bytes);
    // The 50 added bytes take even the empty value past the inline limit, at 0, 10, 20 and then
    // 30, so it must change form partway.
    for (size_t i = 0; i < 5; ++i) moved += "0123456789";
    std::string grown = c.bytes;
    for (size_t i = 0; i < 5; ++i) grown += "0123456789";
    EXPECT_EQ(moved, grown);
    // Others may be reading the shared buffer, so appending to a piece first gives it bytes of its
    // own.
    EXPECT_FALSE(moved.is_piece());
    // Taking hands out the bytes in any form and leaves the value empty, as a move does.
    EXPECT_EQ(copy.take(), c.bytes);
    EXPECT_TRUE(copy.empty());
    // The kinds sit in the bytes' spare room: no write of the bytes may touch them.
    Cell cell{CellType::DOC, {PayloadKind::Bytes, c.data}};
    Cell moved_cell = std::move(cell);
    moved_cell.payload.data += longer;
    Cell copied_cell = moved_cell;
    // Assigning a piece and then the original data makes the cell change form twice, and neither
    // step may disturb the two kinds checked below.
    copied_cell.payload.data = CellData::piece(buf, 0, 6);
    copied_cell.payload.data = c.data;
    for (const Cell* k : {&moved_cell, &copied_cell}) {
      EXPECT_EQ(k->kind, CellType::DOC);
      EXPECT_EQ(k->payload.kind, PayloadKind::Bytes);
    }
    EXPECT_EQ(moved_cell.payload.data, c.bytes + longer);
    EXPECT_EQ(copied_cell.payload.data, c.bytes);
  }
  // The size holds only while the kinds take no room beside the bytes; a wider cell would make
  // every cell list larger.
  static_assert(sizeof(Cell) == 32);
}
