// Namespaces, types, constants, usings and qualified names.
#include "support.hpp"

using namespace cstest;

namespace declarations_test {

// Parses small C# sources held in strings and checks the resulting graph, mainly through a text
// dump of nodes, edges, references, imports, member types and calls. Table rows pair a path and a
// source with lines the dump must hold and lines it must not; dump lines that a row does not
// mention are ignored. Separate tests cover what a row cannot express: two parses side by side,
// exact node counts, the nesting limit, and the text and total size of copied cells.
struct Case {
  const char* name;
  // Part of the input, since module names come from it: "Lib/Shapes.cs" gives Lib::Shapes.
  const char* path;
  const char* src;
  std::vector<std::string> want;     // lines the dump must hold
  // Passes whenever the line is missing, even through a typing slip, so it has to follow the dump
  // format exactly.
  std::vector<std::string> absent;   // lines it must not hold
};

// The number after @ is a row counted from 0, so `using System.Linq` on the fifth line is @4.
// Constants show the literal rule: `N = 4` has no doc comment and gets no node, `O = new(0)` is
// not a literal and gets one, and `Max = 10` gets one through its doc comment. In the first row
// Probe is expected although it stands inside `#if D`, because preprocessor blocks are walked
// whatever their condition.
const Case kCases[] = {
    {"nested namespaces join, record struct is a class, #if members count",
     "Lib/Shapes.cs",
     "namespace Acme { namespace Geo { record struct Pt(int X); class Shape { const int N = 4; "
     "static readonly Pt O = new(0); }\n#if D\nclass Probe {}\n#endif\n} }",
     {"NODE PACKAGE Acme (strong)", "NODE PACKAGE Acme::Geo (strong)",
      "NODE CLASS Acme::Geo::Pt (strong)", "NODE CLASS Acme::Geo::Shape (strong)",
      "NODE CLASS Acme::Geo::Probe (strong)", "NODE STATE_VAR Acme::Geo::Shape::O (strong)",
      "EDGE CONTAINS Lib::Shapes -> Acme", "EDGE CONTAINS Acme -> Acme::Geo",
      "EDGE DEFINES Acme::Geo -> Acme::Geo::Probe", "EDGE DEFINES Acme::Geo::Shape -> Acme::Geo::Shape::O"},
     {"NODE STATE_VAR Acme::Geo::Shape::N (strong)", "NODE PACKAGE Geo (strong)"}},
    {"top-level types take the directory module; file-local types keep the file",
     "src/Shop/Api/OrdersController.cs",
     "class OrdersController {} file class Mapper {}",
     {"NODE CLASS src::Shop::Api::OrdersController (strong)",
      "NODE CLASS src::Shop::Api::OrdersController::Mapper (strong)",
      "EDGE DEFINES src::Shop::Api::OrdersController -> src::Shop::Api::OrdersController::Mapper"},
     {}},
    {"file-scoped namespace scopes later siblings",
     "A/Foo.cs",
     "namespace Shop.Api;\nclass Orders { class Inner {} }\ninterface IRepo {}\nenum Color { Red }\n"
     "struct P {}",
     {"NODE PACKAGE Shop::Api (strong)", "NODE CLASS Shop::Api::Orders (strong)",
      "NODE CLASS Shop::Api::Orders::Inner (strong)", "NODE INTERFACE Shop::Api::IRepo (strong)",
      "NODE ENUM Shop::Api::Color (strong)", "NODE STRUCT Shop::Api::P (strong)"},
     {}},
    {"usings: symbol, module, static, global and alias",
     "Program.cs",
     "using System;\nusing System.Collections.Generic;\nglobal using static System.Math;\n"
     "using Json = System.Text.Json;\nnamespace N { using System.Linq; }",
     {"IMPORT Program module System @0", "IMPORT Program symbol System::Collections : Generic @1",
      "IMPORT Program symbol System : Math @2", "IMPORT Program symbol System : Linq @4"},
     {}},
    {"usings parted by the blanks C# allows: no-break, em and ideographic spaces, a tab",
     "Usings.cs",
     "global\u00a0using\u00a0Grpc.Core;\nglobal\u2003using static\u3000System.Math;\nusing\tSystem;\n"
     "class K {}",
     {"IMPORT Usings symbol Grpc : Core @0", "IMPORT Usings symbol System : Math @1",
      "IMPORT Usings module System @2", "NODE CLASS K (strong)"},
     {}},
    {"bases: IMPLEMENTS for I+capital, INHERITS_FROM otherwise",
     "Web/C.cs",
     "class OrdersController : ControllerBase, IDisposable {}\nclass Icon : Image {}\n"
     "class Repo : Base.IRepository<Order> {}\nclass Foo : IO {}",
     {"REF INHERITS_FROM Web::OrdersController -> Bare(ControllerBase) @0",
      "REF IMPLEMENTS Web::OrdersController -> Bare(IDisposable) @0",
      "REF INHERITS_FROM Web::Icon -> Bare(Image) @1",
      "REF IMPLEMENTS Web::Repo -> Bare(IRepository) @2", "REF IMPLEMENTS Web::Foo -> Bare(IO) @3"},
     {}},
    {"constants: documented literal, non-literal static readonly, field named const",
     "K.cs",
     "class K {\n/// the max\nconst int Max = 10;\nstatic readonly TimeSpan T = TimeSpan.FromSeconds(5);\n"
     "int constantCount;\nconst string S = \"x\";\n}",
     {"NODE STATE_VAR K::Max (strong)", "NODE STATE_VAR K::T (strong)",
      "NODE STATE_VAR K::constantCount (strong)"},
     {"NODE STATE_VAR K::S (strong)"}},
    {"member types: fields, properties, primary constructor; builtins left out",
     "M.cs",
     "class OrderService(IOrderRepository repo, int retries) {\n"
     "private readonly IOrderRepository _repo, _backup;\npublic ILogger<OrderService> Logger { get; }\n"
     "public int Count { get; }\npublic string? Name { get; }\n}\n"
     "interface IOrderService { IOrderRepository Repo { get; } }",
     {"MEMBER OrderService.repo: IOrderRepository", "MEMBER OrderService._repo: IOrderRepository",
      "MEMBER OrderService._backup: IOrderRepository", "MEMBER OrderService.Logger: ILogger",
      "REF INJECTS OrderService -> Bare(IOrderRepository) @0"},
     {"MEMBER OrderService.Count: int", "MEMBER IOrderService.Repo: IOrderRepository",
      "REF INJECTS OrderService -> Bare(int) @0"}},
    {"call sites by receiver shape; lambdas and local functions are not walked",
     "Calls.cs",
     "class C { void M() {\nthis.Save();\nSave();\n_repo.Save(x);\n_db.Users.Add(u);\n"
     "Create<T>();\nitems.ForEach(i => Process(i));\nvoid Local() { Hidden(); }\n} }",
     {"CALL C::M: Self(Save) @1", "CALL C::M: Self(Save) @2", "CALL C::M: Attr(_repo.Save) @3",
      "CALL C::M: Complex(_db.Users.Add) @4", "CALL C::M: Complex(Create<T>.) @5",
      "CALL C::M: Attr(items.ForEach) @6"},
     {"CALL C::M: Self(Process) @6", "CALL C::M: Self(Hidden) @7"}},
};

TEST(CsharpDeclarations, Cases) {
  for (const Case& c : kCases) {
    // Puts the case name on any failure in this turn of the loop.
    SCOPED_TRACE(c.name);
    auto lines = dump(parse(c.src, c.path).fp);
    // EXPECT lets the remaining lines run after a miss, and the full dump is printed because a
    // missing line is often present in a slightly different form.
    for (const auto& w : c.want) EXPECT_TRUE(has(lines, w)) << w << "\n" << join(lines);
    for (const auto& a : c.absent) EXPECT_FALSE(has(lines, a)) << a;
  }
}

TEST(CsharpDeclarations, EmptyFileIsTheModuleAlone) {
  Parsed p = parse("", "Empty.cs");
  // ASSERT rather than EXPECT, because the next line reads nodes[0].
  ASSERT_EQ(p.fp.nodes.size(), 1u);
  EXPECT_EQ(kind_name(p.fp, p.fp.nodes[0].id), "MODULE");
  EXPECT_TRUE(p.fp.edges.empty());
  EXPECT_TRUE(p.err.empty());
}

TEST(CsharpDeclarations, SameClassInTwoDirectoriesGetsTwoQnames) {
  auto a = dump(parse("class Foo {}", "A/Foo.cs").fp);
  auto b = dump(parse("class Foo {}", "B/Foo.cs").fp);
  EXPECT_TRUE(has(a, "NODE CLASS A::Foo (strong)"));
  EXPECT_TRUE(has(b, "NODE CLASS B::Foo (strong)"));
}

// Deep nesting neither recurses nor copies each level's text: declarations below the depth
// limit are skipped, so the nodes stop at 64 namespaces and 64 nested types.
TEST(CsharpDeclarations, DeepNestingIsCut) {
  // Far above the limit of 64, so a walk that recursed or ignored the limit would show up.
  constexpr int kDepth = 5000;
  // Namespaces and classes are tried in turn, so the limit is checked for both.
  for (std::string_view open : {"namespace N { ", "class C { "}) {
    SCOPED_TRACE(open);
    std::string src;
    for (int i = 0; i < kDepth; ++i) src += open;
    // One closing brace per opening one keeps the source well formed, so depth is the sole thing
    // under test.
    for (int i = 0; i < kDepth; ++i) src += "} ";
    // The 1 is the module node; the 64 are the declarations kept above the limit.
    EXPECT_EQ(parse(src, "Deep.cs").fp.nodes.size(), 1u + 64);
  }
}

std::string state_var_code(const graph::FileParse& fp, std::string_view qname) {
  for (const graph::Node& n : fp.nodes) {
    if (kind_name(fp, n.id) != "STATE_VAR" || qname_of(fp, n.id) != qname) continue;
    for (const graph::Cell& c : n.cells)
      if (c.kind == graph::CellType::CODE) return c.payload.data;
  }
  return "<none>";
}

// Each name of a field shows the whole field; a field declaring names by the thousand shows
// each its own declarator instead, or its copies would grow with the square of its length.
TEST(CsharpDeclarations, FieldDeclaratorsShareTheFieldText) {
  // The field is 31 bytes and its declaration has three children, the type and two names. That
  // makes 93, far below the copy budget, so b shows the whole field.
  Parsed small = parse("class K { static readonly A a = x, b = y; }", "K.cs");
  EXPECT_EQ(state_var_code(small.fp, "K::b"), "static readonly A a = x, b = y;");

  // The field comes to about 229,000 bytes, and times 20,000 names that is over 4 billion, far
  // past the budget of 1,048,576. Each name should then carry its own declarator.
  constexpr int kNames = 20000;
  // The value is the identifier x, not a number: an undocumented literal would get no node, and
  // there would be nothing to count.
  std::string src = "class K { static readonly int a0 = x";
  for (int i = 1; i < kNames; ++i) src += fmt::format(", a{} = x", i);
  src += "; }";
  Parsed big = parse(src, "K.cs");
  EXPECT_EQ(state_var_code(big.fp, "K::a7"), "a7 = x");
  size_t bytes = 0, vars = 0;
  for (const graph::Node& n : big.fp.nodes) {
    if (kind_name(big.fp, n.id) != "STATE_VAR") continue;
    ++vars;
    // Adds up all cells, positions included, not just the code text.
    for (const graph::Cell& c : n.cells) bytes += c.payload.data.size();
  }
  // Shows that the budget shortens the text of the names without dropping any of them.
  EXPECT_EQ(vars, size_t{kNames});
  // The bound is about 23 million bytes. Whole copies for 20,000 names would need roughly 200
  // times that, so the test separates linear from quadratic growth with room for the position
  // cells.
  EXPECT_LT(bytes, 100 * src.size());
}

}  // namespace
