// The Rust parser over small sources: items, routes, uses, calls, locals and clients.
#include "support.hpp"

using namespace rusttest;

namespace parse_test {

using graph::CellType;
using V = std::vector<std::string>;

// The whole list of rows is compared, so order counts too: the file's own module comes first,
// variants follow their enum, and a route stands before the function that carries its attribute.
TEST(RustItems, ModuleEnumVariantsRouteFunctionAndMethodInOrder) {
  FileParse fp = parse(
      "#[post(\"/orders\")] async fn create() {}\n"
      "pub enum Status { Open, Closed }\n"
      "impl Status { fn label(&self) {} }\n");
  EXPECT_EQ(rows(fp), (V{"MODULE src::api", "ENUM src::api::Status",
                         "ATTRIBUTE src::api::Status::Open", "ATTRIBUTE src::api::Status::Closed",
                         "ROUTE POST /orders", "FUNCTION src::api::create",
                         "METHOD src::api::Status::label"}));
  const graph::Node* route = node(fp, NodeKind::ROUTE, "POST /orders");
  ASSERT_NE(route, nullptr);
  // A route read from an attribute is Strong; those found by scanning method chains are Medium, as
  // MethodChainScans checks.
  EXPECT_EQ(route->confidence, graph::Confidence::Strong);
  EXPECT_EQ(cell_text(route, CellType::ROUTE_METHOD), "POST");
  EXPECT_TRUE(has(edges(fp), "HANDLED_BY POST /orders -> src::api::create"));
  EXPECT_TRUE(has(edges(fp), "DEFINES src::api::Status -> src::api::Status::label"));
  EXPECT_TRUE(has(edges(fp), "HAS_ATTRIBUTE src::api::Status -> src::api::Status::Open"));
}

// Covers which node owns an item when the type is declared later, elsewhere or not at all, and
// which constants and modules become nodes.
TEST(RustItems, OwnersModulesConstsAndImplements) {
  FileParse fp = parse(
      "impl Foo { fn a(&self) {} }\nstruct Foo;\n"
      "impl Bar { fn b() {} }\n"
      "trait Display {}\nstruct Wrapper<T>(T);\nimpl<T> Display for Wrapper<T> { fn fmt(&self) {} }\n"
      "impl Debug for Box<Foo> { fn dbg(&self) {} }\n"
      "const A: u8 = 5;\n/// doc\nconst B: u8 = 5;\nconst C: u8 = 5 * 2;\nconst D: char = 'x';\n"
      "mod tests { fn t() {} #[get(\"/in\")] struct S; }\nmod other;\n");
  // The impl stands before its struct in the source, so owners cannot be settled in a single pass
  // that knows only the types already met.
  EXPECT_TRUE(has(edges(fp), "DEFINES src::api::Foo -> src::api::Foo::a"));
  // No Bar is declared here, so the module owns the method, while the method's qualified name
  // still holds Bar.
  EXPECT_TRUE(has(edges(fp), "DEFINES src::api -> src::api::Bar::b"));
  EXPECT_TRUE(has(edges(fp), "IMPLEMENTS src::api::Wrapper -> src::api::Display"));
  // The impl is for Box<Foo>: the outer type names the method, not its generic argument.
  EXPECT_TRUE(has(qnames(fp, NodeKind::METHOD), "src::api::Box::dbg"));
  // A and B hold the same value, but only B has a doc comment. The bare number A is left out,
  // while the expression C and the char D are kept without one.
  EXPECT_EQ(qnames(fp, NodeKind::STATE_VAR), (V{"src::api::B", "src::api::C", "src::api::D"}));
  // "mod other;" has no body and gives no package; only the module written out in place does.
  EXPECT_EQ(qnames(fp, NodeKind::PACKAGE), (V{"src::api::tests"}));
  EXPECT_TRUE(has(qnames(fp, NodeKind::FUNCTION), "src::api::tests::t"));
  // An attribute route on no function is handled by its container.
  EXPECT_TRUE(has(edges(fp), "HANDLED_BY GET /in -> src::api::tests"));
}

// A trait method counts as a METHOD only if it has a body. The trait's visit_null is a bare
// signature and has no row, while the one in the impl for Plain has.
TEST(RustItems, TraitDefaultMethodsAreMethodsWithTheirCalls) {
  FileParse fp = parse(
      "pub trait Visitor { fn visit_null(&self, i: i32) -> i32;\n"
      "  fn visit_true(&self, i: i32) -> i32 { self.visit_null(i) }\n"
      "  fn visit_str(&self, s: &str) -> Self { helper(s) } }\n"
      "impl Visitor for Plain { fn visit_null(&self, i: i32) -> i32 { i } }\n");
  EXPECT_EQ(rows(fp), (V{"MODULE src::api", "INTERFACE src::api::Visitor",
                         "METHOD src::api::Visitor::visit_true", "METHOD src::api::Visitor::visit_str",
                         "METHOD src::api::Plain::visit_null"}));
  EXPECT_TRUE(has(edges(fp), "DEFINES src::api::Visitor -> src::api::Visitor::visit_true"));
  // The parent recorded for navigation must agree with the DEFINES edge: the trait itself, not the
  // module around it.
  EXPECT_EQ(fp.nav.parents.at(id_of(NodeKind::METHOD, "src::api::Visitor::visit_str")),
            id_of(NodeKind::INTERFACE, "src::api::Visitor"));
  // Each call is paired with the method it was found in and the pairs are sorted, so the test does
  // not depend on the order in which calls are recorded.
  V got;
  for (const auto& c : fp.calls) got.push_back(qname_of(fp, c.from) + " " + qualifier_text(c.qualifier));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (V{"src::api::Visitor::visit_str Bare(helper)", "src::api::Visitor::visit_true Self(visit_null)"}));
}

// References, Arc, Box and Rc are looked through, even nested, so g gives Pool, and a path keeps
// its last name only. Fields a (a Mutex inside the Arc), c (an Option), f (Self) and h (a
// primitive) must give no entry, which the comparison of whole maps checks.
TEST(RustItems, FieldMemberTypes) {
  FileParse fp = parse(
      "struct S<'a> { a: Arc<Mutex<Db>>, b: Arc<Db>, c: Option<Db>, d: &'a Db, e: models::Db,\n"
      " f: Self, g: Box<Rc<Pool>>, h: u32 }\n");
  auto it = fp.nav.member_types.find(id_of(NodeKind::STRUCT, "src::api::S"));
  ASSERT_NE(it, fp.nav.member_types.end());
  std::map<std::string, std::string> got(it->second.begin(), it->second.end());
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"b", "Db"}, {"d", "Db"}, {"e", "Db"}, {"g", "Pool"}}));
}

// A trait impl's associated types that name a type are kept as "{trait}::{name}" member types
// of the type; one left to a parameter of the impl, or to a projection, names none.
TEST(RustItems, AssociatedTypesOfTraitImpls) {
  FileParse fp = parse(
      "struct Dial;\nimpl tower::Service<u8> for Dial { type Response = Socket; type Error = ();\n"
      " type Future = Ready<Socket>; type Out = &'static str; }\nstruct Wrap<S>(S);\n"
      "impl<S: Service<u8>> Service<u8> for Wrap<S> { type Response = S::Response; type Error = S; }\n");
  // Gives an empty map when the type has no entry at all, so the check on Wrap holds whether its
  // entry is absent or merely empty.
  auto members = [&](std::string_view qname) {
    std::map<std::string, std::string> got;
    auto it = fp.nav.member_types.find(id_of(NodeKind::STRUCT, qname));
    if (it != fp.nav.member_types.end()) got.insert(it->second.begin(), it->second.end());
    return got;
  };
  // Trait and type are both reduced to bare names: tower::Service<u8> gives the key "Service",
  // Ready<Socket> gives "Ready", and &'static str gives "str".
  EXPECT_EQ(members("src::api::Dial"), (std::map<std::string, std::string>{
                                            {"Service::Response", "Socket"}, {"Service::Error", "()"},
                                            {"Service::Future", "Ready"}, {"Service::Out", "str"}}));
  EXPECT_EQ(members("src::api::Wrap"), (std::map<std::string, std::string>{}));
}

TEST(RustRoutes, MethodChainScans) {
  // lines defaults to empty, so a row that leaves it out asserts that the scan reports nothing.
  struct Case {
    std::string src;
    V routes;
    V refs;
    V lines = {};
  };
  // The number after "@" is a row counted from zero: the handler py stands after one line break
  // and is "@1". A verb whose argument is "( h)", "(super::)" or "(123)" still gives its route,
  // but no handler reference. A second GET of "/a" adds neither a node nor a reference, and a path
  // that is empty or lacks its leading slash gives no route. Nested scopes join their paths, so
  // "/api", "/v4" and "/search" make "/api/v4/search".
  const Case cases[] = {
      {"fn r() { app.route(\"/users\", get(list).post(handlers::create)); }",
       {"GET /users", "POST /users"},
       {"HANDLED_BY GET /users -> Bare(list) @0", "HANDLED_BY POST /users -> Bare(create) @0"}},
      {"x.route(\"/a\", get( h)).route(\"/b\", post(super::)).route(\"/c\", put(123))",
       {"GET /a", "POST /b", "PUT /c"}, {}},
      {"x.route(\"/a\", foo_get(x))", {}, {}},
      {"x.route(\"/a\", get(h)); y.route(\"/a\", get(k));", {"GET /a"},
       {"HANDLED_BY GET /a -> Bare(h) @0"}},
      {"Route::new().at(\"/a\", get(ha)).at(\"/b\", post(hb))", {"GET /a", "POST /b"}, {}},
      {"r.at(\"users\", get(h)).at(\"\", get(h))", {}, {}},
      {"Router::with_path(\"/items\").get(list)", {"GET /items"}, {}},
      {"Router::with_path(\"/a\").get(x); Router::with_path(\"/b\").post(y)",
       {"GET /a", "POST /b"}, {}},
      {"x.route(\"/u\n, get(h)); r.at(\"/v\", get(h))", {"GET /v"}, {}},
      // Nested scopes around a resource and its route chain.
      {"fn c() { App::new().service(web::scope(\"/api\").wrap(L).service(web::scope(\"/v4\")"
       ".service((web::resource(\"/search\").name(\"s\").route(web::get().to(search))"
       ".route(web::method(Method::POST).to(h::post_search)), web::resource(\"/x\"))))); "
       "let z = \"/resolve_object\"; }",
       {"GET /api/v4/search", "POST /api/v4/search"},
       {"USES src::api::c -> Attr(Method.POST) @0", "HANDLED_BY GET /api/v4/search -> Bare(search) @0",
        "HANDLED_BY POST /api/v4/search -> Bare(post_search) @0"}},
      // A route of the application itself and one of a scope.
      {"App::new().route(\"/x\", web::get().to(ix))\n"
       ".service(web::scope(\"/s\").route(\"/y\", web::post().to(py)))",
       {"GET /x", "POST /s/y"},
       {"HANDLED_BY GET /x -> Bare(ix) @0", "HANDLED_BY POST /s/y -> Bare(py) @1"}},
      // Paths not made of literals: counted, never given a later literal.
      {"cfg.route(PATH, web::get().to(h)); web::scope(&p).service(web::resource(\"/r\")"
       ".route(web::get().to(h))); web::resource(\"/q\").route(web::get().to(q)); let s = \"/later\";",
       {"GET /q"}, {"HANDLED_BY GET /q -> Bare(q) @0"},
       {"[rust-routes] routes without a literal path: 2 in src/api.rs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src);
    // Routes and references are compared in the order found, so a change in scan order shows up
    // here as well as a lost route.
    EXPECT_EQ(qnames(fp, NodeKind::ROUTE), c.routes);
    EXPECT_EQ(refs(fp), c.refs);
    EXPECT_EQ(fp.report.lines, c.lines);
    for (const auto& n : fp.nodes)
      if (kind_name(fp, n.id) == "ROUTE") {
        EXPECT_EQ(n.confidence, graph::Confidence::Medium);
        // A scanned route carries a single cell.
        EXPECT_EQ(n.cells.size(), 1u);
      }
  }
}

// The verb is looked for in a bounded stretch of bytes after the path. When its end would split a
// character, the end moves to a boundary and the report counts it, rather than cutting the text in
// mid-character.
TEST(RustRoutes, SnappedVerbWindowIsCounted) {
  std::string src = "Router::with_path(\"/x\")";
  // Counting from the closing parenthesis, 1 byte plus 255 blanks plus the first byte of the
  // two-byte character make 257.
  src += std::string(255, ' ');
  src += "\xc3\xa9.get(h)";  // the 257-byte end falls inside the two-byte character
  FileParse fp = parse(src);
  EXPECT_EQ(fp.report.lines,
            V{"[rust-routes] verb windows snapped to a char boundary: 1 in src/api.rs"});
  // The verb stands after that character, beyond the window, so the path is left without a route.
  EXPECT_TRUE(qnames(fp, NodeKind::ROUTE).empty());
}

// In the expected text S(...) is a symbol with its module, M(...) a whole module, and "; "
// separates records in source order.
TEST(RustUses, FlatRecordsPerName) {
  struct Case {
    std::string decl, want;
  };
  // "self" in a list names the module before the braces, so "std::io::{self, ...}" starts with
  // M(std::io), and an alias on it stays with the module. An empty list gives no record, and line
  // breaks or blanks inside a path vanish.
  const Case cases[] = {
      {"use std::collections::HashMap;", "S(std::collections HashMap)"},
      {"use mylib;", "M(mylib)"},
      {"use crate::db::Pool as DbPool;", "S(crate::db Pool as DbPool)"},
      {"use foo as bar;", "M(foo as bar)"},
      {"use std::io::{self, Read as R};", "M(std::io); S(std::io Read as R)"},
      {"use a::{b::{c, d}, e::*};", "S(a::b c); S(a::b d); S(a::e *)"},
      {"use super::*;", "S(super *)"},
      {"use ::std :: fmt;", "S(std fmt)"},
      {"use x::{self as y};", "M(x as y)"},
      {"pub use a::{};", ""},
      {"use a::{*};", "S(a *)"},
      {"use a::b::{self};", "M(a::b)"},
      {"use std::\n  io;", "S(std io)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    EXPECT_EQ(imports(parse(c.decl)), c.want);
  }
  // The scope of an import is the innermost module or function around it. The third declaration is
  // spread over rows to show that each name has its own position.
  FileParse fp = parse("mod m { use a::b; }\nfn f() { use c::d; }\nuse x::{\n y,\n z};\n");
  ASSERT_EQ(fp.imports.size(), 4u);
  EXPECT_EQ(fp.imports[0].from_module, "src::api::m");
  EXPECT_EQ(fp.imports[1].from_module, "src::api::f");
  // Rows count from zero: "use x::{" is on row 2, y on row 3 and z on row 4, so each record has
  // the row of its name and not that of the declaration.
  EXPECT_EQ(fp.imports[2].line, 3u);
  EXPECT_EQ(fp.imports[3].line, 4u);
}

// Bare is a plain name, Self a method on self, Attr a name behind a simple owner such as Vec or
// CONFIG, and Complex any other receiver, kept as text.
TEST(RustCalls, QualifiersOfBodyCalls) {
  struct Case {
    std::string body;
    V calls;
  };
  // Message::Quit(x) is no call here, though Some(x) is one. Calls in a closure count for the
  // function around it, while those of a nested fn are not recorded. Inside macros only tokens are
  // at hand, so patterns, keywords followed by parentheses, fn signatures and attributes must not
  // pass for calls: of the long m! body only g(1) is left.
  const Case cases[] = {
      {"Some(x); Message::Quit(x);", {"Bare(Some)"}},
      {"self.save(); client.send(); CONFIG.load(); self.db.query();",
       {"Self(save)", "Complex(client.send)", "Attr(CONFIG.load)", "Complex(self.db.query)"}},
      {"Vec::new(); foo::<T>(); super::init();",
       {"Attr(Vec.new)", "Complex(foo::<T>.)", "Attr(super.init)"}},
      {"client.get(u).send();", {"Complex(client.get(u).send)", "Complex(client.get)"}},
      {"let c = |a| helper(a); fn inner() { hidden(); }", {"Bare(helper)"}},
      {"assert_matches!(parse(s), Ok(Token::Num(_)));", {"Bare(parse)"}},
      {"matches!(x, Some(v) if is_valid(v));", {"Bare(is_valid)"}},
      {"m!(if (a) {} match (x) {} let Foo(y) = z; fn foo(a: u8) {} #[cfg(test)] g(1));",
       {"Bare(g)"}},
      {"vec![make(a), make(b)];", {"Bare(make)", "Bare(make)"}},
      {"assert_eq!(Config::default(), x);", {"Attr(Config.default)"}},
      {"assert!(self.cache.get(k).is_some());",
       {"Complex(self.cache.get)", "Complex(self.cache.get(k).is_some)"}},
      {"println!(\"{}\", v.len()); log::info!(\"{}\", self.name());",
       {"Complex(v.len)", "Self(name)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FileParse fp = parse("fn f() { " + c.body + " }");
    V got;
    for (const auto& s : fp.calls) got.push_back(qualifier_text(s.qualifier));
    // Calls of separate statements arrive last first; compare as sets of lines.
    V want = c.calls;
    // Sorting keeps duplicates, so vec![make(a), make(b)] must still give two calls and not one.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// The Shape::Rect literal and the Shape::Rect pattern in a() make one use, while Color::Red is
// recorded in a and again in b. A struct literal without a path, a path that starts in lower case
// and a constructor call give no use.
TEST(RustCalls, VariantUsesOncePerBody) {
  FileParse fp = parse(
      "fn a() { let s = Shape::Rect { w, h }; if let Shape::Rect { .. } = s {} Color::Red; }\n"
      "fn b() { Color::Red; Point { x: 1 }; io::Error; Foo::new(); }\n");
  V got = refs(fp);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (V{"USES src::api::a -> Attr(Color.Red) @0",
                    "USES src::api::a -> Attr(Shape.Rect) @0",
                    "USES src::api::b -> Attr(Color.Red) @1"}));
}

TEST(RustCalls, MacroNestingIsBounded) {
  std::string open, close;
  // Each round opens two trees, so f0 stands at level 1, f1 at level 3 and f15 at level 31. f16
  // would be at level 33, past the bound, which leaves 16 of the 40 calls.
  for (int i = 0; i < 40; ++i) {
    open += "(f" + std::to_string(i) + "(";
    close += "))";
  }
  FileParse fp = parse("fn f() { m!" + open + close + "; }");
  // The macro's own tree is level 1; one call is found per level up to 32 (two trees each).
  EXPECT_EQ(fp.calls.size(), 16u);
}

// Each entry is "name: type", and a binding whose type is unknown is still listed, with nothing
// after the colon. That keeps the name known as a local.
TEST(RustLocals, ParametersLetsAndPatterns) {
  FileParse fp = parse(
      "impl Service {\n"
      " fn m(&self, db: &Db, cfg: Arc<Config>, n: u32, other: Self) {\n"
      "  let conn: Conn = make(); let x; let (a, mut b) = pair;\n"
      "  let Point { x2, y: py } = p; if let Some(v) = opt {}\n"
      "  match r { Ok(val) => {}, Err(_) => {}, k if k > LIMIT => {} }\n"
      "  for (k1, v1) in map {} let c = |item| 1; let d = |req: Request| 2;\n"
      "  let e = Arc::new(Client::new()); let f = &Foo::new(); let g = self.handle;\n"
      "  let h = self.pool.clone(); let i = Color::Red; let j = Shape::Rect { w: 1 };\n"
      "  let s = String::from(\"x\"); let t = Client::builder(); let u = Self::new();\n"
      "  let w = db; let mm = Arc::new(Mutex::new(x)); let MAX = 3;\n"
      "  fn inner() { let hidden = 1; }\n"
      " }\n}\n"
      "fn free(other: Self) {}\n");
  // Arc and a reference are looked through (cfg, db, e, f), Self becomes the impl's type, and "let
  // w = db" takes over the type of db. A field read is kept as its path, and a trailing clone() is
  // dropped from it (h). Client::builder() gives no type, nor does a Mutex inside an Arc. LIMIT in
  // the guard binds nothing, and "hidden" belongs to the nested function, so neither appears.
  EXPECT_EQ(locals(fp, NodeKind::METHOD, "src::api::Service::m"),
            (V{"MAX: ", "a: ", "b: ", "c: ", "cfg: Config", "conn: Conn", "d: ", "db: Db",
               "e: Client", "f: Foo", "g: self.handle", "h: self.pool", "i: Color", "item: ",
               "j: Shape", "k1: ", "k: ", "mm: ", "n: ", "other: Service", "py: ", "req: Request",
               "s: String", "t: ", "u: Service", "v1: ", "v: ", "val: ", "w: Db", "x2: ",
               "x: "}));
  // Outside an impl, Self stands for no type, so the parameter stays untyped.
  EXPECT_EQ(locals(fp, NodeKind::FUNCTION, "src::api::free"), (V{"other: "}));
}

// A generic parameter is known by its trait bounds (several joined by "+"), `impl Trait` and
// `dyn Trait` by the trait; a parameter with no bound is of no known type. A let of a unit
// struct's value is of that struct; of a constant, of no type.
TEST(RustLocals, GenericBoundsTraitObjectsAndUnitValues) {
  struct Case {
    const char* name;
    const char* fn;
    const char* want;
  };
  // Marker and lifetime bounds are dropped. Traits such as Clone, Debug and Eq are dropped only
  // when another bound is left: "Visitor + Clone" gives Visitor, but "Clone + Debug" alone keeps
  // both. A bound repeated in the where clause is listed once. For values, V and V1 are read as
  // unit structs, while AB and MAX_LEN are read as constants and give no type.
  constexpr Case kCases[] = {
      {"bound", "fn f<B: Buf>(b: &mut B) {}", "b: Buf"},
      {"bound with markers", "fn f<B: Buf + ?Sized + Send + 'static>(b: B) {}", "b: Buf"},
      {"scoped bound", "fn f<B: crate::io::Buf>(b: &B) {}", "b: Buf"},
      {"where clause", "fn f<B>(b: B) where B: Buf {}", "b: Buf"},
      {"the impl's parameter", "impl<B: Buf> Reader<B> { fn f(&self, b: &B) {} }", "b: Buf"},
      {"no bound", "fn f<T>(b: T) {}", "b: "},
      {"two bounds", "fn f<T: Buf + Read>(b: T) {}", "b: Buf+Read"},
      {"beside a derived trait", "fn f<T: Visitor + Clone>(b: &T) {}", "b: Visitor"},
      {"beside Debug, scoped", "fn f<T: fmt::Debug + de::Visitor<'a>>(b: T) {}", "b: Visitor"},
      {"beside derived traits in a where clause", "fn f<T>(b: T) where T: Visitor + Clone + Eq {}", "b: Visitor"},
      {"a derived trait alone", "fn f<T: Clone>(b: T) {}", "b: Clone"},
      {"derived traits alone", "fn f<T: Clone + Debug>(b: T) {}", "b: Clone+Debug"},
      {"two beside a derived trait", "fn f<T: Buf + io::Read + Clone>(b: T) where T: Buf {}", "b: Buf+Read"},
      {"impl trait", "fn f(b: impl Buf) {}", "b: Buf"},
      {"dyn trait", "fn f(b: &mut dyn Buf) {}", "b: Buf"},
      {"boxed dyn trait", "fn f(b: Box<dyn Buf + Send>) {}", "b: Buf"},
      {"a type, not a parameter", "fn f<T: Buf>(b: Wrap<T>) {}", "b: Wrap"},
      {"unit struct value", "fn f() { let b = Unit; }", "b: Unit"},
      {"one-letter unit struct", "fn f() { let b = V; }", "b: V"},
      {"unit struct of a capital and digits", "fn f() { let b = V1; }", "b: V1"},
      {"two-letter constant", "fn f() { let b = AB; }", "b: "},
      {"constant value", "fn f() { let b = MAX_LEN; }", "b: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.fn);
    // A case that starts with "impl" must be an impl of Reader with a method f; any other must
    // declare a free function f. Otherwise the lookup names a node that does not exist.
    std::string owner = std::string_view(c.fn).starts_with("impl") ? "src::api::Reader::f" : "src::api::f";
    // The list must hold exactly one entry, so a case may bind no local other than b.
    EXPECT_EQ(locals(fp, owner.ends_with("Reader::f") ? NodeKind::METHOD : NodeKind::FUNCTION, owner), V{c.want});
  }
}

// A type named through a path keeps the path as written, so the graph pass follows it to the
// item it names; a type written by its name alone, behind generic arguments in its path, or
// filtered by its name stays as before.
TEST(RustLocals, TypesNamedThroughAPathKeepThePath) {
  struct Case {
    const char* name;
    const char* fn;
    const char* want;
  };
  // The path is kept up to the type: in "proto::Conn::new(1)" the constructor's name goes and
  // "proto::Conn" stays. Blanks inside the path are removed and generic arguments at its end are
  // cut. Mutex gives no type even through its full path, so the filter looks at the last name.
  constexpr Case kCases[] = {
      {"a constructor through a module", "fn f() { let mut c = proto::Conn::new(1); }", "c: proto::Conn"},
      {"a crate path", "fn f() { let c = crate::db::Pool::default(); }", "c: crate::db::Pool"},
      {"a parameter behind a reference, generic", "fn f(c: &mut proto::Conn<u32>) {}", "c: proto::Conn"},
      {"an annotated let", "fn f() { let c: super::Pool = make(); }", "c: super::Pool"},
      {"a struct literal", "fn f() { let c = proto::Conn { io: 1 }; }", "c: proto::Conn"},
      {"boxed", "fn f(c: Box<proto::Conn>) {}", "c: proto::Conn"},
      {"blanks in the path", "fn f(c: proto :: Conn) {}", "c: proto::Conn"},
      {"a name alone", "fn f() { let c = Conn::new(); }", "c: Conn"},
      {"generic arguments in the path", "fn f() { let c = Wrap::<u8>::Conn::new(); }", "c: Conn"},
      {"a filtered name", "fn f() { let c = std::sync::Mutex::new(1); }", "c: "},
      {"Self", "impl Reader { fn f(&self) { let c = Self::new(); } }", "c: Reader"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.fn);
    // As in the test above, an impl case must be for Reader with a method f, since the expected
    // owner follows from the first word alone.
    const bool method = std::string_view(c.fn).starts_with("impl");
    EXPECT_EQ(locals(fp, method ? NodeKind::METHOD : NodeKind::FUNCTION, method ? "src::api::Reader::f" : "src::api::f"),
              V{c.want});
  }
}

// Each trait impl is kept for the graph pass with the type's name and the trait's path; an impl
// for an unnamed type is none. A blanket impl over a parameter is kept with the parameter's one
// bound and the bounds beside it, then "|Assoc:Trait" for each bound on its associated types,
// from its container and from each of its methods; over a parameter with no bound or several,
// it is none.
TEST(RustItems, TraitImplsAreKeptForTheGraphPass) {
  // The rows in the expected list count from zero over this text, so a line added in the middle
  // shifts each "@" number after it.
  FileParse fp = parse(
      "struct Here;\nimpl crate::buf::Buf for Here {}\n"
      "impl<'a> Buf for &'a Chunk {}\nimpl<T: Buf> Buf for Take<T> { fn remaining(&self) {} }\n"
      "impl<T: Buf> Buf for &mut T {}\nimpl Buf for [u8] {}\nimpl Chunk { fn f() {} }\n"
      "trait Ext {}\nimpl<G: crate::Idx + Clone> Ext for G { fn dummy(&self) {} }\n"
      "impl<R> Ext for R where R: Rng + ?Sized + 'static {}\nimpl<T> Ext for T {}\nimpl<T: A + B> Ext for T {}\n"
      "impl<F: Fn() -> u8 + Send> Ext for F {}\nimpl<F> Ext for F where F: Idx + Fn() {}\n"
      "impl<I> Ext for I where I: Iterator<Item = u8> {}\n"
      "impl<C, T> Ext for C where C: Service<T>, C::Response: AsyncRead {}\n"
      "impl<C, T> Ext for C where C: Service<T>, <C as Service<T>>::Error: Debug {}\n");
  // Here is declared in the source and is itself the source of its record, while Chunk and Take
  // are not and leave theirs to the module. The impl for &mut T adds "&" beside the bound. The
  // method dummy repeats the record of its blanket impl, but remaining does not, as Take<T> is a
  // named type. Rows 5, 6 and 10 to 12 leave nothing: a slice, an impl without a trait, and
  // parameters with no single usable bound.
  EXPECT_EQ(refs(fp), (V{"IMPLEMENTS src::api::Here -> Attr(Here.crate::buf::Buf) @1",
                         "IMPLEMENTS src::api -> Attr(Chunk.Buf) @2", "IMPLEMENTS src::api -> Attr(Take.Buf) @3",
                         "IMPLEMENTS src::api -> Complex(Buf+&.Buf) @4",
                         "IMPLEMENTS src::api -> Complex(crate::Idx+Clone.Ext) @8",
                         "IMPLEMENTS src::api::G::dummy -> Complex(crate::Idx+Clone.Ext) @8",
                         "IMPLEMENTS src::api -> Complex(Rng.Ext) @9",
                         "IMPLEMENTS src::api -> Complex(Idx+Fn().Ext) @13",
                         "IMPLEMENTS src::api -> Complex(Iterator+Item = u8.Ext) @14",
                         "IMPLEMENTS src::api -> Complex(Service|Response:AsyncRead.Ext) @15",
                         "IMPLEMENTS src::api -> Complex(Service|Error:Debug.Ext) @16"}));
  // A blanket impl kept for the graph pass leaves its container's edge to that pass; one it
  // cannot read (no single bound) keeps its container as the trait's implementor.
  V container;
  for (const std::string& e : edges(fp))
    if (e.starts_with("IMPLEMENTS src::api -> ")) container.push_back(e);
  // The parentheses build three equal strings, one for each Ext impl without a record above: rows
  // 10, 11 and 12.
  EXPECT_EQ(container, V(3, "IMPLEMENTS src::api -> src::api::Ext"));
}

// The items an item macro declares are items of its container, at their own positions: the
// impl beside them finds its type, their methods their calls; a body the grammar cannot read
// whole is named as a loss.
TEST(RustItems, ItemsInsidePinProjectMacros) {
  struct Case {
    const char* name;
    const char* src;
    V rows;
    V edges;       // each must be among the file's edges
    const char* loss;  // "" for none
  };
  // "mod h1;" has no body and gives no row, but it does not stop its neighbours in the cfg macro
  // from being read. The last branch of cfg_if is not item syntax and is passed over without a
  // loss, and so are bodies such as that of bitflags!. Only the broken pin_project! body is named
  // as a loss, and even there the struct and the function after the macro are kept.
  const Case kCases[] = {
      {"a struct with pinned fields and its impl",
       "pin_project! {\n    /// A future.\n    pub struct PollFn<F> {\n        #[pin]\n        f: F,\n    }\n}\n"
       "impl<F> Future for PollFn<F> { fn poll(self) { (self.f)() } }\n",
       {"MODULE src::api", "STRUCT src::api::PollFn", "METHOD src::api::PollFn::poll"},
       {"DEFINES src::api -> src::api::PollFn", "DEFINES src::api::PollFn -> src::api::PollFn::poll"},
       ""},
      {"the lite crate's path, projection attributes, an enum and a drop impl",
       "pin_project_lite::pin_project! {\n    #[project = StateProj]\n    enum State<T> { Idle, Busy { #[pin] t: T } }\n"
       "    impl<T> PinnedDrop for State<T> { fn drop(this: Pin<&mut Self>) { cleanup(); } }\n}\n"
       "mod inner { pin_project! { struct Deep { #[pin] x: u8 } } }\n",
       {"MODULE src::api", "ENUM src::api::State", "ATTRIBUTE src::api::State::Idle",
        "ATTRIBUTE src::api::State::Busy", "METHOD src::api::State::drop", "PACKAGE src::api::inner",
        "STRUCT src::api::inner::Deep"},
       {"DEFINES src::api::State -> src::api::State::drop"}, ""},
      {"other macros are still no items", "lazy_static! { static ref X: u8 = 1; }\nthread_local! { static Y: u8 = 1; }\n",
       {"MODULE src::api"}, {}, ""},
      // A cfg gate the crate writes with its own macro_rules!, nested in another.
      {"items inside the crate's own cfg macros",
       "cfg_proto! {\n    cfg_feature! {\n        #![feature = \"http1\"]\n        pub(crate) mod h1;\n"
       "        pub fn gated() {}\n    }\n    struct Conn;\n}\n",
       {"MODULE src::api", "FUNCTION src::api::gated", "STRUCT src::api::Conn"},
       {"DEFINES src::api -> src::api::gated"}, ""},
      // The known cfg macro: each branch that reads whole as items is read.
      {"the branches of cfg_if",
       "cfg_if::cfg_if! {\n    if #[cfg(unix)] {\n        pub fn on_unix() {}\n    } else if #[cfg(windows)] {\n"
       "        pub fn on_windows() {}\n    } else {\n        bad syntax here\n    }\n}\n",
       {"MODULE src::api", "FUNCTION src::api::on_unix", "FUNCTION src::api::on_windows"},
       {"DEFINES src::api -> src::api::on_windows"}, ""},
      {"bodies of other syntax stay no items, unnamed",
       "bitflags! { pub struct F: u32 { const A = 1; } }\nservice_tuple! { A B }\nfactory_tuple! {}\n"
       "register!(fn not_braced() {});\n",
       {"MODULE src::api"}, {}, ""},
      {"a body that is no item syntax", "pin_project! { pub struct Broken< { } }\nfn after() {}\n",
       {"MODULE src::api", "STRUCT src::api::Broken", "FUNCTION src::api::after"}, {},
       "src/api.rs: 1 item macro bod(ies) (pin_project!) not read whole as items (rust)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    V got = rows(fp);
    for (const std::string& r : c.rows) EXPECT_TRUE(has(got, r)) << r;
    // The lookup above ignores order and would miss surplus rows; the equal count rules those out.
    EXPECT_EQ(got.size(), c.rows.size()) << testing::PrintToString(got);
    for (const std::string& e : c.edges) EXPECT_TRUE(has(edges(fp), e)) << e;
    if (std::string_view(c.loss).empty()) {
      EXPECT_TRUE(fp.report.losses.empty());
    } else {
      ASSERT_EQ(fp.report.losses.size(), 1u);
      EXPECT_EQ(fp.report.losses[0], c.loss);
    }
  }
  // The struct's cells are its own text at its own line, and the body's calls are found.
  FileParse fp = parse("pin_project! {\n    pub struct S { #[pin] f: F }\n}\nimpl S { fn g(&self) { go(); } }\n");
  const graph::Node* s = node(fp, NodeKind::STRUCT, "src::api::S");
  ASSERT_NE(s, nullptr);
  // The text starts at "pub", without the indentation or any part of the macro call, and keeps the
  // #[pin] attribute that the macro consumes.
  EXPECT_EQ(cell_text(s, CellType::CODE), "pub struct S { #[pin] f: F }");
  EXPECT_EQ(cell_text(s, CellType::POSITION), R"({"file":"src/api.rs","start_line":1,"end_line":1})");
  EXPECT_FALSE(fp.calls.empty());
}

// A string argument counts as an endpoint if it has a URL path, whatever the receiver is called:
// map.get("/cache-key") is one, map.get("key") is not.
TEST(RustClients, ReqwestEndpoints) {
  FileParse fp = parse(
      "fn a() { reqwest::get(\"https://h.io/api/users?x=1\"); client.get(url); client.get(&url);\n"
      " client.post(format!(\"{}/orders\", base)); client.post(format!(\"https://h/orders/{}\", id));\n"
      " client.request(Method::PATCH, \"/items/1\"); client.request(Method::OPTIONS, \"/x\");\n"
      " map.get(\"/cache-key\"); map.get(\"key\"); client.get(\"https://h.io\");\n"
      " client.get(\"/a\\tb\"); let c = || client.delete(\"/c\"); fn n() { client.get(\"/n\"); } }\n"
      "fn b() { client.get(\"/cache-key\"); }\n");
  V eps = qnames(fp, NodeKind::ENDPOINT);
  std::sort(eps.begin(), eps.end());
  // Host and query are cut, and a URL without a path gives "/". The path "/a\tb" ends at the
  // escape. A format! placeholder after the path's start becomes "${…}", but a leading "{}" gives
  // no endpoint. OPTIONS is not recorded, nor is the call in the nested fn n, while the one in the
  // closure is.
  EXPECT_EQ(eps, (V{"endpoint:DELETE:/c", "endpoint:GET:/", "endpoint:GET:/a",
                    "endpoint:GET:/api/users", "endpoint:GET:/cache-key",
                    "endpoint:PATCH:/items/1", "endpoint:POST:/orders/${\u2026}"}));
  // Both functions share the one "/cache-key" node, and each has a single edge to it.
  EXPECT_EQ(count(edges(fp), "CALLS src::api::a -> endpoint:GET:/cache-key"), 1u);
  EXPECT_EQ(count(edges(fp), "CALLS src::api::b -> endpoint:GET:/cache-key"), 1u);
  // The report counts per function: "/cache-key" is found in a and in b, which makes 8 from 7
  // distinct nodes.
  EXPECT_EQ(fp.report.lines, V{"[rust-http-client] 8 endpoints in src/api.rs"});
}

// Depth comes from the input, so a walk that called itself for each level could exhaust the
// thread's stack. The first half nests use lists, the second modules.
TEST(RustRobustness, DeepNestingUsesNoThreadStack) {
  const int kDeep = 100000;
  std::string use = "use a::";
  for (int i = 0; i < kDeep; ++i) use += "{b::";
  use += "c";
  for (int i = 0; i < kDeep; ++i) use += "}";
  use += ";\n";
  FileParse fp = parse(use);
  ASSERT_EQ(fp.imports.size(), 1u);
  const auto& sym = std::get<graph::ImportSymbol>(fp.imports[0].target);
  EXPECT_EQ(sym.name, "c");
  // The module is "a" followed by "::b" once per level: 1 byte plus 3 for each of the 100,000
  // levels, with nothing lost on the way down.
  EXPECT_EQ(sym.module.size(), 1 + 3 * static_cast<size_t>(kDeep));

  std::string mods, ends;
  for (int i = 0; i < 3000; ++i) {
    mods += "mod m {";
    ends += "}";
  }
  // Modules past the nesting bound are skipped with all they hold, and the line counts them.
  FileParse fm = parse(mods + "fn f() {}" + ends);
  // 3000 modules are opened, but only those within the bound become packages; the function at the
  // very centre goes with the rest.
  EXPECT_EQ(qnames(fm, NodeKind::PACKAGE).size(), parsers::code::kMaxScopeNesting);
  EXPECT_EQ(qnames(fm, NodeKind::FUNCTION).size(), 0u);
  // The count is 1 and not 2872, since the first module past the bound is skipped whole and those
  // inside it are never visited.
  EXPECT_EQ(fm.report.lines,
            V{"[nesting] rust: 1 scope(s) nested deeper than 128 skipped with all they hold in src/api.rs"});
  EXPECT_EQ(fm.report.losses, V{"src/api.rs: 1 scope(s) nested deeper than 128 skipped with all they hold (rust)"});
  std::string at_bound = "fn f() {}";
  // Wraps from the inside out to exactly the bound, where nothing may be skipped yet: the
  // innermost function is still found and the report stays empty.
  for (size_t i = 0; i < parsers::code::kMaxScopeNesting; ++i) at_bound = "mod m {" + at_bound + "}";
  FileParse fk = parse(at_bound);
  EXPECT_EQ(qnames(fk, NodeKind::PACKAGE).size(), parsers::code::kMaxScopeNesting);
  EXPECT_EQ(qnames(fk, NodeKind::FUNCTION).size(), 1u);
  EXPECT_TRUE(fk.report.lines.empty());
}

TEST(RustRobustness, LongCallChainsKeepBoundedReceivers) {
  // 40,000 chained calls, in a body and inside a macro: each receiver text is a bounded
  // prefix, so the records grow with the chain, not with its square.
  std::string chain = "a";
  for (int i = 0; i < 40000; ++i) chain += ".f()";
  FileParse fp = parse("fn g() { " + chain + "; m!(" + chain + "); }");
  // 40,000 calls from the body and as many from the macro: bounding the receiver text must not
  // drop any call.
  ASSERT_EQ(fp.calls.size(), 80000u);
  size_t longest = 0;
  for (const auto& c : fp.calls)
    if (const auto* r = std::get_if<graph::QComplexReceiver>(&c.qualifier))
      longest = std::max(longest, r->receiver.size());
  // The full receivers here are "a" plus some number of ".f()", so their lengths are 1, 5, 9 and
  // so on, up to 1025 and beyond. 1024 is not among them, which shows that long ones are cut and
  // not left out.
  EXPECT_EQ(longest, 1024u);
}

TEST(RustRobustness, ErrorsAndInvalidTextKeepTheRest) {
  // The broken function and the struct named by invalid UTF-8 stand between two good functions.
  // Only b and z are checked, as what the parser makes of the damaged part is left open.
  FileParse fp = parse("fn b() { c() }\nfn a( { let = ; }\nstruct \xff\xfe {}\nfn z() {}\n");
  EXPECT_TRUE(has(qnames(fp, NodeKind::FUNCTION), "src::api::b"));
  EXPECT_TRUE(has(qnames(fp, NodeKind::FUNCTION), "src::api::z"));
}

}  // namespace
