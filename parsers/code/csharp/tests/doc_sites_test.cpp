// The walk's shortcuts against the tree read in full. Doc comments read from the siblings the
// walk holds are the ones doc_comment() gives when asked of the tree (parents and previous
// siblings), and a method's call sites, from a body walk that skips subtrees without calls,
// are those of a walk of every node, in the same order.
#include <functional>

#include "support.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/csharp/language.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/ts_node.hpp"

using namespace cstest;

namespace doc_sites_test {

namespace pc = vesk::parsers::code;

// A declaration is compared only if its grammar kind is listed here, so a new kind of declaration
// goes unchecked until it is added.
constexpr std::string_view kDeclKinds[] = {
    "namespace_declaration", "file_scoped_namespace_declaration", "class_declaration",
    "struct_declaration", "interface_declaration", "enum_declaration", "record_declaration",
    "method_declaration", "constructor_declaration", "field_declaration"};

// The sources vary where a comment stands: on the header line, after an attribute, inside #if,
// #else and nested #elif branches, behind a syntax error. Each one must hold at least one listed
// declaration that gets a node, or the count check at the end of the test fails.
const char* const kSources[] = {
    "/// the type\nclass A {\n/// first\nvoid M() {}\n// second\nvoid N() {}\n}\n",
    "class A // leads the body\n{\nvoid M() {}\n/// later\nvoid N() {}\n}\n",
    "namespace Outer // leads\n{\nclass A {}\n/// b\nclass B {}\n}\n",
    "// file comment\nnamespace N;\n/// a\nclass A { void M() {} }\nclass B {}\n",
    "namespace N;\nclass A { void M() {} }\n",
    "class C {\n#if X\n/// under if\nvoid M() {}\n#else\nvoid N() {}\n/// else doc\nvoid O() {}\n"
    "#endif\n}\n",
    "class C {\n// before the block\n#if X\nvoid M() {}\n#elif Y\n#if Z\nvoid N() {}\n#endif\n"
    "#endif\n}\n",
    "class C {\n#if X\n#else\n/* plain */\nvoid M() {}\n#endif\n}\n",
    "/// first\n[Serializable]\npublic class D {\n/// k\nconst int K = 1;\n"
    "[Obsolete] // after attr\npublic void M() {}\npublic D() {}\n}\n",
    "using System;\n/// used\nclass U {}\n",
    "class P {\n  /// nested doc\n  class Q {\n    // inner\n    void R() {}\n  }\n}\n",
    "// Copyright 2020 someone\nclass L { /// todo: x\nvoid M() {} }\n",
    "class E {\nvoid M() {\n// not a member\n}\n}\nenum Color { Red }\n/// s\nstruct S {}\n",
    "#if A\nclass T1 {}\n#endif\n/// t2\nclass T2 {}\n",
    "class Broken {\nvoid M( {}\n/// after error\nvoid N() {}\n}\n",
};

// Gives the first cell of the kind, or null when the node has none. The pointer leads into
// n.cells, so it holds only while the node stays in place.
const vesk::graph::Cell* cell_of(const vesk::graph::Node& n, vesk::graph::CellType t) {
  for (const auto& c : n.cells)
    if (c.kind == t) return &c;
  return nullptr;
}

// Each source is parsed twice: once by the parser under test, once into a plain tree that gives
// the expected comments. The two results share no ids, so they are joined by code text and
// position.
TEST(CsharpDocSites, WalkSiblingsGiveTheTreesDocComments) {
  for (const char* src_c : kSources) {
    std::string_view src(src_c);
    SCOPED_TRACE(src);
    Parsed p = parse(src, "src/Doc.cs");
    auto tree = pc::parse_with(tree_sitter_c_sharp(), src);
    ASSERT_TRUE(tree.has_value());
    size_t compared = 0;
    // The lambda calls itself, which needs a named std::function captured by reference.
    std::function<void(TSNode)> visit = [&](TSNode n) {
      std::string_view k = pc::kind(n);
      bool decl = false;
      for (auto d : kDeclKinds) decl = decl || k == d;
      if (decl) {
        std::string_view text = pc::node_text(n, src);
        std::string pos = pc::node_position(n, "src/Doc.cs");
        auto want = pc::doc_comment(n, src);
        for (const auto& node : p.fp.nodes) {
          const auto* code = cell_of(node, vesk::graph::CellType::CODE);
          const auto* at = cell_of(node, vesk::graph::CellType::POSITION);
          // Both text and position must agree. A declaration without a matching node is passed
          // over silently, which is why matches are counted.
          if (!code || !at || !(code->payload.data == text) || !(at->payload.data == pos)) continue;
          const auto* doc = cell_of(node, vesk::graph::CellType::DOC);
          SCOPED_TRACE(text);
          // Both sides must agree on whether a comment exists before *want is read. A failure here
          // leaves only this call of the lambda; the visits above it go on.
          ASSERT_EQ(doc != nullptr, want.has_value());
          if (doc) {
            EXPECT_EQ(*doc, pc::doc_cell(*want));
          }
          ++compared;
        }
      }
      for (TSNode c : pc::named_children(n)) visit(c);
    };
    visit(ts_tree_root_node(tree->get()));
    // Without this, a source where nothing matched would pass.
    EXPECT_GT(compared, 0u);
  }
}

// Parentheses that are no calls stand beside real ones: in strings, char literals, comments, casts
// and object creation. Other calls are split over lines or sit in broken code.
const char* const kBodies[] = {
    "class C { void M() {\nA();\nx.B(y.C(1), \"(\");\nvar z = (a + b) * D();\nif (p) { E(); }\n"
    "items.ForEach(i => F(i));\nint[] w = new int[G()];\nvar o = new T { X = H() };\n"
    "var q = (int)I() + (J());\nreturn K<int>(L()).M();\n} }\n",
    "class C { int P => Q(); C() : base(R()) { S(); } void T() { U( } void V() { W(); } }\n",
    "class C { void M() { x = y; z++; return; } void N() { (A)(); new D().E(); } }\n",
    "class C { void M() {\n#if X\nA();\n#else\nB();\n#endif\n/* C() */ var s = \"D()\";\n} }\n",
    "class C { void M() { void Local() { Hidden(); } Shown(); delegate { H2(); }; } }\n",
    "class C { void M() {\nOuter(Inner(\nDeep()), new D(\nE()),\nx => F(),\nG);\n"
    "H(\"(\", I\n(), '(');\n} }\n",
};

// Rows of the invocations a walk of every node of `body` meets outside nested code, in the
// walk's order (the stack takes the last child first).
std::vector<uint32_t> rows_of_full_walk(TSNode body) {
  // Calls below these kinds are left out of the method's rows.
  auto nested = [](std::string_view k) {
    return k == "anonymous_method_expression" || k == "local_function_statement" ||
           k == "class_declaration" || k == "lambda_expression";
  };
  std::vector<uint32_t> rows;
  // The flag says whether the node lies inside nested code. The body starts as false whatever its
  // kind.
  std::vector<std::pair<TSNode, bool>> stack{{body, false}};
  while (!stack.empty()) {
    auto [n, in_nested] = stack.back();
    stack.pop_back();
    // Later statements come out first. In the first of kBodies the list begins 9, 9, 9 for the
    // return statement and ends with 1 for A().
    if (!in_nested && pc::kind(n) == "invocation_expression") rows.push_back(pc::start_row(n));
    for (TSNode c : pc::named_children(n))
      stack.emplace_back(c, in_nested || nested(pc::kind(c)));
  }
  return rows;
}

TEST(CsharpDocSites, BodyWalkFindsEveryCallInOrder) {
  for (const char* src_c : kBodies) {
    std::string_view src(src_c);
    SCOPED_TRACE(src);
    Parsed p = parse(src, "src/Calls.cs");
    auto tree = pc::parse_with(tree_sitter_c_sharp(), src);
    ASSERT_TRUE(tree.has_value());
    size_t methods = 0;
    std::function<void(TSNode)> visit = [&](TSNode n) {
      std::string_view k = pc::kind(n);
      if (k == "method_declaration" || k == "constructor_declaration") {
        TSNode body = pc::field_node(n, "body");
        std::string_view text = pc::node_text(n, src);
        for (const auto& node : p.fp.nodes) {
          const auto* code = cell_of(node, vesk::graph::CellType::CODE);
          // Text alone is the key here, so methods within one source need different text.
          if (!code || !(code->payload.data == text)) continue;
          std::vector<uint32_t> got;
          for (const auto& c : p.fp.calls)
            if (c.from == node.id) got.push_back(c.line);
          std::vector<uint32_t> want;
          // A declaration without a body is expected to have no calls.
          if (!ts_node_is_null(body)) want = rows_of_full_walk(body);
          // Compares length and order too, so a missed, repeated or moved call fails.
          EXPECT_EQ(got, want) << text;
          ++methods;
        }
      }
      for (TSNode c : pc::named_children(n)) visit(c);
    };
    visit(ts_tree_root_node(tree->get()));
    EXPECT_GT(methods, 0u);
  }
}

}  // namespace
