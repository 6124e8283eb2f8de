// The Java parser over small sources: declarations, routes, injections, entities, clients.
#include <gtest/gtest.h>

#include "support.hpp"

namespace jtest {
namespace parse_test {

using graph::CellType;
using graph::EdgeCategory;
using V = std::vector<std::string>;

// A source without declarations still gives the module node, named after the file's path, with an
// empty CODE cell.
TEST(JavaModule, EmptyFileGivesTheModuleAlone) {
  FileParse fp = parse("");
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(cell_text(fp.nodes[0], CellType::CODE), "");
  EXPECT_EQ(qname_of(fp, fp.nodes[0].id), "src::app::Foo");
}

TEST(JavaModule, DeclarationTextsArePiecesOfTheFile) {
  // Every CODE text long enough to share is cut from the one copy of the file the module
  // holds, byte for byte, at its own offset.
  constexpr std::string_view kSrc =
      "package a;\n\nclass Orders {\n  void create() { save(); }\n  int n;\n}\n";
  FileParse fp = parse(kSrc);
  ASSERT_EQ(cell_text(fp.nodes[0], CellType::CODE), kSrc);
  // Address of the module's own text; the other texts are compared against it below.
  const char* base = nullptr;
  for (const auto& c : fp.nodes[0].cells)
    if (c.kind == CellType::CODE) base = c.payload.data.view().data();
  size_t pieces = 0;
  for (const auto& n : fp.nodes)
    for (const auto& c : n.cells) {
      if (c.kind != CellType::CODE) continue;
      std::string_view t = c.payload.data.view();
      SCOPED_TRACE(std::string(t));
      // Finds the offset by content. The texts here are distinct enough that the first match is
      // the right one.
      size_t at = kSrc.find(t);
      ASSERT_NE(at, std::string_view::npos);
      // Shorter texts may be stored as copies, so neither sharing nor the address is required of
      // them.
      if (t.size() < 16) continue;
      EXPECT_TRUE(c.payload.data.is_piece());
      // Equal bytes would also pass for a copy; the pointer comparison shows that the view lies in
      // the module's buffer at this offset.
      EXPECT_EQ(t.data(), base + at);
      ++pieces;
    }
  // `int n;` is neither static nor final, so it has no node and adds no piece.
  EXPECT_EQ(pieces, 3u);  // the module, the class and the method
}

TEST(JavaModule, ImportsAndDirectoryScopedTypes) {
  FileParse fp = parse(
      "package a;\nimport static java.util.Map.entry;\nimport java.util.*;\nimport Foo;\n"
      "class Foo { class Inner {} }\n");
  // Three import lines give two records: `import Foo;` has no package part and leaves none.
  ASSERT_EQ(fp.imports.size(), 2u);
  auto* sym = std::get_if<graph::ImportSymbol>(&fp.imports[0].target);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(sym->module, "java::util::Map");
  EXPECT_EQ(sym->name, "entry");
  // Lines count from zero, so the second line of the source is 1.
  EXPECT_EQ(fp.imports[0].line, 1u);
  auto* mod = std::get_if<graph::ImportModule>(&fp.imports[1].target);
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->path, "java::util");
  // Types are named under the directory, not the file: class Foo in Foo.java is src::app::Foo, the
  // same qname the module has.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"src::app::Foo", "src::app::Foo::Inner"}));
  // The first edge looks like a loop but joins two nodes, the module and the class. Node ids take
  // in the kind, which keeps the two apart despite their equal qnames.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES),
            (V{"src::app::Foo -> src::app::Foo", "src::app::Foo -> src::app::Foo::Inner"}));
}

TEST(JavaTypes, SupertypesAreLeftByName) {
  // A supertype written with its package keeps it: no project namesake stands in for it.
  FileParse fp = parse(
      "class A extends Base<T> implements Runnable, java.io.Serializable, Outer.Inner {}\n"
      "interface I extends J, /* c */ K {}\n");
  // Base<T> loses its type arguments, and the comment between J and K is not taken for a
  // supertype.
  EXPECT_EQ(refs(fp, EdgeCategory::INHERITS_FROM),
            (V{"src::app::A bare:Base", "src::app::I bare:J", "src::app::I bare:K"}));
  // Outer.Inner does not count as written with a package, so it is reduced to its last part,
  // Inner.
  EXPECT_EQ(refs(fp, EdgeCategory::IMPLEMENTS),
            (V{"src::app::A bare:Runnable", "src::app::A attr:java.io.Serializable", "src::app::A bare:Inner"}));
}

TEST(JavaRoutes, ControllerRoutesComposeUnderTheClassPath) {
  FileParse fp = parse(
      "@RestController @RequestMapping(\"/orders\")\nclass OrderController {\n"
      "  @PostMapping public Order create(Order o) { return o; }\n"
      "  @GetMapping(value = \"/{id}\", produces = \"application/json\") Order one() { return null; }\n"
      "  @GetMapping(produces = \"application/json\") Order all() { return null; }\n}\n");
  // "/orders" is put before each method path: a bare @PostMapping gives "/orders" itself and
  // "/{id}" gives "/orders/{id}". In the last method `produces` is no path, so it too maps
  // "/orders".
  EXPECT_EQ(edges(fp, EdgeCategory::HANDLED_BY),
            (V{"POST /orders -> src::app::OrderController::create",
               "GET /orders/{id} -> src::app::OrderController::one",
               "GET /orders -> src::app::OrderController::all"}));
  const graph::Node* r = find_node(fp, NodeKind::ROUTE, "POST /orders");
  ASSERT_NE(r, nullptr);
  // The verb is held in a cell of its own as well as in the route's name.
  EXPECT_EQ(cell_text(*r, CellType::ROUTE_METHOD), "POST");
}

// Routes registered through calls rather than annotations, found by scanning the source text. Each
// form has its own pass, and the case names say which one should match.
TEST(JavaRoutes, TextScannedRoutes) {
  struct Case {
    const char* name;
    const char* src;
    V routes;
  };
  // A path without a leading slash gives nothing, and a route written twice gives one node. In
  // "dotted pass 1" the dot before `get` keeps the call from matching, though the same text
  // without `target.` does.
  const Case kCases[] = {
      {"pass 3", "class A { void m() { app.get(\"/users\", h); } }", {"GET /users"}},
      {"pass 2", "class A { void m() { route().GET(\"/users\", h); } }", {"GET /users"}},
      {"pass 1", "class A { void m() { get(\"/users\") { }; } }", {"GET /users"}},
      {"dotted pass 1", "class A { void m() { target.get(\"/users\") { }; } }", {}},
      {"relative", "class A { void m() { app.get(\"users\", h); } }", {}},
      {"twice", "class A { void m() { app.get(\"/u\", h); app.get(\"/u\", h); } }", {"GET /u"}},
      // A call whose quote closes the text of the call before it is no call of its own.
      {"inside a read text", "class A { void m() { get(\"/a get(\"/b\") { }; } }", {}},
      {"text left open", "class A { void m() { app.get(\"/u, h); app.get(\"/v\", h); } }", {}},
      // Found by pass, then verb, then place.
      {"pass order",
       "class A { void m() { app.get(\"/p\", h); x.put(\"/q\"  ,h); X.GET(\"/r\"); } }",
       {"GET /r", "GET /p", "PUT /q"}},
      {"at the start", "get(\"/s\") { }", {"GET /s"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Compares the order as well as the names. In "pass order" GET /r stands last in the source
    // but comes first, because its pass runs before the one that finds the other two.
    EXPECT_EQ(qnames(parse(c.src), NodeKind::ROUTE), c.routes);
  }
}

// Which fields become STATE_VAR nodes: the declaration must contain both "static" and "final", and
// an undocumented literal is left out.
TEST(JavaMembers, Constants) {
  struct Case {
    const char* name;
    const char* src;
    V vars;
  };
  // A doc comment is enough to keep `MAX = 10`. Duration.ofSeconds(5) is a call and not a literal,
  // so it is kept undocumented. With two declarators the choice is made for each: A = "a" is
  // dropped and B = compute() stays.
  const Case kCases[] = {
      {"plain literal", "class A { public static final int MAX = 10; }", {}},
      {"documented", "class A { /** Cap. */ public static final int MAX = 10; }", {"src::app::A::MAX"}},
      {"computed", "class A { static final Duration T = Duration.ofSeconds(5); }", {"src::app::A::T"}},
      {"two declarators", "class A { static final String A = \"a\", B = compute(); }", {"src::app::A::B"}},
      // The test reads the declaration's text, case-sensitively.
      {"words in a name", "class A { private final String staticPath = x; }", {"src::app::A::staticPath"}},
      {"capital Final", "class A { private String staticFinal = x; }", {}},
      {"not static", "class A { private final String name; }", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The list must match exactly, so an unwanted extra constant fails the case too.
    EXPECT_EQ(qnames(parse(c.src), NodeKind::STATE_VAR), c.vars);
  }
}

TEST(JavaMembers, MemberTypes) {
  // Three fields, one result: String is a plain type name but not an injectable one, and
  // List<User> is a generic type, which walk_field does not record.
  FileParse fp = parse("class A { private UserService userService; private String name; List<User> u; }");
  // The key is the class's node id, rebuilt from kind and qname. If the class had no entry, the
  // lookup would make an empty one and the size check would fail.
  const auto& types = fp.nav.member_types[id_of(NodeKind::CLASS, "src::app::A")];
  EXPECT_EQ(types.size(), 1u);
  EXPECT_EQ(types.at("userService"), "UserService");
}

TEST(JavaEnums, ConstantsAndMemberUses) {
  FileParse fp = parse(
      "enum Color { RED, GREEN; boolean warm(Color c) { return this == RED || RED == c; } }\n"
      "class U { Object f() { return Color.GREEN; } Object g(String RED) { return Color.RED; } }\n");
  // Constants are listed in source order as attributes of the enum.
  EXPECT_EQ(qnames(fp, NodeKind::ATTRIBUTE), (V{"src::app::Color::RED", "src::app::Color::GREEN"}));
  // `this == RED || RED == c` names RED twice but gives one edge. In g the parameter RED hides the
  // bare constant name; Color.RED is qualified and still reaches the constant.
  EXPECT_EQ(edges(fp, EdgeCategory::USES),
            (V{"src::app::Color::warm -> src::app::Color::RED",
               "src::app::U::f -> src::app::Color::GREEN",
               "src::app::U::g -> src::app::Color::RED"}));
}

TEST(JavaEnums, ImportedQualifierIsLeftForTheGraph) {
  FileParse fp = parse("import x.Color;\nclass U { Object f() { return Color.RED; } }\n");
  // The import names Color, but its constants are not in this file, so the use stays an unresolved
  // reference carrying the qualifier.
  EXPECT_EQ(refs(fp, EdgeCategory::USES), (V{"src::app::U::f attr:Color.RED"}));
  // A wildcard import does not say that Color comes from it, so nothing is recorded.
  EXPECT_TRUE(refs(parse("import x.*;\nclass U { Object f() { return Color.RED; } }\n"),
                   EdgeCategory::USES)
                  .empty());
}

// Where injected types come from: constructor parameters, annotated fields, record components and
// the constructors Lombok would generate.
TEST(JavaInjection, Shapes) {
  struct Case {
    const char* name;
    const char* src;
    V injects;
  };
  // Provider<C> and Lazy<Repo> are unwrapped to the type inside, List<Repo> is not, and String is
  // never a dependency. The required-args constructor takes final fields without an initialiser
  // and @NonNull ones; the all-args one also takes the non-final b. Fields already initialised,
  // like c, and static ones are left out. @ServiceLocator merely begins like @Service and does not
  // count.
  const Case kCases[] = {
      {"stereotype constructor",
       "@Service class A { A(B b, String s, Provider<C> c) {} }", {"src::app::A bare:B", "src::app::A bare:C"}},
      {"inject constructor", "class A { @Inject A(B b) {} }", {"src::app::A bare:B"}},
      {"plain constructor", "class A { A(B b) {} }", {}},
      {"autowired lazy field", "class A { @Autowired private Lazy<Repo> repo; }", {"src::app::A bare:Repo"}},
      {"autowired list", "class A { @Autowired private List<Repo> repos; }", {}},
      {"lombok required",
       "@RequiredArgsConstructor @Component class A { private final X a; private Y b; private final Z c = new Z(); }",
       {"src::app::A bare:X"}},
      {"lombok all",
       "@AllArgsConstructor @Component class A { private final X a; private Y b; private final Z c = new Z(); }",
       {"src::app::A bare:X", "src::app::A bare:Y"}},
      {"named record", "@Named record R(Svc svc) {}", {"src::app::R bare:Svc"}},
      {"not a stereotype", "@ServiceLocator class A { A(B b) {} }", {}},
      {"field and constructor once", "@Service class A { @Autowired B f; A(B b) {} }", {"src::app::A bare:B"}},
      {"lombok on constructor",
       "@RequiredArgsConstructor(onConstructor_ = @__(@Autowired)) class A { private final X a; }",
       {"src::app::A bare:X"}},
      {"lombok without injecting argument", "@RequiredArgsConstructor class A { private final X a; }", {}},
      {"lombok first declarator, static passed over",
       "@RequiredArgsConstructor @Service class A { private static final S s; private final D d1, d2; @NonNull E e; }",
       {"src::app::A bare:D", "src::app::A bare:E"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A dependency seen twice is recorded once: B as both field and constructor parameter gives
    // one reference, and so does D for d1 and d2.
    EXPECT_EQ(refs(parse(c.src), EdgeCategory::INJECTS), c.injects);
  }
}

TEST(JavaPersistence, EntitiesAndRepositories) {
  FileParse fp = parse(
      "@Entity @Table(name = \"users\") class User {}\n"
      "@Document(collection = \"people\") class Person {}\n"
      "@EntityListeners(X.class) class NotOne {}\n"
      "interface UserRepo extends JpaRepository<User, Long> {}\n"
      "interface PersonRepo extends MongoRepository<com.x.Person, String> {}\n");
  // @Entity gives an SQL entity and @Document a NoSQL one. @EntityListeners shares the first
  // letters of @Entity but marks nothing.
  EXPECT_EQ(qnames(fp, NodeKind::DATA_ENTITY), (V{"data_entity:sql:User", "data_entity:nosql:Person"}));
  const graph::Node* u = find_node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:User");
  ASSERT_NE(u, nullptr);
  // The size is checked first because the next line reads the second cell by index.
  ASSERT_EQ(u->cells.size(), 2u);
  // The table name comes from @Table(name = ...), not from the class name.
  EXPECT_EQ(u->cells[1].payload.data, "{\"orm\":\"jpa\",\"table\":\"users\"}");
  std::vector<std::string> access;
  for (const graph::Edge& e : fp.edges)
    if (e.category == EdgeCategory::ACCESSES_DATA) {
      // The accessing side is the repository interface; the entity is taken from the first type
      // argument of the interface it extends.
      access.push_back(qname_of(fp, e.from));
      EXPECT_EQ(e.confidence, graph::Confidence::Medium);
      // MongoRepository<com.x.Person, String> names its entity with a package, yet the edge
      // reaches the Person declared in this file.
      EXPECT_TRUE(e.to == id_of(NodeKind::DATA_ENTITY, "data_entity:sql:User") ||
                  e.to == id_of(NodeKind::DATA_ENTITY, "data_entity:nosql:Person"));
    }
  EXPECT_EQ(access, (V{"src::app::UserRepo", "src::app::PersonRepo"}));
}

// The ENDPOINT qnames of a source, in node order.
V endpoints(std::string_view src) { return qnames(parse(src), NodeKind::ENDPOINT); }

// HTTP requests built in method bodies, for several client libraries, and which of them become
// endpoints. The qname holds verb and path; the host is left out of it.
TEST(JavaClients, BodyCalls) {
  struct Case {
    const char* name;
    const char* src;
    V endpoints;
  };
  const Case kCases[] = {
      {"okhttp literal",
       "import okhttp3.*;\nclass A { void m() { new Request.Builder().url(\"http://stock:9000/v1/levels\").build(); } }",
       {"endpoint:GET:/v1/levels"}},
      {"okhttp concatenation",
       "import okhttp3.*;\nclass A { void m() { new Request.Builder().url(\"http://stock:9000\" + \"/v1/levels/\" + sku).build(); } }",
       {"endpoint:GET:/v1/levels/${\u2026}"}},
      {"okhttp delete",
       "import okhttp3.*;\nclass A { void m() { new Request.Builder().url(\"http://h/x\").delete().build(); } }",
       {"endpoint:DELETE:/x"}},
      {"okhttp without import",
       "class A { void m() { new Request.Builder().url(\"http://h/x\").build(); } }", {}},
      {"relative rest template", "class A { void m() { restTemplate.getForObject(\"/v1/levels\", String.class); } }", {}},
      {"absolute rest template",
       "class A { void m() { restTemplate.getForObject(\"http://h/v1\", String.class); } }", {"endpoint:GET:/v1"}},
      {"exchange verb",
       "class A { void m() { rt.exchange(\"http://h/p\", HttpMethod.PUT, e, S.class); } }", {"endpoint:PUT:/p"}},
      {"jdk post",
       "import java.net.http.HttpRequest;\nclass A { void m() { HttpRequest.newBuilder().uri(URI.create(\"http://h/a\")).POST(b).build(); } }",
       {"endpoint:POST:/a"}},
      {"jdk method variable",
       "import java.net.http.HttpRequest;\nclass A { void m() { HttpRequest.newBuilder().uri(URI.create(\"http://h/a\")).GET().method(v, b).build(); } }",
       {}},
      {"webclient",
       "class A { void m() { client.post().uri(\"http://h/w\").retrieve(); } }", {"endpoint:POST:/w"}},
      {"apache",
       "import org.apache.hc.client5.http.classic.methods.*;\nclass A { void m() { new HttpGet(\"http://h/g\"); } }",
       {"endpoint:GET:/g"}},
      {"inside lambda", "class A { void m() { run(() -> rt.getForObject(\"http://h/l\", S.class)); } }", {}},
      {"anonymous class initialiser",
       "class A { void m() { new Object() { String s = rt.getForObject(\"http://h/n\", S.class); }; } }", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An empty list states that the source must give no endpoint.
    EXPECT_EQ(endpoints(c.src), c.endpoints);
  }
}

TEST(JavaClients, EndpointCellCarriesHostAndConfidence) {
  FileParse fp = parse(
      "import okhttp3.*;\nclass A { void m() { new Request.Builder().url(\"http://stock:9000\" + \"/v1/levels/\" + sku).build(); } }");
  // The host is not part of the name, so the lookup uses verb and path alone.
  const graph::Node* e = find_node(fp, NodeKind::ENDPOINT, "endpoint:GET:/v1/levels/${\u2026}");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->confidence, graph::Confidence::Medium);
  // The host from the first piece of the concatenation is kept in the hit cell.
  EXPECT_NE(cell_text(*e, CellType::ENDPOINT_HIT).find("\"host\":\"stock:9000\""), std::string::npos);
}

TEST(JavaClients, CallSites) {
  FileParse fp = parse("class A { void m() { save(); this.load(); repo.find(); a.b().c(); super.x(); } }");
  // Calls are listed from the last statement to the first, and an outer call before the one it is
  // made on: a.b().c() precedes a.b(). Unqualified and `this` calls are both "self"; super.x() and
  // calls on another call's result are "complex".
  EXPECT_EQ(calls(fp), (V{"complex:super.x", "complex:a.b().c", "attr:a.b", "attr:repo.find",
                          "self:load", "self:save"}));
}

TEST(JavaClients, StaticallyImportedCallsAreTheImports) {
  // `save` is imported member by member; `load` only through a wildcard, which names no
  // member; `check` from two types, whose overloads the arguments choose between.
  FileParse fp = parse("import static a.Util.save;\nimport static a.Other.*;\n"
                       "import static a.Util.check;\nimport static b.Truth.check;\n"
                       "class A { void m() { save(); load(); check(1); } }");
  // The order runs from the last call to the first. "bare" marks the call settled by its import;
  // the other two fall back to "self" like calls of the class's own methods.
  EXPECT_EQ(calls(fp), (V{"self:check", "self:load", "bare:save"}));
}

// Interfaces that describe outgoing requests: their mappings become endpoints of the called
// service, not routes this program serves.
TEST(JavaDeclarative, ClientsGiveEndpointsNotRoutes) {
  struct Case {
    const char* name;
    const char* src;
    V endpoints;
  };
  // Paths are joined from the outside in: the url's "/base", then "/users", "/admin" and the
  // method's "/x" make "/base/users/admin/x". The query of "/repos?x=1" is cut off. With two
  // verbs, @GET @POST, the first counts. Retrofit's "users/{id}" gains its leading slash. Methods
  // that lack a path or a verb, such as n, b and the bare @HttpExchange, give nothing.
  const Case kCases[] = {
      {"feign bare mapping under path",
       "@FeignClient(path = \"/v1\") interface C { @GetMapping X all(); }", {"endpoint:GET:/v1"}},
      {"feign url host and paths",
       "@FeignClient(url = \"http://h:1/base\", path = \"/users\") @RequestMapping(\"/admin\")\n"
       "interface C { @PostMapping(\"/x\") X make(); }",
       {"endpoint:POST:/base/users/admin/x"}},
      {"feign request line query",
       "import feign.*;\ninterface C { @RequestLine(\"GET /repos?x=1\") X r(); @RequestLine(\"GET\") X n(); }",
       {"endpoint:GET:/repos"}},
      {"exchange",
       "@HttpExchange(\"/api\") interface C { @GetExchange(\"/a\") X a(); @HttpExchange X b(); }",
       {"endpoint:GET:/api/a"}},
      {"microprofile first verb",
       "@RegisterRestClient(baseUri = \"http://h/api\") @Path(\"/items\") interface C { @GET @POST @Path(\"/x\") X a(); }",
       {"endpoint:GET:/api/items/x"}},
      {"retrofit",
       "import retrofit2.http.*;\ninterface C { @GET(\"users/{id}\") X a(); @GET X b(); }", {"endpoint:GET:/users/{id}"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), c.endpoints);
    // Holds even where the interface carries a @RequestMapping, which on a plain class could
    // become a route.
    EXPECT_TRUE(qnames(fp, NodeKind::ROUTE).empty());
  }
}

// Without a URL a Feign client calls the service its name gives: that name is the call's host.
TEST(JavaDeclarative, FeignNamesTheServiceItCalls) {
  struct Case {
    const char* name;
    const char* annotation;
    const char* host;  // "" for no host fact
  };
  // The name may come from `name`, `value`, `serviceId` or the bare argument. A url takes
  // precedence over it, and "${svc.name}" is a placeholder whose value the source does not tell.
  const Case kCases[] = {
      {"name", "@FeignClient(name = \"service-b\")", "service-b"},
      {"value", "@FeignClient(value = \"service-b\", fallback = F.class)", "service-b"},
      {"bare", "@FeignClient(\"service-b\")", "service-b"},
      {"service id", "@FeignClient(serviceId = \"service-b\")", "service-b"},
      {"the url wins", "@FeignClient(name = \"service-b\", url = \"http://b-host:8080\")", "b-host:8080"},
      {"a placeholder names nothing", "@FeignClient(name = \"${svc.name}\")", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The interface is the same in each case, so the endpoint is GET:/ throughout and just the
    // host can differ.
    FileParse fp = parse(std::string(c.annotation) +
                         "\ninterface C { @RequestMapping(value = \"/\", method = RequestMethod.GET) String root(); }");
    const graph::Node* n = find_node(fp, NodeKind::ENDPOINT, "endpoint:GET:/");
    ASSERT_NE(n, nullptr);
    const std::string hit = cell_text(*n, graph::CellType::ENDPOINT_HIT);
    // Tests for a non-empty string: the first character of "" is the terminating zero.
    if (*c.host) {
      // The closing quote is part of the search text, so a longer host that merely starts with the
      // expected one does not match.
      EXPECT_NE(hit.find(std::string("\"host\":\"") + c.host + "\""), std::string::npos) << hit;
    } else {
      EXPECT_EQ(hit.find("\"host\""), std::string::npos) << hit;
    }
  }
}

// The same annotations are read differently by import: without Retrofit's, @GET with @Path are
// JAX-RS annotations and map a served route.
TEST(JavaDeclarative, RetrofitNeedsItsImport) {
  FileParse fp = parse("interface C { @GET @Path(\"/u\") X a(); }");
  EXPECT_TRUE(qnames(fp, NodeKind::ENDPOINT).empty());
  EXPECT_EQ(qnames(fp, NodeKind::ROUTE), (V{"GET /u"}));
}

TEST(JavaRobustness, DeeplyNestedTypesStopAtTheNestingLimit) {
  // Builds 5000 classes, each inside the one before. They share the name A, but their qnames grow
  // by one "::A" per level, so they stay distinct nodes.
  std::string src;
  for (int i = 0; i < 5000; ++i) src += "class A { ";
  for (int i = 0; i < 5000; ++i) src += "}";
  FileParse fp = parse(src);
  // The count equals kMaxTypeNesting: the 129th class is refused, and those inside it are not
  // reached.
  EXPECT_EQ(qnames(fp, NodeKind::CLASS).size(), 128u);
}

// The main check is that parse returns at all from an expression 20000 parentheses deep.
TEST(JavaRobustness, DeepNestingDoesNotExhaustTheStack) {
  std::string src = "class A { void m() { int x = ";
  for (int i = 0; i < 20000; ++i) src += "(";
  src += "1";
  for (int i = 0; i < 20000; ++i) src += ")";
  src += "; f(); } }";
  FileParse fp = parse(src);
  // The enclosing method is still recorded in spite of the depth.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"src::app::A::m"}));
}

}  // namespace
}  // namespace jtest

namespace jtest {
namespace parse_test {

// Compares the complete report text, so a line printed without cause fails a case just as a
// missing one does. A group whose counters are zero prints nothing.
TEST(JavaSummaryLines, PrintedByCondition) {
  struct Case {
    const char* name;
    const char* src;
    const char* err;
  };
  // The enum case counts X and Y, the methods f and g, the one constant with a body, and X in
  // X.hashCode() as one use. In the declarative case two mappings are suppressed: the method's
  // @GetMapping and the interface's own @RequestMapping, which is counted separately. The composed
  // case counts both methods, though the second adds no path of its own.
  const Case kCases[] = {
      {"nothing", "class A { void m() {} }", ""},
      {"enum", "enum E { X { void f() {} }, Y; void g() { X.hashCode(); } }",
       "[java-enums] enums=1 constants=2 methods=2 const_bodies=1 member_uses=1 member_refs=0 "
       "file=src/app/Foo.java\n"},
      {"entity", "@Entity class U {}", "[orm-jpa] entities=1 table_cells=0 file=src/app/Foo.java\n"},
      {"composed routes",
       "@RequestMapping(\"/api\") class C { @GetMapping(\"/a\") void a() {} @PostMapping void b() {} }",
       "[java-routes] composed 2 action routes under '/api' in src/app/Foo.java\n"},
      {"declarative",
       "@FeignClient(name = \"x\") @RequestMapping(\"/r\") interface C { @GetMapping(\"/a\") void a(); }",
       "[java-http] declarative feign=1 exchange=0 microprofile=0 retrofit=0 routes_suppressed=2 "
       "path=src/app/Foo.java\n"},
      {"clients",
       "import okhttp3.*;\nclass A { void m() { new Request.Builder().url(\"http://h/x\").build(); } }",
       "[java-http] clients jdk=0 okhttp=1 apache=0 path=src/app/Foo.java\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report_text(parse(c.src)), c.err);
  }
}

TEST(JavaEnums, ConstantBodiesAndAmbiguousNames) {
  FileParse fp = parse(
      "enum E { X { void f() { g(); } }; void g() {} }\n"
      "class P { enum Color { RED } }\nclass Q { enum Color { RED } }\n"
      "class U { Object f() { return Color.RED; } }\n");
  // f is declared in the body of constant X, so X is part of its qname; g belongs to the enum
  // itself.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"src::app::E::X::f", "src::app::E::g", "src::app::U::f"}));
  // The first DEFINES edge is the module's to E. Constants hang on HAS_ATTRIBUTE edges, which
  // leaves the constant's edge to its method as the second.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES).at(1), "src::app::E::X -> src::app::E::X::f");
  // P and Q each declare an enum Color, so Color.RED could mean either and no edge is made.
  EXPECT_TRUE(edges(fp, EdgeCategory::USES).empty());
}

TEST(JavaAnnotations, PathArguments) {
  struct Case {
    const char* name;
    const char* annotation;
    V routes;
  };
  // A qualified annotation is known by its last name part. Of an array the first path is taken,
  // and a keyed `path` goes before a positional value. Neither a media type nor the constant PATHS
  // gives a path, so those cases have no route. JAX-RS spreads verb and path over two annotations.
  const Case kCases[] = {
      {"qualified name", "@org.springframework.web.bind.annotation.GetMapping(\"/a\")", {"GET /a"}},
      {"array value", "@GetMapping(value = {\"/a\", \"/b\"})", {"GET /a"}},
      {"keyed path after positional", "@GetMapping(\"/p\", path = \"/k\")", {"GET /k"}},
      {"media type only", "@GetMapping(produces = \"application/json\")", {}},
      {"constant", "@GetMapping(PATHS)", {}},
      {"jax-rs", "@GET @Path(\"/j\")", {"GET /j"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The class has no mapping of its own, so the route is exactly what the method's annotation
    // gives.
    std::string src = std::string("class C { ") + c.annotation + " void m() {} }";
    EXPECT_EQ(qnames(parse(src), NodeKind::ROUTE), c.routes);
  }
}

}  // namespace
}  // namespace jtest

namespace jtest {
namespace parse_test {

// For a chain of 3000 calls on x, the outermost receiver is x followed by 2999 times ".a()", or 1
// + 2999 * 4 = 11997 bytes. Kept in full, such texts would grow with the square of the chain's
// length.
TEST(JavaRobustness, LongChainsKeepBoundedReceivers) {
  std::string src = "class A { void m() { x";
  for (int i = 0; i < 3000; ++i) src += ".a()";
  src += "; } }";
  FileParse fp = parse(src);
  // The limit shortens receiver texts but drops no call.
  ASSERT_EQ(fp.calls.size(), 3000u);
  for (const graph::CallSite& c : fp.calls) {
    // Just receivers that are themselves expressions carry long text, so the other qualifiers are
    // not measured.
    if (const auto* r = std::get_if<graph::QComplexReceiver>(&c.qualifier)) {
      // The bound is kMaxReceiverText.
      EXPECT_LE(r->receiver.size(), 1024u);
    }
  }
  // The first call of the chain keeps its plain receiver.
  EXPECT_EQ(qualifier_text(fp.calls.back().qualifier), "attr:x.a");
}

}  // namespace
}  // namespace jtest

namespace jtest {
namespace parse_test {

TEST(JavaRobustness, ManyConstantBodiesShareTheEnumsConstants) {
  // Every constant body's method reads the enum's constants; each must not get its own
  // copy of them, or an enum of n such constants costs n * n.
  constexpr int kConstants = 10000;
  std::string src = "enum E { ";
  // Each body uses C0, so methods of late constants must find one registered at the start.
  for (int i = 0; i < kConstants; ++i)
    src += "C" + std::to_string(i) + " { void f() { use(C0); } }, ";
  src += "; }";
  FileParse fp = parse(src);
  EXPECT_EQ(qnames(fp, NodeKind::METHOD).size(), size_t(kConstants));
  // One edge per method: the target is the same, but the methods using it differ.
  EXPECT_EQ(edges(fp, graph::EdgeCategory::USES).size(), size_t(kConstants));
}

}  // namespace
}  // namespace jtest

namespace jtest {
namespace parse_test {

TEST(JavaRobustness, NestedExchangeCallsReadTheirVerbOnce) {
  // Each exchange call looks for an HttpMethod reference among its arguments; nested calls
  // must not each read the text of all the calls inside them.
  constexpr int kDepth = 40000;
  std::string src = "class A { void m() { ";
  for (int i = 0; i < kDepth; ++i) src += "rt.exchange(";
  // The URL and the verb stand in the innermost call; the first argument of each call around it is
  // another call.
  src += "\"http://h/e\", HttpMethod.PUT";
  for (int i = 0; i < kDepth; ++i) src += ")";
  src += "; } }";
  FileParse fp = parse(src);
  EXPECT_EQ(fp.calls.size(), size_t(kDepth));
  // The outer calls have no URL literal of their own, so 40000 calls give one endpoint.
  EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), (V{"endpoint:PUT:/e"}));
}

TEST(JavaClients, HttpMethodArgumentInAnyShapeOfSource) {
  // The verb reading is the same whether or not other bytes of the file are valid UTF-8.
  for (std::string_view tail : {std::string_view(""), std::string_view("// \xff\n")}) {
    // The second call has its verb inside another call's argument, x(HttpMethod.DELETE), and it
    // must be found there too.
    std::string src = "class A { void m() { rt.exchange(\"http://h/e\", HttpMethod.PUT, e); "
                      "rt.exchange(\"http://h/f\", x(HttpMethod.DELETE)); } }\n";
    // The second tail puts a byte that is not valid UTF-8 into a comment. The file as a whole then
    // has no usable list of HttpMethod offsets, and the verb is read from each argument's own
    // text.
    src += tail;
    // Tells the runs apart by length, 0 or 5, without printing the invalid byte.
    SCOPED_TRACE(tail.size());
    FileParse fp = parse(src);
    // The later call comes first, as in the call list, and both tails must give the same order.
    EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), (V{"endpoint:DELETE:/f", "endpoint:PUT:/e"}));
  }
}

}  // namespace
}  // namespace jtest
