// ASP.NET routes, minimal APIs, HTTP clients, Refit and EF Core entities, with the count
// lines the parse prints.
#include <fmt/format.h>

#include <set>

#include "support.hpp"

using namespace cstest;

namespace frameworks_test {

// One source with what its parse must yield. Adding a case means adding a row to kCases; the test
// body stays the same.
struct Case {
  const char* name;
  // The path takes part in the result, it is not just a label. Without a namespace in the source
  // it supplies the qualifier: a class in Api/OrdersController.cs becomes Api::OrdersController,
  // while `namespace Bill` in Web/InvoicesController.cs gives Bill::InvoicesController. The count
  // lines print it as well.
  const char* path;
  // Line breaks inside the source matter, because the expected lines carry rows counted from zero.
  // In the role case, class Service stands on the third line and its reference ends in @2.
  const char* src;
  // Other lines may appear in the dump beside these; only their presence is checked.
  std::vector<std::string> want;    // dump lines that must be there
  // These are the plausible wrong results, such as a GET route for the lower-case [httpget], or an
  // ANY route for a method whose [Route] only supplies the template of its [HttpGet].
  std::vector<std::string> absent;  // dump lines that must not
  // An empty string means the parse must print nothing at all.
  std::string err;                  // the exact stderr of the parse
};

// How a route is composed, taken from the first case: for `v1/[controller]/[action]` on
// InvoicesController the controller token becomes `invoices`, with the suffix dropped and lower
// case used. The class itself has no action, so its route is /v1/invoices/. Method Sum fills the
// token and gives /v1/invoices/sum; Set does too and appends its own `{id}`, giving
// /v1/invoices/set/{id}. In the EF Core count lines the four sources in parentheses add up to
// table_cells, as in 2 + 1 + 0 + 0 = 3 for Store/Db.cs.
const Case kCases[] = {
    {"controller prefix with controller and action tokens",
     "Web/InvoicesController.cs",
     "namespace Bill; [Route(\"v1/[controller]/[action]\")] class InvoicesController { "
     "InvoicesController(IStore s) {} [HttpGet] IActionResult Sum() => Ok(); "
     "[HttpPut(\"{id}\")] IActionResult Set(int id, [FromServices] IClock c) => Ok(); }",
     {"NODE ROUTE ANY /v1/invoices/ (strong) ROUTE_METHOD=ANY",
      "EDGE HANDLED_BY ANY /v1/invoices/ -> Bill::InvoicesController",
      "EDGE HANDLED_BY GET /v1/invoices/sum -> Bill::InvoicesController::Sum",
      "EDGE HANDLED_BY PUT /v1/invoices/set/{id} -> Bill::InvoicesController::Set",
      "REF INJECTS Bill::InvoicesController -> Bare(IStore) @0",
      "REF INJECTS Bill::InvoicesController::Set -> Bare(IClock) @0",
      "NODE METHOD Bill::InvoicesController::InvoicesController (strong)"},
     {},
     "[csharp-routes] composed 2 action routes under '/v1/invoices/[action]' in "
     "Web/InvoicesController.cs\n"},
    {"absolute templates drop the prefix; each attribute stands alone",
     "Api/OrdersController.cs",
     "[Route(\"\")][Route(\"api/[controller]\")] class OrdersController {\n"
     "[HttpGet(\"{id}\")] object Get(int id) => null;\n[HttpPost] object Add() => null;\n"
     "[HttpGet(\"/health\")] object H() => null;\n[HttpGet(\"~/ping\")] object P() => null;\n"
     "[Route(\"list\")][HttpGet] object L() => null;\n[httpget] object X() => null; }",
     {"NODE ROUTE ANY /api/orders (strong) ROUTE_METHOD=ANY",
      "EDGE HANDLED_BY GET /api/orders/{id} -> Api::OrdersController::Get",
      "EDGE HANDLED_BY POST /api/orders -> Api::OrdersController::Add",
      "EDGE HANDLED_BY GET /health -> Api::OrdersController::H",
      "EDGE HANDLED_BY GET /ping -> Api::OrdersController::P",
      "EDGE HANDLED_BY GET /api/orders/list -> Api::OrdersController::L"},
     {"EDGE HANDLED_BY GET /api/orders -> Api::OrdersController::X",
      "EDGE HANDLED_BY ANY /api/orders/list -> Api::OrdersController::L",
      "EDGE HANDLED_BY GET /api/orders -> Api::OrdersController::L"},
     "[csharp-routes] composed 5 action routes under '/api/orders' in Api/OrdersController.cs\n"},
    {"a verb attribute without a template takes the action's [Route] templates",
     "Api/CustomersController.cs",
     "[Route(\"api/[controller]\")] class CustomersController {\n"
     "[HttpGet] [Route(\"{customerId}\")] public IActionResult GetById(int customerId) => null;\n"
     "[HttpGet] public IActionResult GetAll() => null;\n"
     "[HttpPut] [HttpPatch] [Route(\"{id}/name\")] [Route(\"/names/{id}\")] object Rename(int id) => null;\n"
     "[Route(\"raw\")] object Raw() => null;\n"
     "[HttpPost(\"batch\")] [Route(\"many\")] object Batch() => null; }",
     {"EDGE HANDLED_BY GET /api/customers/{customerId} -> Api::CustomersController::GetById",
      "EDGE HANDLED_BY GET /api/customers -> Api::CustomersController::GetAll",
      "EDGE HANDLED_BY PUT /api/customers/{id}/name -> Api::CustomersController::Rename",
      "EDGE HANDLED_BY PATCH /api/customers/{id}/name -> Api::CustomersController::Rename",
      "EDGE HANDLED_BY PUT /names/{id} -> Api::CustomersController::Rename",
      "EDGE HANDLED_BY PATCH /names/{id} -> Api::CustomersController::Rename",
      "EDGE HANDLED_BY ANY /api/customers/raw -> Api::CustomersController::Raw",
      "EDGE HANDLED_BY POST /api/customers/batch -> Api::CustomersController::Batch",
      "EDGE HANDLED_BY ANY /api/customers/many -> Api::CustomersController::Batch"},
     {"EDGE HANDLED_BY GET /api/customers -> Api::CustomersController::GetById",
      "EDGE HANDLED_BY ANY /api/customers/{customerId} -> Api::CustomersController::GetById",
      "EDGE HANDLED_BY PUT /api/customers -> Api::CustomersController::Rename"},
     "[csharp-routes] composed 9 action routes under '/api/customers' in Api/CustomersController.cs\n"},
    {"minimal APIs: group chains, named and lambda handlers, gRPC is not a route",
     "Host/Routes.cs",
     "class Routes { void Map(WebApplication app) {\n"
     "app.MapGroup(\"/v2\").MapGroup(\"bins\").MapPut(\"/{id}\", Ops.Move);\n"
     "app.MapPost(\"/ping\", () => 1);\napp.MapGrpcService<B>();\napp.MapGet(\"/u\", List);\n"
     "app.MapGroup(\"/api\").RequireAuthorization().MapGet(\"/x\", (int id) => 1);\n} }",
     {"NODE ROUTE PUT /v2/bins/{id} (strong) ROUTE_METHOD=PUT",
      "REF HANDLED_BY PUT /v2/bins/{id} -> Attr(Ops.Move) @1",
      "EDGE HANDLED_BY POST /ping -> Host::Routes::Map",
      "REF HANDLED_BY GET /u -> Bare(List) @4", "EDGE HANDLED_BY GET /api/x -> Host::Routes::Map"},
     {},
     "[csharp-minimal-api] 4 top-level Map* routes in Host/Routes.cs\n"},
    {"top-level statements are handled by the module",
     "Program.cs",
     "var app = WebApplication.Create();\napp.MapDelete(\"/items/{id}\", (int id) => Results.Ok());\n"
     "#if DEBUG\napp.MapGet(\"/dbg\", () => 1);\n#endif\n",
     // The code around a lambda is the whole file: the route is found at its registration.
     {"EDGE HANDLED_BY DELETE /items/{id} -> Program", "EDGE HANDLED_BY GET /dbg -> Program",
      "NODE ROUTE DELETE /items/{id} (strong) ROUTE_METHOD=DELETE POSITION={\"file\":\"Program.cs\",\"start_line\":1}",
      "NODE ROUTE GET /dbg (strong) ROUTE_METHOD=GET POSITION={\"file\":\"Program.cs\",\"start_line\":3}"},
     {},
     "[csharp-minimal-api] 2 top-level Map* routes in Program.cs\n"},
    {"route groups kept in locals prefix the routes mapped on them",
     "Host/Groups.cs",
     "class G { void Map(WebApplication app) {\n"
     "var api = app.MapGroup(\"api/orders\").WithTags(\"o\");\napi.MapGet(\"/{id}\", Get);\n"
     "var v2 = api.MapGroup(\"v2\");\nv2.MapPost(\"/\", Add);\napi = app.MapGroup(\"/b\");\n"
     "api.MapGet(\"/c\", C);\n}\nvoid Other(WebApplication app) { v2.MapGet(\"/d\", D); } }",
     {"REF HANDLED_BY GET /api/orders/{id} -> Bare(Get) @2",
      "REF HANDLED_BY POST /api/orders/v2 -> Bare(Add) @4", "REF HANDLED_BY GET /b/c -> Bare(C) @6",
      "REF HANDLED_BY GET /d -> Bare(D) @8"},
     {},
     "[csharp-minimal-api] 4 top-level Map* routes in Host/Groups.cs\n"},
    {"HttpClient, HttpRequestMessage and Refit",
     "Sync/Client.cs",
     "interface IStockApi { [Get(\"/v3/lv/{k}\")] Task<string> Fetch(string k); }\n"
     "class Client { void Sync() {\n_http.PutAsJsonAsync($\"https://s.local/v3/lv/{k}\", x);\n"
     "var m = new HttpRequestMessage(HttpMethod.Delete, \"/v3/old\");\n_http.GetStringAsync(\"v3/up\");\n"
     "items.Select(i => client.GetAsync(\"/hidden\"));\n} }",
     {"EDGE CALLS Sync::Client::Sync -> endpoint:PUT:/v3/lv/${…}",
      "EDGE CALLS Sync::Client::Sync -> endpoint:DELETE:/v3/old",
      "EDGE CALLS Sync::IStockApi::Fetch -> endpoint:GET:/v3/lv/{k}",
      "NODE ENDPOINT endpoint:PUT:/v3/lv/${…} (medium) ENDPOINT_HIT={\"method\":\"PUT\",\"path\":"
      "\"/v3/lv/${…}\",\"file\":\"Sync/Client.cs\",\"line\":3,\"col\":1,\"confidence\":\"medium\","
      "\"host\":\"s.local\"}",
      "NODE ENDPOINT endpoint:DELETE:/v3/old (strong) ENDPOINT_HIT={\"method\":\"DELETE\",\"path\":"
      "\"/v3/old\",\"file\":\"Sync/Client.cs\",\"line\":4,\"col\":9,\"confidence\":\"strong\"}",
      "NODE ENDPOINT endpoint:GET:/v3/lv/{k} (strong) ENDPOINT_HIT={\"method\":\"GET\",\"path\":"
      "\"/v3/lv/{k}\",\"file\":\"Sync/Client.cs\",\"line\":1,\"col\":24,\"confidence\":\"strong\"}"},
     {"NODE ENDPOINT endpoint:GET:/hidden (strong)"},
     "[csharp-http-client] 3 endpoints (refit=1 httpclient=2) in Sync/Client.cs\n"},
    {"EF Core: DbSet, Entity, ToTable/ToView, [Table] under #if",
     "Store/Db.cs",
     "namespace Store;\n#if X\n[Table(\"old_parts\")] class Part {}\n#endif\n"
     "class Db : IdentityDbContext<U> { DbSet<M.P>? Ps {get;set;} DbSet<Part> Parts {get;set;} "
     "void OnModelCreating(ModelBuilder b) { b.Entity<P>(e => { e.ToView(\"v_p\"); }); "
     "b.Entity<S>().HasKey(k).ToTable(\"s_rows\"); } }",
     {"NODE DATA_ENTITY data_entity:sql:P (strong) CODE={\"orm\":\"efcore\",\"table\":\"v_p\"}",
      "NODE DATA_ENTITY data_entity:sql:Part (strong) CODE={\"orm\":\"efcore\",\"table\":\"old_parts\"}",
      "NODE DATA_ENTITY data_entity:sql:S (strong) CODE={\"orm\":\"efcore\",\"table\":\"s_rows\"}",
      "EDGE ACCESSES_DATA Store::Db -> data_entity:sql:P",
      "EDGE ACCESSES_DATA Store::Db -> data_entity:sql:Part",
      "EDGE ACCESSES_DATA Store::Db -> data_entity:sql:S"},
     {},
     "[orm-efcore] contexts=1 entities=3 table_cells=3 (to_table=2 table_attr=1 dbset_name=0 "
     "type_name=0) in Store/Db.cs\n"},
    {"EF Core: two contexts share one entity node; DbSet name and type name tables",
     "Data/Ctx.cs",
     "class A : DbContext { public DbSet<Order> Orders { get; set; } }\n"
     "class B : DbContext { public DbSet<Order> Orders { get; set; } "
     "void OnModelCreating(ModelBuilder m) { m.Entity<Audit>(); } }\nclass E : DbContext {}",
     {"NODE DATA_ENTITY data_entity:sql:Order (strong) CODE={\"orm\":\"efcore\",\"table\":\"Orders\"}",
      "NODE DATA_ENTITY data_entity:sql:Audit (strong) CODE={\"orm\":\"efcore\",\"table\":\"Audit\"}",
      "EDGE ACCESSES_DATA Data::A -> data_entity:sql:Order",
      "EDGE ACCESSES_DATA Data::B -> data_entity:sql:Order"},
     {},
     "[orm-efcore] contexts=3 entities=2 table_cells=2 (to_table=0 table_attr=0 dbset_name=1 "
     "type_name=1) in Data/Ctx.cs\n"},
    {"EF Core: ToTable argument shapes, typeof entities and ToTable outside a lambda",
     "Data/Shapes.cs",
     "class C : DbContext { void OnModelCreating(ModelBuilder m) {\n"
     "m.Entity<A>().ToTable(\"a_rows\", \"sales\");\nm.Entity<B>().ToTable(TableNames.B);\n"
     "m.Entity(typeof(D));\nm.ToTable(\"loose\");\nm.Entity<E>(x => { y.ToTable(\"wrong\"); });\n} }",
     {"NODE DATA_ENTITY data_entity:sql:A (strong) CODE={\"orm\":\"efcore\",\"table\":\"a_rows\"}",
      "NODE DATA_ENTITY data_entity:sql:B (strong) CODE={\"orm\":\"efcore\",\"table\":\"B\"}",
      "NODE DATA_ENTITY data_entity:sql:E (strong) CODE={\"orm\":\"efcore\",\"table\":\"E\"}"},
     {"NODE DATA_ENTITY data_entity:sql:D (strong)"},
     "[orm-efcore] contexts=1 entities=3 table_cells=3 (to_table=1 table_attr=0 dbset_name=0 "
     "type_name=2) in Data/Shapes.cs\n"},
    {"EF Core: a configuration class names its entity's table on the builder it is given",
     "Cfg/Item.cs",
     "class ItemConfig : IEntityTypeConfiguration<M.Item> { public void Configure(EntityTypeBuilder<M.Item> b) "
     "{ other.ToTable(\"wrong\"); b.HasKey(i => i.Id).ToTable(\"Catalog\"); b.ToTable(\"later\"); } }\n"
     "class Loose : IEntityTypeConfiguration<Other> { public void Configure(EntityTypeBuilder<Other> b) {} }",
     {"NODE DATA_ENTITY data_entity:sql:Item (strong) CODE={\"orm\":\"efcore\",\"table\":\"Catalog\","
      "\"by\":\"configuration\"}",
      "EDGE ACCESSES_DATA Cfg::ItemConfig -> data_entity:sql:Item"},
     {"NODE DATA_ENTITY data_entity:sql:Other (strong)"},
     "[orm-efcore] configurations=1 in Cfg/Item.cs\n"},
    {"keyed services inject; builtin types do not",
     "Api/Keyed.cs",
     "class Keyed { void M([FromKeyedServices(\"cache\")] ICache cache, [FromServices] int n, "
     "ILogger plain) {} }",
     {"REF INJECTS Api::Keyed::M -> Bare(ICache) @0"},
     {"REF INJECTS Api::Keyed::M -> Bare(int) @0", "REF INJECTS Api::Keyed::M -> Bare(ILogger) @0"},
     ""},
    {"role by [Service] header only; body text does not count",
     "Svc/Roles.cs",
     "[Service] class Plain { Plain(IDep d) {} }\nclass Other { Other(IDep d) {} string s = \"[Service\"; }\n"
     "class Service { Service(IDep d) {} }",
     {"REF INJECTS Svc::Plain -> Bare(IDep) @0", "REF INJECTS Svc::Service -> Bare(IDep) @2"},
     {"REF INJECTS Svc::Other -> Bare(IDep) @1"},
     ""},
};

// The checks are EXPECT, not ASSERT, so one run reports every mismatch of every case instead of
// stopping at the first.
TEST(CsharpFrameworks, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.src, c.path);
    auto lines = dump(p.fp);
    // A missing line prints the whole dump with it, since the near miss is usually what explains
    // the failure.
    for (const auto& w : c.want) EXPECT_TRUE(has(lines, w)) << w << "\n" << join(lines);
    // An absent line that is misspelt passes unnoticed, so it has to follow the exact form of the
    // lines in want.
    for (const auto& a : c.absent) EXPECT_FALSE(has(lines, a)) << a;
    // The whole text is compared, so a wrong count, an extra line or a missing one fails even when
    // all the records are right.
    EXPECT_EQ(p.err, c.err);
  }
}

// The two classes share a name but not a scope, one at file level and one in namespace N. Both
// compose ANY /api/orders, and the id must follow from the route and not from the class that
// declares it.
TEST(CsharpFrameworks, SameTemplateTwiceGivesOneIdTwoRecords) {
  Parsed p = parse("[Route(\"api/[controller]\")] class OrdersController {}\n"
                   "namespace N { [Route(\"api/[controller]\")] class OrdersController {} }",
                   "Two.cs");
  size_t routes = 0;
  // The set folds equal ids together, while the counter beside it counts records.
  std::set<graph::NodeId> ids;
  for (const graph::Node& n : p.fp.nodes) {
    if (kind_name(p.fp, n.id) != "ROUTE") continue;
    ++routes;
    ids.insert(n.id);
  }
  // Both records stay in the list: the parse does not merge nodes that share an id.
  EXPECT_EQ(routes, 2u);
  EXPECT_EQ(ids.size(), 1u);
}

// Four calls that must leave no route: a gRPC service, a plain Map, a MapGet whose template is a
// name instead of a string literal, and a MapFallback.
TEST(CsharpFrameworks, OnlyMapVerbsRegister) {
  auto lines = dump(parse("class S { void M() { app.MapGrpcService<B>(); app.Map(\"/x\", h); "
                          "app.MapGet(UsersRoute, List); app.MapFallback(h); } }",
                          "S.cs")
                        .fp);
  EXPECT_TRUE(starting(lines, "NODE ROUTE").empty()) << join(lines);
}

// Generated code chains groups without bound: the prefix is read with a loop.
TEST(CsharpFrameworks, LongGroupChainBuildsItsPrefix) {
  // Each link is the receiver of the next, so the syntax tree is about as deep as the chain is
  // long. A reader that called itself per link would need that many stack frames.
  constexpr int kGroups = 20000;
  std::string src = "class S { void M() { app";
  for (int i = 0; i < kGroups; ++i) src += ".MapGroup(\"g\")";
  src += ".MapGet(\"/x\", H); } }";
  Parsed p = parse(src, "S.cs");
  std::string path = "/x";
  // The groups are written without a slash, and the join has to supply it: two groups would give
  // /g/g/x.
  for (int i = 0; i < kGroups; ++i) path = "/g" + path;
  EXPECT_TRUE(has(dump(p.fp), "NODE ROUTE GET " + path + " (strong) ROUTE_METHOD=GET"));
  // Each call of the chain would copy the chain before it: long receivers are kept empty.
  EXPECT_EQ(p.fp.calls.size(), size_t{kGroups} + 1);
  // Only calls with a complex receiver hold receiver text; other qualifiers are skipped. One link
  // is 14 characters, so the last receiver in full would be about 280,000 characters, and all of
  // them together about 2.8 billion.
  for (const graph::CallSite& c : p.fp.calls) {
    const auto* q = std::get_if<graph::QComplexReceiver>(&c.qualifier);
    if (q != nullptr) {
      EXPECT_LE(q->receiver.size(), 4096u);
    }
  }
}

// Each ToTable of a chain looks for its entity down the chain: found once, not once per link.
TEST(CsharpFrameworks, LongToTableChainFindsItsEntity) {
  // The entity is named only at the innermost end of the chain, so the last ToTable is 20,000
  // links away from it.
  constexpr int kLinks = 20000;
  std::string src = "class C : DbContext { void OnModelCreating(ModelBuilder m) { m.Entity<A>()";
  for (int i = 0; i < kLinks; ++i) src += ".ToTable(\"t\")";
  src += "; } }";
  Parsed p = parse(src, "C.cs");
  EXPECT_TRUE(has(dump(p.fp),
                  "NODE DATA_ENTITY data_entity:sql:A (strong) CODE={\"orm\":\"efcore\",\"table\":\"t\"}"));
  // The counts go by entity, not by call: 20,000 ToTable calls on A still give to_table=1 and a
  // single table cell.
  EXPECT_EQ(p.err, "[orm-efcore] contexts=1 entities=1 table_cells=1 (to_table=1 table_attr=0 "
                   "dbset_name=0 type_name=0) in C.cs\n");
}

// Configuration lambdas nest; a receiver no lambda binds is looked up once, not per level.
TEST(CsharpFrameworks, DeepLambdasWithUnboundReceivers) {
  // Climbing through all enclosing lambdas for each z would take about 3000 * 3000 / 2, or 4.5
  // million, steps.
  constexpr int kDepth = 3000;
  std::string src = "class C : DbContext { void OnModelCreating(ModelBuilder m) { m.Entity<A>(a => { ";
  // No lambda has a parameter z, so "no" must never become the table of A, although each of these
  // calls stands inside the lambda of Entity<A>.
  for (int i = 0; i < kDepth; ++i) src += "f(b => { z.ToTable(\"no\"); ";
  // Here a is the parameter of the outermost lambda, with 3000 lambdas taking b in between. The
  // lookup has to reach through all of them to bind "yes" to A.
  src += "a.ToTable(\"yes\");";
  // Closes the f calls one by one; the line after it closes the Entity lambda, the method and the
  // class.
  for (int i = 0; i < kDepth; ++i) src += " });";
  src += " }); } }";
  Parsed p = parse(src, "C.cs");
  EXPECT_TRUE(has(dump(p.fp),
                  "NODE DATA_ENTITY data_entity:sql:A (strong) CODE={\"orm\":\"efcore\",\"table\":\"yes\"}"))
      << p.err;
}

// A context of many sets: each entity is checked against those before it by lookup.
TEST(CsharpFrameworks, ManyDbSetsEachMapOnce) {
  // Checking each entity against all the earlier ones in turn would take about 8000 * 8000 / 2, or
  // 32 million, comparisons.
  constexpr int kSets = 8000;
  std::string src = "class C : DbContext { ";
  // Each entity has two sets, so the second must be recognised as a repeat. Doubled braces are how
  // fmt writes a literal one: i = 3 gives `DbSet<E3> P3 {get;set;} DbSet<E3> Q3 {get;set;}`.
  for (int i = 0; i < kSets; ++i) src += fmt::format("DbSet<E{}> P{} {{get;set;}} DbSet<E{}> Q{} {{get;set;}} ", i, i, i, i);
  src += "void OnModelCreating(ModelBuilder m) { ";
  // A third mention of each entity, now with an explicit table, which has to win over the set
  // names P and Q.
  for (int i = 0; i < kSets; ++i) src += fmt::format("m.Entity<E{}>().ToTable(\"t{}\"); ", i, i);
  src += "} }";
  Parsed p = parse(src, "C.cs");
  // 24,000 mentions come down to 8000 entities with one table cell each. All tables come from
  // ToTable, so dbset_name stays 0 despite the 16,000 sets.
  EXPECT_EQ(p.err, fmt::format("[orm-efcore] contexts=1 entities={} table_cells={} (to_table={} "
                               "table_attr=0 dbset_name=0 type_name=0) in C.cs\n",
                               kSets, kSets, kSets));
}

}  // namespace
