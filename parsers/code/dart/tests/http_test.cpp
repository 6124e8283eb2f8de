// Dart HTTP facts over small sources: client requests, Dio receivers, verb routes, GoRouter
// screens, base URLs and URL constants.
#include <gtest/gtest.h>

#include "support.hpp"

namespace dtest {
namespace http_test {

using graph::CellType;
using graph::EdgeCategory;

// Flattens the nav facts into strings in stored order, so one list comparison checks kind, text
// and order. The lookup id is fixed to "lib::app": a source parsed under another module name gives
// an empty list, as does a module whose facts are all of other kinds.
V facts(const FileParse& fp) {
  V out;
  auto it = fp.nav.facts.find(id_of(NodeKind::MODULE, "lib::app"));
  if (it == fp.nav.facts.end()) return out;
  for (const graph::NavFact& f : it->second) {
    if (auto* b = std::get_if<graph::FactClientBase>(&f)) {
      out.push_back("base:" + b->expr + "@" + std::to_string(b->line));
    } else if (auto* v = std::get_if<graph::FactValueLiteral>(&f)) {
      out.push_back("value:" + v->name + "=" + v->value);
    }
  }
  return out;
}

// What an interpolation becomes in a path: '$id' and '$base' both turn into this text, so the
// variable's name is no part of an endpoint's identity.
const std::string kPh = "${\u2026}";

// `_dio` has no declaration here and is still taken as a client, while `http2` counts through its
// declared type Dio.
TEST(DartClients, UserApiRequests) {
  FileParse fp = parse(
      "class UserApi { final Dio http2 = Dio(); Future<void> load(int id) async { await "
      "_dio.get('/users/$id'); await http2.post('https://api.example.com/v2/orders'); } }",
      "lib::services::user_api", "lib/services/user_api.dart");
  // The POST comes first although it is written second, as call sites list later statements first.
  // Its full URL loses scheme and host in the name.
  EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT),
            (V{"endpoint:POST:/v2/orders", "endpoint:GET:/users/" + kPh}));
  EXPECT_TRUE(qnames(fp, NodeKind::ROUTE).empty());
  for (const graph::Node& n : fp.nodes)
    if (fp.nav.kinds.at(n.id) == NodeKind::ENDPOINT) {
      EXPECT_EQ(n.confidence, graph::Confidence::Strong);
    }
  // The column points at `await`, not at `http2`: 105 characters precede it on the only line, so
  // the 1-based column is 106.
  EXPECT_EQ(cell_of(fp, NodeKind::ENDPOINT, "endpoint:POST:/v2/orders", CellType::ENDPOINT_HIT),
            R"({"method":"POST","path":"/v2/orders","file":"lib/services/user_api.dart","line":1,)"
            R"("col":106,"confidence":"strong","raw":"https://api.example.com/v2/orders",)"
            R"("host":"api.example.com"})");
  EXPECT_EQ(edges(fp, EdgeCategory::CALLS),
            (V{"lib::services::user_api::UserApi::load -> endpoint:POST:/v2/orders",
               "lib::services::user_api::UserApi::load -> endpoint:GET:/users/" + kPh}));
  EXPECT_EQ(report_text(fp),
            "[dart-dio-receivers] bound=1 endpoints=1 route_skips=0 "
            "file=lib/services/user_api.dart\n");
}

TEST(DartClients, RequestShapes) {
  struct Case {
    const char* name;
    const char* body;
    V endpoints;
  };
  // A path counts when it starts with '/' or when an interpolation is followed by one:
  // '$base/users' passes, '$base' alone and 'users' do not. The receiver matters too, so
  // svc.get('/x') gives nothing, and a call in a closure is left out of the enclosing method.
  const Case kCases[] = {
      {"plain", "dio.get('/users');", {"endpoint:GET:/users"}},
      {"upper-case verb", "dio.GET('/x');", {"endpoint:GET:/x"}},
      {"declarator value", "var r = dio.get('/x');", {"endpoint:GET:/x"}},
      {"assignment", "r = api.put('/p');", {"endpoint:PUT:/p"}},
      {"return", "return http.delete('/d');", {"endpoint:DELETE:/d"}},
      {"generic", "await dio.get<Map<String, dynamic>>('/profile');", {"endpoint:GET:/profile"}},
      {"generic without selector", "a < b > ('/x');", {}},
      {"query kept as raw", "dio.get('/users?page=2');", {"endpoint:GET:/users"}},
      {"no verb", "service.fetch('/x');", {}},
      {"no literal", "dio.get(path);", {}},
      {"relative", "dio.get('users');", {}},
      {"only a placeholder", "dio.get('$base');", {}},
      {"base then path", "dio.get('$base/users');", {"endpoint:GET:" + kPh + "/users"}},
      {"not a client", "svc.get('/x');", {}},
      {"inside a closure", "list.forEach((x) { dio.get('/c'); });", {}},
      {"repeated", "dio.get('/a'); dio.get('/a');", {"endpoint:GET:/a"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("class S { f() async { ") + c.body + " } }");
    EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), c.endpoints);
  }
  // The node is shared but the calls are not: two equal requests give one endpoint and two CALLS
  // edges.
  FileParse twice = parse("class S { f() { dio.get('/a'); dio.get('/a'); } }");
  EXPECT_EQ(edges(twice, EdgeCategory::CALLS).size(), 2u);
  // The query is cut from the name, so requests that differ only in ?page= share one endpoint; the
  // raw field keeps the written text.
  FileParse raw = parse("class S { f() { dio.get('/users?page=2'); } }");
  EXPECT_NE(cell_of(raw, NodeKind::ENDPOINT, "endpoint:GET:/users", CellType::ENDPOINT_HIT)
                .find(R"("raw":"/users?page=2")"),
            std::string::npos);
}

TEST(DartClients, LinesAndColumns) {
  // Line and column are 1-based and point at the request; a call the grammar flattens into a
  // declarator, an assignment or a return starts at its receiver.
  struct Case {
    const char* line;
    const char* endpoint;
    const char* at;
  };
  // Two spaces plus `var r = ` make ten characters, so `dio` starts at column 11. For a plain
  // `await` statement the column is that of `await`, hence 3.
  const Case kCases[] = {
      {"  dio.get('/a');", "endpoint:GET:/a", R"("line":2,"col":3)"},
      {"  var r = dio.get('/b');", "endpoint:GET:/b", R"("line":2,"col":11)"},
      {"  r = api.put('/c');", "endpoint:PUT:/c", R"("line":2,"col":7)"},
      {"  return http.delete('/d');", "endpoint:DELETE:/d", R"("line":2,"col":10)"},
      {"  await dio.get<T>('/e');", "endpoint:GET:/e", R"("line":2,"col":3)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    FileParse fp = parse(std::string("class S { f() async {\n") + c.line + "\n} }");
    EXPECT_NE(cell_of(fp, NodeKind::ENDPOINT, c.endpoint, CellType::ENDPOINT_HIT).find(c.at),
              std::string::npos)
        << cell_of(fp, NodeKind::ENDPOINT, c.endpoint, CellType::ENDPOINT_HIT);
  }
}

TEST(DartClients, DioReceivers) {
  struct Case {
    const char* name;
    const char* src;
    bool endpoint;
  };
  // `svc` is no client by name, so an endpoint proves that a declaration bound it. A declared type
  // Dio decides whatever the value is; without one, the value must be a call of Dio. Config.Dio is
  // only read and dio() differs in case, so neither binds. Two declarations with different types
  // cancel each other, even a field and a parameter.
  const Case kCases[] = {
      {"typed field", "class A { final Dio svc = Dio(); f() { svc.get('/x'); } }", true},
      {"typed by the list", "class A { final Dio svc = make(), b = c(); f() { svc.get('/x'); } }", true},
      {"typed top level", "/// c\nfinal Dio svc = make();\nvoid f() { svc.get('/x'); }", true},
      {"constructed", "class A { var svc = Dio(); f() { svc.get('/x'); } }", true},
      {"new", "final svc = new Dio(); void f() { svc.get('/x'); }", true},
      {"parameter", "void f(Dio svc) { svc.get('/x'); }", true},
      {"getter", "class A { Dio get svc => _d; f() { svc.get('/x'); } }", true},
      {"typed twice", "class A { Dio svc; f(Client svc) { svc.get('/x'); } }", false},
      {"other constructor", "class A { var svc = MyClient(); f() { svc.get('/x'); } }", false},
      {"lower-case dio only", "class A { var svc = dio(); f() { svc.get('/x'); } }", false},
      {"property read", "class A { final svc = Config.Dio; f() { svc.get('/x'); } }", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qnames(parse(c.src), NodeKind::ENDPOINT).size(), c.endpoint ? 1u : 0u);
  }
}

TEST(DartRoutes, VerbCalls) {
  // One slash and 255 letters make 256 bytes, the longest path still accepted; the row that adds
  // one more letter expects no route.
  std::string p256 = "/" + std::string(255, 'a');
  struct Case {
    const char* name;
    std::string body;
    V routes;
  };
  // `dio`, `_apiClient` and `http` are client names, so their verb calls make no route. A space
  // before the parenthesis also stops the match, as in `app.get ('/a')`.
  const Case kCases[] = {
      {"get and post", "app.get('/health', h); router.post(\"/items\", h);",
       {"GET /health", "POST /items"}},
      {"clients are no routes", "dio.get('/users'); _apiClient.get('/users'); http.get('/x');", {}},
      {"not absolute", "app.get('health'); app.get(''); app.get(path); app.get ('/a');", {}},
      {"256 bytes", "app.get('" + p256 + "');", {"GET " + p256}},
      {"257 bytes", "app.get('" + p256 + "a');", {}},
      {"no receiver", "x?.get('/a');", {"GET /a"}},
      {"once", "app.get('/a'); // app.get('/a')\napp.get('/a');", {"GET /a"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse("void f() { " + c.body + " }");
    EXPECT_EQ(qnames(fp, NodeKind::ROUTE), c.routes);
  }
  // `r` and `client` use the same verb in one function; the receiver alone sends the first two
  // calls to routes and the last to endpoints.
  FileParse mount = parse(
      "void mount(Router r) { r.get('/ping', ping); r.post('/orders/<id>', create); "
      "client.get('/remote'); }");
  EXPECT_EQ(qnames(mount, NodeKind::ROUTE), (V{"GET /ping", "POST /orders/<id>"}));
  EXPECT_EQ(qnames(mount, NodeKind::ENDPOINT), (V{"endpoint:GET:/remote"}));
  const graph::Node* r = find_node(mount, NodeKind::ROUTE, "GET /ping");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->confidence, graph::Confidence::Medium);
  ASSERT_EQ(r->cells.size(), 1u);
  EXPECT_EQ(cell_text(*r, CellType::ROUTE_METHOD), "GET");
  EXPECT_EQ(*graph::name_of(mount.nav, r->id), "GET /ping");
  EXPECT_FALSE(mount.nav.parents.contains(r->id));

  // The bound Dio name takes the call away from the routes: it is counted as an endpoint and also
  // as a route skip.
  FileParse skip = parse("final Dio service = Dio(); void f() { service.get('/users'); }");
  EXPECT_TRUE(qnames(skip, NodeKind::ROUTE).empty());
  EXPECT_EQ(report_text(skip), "[dart-dio-receivers] bound=1 endpoints=1 route_skips=1 file=lib/app.dart\n");
}

TEST(DartRoutes, GoRoutes) {
  std::string p256 = "/" + std::string(255, 'p');
  struct Case {
    const char* name;
    std::string src;
    V routes;
  };
  // A child's path stays as written and is not joined to its parent's, so 'orders/:id' under '/'
  // gives page:orders/:id. An empty path gives no screen, and one of 257 bytes is dropped while
  // 256 is kept. Equal paths give one node, and pathBuilder is not taken for path.
  const Case kCases[] = {
      {"nested and shell",
       "final r = GoRouter(routes: [GoRoute(path: '/', routes: [GoRoute(path: 'orders/:id')]), "
       "ShellRoute(routes: [GoRoute(path: '/settings')])]);",
       {"page:/", "page:orders/:id", "page:/settings"}},
      {"double quotes after name", "final r = GoRoute(name: 'home', path: \"/home\");", {"page:/home"}},
      {"space around colon", "final r = GoRoute(path : '/a');", {"page:/a"}},
      {"constant takes the next literal",
       "final r = [GoRoute(path: AppRoutes.home), GoRoute(path: '/b')];", {"page:/b"}},
      {"empty and long passed over",
       "final r = [GoRoute(path: ''), GoRoute(path: '" + p256 + "x'), GoRoute(path: '" + p256 + "')];",
       {"page:" + p256}},
      {"pathBuilder", "final r = GoRoute(pathBuilder: x, path: '/c');", {"page:/c"}},
      {"same twice", "final r = [GoRoute(path: '/x'), GoRoute(path: '/x')];", {"page:/x"}},
      {"space before parenthesis", "final r = GoRoute (path: '/x');", {}},
      {"verb and screen", "final r = GoRoute(path: '/x'); void f() { app.get('/x'); }",
       {"page:/x", "GET /x"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qnames(parse(c.src), NodeKind::ROUTE), c.routes);
  }
  FileParse fp = parse("final r = GoRoute(path: '/home');");
  const graph::Node* n = find_node(fp, NodeKind::ROUTE, "page:/home");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->confidence, graph::Confidence::Medium);
  ASSERT_EQ(n->cells.size(), 2u);
  EXPECT_EQ(cell_text(*n, CellType::ROUTE_METHOD), "ANY");
  EXPECT_EQ(cell_text(*n, CellType::ORIGIN), R"({"provenance":"nav_route"})");
  // A screen's name drops the "page:" prefix of its qualified name, unlike a verb route, where
  // both are "GET /ping".
  EXPECT_EQ(*graph::name_of(fp.nav, n->id), "/home");
}

TEST(DartRoutes, ManyGoRoutesWithoutLiterals) {
  std::string src = "final r = [\n";
  // None of these routes has a literal path. A search that ran from each one to the next quote
  // would cross the rest of the file 20000 times.
  for (int i = 0; i < 20000; ++i) src += "  GoRoute(path: Routes.r" + std::to_string(i) + "),\n";
  src += "  GoRoute(path: '/last'),\n];\n";
  EXPECT_EQ(qnames(parse(src), NodeKind::ROUTE), (V{"page:/last"}));
}

TEST(DartBaseUrls, Facts) {
  struct Case {
    const char* name;
    const char* src;
    V facts;
  };
  const Case kCases[] = {
      {"env",
       "class Env { static const String api = 'https://api.example.com'; static String get "
       "health => '/health'; }\nfinal dio = Dio(const BaseOptions(baseUrl: '/base'));",
       {"base:'/base'@1", "value:Env.api=https://api.example.com", "value:Env.health=/health"}},
      {"copy", "\n\nfinal d = Dio(BaseOptions(connectTimeout: t, baseUrl: AppConfig.baseUrl));",
       {"base:AppConfig.baseUrl@2"}},
      {"assignments",
       "void f() { _dio.options.baseUrl = Env.apiRoot; _dio . options . baseUrl ?\?= x; "
       "_dio.options.baseUrl += y; }",
       {"base:Env.apiRoot@0", "base:x@0"}},
      {"first baseUrl only", "final o = BaseOptions(baseUrl: '/a', baseUrl: '/b');", {"base:'/a'@0"}},
      {"no baseUrl", "final o = BaseOptions(connectTimeout: t);", {}},
      {"constants",
       "final api = '/api';\nfinal path = 'api/users';\nconst u = '$base/users';\n"
       "const v = '$base://x';\nconst n = 42;\nString get root => '/root';\n"
       "String get two { if (a) return '/a'; return '/b'; }\n"
       "String get one { return '/one'; }\nString get nested { f(() { return '/n'; }); return x; }\n"
       "extension on String { static const String e = '/e'; }",
       {"value:api=/api", "value:v=" + kPh + "://x", "value:root=/root", "value:one=/one"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(facts(parse(c.src)), c.facts);
  }
  // The copy counter covers bases that refer to a name: the literal '/base' leaves it at 0,
  // AppConfig.baseUrl makes it 1.
  FileParse env = parse(kCases[0].src);
  EXPECT_EQ(report_text(env), "[dart-dio-base] bases=1 (copy=0) literals=2 file=lib/app.dart\n");
  FileParse copy = parse(kCases[1].src);
  EXPECT_EQ(report_text(copy), "[dart-dio-base] bases=1 (copy=1) literals=0 file=lib/app.dart\n");
}

}  // namespace
}  // namespace dtest
