// The Scala parser over small sources: declarations, supertypes, injections, routes, calls.
#include <gtest/gtest.h>

#include "support.hpp"

namespace stest {
namespace parse_test {

using graph::EdgeCategory;
using V = std::vector<std::string>;

// Parses small Scala sources with the parse helper, under module app::models::Users, and compares
// parts of the resulting FileParse as lists of strings. Those lists are compared element by
// element, so the expected order matters as much as the content. Table-driven tests name the
// current row with SCOPED_TRACE, so that a failure shows which source caused it. The robustness
// tests and the unclosed-text test build large inputs in loops to reach the limits of the walk and
// the text scan.
TEST(ScalaDeclarations, QnamesAndImports) {
  FileParse fp = parse("package a.b\nimport c.d._\nclass User { def f = 1; val v = 2 }\ndef util = 1\n"
                       "object A { class B { def g(x: Int) = x; def g(x: String) = x } }\n");
  // The package clause is recorded as an import as well, which makes two with the import
  // statement.
  ASSERT_EQ(fp.imports.size(), 2u);
  EXPECT_EQ(std::get<graph::ImportModule>(fp.imports[0].target).path, "a.b");
  EXPECT_EQ(std::get<graph::ImportModule>(fp.imports[1].target).path, "c.d._");
  // Lines count from zero, so the import on the second line is 1.
  EXPECT_EQ(fp.imports[1].line, 1u);
  // Top-level types replace the last module segment (app::models::User), while the top-level
  // function below keeps it (app::models::Users::util). The package a.b enters neither.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"app::models::User", "app::models::A", "app::models::A::B"}));
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"app::models::Users::util"}));
  // Both overloads of g stay in the list under one qualified name; the val v is not a METHOD.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD),
            (V{"app::models::User::f", "app::models::A::B::g", "app::models::A::B::g"}));
}

// A package object's aliases of named types (and a file's top-level ones) are facts of the
// module under the alias's full path; an alias of its own parameter or of a function type is
// none, and the object makes no node.
TEST(ScalaDeclarations, PackageAliases) {
  FileParse fp = parse("package object cats {\n  type Hash[A] = cats.kernel.Hash[A]\n  type Id[A] = A\n"
                       "  type Endo[A] = A => A\n  type Eval = data.Eval\n}\n"
                       "package shop {\n  package object cart { type Line = model.Line }\n}\n"
                       "package top\ntype Plain = other.Plain\n");
  V got;
  // The facts are keyed by node id, and the front node is the module.
  for (const auto& f : fp.nav.facts[fp.nodes.front().id])
    if (const auto* a = std::get_if<graph::FactTypeAlias>(&f)) got.push_back(a->name + " = " + a->shape);
  // The shape drops type arguments, so cats.kernel.Hash[A] is compared as cats.kernel.Hash. For
  // the nested object the outer package and the object name are joined: shop and cart give
  // shop::cart::Line.
  EXPECT_EQ(got, (V{"cats::Hash = cats.kernel.Hash", "cats::Eval = data.Eval", "shop::cart::Line = model.Line",
                    "top::Plain = other.Plain"}));
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), V{});
}

TEST(ScalaDeclarations, BracedPackage) {
  FileParse fp = parse("package shop.cart {\n  class Cart(r: CartRepo) extends Base with Logging\n}\n");
  ASSERT_EQ(fp.imports.size(), 1u);
  EXPECT_EQ(std::get<graph::ImportModule>(fp.imports[0].target).path, "shop.cart");
  // The braced package shows up as an import only; the class is still named after the module path.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"app::models::Cart"}));
  // The type after "extends" is the inherited one and those after "with" are implemented, whatever
  // they really are.
  EXPECT_EQ(refs(fp, EdgeCategory::INHERITS_FROM), (V{"app::models::Cart bare:Base"}));
  EXPECT_EQ(refs(fp, EdgeCategory::IMPLEMENTS), (V{"app::models::Cart bare:Logging"}));
}

TEST(ScalaSupertypes, ClausesGiveNamedTypesOnly) {
  struct Case {
    const char* name;
    const char* src;
    V inherits, implements;
  };
  // Constructor and type arguments make no references of their own, and a qualified name shrinks
  // to its last part: pkg.Base[Int] gives only Base.
  const Case kCases[] = {
      {"with chain", "class A extends B with C with D", {"app::models::A bare:B"},
       {"app::models::A bare:C", "app::models::A bare:D"}},
      {"constructor arguments", "class A extends B(x) with C", {"app::models::A bare:B"},
       {"app::models::A bare:C"}},
      {"qualified generic", "class A extends pkg.Base[Int]", {"app::models::A bare:Base"}, {}},
      {"builtin kept", "class V extends AnyVal", {"app::models::V bare:AnyVal"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_EQ(refs(fp, EdgeCategory::INHERITS_FROM), c.inherits);
    EXPECT_EQ(refs(fp, EdgeCategory::IMPLEMENTS), c.implements);
  }
}

TEST(ScalaInjection, Shapes) {
  struct Case {
    const char* name;
    const char* src;
    V injects;
  };
  // The same kind of parameter counts or not by its surroundings: UserService(repo) injects as a
  // class but not as a case class, and Plain(a: A) injects nothing until an implicit clause adds
  // Db. ExecutionContext, List and a type's own parameter T are left out even where the other
  // parameters count.
  const Case kCases[] = {
      {"role name", "class UserService(repo: UserRepository, ec: ExecutionContext)",
       {"app::models::UserService bare:UserRepository"}},
      {"case class", "case class UserService(repo: Repo)", {}},
      {"plain", "class Plain(a: A)", {}},
      {"implicit clause", "class Plain(a: A)(implicit db: Db)", {"app::models::Plain bare:Db"}},
      {"inject annotation", "class Api @Inject()(svc: Svc, cfg: Config)",
       {"app::models::Api bare:Svc", "app::models::Api bare:Config"}},
      {"type parameters", "class CacheService[T](store: Store[T], items: List[T], self: T)",
       {"app::models::CacheService bare:Store"}},
      {"using clause", "def run[T](x: Int)(using codec: Codec[T], value: T) = 1",
       {"app::models::Users::run bare:Codec"}},
      {"wire", "class M { lazy val svc = wire[UserService]; lazy val b = wire[UserService] }",
       {"app::models::M bare:UserService"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The "wire" row wires UserService twice and expects one reference, so repeats within a type
    // must collapse.
    EXPECT_EQ(refs(parse(c.src), EdgeCategory::INJECTS), c.injects);
  }
}

TEST(ScalaRoutes, TextScan) {
  struct Case {
    const char* name;
    const char* src;
    V routes;
  };
  // Rows with an empty list matter as much as the others: "GET->Root" lacks the blanks of the
  // searched pattern, and "a b" holds a byte that no directive path may have. A matcher after the
  // literal, as in "users" / IntNumber, adds nothing to the route.
  const Case kCases[] = {
      {"path literal", "val r = path(\"users\") { get { x } }", {"ANY /users"}},
      {"path with matcher", "val r = path(\"users\" / IntNumber) { x }", {"ANY /users"}},
      {"matcher only", "val r = path(IntNumber) { x }", {}},
      {"blank inside", "val r = path(\"a b\") { x }", {}},
      {"prefix is not path", "val r = pathPrefix(\"api\") { x }", {}},
      {"subpath", "val r = subpath(\"x\") { y }", {"ANY /x"}},
      {"http4s extractor", "case GET -> Root / \"users\" / IntVar(id) => x", {"GET /users/:id"}},
      {"http4s variable", "case GET -> Root / \"users\" / userId => x", {"GET /users/:userId"}},
      {"root", "case GET -> Root => x", {"GET /"}},
      {"query matcher", "case GET -> Root / \"a\" :? Q(q) => x", {"GET /a"}},
      {"no blanks", "case GET->Root / \"a\" => x", {}},
      {"post", "case POST -> Root / \"carts\" =>", {"POST /carts"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qnames(parse(c.src), NodeKind::ROUTE), c.routes);
  }
}

TEST(ScalaCalls, Qualifiers) {
  FileParse fp = parse("class A { def m = { this.save(a); save(b); repo.save(c); a.b.save(d); f(x)(y) } }\n"
                       "def top = save(e)\n");
  // Calls come last statement first, and the class precedes the top-level function. f(x)(y) is two
  // calls: the outer one has the receiver f(x), the inner one is f itself. A bare save is
  // self:save inside the class but bare:save in top.
  EXPECT_EQ(calls(fp), (V{"complex:f(x).", "self:f", "complex:a.b.save", "attr:repo.save",
                          "self:save", "self:save", "bare:save"}));
}

TEST(ScalaCalls, HttpClients) {
  struct Case {
    const char* name;
    const char* src;
    V endpoints;
  };
  // A request without a verb counts as GET. An interpolated part after a fixed start turns into a
  // placeholder, while a URL that begins with one gives no endpoint. For sttp only the
  // uri-interpolated string counts, not the plain one.
  const Case kCases[] = {
      {"play get", "class A { def m = ws.url(\"/users\").get() }", {"endpoint:GET:/users"}},
      {"play default", "class A { def m = ws.url(\"/users\") }", {"endpoint:GET:/users"}},
      {"play interpolated delete", "class A { def m = ws.url(s\"/users/$id\").delete() }",
       {"endpoint:DELETE:/users/${\u2026}"}},
      {"leading placeholder", "class A { def m = ws.url(s\"$base/users\").get() }", {}},
      {"sttp", "class A { def m = basicRequest.get(uri\"/items\") }", {"endpoint:GET:/items"}},
      {"sttp plain string", "class A { def m = basicRequest.get(\"/items\") }", {}},
      {"akka", "class A { def m = HttpRequest(HttpMethods.POST, uri = \"/orders\") }",
       {"endpoint:POST:/orders"}},
      {"akka uri only", "class A { def m = HttpRequest(uri = \"/orders\") }", {"endpoint:GET:/orders"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qnames(parse(c.src), NodeKind::ENDPOINT), c.endpoints);
  }
}

TEST(ScalaRobustness, DeeplyNestedTypesStopAtTheNestingLimit) {
  // Well past the limit of 128, yet shallow enough that the grammar's parse time (which grows
  // fast with depth) stays far inside the parse budget under the sanitizers too.
  std::string src;
  // Every object is named A, but each level lengthens the qualified name, so the nodes remain
  // distinct.
  for (int i = 0; i < 400; ++i) src += "object A { ";
  for (int i = 0; i < 400; ++i) src += "}";
  FileParse fp = parse(src);
  // Equals kMaxTypeNesting in walk.hpp: types at levels 129 to 400 are passed over. Changing that
  // limit means changing this number.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS).size(), 128u);
}

TEST(ScalaRobustness, EmptyFileAndDeepNesting) {
  FileParse empty = parse("");
  // An empty source still yields one node, the module.
  EXPECT_EQ(empty.nodes.size(), 1u);
  // The grammar's own parse time grows fast with depth; 5000 levels stay well inside the
  // parse budget.
  std::string src = "class A { def m = ";
  for (int i = 0; i < 5000; ++i) src += "(";
  src += "1";
  for (int i = 0; i < 5000; ++i) src += ")";
  src += " }";
  FileParse fp = parse(src);
  // The method must survive although the expression in its body is nested 5000 levels deep.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"app::models::A::m"}));
}

}  // namespace
}  // namespace stest

namespace stest {
namespace parse_test {

TEST(ScalaSummaryLines, ClientEndpointsCountEveryCall) {
  FileParse fp = parse("class A { def m = { ws.url(\"/u\").get(); ws.url(\"/u\").get() } }");
  // The report counts calls, not distinct endpoints: two equal requests give 2 here, but a single
  // ENDPOINT node and two CALLS edges below.
  EXPECT_EQ(report_text(fp),
            "[scala-http-client] 2 endpoints in app/models/Users.scala\n");
  EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), (V{"endpoint:GET:/u"}));
  EXPECT_EQ(edges(fp, graph::EdgeCategory::CALLS).size(), 2u);
}

TEST(ScalaRoutes, UnclosedTextGivesOnlyWhatCloses) {
  // No directive literal and no extractor argument is ever closed.
  std::string src = "/* ";
  // Each repeat is 28 bytes, so the text is about 560,000 bytes long. Without the remembered
  // failed searches in routes.cpp, each of the 20000 matches would read on to the end of it.
  for (int i = 0; i < 20000; ++i) src += "path(a GET -> Root / IntVar(";
  src += " */";
  // Each unclosed IntVar( still gives the segment "/:id", and the 20000 equal routes collapse into
  // one "GET /:id". The directives give none, as no quote follows them.
  EXPECT_TRUE(qnames(parse(src), NodeKind::ROUTE).size() == 1u);
}

}  // namespace
}  // namespace stest
