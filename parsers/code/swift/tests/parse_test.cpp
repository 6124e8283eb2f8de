// The Swift parser over small sources: qualification by directory module, extensions and
// repeats, members and member types, call sites, URL requests, verb routes, deep input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "state.hpp"
#include "vesk/graph/names.hpp"
#include "support.hpp"
#include "vesk/parsers/code/swift/language.hpp"

namespace swtest {
namespace parse_test {

using graph::Confidence;
using graph::EdgeCategory;

// Both switches are read once per process: turn them on before any test parses.
const bool kSwitchesOn = [] {
  ::setenv("VESK_SWIFT_DEBUG", "1", 1);
  ::setenv("VESK_QNAME_DEBUG", "1", 1);
  // The lambda runs during static initialisation, before main starts any test body. The last
  // argument of setenv is 1, so a value already in the environment is overwritten and the expected
  // report lines do not depend on the shell.
  return true;
}();

// Rows matter as well as names: POSITION cells count lines from 0, so Helper, on the ninth line,
// must give 8. Adding or removing a line above it changes that expectation. The fixture holds one
// member of several sorts, so the counts in the members report line can be checked in one go.
const char* const kStore =
    "public final class Cart {\n"
    "  private var items: [Item] = []\n"
    "  let api: APIClient = APIClient()\n"
    "  var count: Int { items.count }\n"
    "  subscript(i: Int) -> Item { items[i] }\n"
    "  init() {}\n"
    "  func add(_ i: Item) { items.append(i); api.send(i) }\n"
    "}\n"
    "fileprivate struct Helper {}\n"
    "func makeCart() -> Cart { Cart() }\n";

// Two scopes are at work. Cart is visible outside the file and goes under the directory,
// Sources::Store. Helper is fileprivate and makeCart is a free function, so both stay under the
// file's own module, Sources::Store::Store.
TEST(SwiftDeclarations, TypesByDirectoryFunctionsByFile) {
  ASSERT_TRUE(kSwitchesOn);
  FileParse fp = parse(kStore, "Sources/Store/Store.swift", "Sources::Store::Store");
  EXPECT_EQ(
      node_lines(fp),
      (V{"MODULE Sources::Store::Store", "CLASS Sources::Store::Cart",
         "METHOD Sources::Store::Cart::count", "METHOD Sources::Store::Cart::subscript",
         "METHOD Sources::Store::Cart::init", "METHOD Sources::Store::Cart::add",
         "STRUCT Sources::Store::Store::Helper", "FUNCTION Sources::Store::Store::makeCart"}));
  // Cart has two stored properties but fields=1: the array type of items yields no single type
  // name, so only api is counted. Helper is the one file-private type, yet it still counts among
  // the 2 top-level types.
  EXPECT_EQ(report_text(fp),
            "[qname] swift: 2 top-level types scoped to Sources::Store (0 extensions, 1 "
            "file-private kept) file=Sources/Store/Store.swift\n"
            "[swift] members init=1 deinit=0 subscript=1 computed=1 fields=1 infix_calls=0 "
            "file=Sources/Store/Store.swift\n");
  // Ownership follows nesting, not the qname prefix: Cart hangs off the file's module although its
  // qname lacks the file part, and its members hang off Cart.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES),
            (V{"Sources::Store::Store -> Sources::Store::Cart",
               "Sources::Store::Cart -> Sources::Store::Cart::count",
               "Sources::Store::Cart -> Sources::Store::Cart::subscript",
               "Sources::Store::Cart -> Sources::Store::Cart::init",
               "Sources::Store::Cart -> Sources::Store::Cart::add",
               "Sources::Store::Store -> Sources::Store::Store::Helper",
               "Sources::Store::Store -> Sources::Store::Store::makeCart"}));
  NodeId cart = id_of(NodeKind::CLASS, "Sources::Store::Cart");
  EXPECT_EQ(fp.nav.parents.at(cart), id_of(NodeKind::MODULE, "Sources::Store::Store"));
  // Only api appears here. The computed count is an accessor instead, and the array-typed items
  // has no entry.
  EXPECT_EQ(fp.nav.member_types.at(cart),
            (std::unordered_map<std::string, std::string>{{"api", "APIClient"}}));
  EXPECT_EQ(fp.accessors,
            (std::unordered_set<NodeId>{id_of(NodeKind::METHOD, "Sources::Store::Cart::count")}));
  // The subscript body items[i] reads as a call of items, so it is expected here. The initialiser
  // APIClient() is missing because it lies outside a body, and items.count is a plain property
  // read.
  EXPECT_EQ(call_lines(fp), (V{"Sources::Store::Cart::subscript bare:items",
                               "Sources::Store::Cart::add attr:api.send",
                               "Sources::Store::Cart::add attr:items.append",
                               "Sources::Store::Store::makeCart bare:Cart"}));
  EXPECT_TRUE(fp.unresolved.empty());
  for (const graph::Node& n : fp.nodes) EXPECT_EQ(n.confidence, Confidence::Strong);
  const graph::Node* helper = find_node(fp, NodeKind::STRUCT, "Sources::Store::Store::Helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(cell_text(*helper, graph::CellType::CODE), "fileprivate struct Helper {}");
  // The row numbers are zero-based, and start and end are equal because the declaration fits on
  // one line.
  EXPECT_EQ(cell_text(*helper, graph::CellType::POSITION),
            R"({"file":"Sources/Store/Store.swift","start_line":8,"end_line":8})");
}

TEST(SwiftDeclarations, QualifiersKindsAndExtensions) {
  struct Case {
    const char* name;
    const char* module;
    const char* src;
    V nodes;
    const char* qname_line;  // "" when none is printed
  };
  // The rows fix how a qname gets its prefix. The last part of the module is dropped for visible
  // types, so D::F gives D::Repo, and a module of one part such as main leaves an empty prefix,
  // hence the double space after "scoped to". An extension takes the kind and scope of the type it
  // extends when the file declares that type, even further down; otherwise it becomes a CLASS. An
  // extension of a file-private type counts as file-private too, which makes 2 in the enum row.
  const Case kCases[] = {
      {"root file: bare public names, private ones under the file",
       "main",
       "struct Foo {}\nprivate class Bar {}\nfunc run() {}\n",
       {"MODULE main", "STRUCT Foo", "CLASS main::Bar", "FUNCTION main::run"},
       "[qname] swift: 2 top-level types scoped to  (0 extensions, 1 file-private kept) "
       "file=f.swift"},
      {"file named after its type: one qname, two kinds",
       "Sources::App::Models::User",
       "struct User {}\n",
       {"MODULE Sources::App::Models::User", "STRUCT Sources::App::Models::User"},
       "[qname] swift: 1 top-level types scoped to Sources::App::Models (0 extensions, 0 "
       "file-private kept) file=f.swift"},
      {"extension above its struct shares its node",
       "D::F",
       "extension Repo { func a() {} }\nstruct Repo { func b() {} }\n",
       {"MODULE D::F", "STRUCT D::Repo", "METHOD D::Repo::a", "METHOD D::Repo::b"},
       "[qname] swift: 2 top-level types scoped to D (1 extensions, 0 file-private kept) "
       "file=f.swift"},
      {"extension of a foreign type is a class",
       "D::F",
       "extension String { func x() {} }\n",
       {"MODULE D::F", "CLASS D::String", "METHOD D::String::x"},
       "[qname] swift: 1 top-level types scoped to D (1 extensions, 0 file-private kept) "
       "file=f.swift"},
      {"protocol requirements make nothing, its extension's methods do",
       "D::F",
       "protocol P { func req()\n init()\n var v: Int { get } }\nextension P { func helper() {} "
       "}\n",
       {"MODULE D::F", "INTERFACE D::P", "METHOD D::P::helper"},
       "[qname] swift: 2 top-level types scoped to D (1 extensions, 0 file-private kept) "
       "file=f.swift"},
      {"extension of a file-private type is kept in the file",
       "D::F",
       "fileprivate enum E { case a }\nextension E { func f() {} }\n",
       {"MODULE D::F", "ENUM D::F::E", "METHOD D::F::E::f"},
       "[qname] swift: 2 top-level types scoped to D (1 extensions, 2 file-private kept) "
       "file=f.swift"},
      {"actors are classes; private(set) and public are not file-private",
       "D::F",
       "actor A {}\npublic private(set) class C {}\n",
       {"MODULE D::F", "CLASS D::A", "CLASS D::C"},
       "[qname] swift: 2 top-level types scoped to D (0 extensions, 0 file-private kept) "
       "file=f.swift"},
      {"nested types are qualified by their type and not counted",
       "D::F",
       "struct Outer { struct Inner { func f() {} }\n func g() {} }\n",
       {"MODULE D::F", "STRUCT D::Outer", "STRUCT D::Outer::Inner", "METHOD D::Outer::Inner::f",
        "METHOD D::Outer::g"},
       "[qname] swift: 1 top-level types scoped to D (0 extensions, 0 file-private kept) "
       "file=f.swift"},
      {"no types, no qname line",
       "D::F",
       "func f() {}\nlet x = 1\n",
       {"MODULE D::F", "FUNCTION D::F::f"},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src, "f.swift", c.module);
    EXPECT_EQ(node_lines(fp), c.nodes);
    std::string want = c.qname_line;
    // The qname line comes first in the report when there is one, so front() is enough. An empty
    // report compares as an empty string, which is what the row without types expects.
    EXPECT_EQ(fp.report.lines.empty() ? "" : fp.report.lines.front(), want);
  }
}

TEST(SwiftDeclarations, RepeatsMergeCells) {
  // A type written twice: one node, the later declaration's cells first; an extension's
  // cells follow. Two initialisers: one METHOD with both cells, both bodies its calls.
  FileParse fp = parse(
      "extension Repo { func a() {} }\n"
      "/// The repo.\nclass Repo { init() { one() }\n init(x: Int) { two() } }\n"
      "class Repo { func b() {} }\n",
      "f.swift", "D::F");
  // The extension is met first, but the node already has the kind CLASS from the declaration below
  // it. Its methods keep source order across the three pieces: a, init, b.
  EXPECT_EQ(node_lines(fp), (V{"MODULE D::F", "CLASS D::Repo", "METHOD D::Repo::a",
                               "METHOD D::Repo::init", "METHOD D::Repo::b"}));
  const graph::Node* repo = find_node(fp, NodeKind::CLASS, "D::Repo");
  ASSERT_NE(repo, nullptr);
  EXPECT_EQ(cell_heads(*repo), (V{"CODE:class", "POSITION:", "CODE:class", "POSITION:", "DOC:The",
                                  "CODE:extension", "POSITION:"}));
  const graph::Node* init = find_node(fp, NodeKind::METHOD, "D::Repo::init");
  ASSERT_NE(init, nullptr);
  // Merged initialisers keep their cells in source order, init() before init(x:), whereas a
  // repeated type puts the later declaration's cells first.
  EXPECT_EQ(cell_heads(*init), (V{"CODE:init()", "POSITION:", "CODE:init(x:", "POSITION:"}));
  EXPECT_EQ(call_lines(fp), (V{"D::Repo::init bare:one", "D::Repo::init bare:two"}));
  // One edge from the module to Repo and one to each of a, init and b. The second initialiser adds
  // cells and calls but no second edge.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES).size(), 4u);
}

// Unlike initialisers, functions and methods of the same name are not merged: both nodes stay,
// under one qname. The five edges are the module to K, K to f twice, and the module to g twice.
TEST(SwiftDeclarations, OverloadsRepeatMethodNodes) {
  FileParse fp = parse("class K { func f() {}\n func f(x: Int) {} }\nfunc g() {}\nfunc g() {}\n",
                       "f.swift", "D::F");
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"D::K::f", "D::K::f"}));
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"D::F::g", "D::F::g"}));
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES).size(), 5u);
}

// A member's type comes from its annotation or, without one, from an initialiser that calls a
// capitalised name, so a takes Foo rather than anything from make(), and b takes Bar. Foo.shared,
// make() and the array [Foo] give no type. Net.Client? loses its qualifier and its optional mark,
// Result<A, B> loses its arguments, and Éclair shows that the capital may lie outside ASCII.
TEST(SwiftMembers, StoredPropertyTypesAndAccessors) {
  FileParse fp = parse(
      "struct T {\n"
      "  let a: Foo = make(), b = Bar()\n"
      "  let c = Foo.shared\n"
      "  let d = make()\n"
      "  let e: [Foo]\n"
      "  var f: Net.Client?\n"
      "  var g = Éclair()\n"
      "  var h: Result<A, B>\n"
      "  var name: String { didSet { save() } }\n"
      "  var total: Int { sum(items) }\n"
      "  deinit { close() }\n"
      "}\n",
      "f.swift", "D::F");
  NodeId t = id_of(NodeKind::STRUCT, "D::T");
  EXPECT_EQ(fp.nav.member_types.at(t),
            (std::unordered_map<std::string, std::string>{{"a", "Foo"},
                                                          {"b", "Bar"},
                                                          {"f", "Client"},
                                                          {"g", "Éclair"},
                                                          {"h", "Result"},
                                                          {"name", "String"}}));
  // A property with an observer becomes a METHOD just like a computed one, since its block can
  // hold calls. That is why name is both an accessor here and a typed field above, while total is
  // an accessor only.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"D::T::name", "D::T::total", "D::T::deinit"}));
  EXPECT_EQ(fp.accessors, (std::unordered_set<NodeId>{id_of(NodeKind::METHOD, "D::T::name"),
                                                      id_of(NodeKind::METHOD, "D::T::total")}));
  EXPECT_EQ(call_lines(fp),
            (V{"D::T::name bare:save", "D::T::total bare:sum", "D::T::deinit bare:close"}));
  // fields=6 matches the six entries of member_types, name included; c, d, e and the computed
  // total are not in it.
  EXPECT_EQ(
      fp.report.lines.back(),
      "[swift] members init=0 deinit=1 subscript=0 computed=2 fields=6 infix_calls=0 file=f.swift");
}

// The expected order is that of the walk, not of the source: later statements come out first, and
// an outer call comes before the call inside its receiver. A closure's calls belong to the
// enclosing function, but the bodies of local functions and nested types are left out. For an
// infix expression the receiver comes from the right operand, so x + y.z() is y.z. Receiver text
// is kept as written, line breaks included.
TEST(SwiftCalls, QualifierShapes) {
  struct Case {
    const char* body;
    V calls;
  };
  const Case kCases[] = {
      {"self.save(); Self.make(); super.setUp()", {"super:setUp", "self:make", "self:save"}},
      {"user.profile.load()", {"complex:user.profile.load"}},
      {"make().load()", {"complex:make().load", "bare:make"}},
      {"a.b().c()", {"complex:a.b().c", "attr:a.b"}},
      {"items.forEach { process($0) }", {"attr:items.forEach", "bare:process"}},
      {"func local() { hidden() }\nclass Inner { func m() { alsoHidden() } }\nvisible()",
       {"bare:visible"}},
      {"(f)()", {"complex:(f)."}},
      {"x + y.z()", {"attr:y.z"}},
      {"a ?? b.load()", {"attr:b.load"}},
      {"user\n  .profile\n  .load()", {"complex:user\n  .profile.load"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    FileParse fp = parse(std::string("func f() {\n") + c.body + "\n}\n", "f.swift", "D::F");
    EXPECT_EQ(calls(fp), c.calls);
    // Calls found inside closures must name the outer function f as their caller too.
    for (const graph::CallSite& s : fp.calls)
      EXPECT_EQ(s.from, id_of(NodeKind::FUNCTION, "D::F::f"));
  }
}

TEST(SwiftCalls, CountsAndLines) {
  FileParse fp = parse(
      "class VC { override func viewDidLoad() { super.viewDidLoad(); self.setup(); Self.make() } "
      "}\n"
      "func g() {\n  x + y.z()\n}\n",
      "f.swift", "D::F");
  // Self.make() counts with self.setup(), which makes self=2. The line sits at index 1, after the
  // qname line and before the members line.
  EXPECT_EQ(fp.report.lines.at(1), "[swift-calls] self=2 super=1 file=f.swift");
  EXPECT_EQ(
      fp.report.lines.at(2),
      "[swift] members init=0 deinit=0 subscript=0 computed=0 fields=0 infix_calls=1 file=f.swift");
  // Call lines are zero-based as well: x + y.z() is on the third line of the source, so its line
  // is 2.
  EXPECT_EQ(fp.calls.back().line, 2u);
  // Calls outside bodies (property initialisers, top-level statements) are not recorded.
  FileParse top = parse("let x = make()\nrun()\nstruct S { let y = Foo() }\n", "f.swift", "D::F");
  EXPECT_TRUE(top.calls.empty());
}

// Each call site counts the arguments it passes, its trailing closures among them; a
// subscript's brackets give no count.
TEST(SwiftCalls, ArgumentCounts) {
  FileParse fp = parse(
      "func g() {\n"
      "  none(); one(1); two(at: 1, g(2, 3)); obj.each { } ; both(1) { } second: { }\n"
      "}\n",
      "f.swift", "D::F");
  // The names are sorted before comparing, so this test does not depend on the order of the walk.
  // In two(at: 1, g(2, 3)) the nested call is one argument of two and has a count of its own. both
  // passes one argument in parentheses and two trailing closures, which makes 3.
  std::vector<std::string> got;
  for (const auto& c : fp.calls)
    got.push_back(graph::qualifier_name(c.qualifier) + "/" +
                  (c.args == graph::kArgsUnknown ? std::string("?") : std::to_string(c.args)));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"both/3", "each/1", "g/2", "none/0", "one/1", "two/2"}));
}

TEST(SwiftCalls, InfixRhsFollowsNestedOperands) {
  auto tree = parsers::code::parse_with(tree_sitter_swift(), "let v = a ?? b ?? c...d\n");
  ASSERT_TRUE(tree.has_value());
  // A state filled by hand is enough: kind() needs only the grammar table and text() only the
  // source. The source must match the parsed text byte for byte, because nodes carry offsets and
  // not strings.
  parsers::code::swift::SwiftFileState st;
  st.source = "let v = a ?? b ?? c...d\n";
  st.g = &parsers::code::swift::grammar();
  TSNode root = ts_tree_root_node(tree->get());
  TSNode value = ts_node_child_by_field_name(ts_node_named_child(root, 0), "value", 5);
  TSNode r = parsers::code::swift::infix_rhs(value, st);
  ASSERT_FALSE(ts_node_is_null(r));
  EXPECT_EQ(st.text(r), "d");
  // A plain identifier has no right operand, so asking again from the result gives a null node.
  EXPECT_TRUE(ts_node_is_null(parsers::code::swift::infix_rhs(r, st)));
}

struct Endpoint {
  std::string qname;
  Confidence confidence;
  std::string caller;
  bool operator==(const Endpoint&) const = default;
};

// One entry per CALLS edge, in edge order, so two requests to the same endpoint give two entries
// even though they share a node.
std::vector<Endpoint> endpoints(const FileParse& fp) {
  std::vector<Endpoint> out;
  for (const graph::Edge& e : fp.edges) {
    if (e.category != EdgeCategory::CALLS) continue;
    out.push_back({qname_of(fp, e.to), e.confidence, qname_of(fp, e.from)});
  }
  return out;
}

// The request method comes from an httpMethod assignment in the same body, trimmed and
// upper-cased, so " delete " gives DELETE; an unknown word is passed over and GET is the default.
// The path starts at the first slash after the host, and text that begins with an interpolation
// gives no endpoint.
TEST(SwiftClients, UrlRequests) {
  using C = Confidence;
  struct Case {
    const char* name;
    const char* src;
    std::vector<Endpoint> want;
  };
  const Case kCases[] = {
      {"explicit method, lower case",
       "func put() { var r = URLRequest(url: URL(string: base + \"/files\")!); r.httpMethod = "
       "\"put\" }",
       {{"endpoint:PUT:/files", C::Medium, "D::F::put"}}},
      {"file URL, default GET",
       "func local() { _ = URL(fileURLWithPath: \"/local/file.json\") }",
       {{"endpoint:GET:/local/file.json", C::Strong, "D::F::local"}}},
      {"interpolation lowers confidence",
       "func f() { URL(string: \"https://api.example.com/users/\\(id)\") }",
       {{"endpoint:GET:/users/${\u2026}", C::Medium, "D::F::f"}}},
      {"a leading placeholder has no path", "func f() { URL(string: \"\\(base)/users\") }", {}},
      {"unknown verb ignored, search goes on",
       "func f() { r.httpMethod = \"FETCH\"; r.httpMethod = \" delete \"; URL(string: \"/x\") }",
       {{"endpoint:DELETE:/x", C::Medium, "D::F::f"}}},
      {"closure entered, local function not",
       "func f() { load { URL(string: \"/a\") }\n func g() { URL(string: \"/b\") } }",
       {{"endpoint:GET:/a", C::Strong, "D::F::f"}}},
      {"method body, one node per id, one edge per call",
       "class A { func f() { URL(string: \"/a\"); URL(string: \"/a\") } }",
       {{"endpoint:GET:/a", C::Strong, "D::A::f"}, {"endpoint:GET:/a", C::Strong, "D::A::f"}}},
      {"no literal, no endpoint", "func f() { URL(string: base) }", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src, "f.swift", "D::F");
    EXPECT_EQ(endpoints(fp), c.want);
    size_t nodes = 0;
    // The comparison adds 0 or 1 per node. Rows that want an endpoint want a single id, so the
    // total must be 1 even for the row with two edges.
    for (const graph::Node& n : fp.nodes) nodes += fp.nav.kinds.at(n.id) == NodeKind::ENDPOINT;
    EXPECT_EQ(nodes, c.want.empty() ? 0u : 1u);
  }
  FileParse fp = parse("func f() {\n  URL(string: \"https://u:p@api.example.com/v1?q=1\")\n}\n",
                       "f.swift", "D::F");
  const graph::Node* e = find_node(fp, NodeKind::ENDPOINT, "endpoint:GET:/v1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(
      cell_text(*e, graph::CellType::ENDPOINT_HIT),
      R"({"method":"GET","path":"/v1","file":"f.swift","line":2,"col":3,"confidence":"strong","host":"api.example.com"})");
}

TEST(SwiftRoutes, VerbScan) {
  struct Case {
    const char* src;
    V routes;
  };
  const Case kCases[] = {
      {"app.get(\"users\", \":id\") { req in \"\" }", {"GET /users/id"}},
      {"app.delete(\"items\", \":id\") { req in \"\" }", {"DELETE /items/id"}},
      {"app.post(\"/login\") { _ in }", {"POST //login"}},
      {"app.get { _ in }\napp.get(\"\") { _ in }\napp.get()", {}},
      {"app.get(\"a\", \"\") { _ in }", {"GET /a/"}},
      {"routes.get(\"a\", use: handler(\"b\"))", {"GET /a/b"}},
      {"let v = cache.get(\"key\")", {"GET /key"}},
      {"app.get(\"x\")\napp.get(\"x\")\napp.post(\"x\")", {"GET /x", "POST /x"}},
      {"// app.get(\"old\")\n/* app.put(\"older\") */\nlet s = "
       "\"app.get(\\\"quoted\\\")\"\napp.get(\"live\")",
       {"GET /live"}},
      {"let s = \"\\(app.get(\"interp\"))\"", {"GET /interp"}},
      {"app.get(\"a\\\"b\")", {"GET /a\\\"b"}},
      {"app.get(\"open\" \napp.get(\"x\")", {"GET /x"}},
      {"app.get(x(\"a\") app.get(\"b\")", {"GET /b"}},
      {"a.get(\"(\") b.get(\"c\")", {"GET /(", "GET /c"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src, "f.swift", "D::F");
    // Routes come out grouped by verb in table order, and by source position within a verb, so a
    // row mixing verbs must list GET before POST.
    EXPECT_EQ(qnames(fp, NodeKind::ROUTE), c.routes);
    for (const graph::Node& n : fp.nodes) {
      if (fp.nav.kinds.at(n.id) != NodeKind::ROUTE) continue;
      EXPECT_EQ(n.confidence, Confidence::Medium);
      ASSERT_EQ(n.cells.size(), 1u);
      EXPECT_EQ(n.cells[0].kind, graph::CellType::ROUTE_METHOD);
      // The label serves as both name and qname.
      EXPECT_EQ(fp.nav.names.at(n.id), fp.nav.qnames.at(n.id));
    }
  }
}

// The scan the index replaces: from `start` at depth 1, strings skipping escapes.
uint32_t naive_close(std::string_view t, uint32_t start) {
  // The caller's own parenthesis is already open, so the first unmatched closing one ends the
  // scan.
  int depth = 1;
  for (size_t i = start; i < t.size(); ++i) {
    char c = t[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < t.size() && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
      // An escape as the last byte moves j two places, past the end, so the test is >= and not ==.
      // An unclosed string means there is no closing parenthesis to find.
      if (j >= t.size()) return parsers::code::swift::CloseIndex::kNone;
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) return static_cast<uint32_t>(i);
      --depth;
    }
  }
  return parsers::code::swift::CloseIndex::kNone;
}

// The index is built from the back and the plain scan runs forwards, so agreement on random text
// checks one against the other. The seed is fixed and mt19937 is defined exactly by the standard,
// so a failing round comes up again on the next run.
TEST(SwiftRoutes, CloseIndexAgreesWithTheScan) {
  std::mt19937 rng(7);
  const char alphabet[] = "()\"\\a";
  for (int round = 0; round < 300; ++round) {
    std::string t;
    size_t n = rng() % 40;
    // The modulus 5 leaves out the array's terminating null byte.
    for (size_t i = 0; i < n; ++i) t += alphabet[rng() % 5];
    auto idx = parsers::code::swift::build_close_index(t);
    // The end of the text is a valid start, as when a source stops right after ".get(", so the
    // loop includes t.size(); close has one entry more than the text for this.
    for (uint32_t s = 0; s <= t.size(); ++s) {
      ASSERT_EQ(idx.close[s], naive_close(t, s)) << t << " from " << s;
    }
  }
}

// The kind keyword in import struct and the @testable attribute leave no trace in the path, and
// line numbers are zero-based.
TEST(SwiftImports, PathsWithoutAliases) {
  FileParse fp =
      parse("import UIKit\nimport struct Foo.Bar\n@testable import App\n", "f.swift", "D::F");
  V paths;
  for (const graph::ImportStmt& i : fp.imports) {
    EXPECT_EQ(i.from_module, "D::F");
    const auto& m = std::get<graph::ImportModule>(i.target);
    EXPECT_FALSE(m.alias.has_value());
    paths.push_back(m.path + "@" + std::to_string(i.line));
  }
  EXPECT_EQ(paths, (V{"UIKit@0", "Foo.Bar@1", "App@2"}));
}

TEST(SwiftInput, BrokenTextAndDeepNesting) {
  // Bytes that are not UTF-8 read as empty names; syntax errors are no failure.
  FileParse bad = parse("class \xff\xfe { func \xc3( {\nstruct Ok {}\n", "f.swift", "D::F");
  EXPECT_FALSE(bad.nodes.empty());
  // An empty source still yields its module node.
  EXPECT_EQ(node_lines(parse("", "f.swift", "D::F")), (V{"MODULE D::F"}));

  // Types nested past the cap are skipped with all they hold.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "struct S" + std::to_string(i) + " { ";
  deep += "func f() {}";
  for (int i = 0; i < 200; ++i) deep += " }";
  FileParse nested = parse(deep, "f.swift", "D::F");
  // Of S0 to S199 the outermost 128 remain. The function sits in the innermost type, so it goes
  // with the skipped ones.
  EXPECT_EQ(qnames(nested, NodeKind::STRUCT).size(), parsers::code::swift::kMaxTypeNesting);
  EXPECT_TRUE(qnames(nested, NodeKind::METHOD).empty());

  // A long call chain: receiver texts stay bounded.
  std::string chain = "func f() { a";
  for (int i = 0; i < 5000; ++i) chain += ".b()";
  chain += " }\n";
  FileParse fp = parse(chain, "f.swift", "D::F");
  ASSERT_EQ(fp.calls.size(), 5000u);
  for (const graph::CallSite& c : fp.calls) {
    // The first call, a.b(), has a simple receiver and is passed over here. Call k has a receiver
    // of 1 + 4(k - 1) bytes, so from call 257 on, at 1025 bytes, the whole text would exceed the
    // cap.
    if (const auto* r = std::get_if<graph::QComplexReceiver>(&c.qualifier)) {
      EXPECT_LE(r->receiver.size(), parsers::code::swift::kMaxReceiverText);
    }
  }
}

// Code the grammar cannot parse: the declarations after it are read again, and what is still
// lost is named. Rows are "KIND qname" of the declarations (routes aside), then the unread
// line ranges (1-based).
TEST(SwiftErrorRegions, DeclarationsAreReadAgainOrNamed) {
  struct Case {
    const char* name;
    const char* src;
    V decls;
    V unread;
  };
  const Case kCases[] = {
      {"a closure body the grammar loses swallows the file",
       "struct Suite {\n    func first() async throws {\n        try await withApp { app in\n"
       "            app.get(\"hello\") {\n                if let r = try? await c.execute(q, timeout: .seconds(5)) {\n"
       "                }\n            }\n        }\n    }\n#warning(\"later\")\n"
       "    func second() async throws {\n        try await withApp { app in\n            run()\n        }\n    }\n\n"
       "    func third() {}\n}\n\nfunc top() {}\n",
       {"STRUCT Sources::App::Suite", "METHOD Sources::App::Suite::first", "METHOD Sources::App::Suite::second",
        "METHOD Sources::App::Suite::third", "FUNCTION Sources::App::Main::top"},
       {}},
      {"a clean file names nothing", "struct S {\n    func f() {}\n}\n",
       {"STRUCT Sources::App::S", "METHOD Sources::App::S::f"}, {}},
      {"what no re-read recovers is named", "func broken( {\nstruct B {\n    func b() {}\n}\n",
       {"STRUCT Sources::App::B", "METHOD Sources::App::B::b"}, {"1-1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src, "Sources/App/Main.swift", "Sources::App::Main");
    V decls, unread;
    for (const graph::Node& n : fp.nodes) {
      auto k = fp.nav.kinds.at(n.id);
      // The app.get("hello") inside the broken closure is still found by the text scan and makes a
      // ROUTE, so routes must be dropped before comparing declarations.
      if (k == graph::NodeKind::MODULE || k == graph::NodeKind::ROUTE) continue;
      decls.push_back(std::string(graph::node_kind_name(k)) + " " + fp.nav.qnames.at(n.id));
    }
    // Unread rows are zero-based with the last one included, so a single lost first line prints as
    // 1-1.
    for (const graph::UnreadRows& r : fp.unread)
      unread.push_back(std::to_string(r.first + 1) + "-" + std::to_string(r.last + 1));
    EXPECT_EQ(decls, c.decls);
    EXPECT_EQ(unread, c.unread);
  }
}

}  // namespace
}  // namespace swtest
