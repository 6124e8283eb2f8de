// The PHP parser's framework facts: Laravel and attribute routes, constructor injection,
// call sites, Eloquent and DB::table data access, HTTP client endpoints.
#include <gtest/gtest.h>

#include <algorithm>

#include "support.hpp"

namespace phptest {
namespace frameworks_test {

using graph::EdgeCategory;
using V = std::vector<std::string>;

// The list is taken by value, so sorting leaves the caller's order alone.
V sorted(V v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One group holding one verb call and one apiResource. The prefix is joined with slashes, so admin
// and stats become /admin/stats. The resource expands to six routes, because update answers both
// PUT and PATCH, and its parameter is the singular of the last segment: tags gives {tag}.
TEST(PhpLaravelRoutes, GroupsVerbsAndResources) {
  FileParse fp = parse(
      "<?php\nRoute::group(['prefix' => 'admin'], function () {\n"
      "  Route::get('stats', 'StatsController@show');\n"
      "  Route::apiResource('tags', TagController::class);\n});\n",
      "routes::web", "routes/web.php");
  EXPECT_EQ(qnames(fp, NodeKind::ROUTE),
            (V{"GET /admin/stats", "GET /admin/tags", "POST /admin/tags", "GET /admin/tags/{tag}",
               "PUT /admin/tags/{tag}", "PATCH /admin/tags/{tag}", "DELETE /admin/tags/{tag}"}));
  // Handlers stay unresolved references by controller and method name, as the controllers live in
  // other files.
  EXPECT_EQ(refs(fp, EdgeCategory::HANDLED_BY),
            (V{"GET /admin/stats attr:StatsController.show", "GET /admin/tags attr:TagController.index",
               "POST /admin/tags attr:TagController.store", "GET /admin/tags/{tag} attr:TagController.show",
               "PUT /admin/tags/{tag} attr:TagController.update",
               "PATCH /admin/tags/{tag} attr:TagController.update",
               "DELETE /admin/tags/{tag} attr:TagController.destroy"}));
  EXPECT_EQ(fp.unresolved[0].line, 2u);
  EXPECT_EQ(fp.unresolved[1].line, 3u);
  // Seven is the one verb route plus the six of the resource, and the group counts once however
  // many routes it holds.
  EXPECT_EQ(report_text(fp), "[php-routes] laravel 7 routes under 1 prefix groups in routes/web.php\n");
}

TEST(PhpLaravelRoutes, Shapes) {
  struct Case {
    const char* name;
    const char* src;
    // A route can be expected without a handler: closures, a missing second argument and plain
    // text such as 'welcome page' register the path but name no controller.
    V routes, handlers;
  };
  // Nested prefixes add up, so api and beta give /api/beta/items, while a group that loads another
  // file adds nothing to the routes after it. A group array without an arrow has no prefix key,
  // hence /s. The scan reads plain text, so a commented route counts as well. A class given
  // without a method is taken as invokable and handled by __invoke. Calls on $router give routes
  // but no handler, even for 'A@b', and calls on other objects, such as $order->get, register
  // nothing.
  const Case kCases[] = {
      {"top level", "Route::get('users', 'UserController@index');", {"GET /users"},
       {"GET /users attr:UserController.index"}},
      {"prefix chain", "Route::prefix('api')->group(function () { Route::get('/users', "
                       "[App\\Http\\Controllers\\UserController::class, 'index']); });",
       {"GET /api/users"}, {"GET /api/users attr:UserController.index"}},
      {"nested", "Route::prefix('api')->group(function () { Route::prefix('beta')->group("
                 "function () { Route::post('items', fn() => 1); }); });",
       {"POST /api/beta/items"}, {}},
      {"group file", "Route::prefix('api')->group(base_path('routes/api.php')); Route::get('x');",
       {"GET /x"}, {}},
      {"no arrow", "Route::group(['prefix', 'admin'], function () { Route::get('s'); });",
       {"GET /s"}, {}},
      {"router variables",
       "$router->get('/health', 'h'); $router->get('health'); $this->router->get('/x');"
       " self::$router->get('/y'); $router->map(['get', \"post\"], '/hook', 'h');"
       " $this->get('/own'); $this->map(['get'], '/own');",
       {"GET /health", "GET /hook", "POST /hook"}, {}},
      {"in a comment", "// Route::get('/old', 'A@b');", {"GET /old"}, {"GET /old attr:A.b"}},
      {"calls on objects in classes and functions register nothing",
       "class Order extends Model { function f($order) { return $order->get('/x'); } }\n"
       "class Audit { function g($http) { $http->delete('/audit'); $http->map(['get'], '/m'); } }\n"
       "function h($client) { $client->post('/h'); }\n"
       "$router->group(['prefix' => 'v1'], function () use ($router) { $router->get('/in', 'A@b'); });",
       {"GET /in"}, {}},
      {"invokable controllers",
       "Route::get('overview', FetchOverviewController::class);\n"
       "Route::post('/p', \\App\\Http\\ShowProfile::class);\n"
       "Route::get('/s', 'App\\Http\\Controllers\\Show');\n"
       "Route::get('/w', 'welcome page');",
       {"GET /overview", "GET /s", "GET /w", "POST /p"},
       {"GET /overview attr:FetchOverviewController.__invoke", "GET /s attr:Show.__invoke",
        "POST /p attr:ShowProfile.__invoke"}},
      {"nested resources serve the parent's member path",
       "Route::apiResource('albums.songs', SongController::class);",
       {"GET /albums/{album}/songs", "POST /albums/{album}/songs", "GET /albums/{album}/songs/{song}",
        "PUT /albums/{album}/songs/{song}", "PATCH /albums/{album}/songs/{song}",
        "DELETE /albums/{album}/songs/{song}"},
       {"GET /albums/{album}/songs attr:SongController.index",
        "POST /albums/{album}/songs attr:SongController.store",
        "GET /albums/{album}/songs/{song} attr:SongController.show",
        "PUT /albums/{album}/songs/{song} attr:SongController.update",
        "PATCH /albums/{album}/songs/{song} attr:SongController.update",
        "DELETE /albums/{album}/songs/{song} attr:SongController.destroy"}},
      {"a resource serves its form actions too; only and except keep what they name",
       "Route::resource('user-photos', 'PhotoController')->only(['create', 'edit'])->names('p');\n"
       "Route::apiResource('admin/tags', TagController::class, ['except' => ['store', 'update', 'destroy']]);\n"
       "Route::resource('logs', $controller);",
       {"GET /user-photos/create", "GET /user-photos/{user_photo}/edit", "GET /logs", "GET /logs/create",
        "POST /logs", "GET /logs/{log}", "GET /logs/{log}/edit", "PUT /logs/{log}", "PATCH /logs/{log}",
        "DELETE /logs/{log}", "GET /admin/tags", "GET /admin/tags/{tag}"},
       {"GET /user-photos/create attr:PhotoController.create",
        "GET /user-photos/{user_photo}/edit attr:PhotoController.edit",
        "GET /admin/tags attr:TagController.index", "GET /admin/tags/{tag} attr:TagController.show"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("<?php\n") + c.src + "\n");
    // The order is part of the check and isn't plain source order. In the invokable row the GET
    // routes come before POST /p, which is written second, and in the resource row both resource
    // calls come before the apiResource call between them.
    EXPECT_EQ(qnames(fp, NodeKind::ROUTE), c.routes);
    EXPECT_EQ(refs(fp, EdgeCategory::HANDLED_BY), c.handlers);
  }
}

// The class attribute is a prefix here and no route of its own, since its methods carry routes:
// /api and /tags/{id} give /api/tags/{id}.
TEST(PhpAttributeRoutes, ComposedUnderClassPrefix) {
  // The second attribute gives its method as a plain string instead of a list, and the route is
  // then expected as ANY.
  FileParse fp = parse(
      "<?php\n#[Route('/api')]\nclass TagController {\n"
      "  #[Route('/tags/{id}', methods: ['DELETE'])] public function drop() {}\n"
      "  #[Route('/x', methods: 'GET', requirements: ['id' => '\\d+'])] public function x() {}\n}\n");
  // The handler is the method under the attribute, in the same file, so the route gets a real edge
  // to it and not a reference by name.
  EXPECT_EQ(edges(fp, EdgeCategory::HANDLED_BY),
            (V{"DELETE /api/tags/{id} -> app::Http::TagController::drop",
               "ANY /api/x -> app::Http::TagController::x"}));
  EXPECT_EQ(report_text(fp), "[php-routes] composed 2 attribute routes under '/api' in app/Http/Api.php\n");
}

TEST(PhpAttributeRoutes, Shapes) {
  struct Case {
    const char* name;
    const char* src;
    // One attribute can stand for several routes, one per listed method, or for none when no path
    // can be read.
    V routes;
  };
  // Methods are read from quoted strings and put in upper case; a constant such as
  // Request::METHOD_GET can't be read, so the route falls back to ANY. An empty path under a
  // prefix is the prefix itself, /admin, and a class attribute above methods without routes
  // becomes a route. A missing path or a constant one gives nothing. The attribute is matched on
  // its last name segment, so the fully qualified Route counts and RouteX doesn't.
  const Case kCases[] = {
      {"method list", "class C { #[Route('/u/{id}', methods: ['GET', 'HEAD'])] function f() {} }",
       {"GET /u/{id}", "HEAD /u/{id}"}},
      {"lower case", "class C { #[Route('/x', methods: [\"get\"])] function f() {} }", {"GET /x"}},
      {"constant", "class C { #[Route('/x', methods: [Request::METHOD_GET])] function f() {} }",
       {"ANY /x"}},
      {"named path", "class C { #[Route(name: 'home', path: '/')] function f() {} }", {"ANY /"}},
      {"empty under prefix", "#[Route('/admin')] class C { #[Route('')] function f() {} }",
       {"ANY /admin"}},
      {"no path", "class C { #[Route] function f() {} #[Route(path: K::P)] function g() {} }", {}},
      {"class only", "#[Route('/api')] class C { function f() {} }", {"ANY /api"}},
      {"qualified name", "class C { #[Symfony\\Component\\Routing\\Attribute\\Route('/a')] "
                         "function f() {} #[RouteX('/b')] function g() {} }",
       {"ANY /a"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qnames(parse(std::string("<?php\n") + c.src), NodeKind::ROUTE), c.routes);
  }
}

TEST(PhpInjection, ServiceConstructors) {
  struct Case {
    const char* name;
    const char* src;
    V injects;
  };
  // A class qualifies by its name, as OrderService and AHandler do, or by an attribute such as
  // AsCommand, while plain Orders gives nothing. In the first row two Mailer parameters, one of
  // them nullable, make a single reference, and the int and union parameters make none. The
  // constructor's name is matched in any case, as PHP itself does, and \App\Repo is cut to Repo.
  const Case kCases[] = {
      {"service", "class OrderService { public function __construct(private ?Mailer $m, "
                  "Mailer $n, int $x, LoggerInterface|null $l) {} }",
       {"app::Http::OrderService bare:Mailer"}},
      {"plain class", "class Orders { public function __construct(Mailer $m) {} }", {}},
      {"upper case", "class AHandler { function __CONSTRUCT(\\App\\Repo $r) {} }",
       {"app::Http::AHandler bare:Repo"}},
      {"attribute", "#[AsCommand(name: 'app:x')] class Foo { function __construct(Bus $b) {} }",
       {"app::Http::Foo bare:Bus"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("<?php\n") + c.src);
    EXPECT_EQ(refs(fp, EdgeCategory::INJECTS), c.injects);
    // The counter has to agree with the references kept, so the repeated Mailer counts once and a
    // plain class leaves it at zero.
    EXPECT_EQ(fp.report.injections[11], c.injects.size());
  }
}

TEST(PhpCalls, QualifiersAndLocalTypes) {
  struct Case {
    const char* name;
    const char* body;
    // Expected calls run from the last statement to the first, and in a chain the outer call comes
    // before the one it is made on.
    V calls;
  };
  // A parameter type or a new expression replaces the variable by its class, so $x->send() becomes
  // Mailer.send; an anonymous class has no name to use and the text $x stays. $this alone turns
  // into self, while a member keeps its path. The nullsafe call on $u gives nothing. A call inside
  // a closure isn't listed for the function around it, but one inside an arrow function is.
  const Case kCases[] = {
      {"typed parameter", "function f(UserRepository $repo) { $repo->find(1); }",
       {"attr:UserRepository.find"}},
      {"new", "function f() { $x = new \\App\\Svc\\Mailer(); $x->send(); }", {"attr:Mailer.send"}},
      {"anonymous class", "function f() { $x = new class {}; $x->send(); }", {"attr:$x.send"}},
      {"self and members", "function f() { $this->save(); $this->repo->save(); $u?->save(); }",
       {"attr:$this->repo.save", "self:save"}},
      {"static and bare", "function f() { parent::__construct(); \\strlen($s); }",
       {"bare:\\strlen", "attr:parent.__construct"}},
      {"closure", "function f() { array_map(function ($u) { return $u->id(); }, $xs); }",
       {"bare:array_map"}},
      {"arrow", "function f() { array_map(fn ($u) => $u->id(), $xs); }",
       {"bare:array_map", "attr:$u.id"}},
      {"chain", "function f() { $a->b()->c(); }", {"attr:$a->b().c", "attr:$a.b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calls(parse(std::string("<?php\n") + c.body)), c.calls);
  }
}

TEST(PhpQueries, EloquentAndFacade) {
  struct Case {
    const char* name;
    const char* src;
    // Each entity is expected once however many queries name it: two calls on User give one entry.
    V entities;
  };
  // A bare DB works in the global namespace, but under App\Http it would mean App\Http\DB, so
  // there it needs the import; the Capsule alias is followed to its class in the same way. An
  // alias after the table name is dropped, so 'shop.orders as o' gives shop.orders. Interpolated
  // names and '9x' give no table. Facades such as Cache aren't models, even inside App\Models, and
  // neither make() nor a call on a variable class counts as a query.
  const Case kCases[] = {
      {"imported model", "use App\\Models\\User; function f() { User::where('a', 1)->get(); "
                         "User::find(2); }",
       {"data_entity:sql:User"}},
      {"qualified", "function f() { \\App\\Models\\User::find(1); }", {"data_entity:sql:User"}},
      {"imported facade", "use Illuminate\\Support\\Facades\\Cache; function f() { Cache::get('k'); }",
       {}},
      {"facade in Models", "namespace App\\Models; function f() { Cache::get('k'); }", {}},
      {"own model", "namespace App\\Shop; class Post extends Model {} function f() { Post::all(); }",
       {"data_entity:sql:Post"}},
      {"db global", "function f() { DB::table('users'); DB::table('shop.orders as o'); }",
       {"data_entity:sql:users", "data_entity:sql:shop.orders"}},
      {"db unimported", "namespace App\\Http; function f() { DB::table('invoices'); }", {}},
      {"db imported", "namespace App\\Http; use Illuminate\\Support\\Facades\\DB; "
                      "function f() { DB::table('invoices'); DB::table(\"{$t}\"); "
                      "DB::table('9x'); DB::table(table: 'named'); }",
       {"data_entity:sql:invoices", "data_entity:sql:named"}},
      {"capsule", "use Illuminate\\Database\\Capsule\\Manager as Capsule; "
                  "function f() { Capsule::table('t'); }",
       {"data_entity:sql:t"}},
      {"not a query", "use App\\Models\\User; function f() { User::make(); $user::where(); }", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("<?php\n") + c.src);
    // Both sides are sorted, so a row fixes which entities exist and not the order they are found
    // in.
    EXPECT_EQ(sorted(qnames(fp, NodeKind::DATA_ENTITY)), sorted(c.entities));
    // With a single function per source, the number of access edges equals the number of entities,
    // so repeated queries must not add parallel edges.
    EXPECT_EQ(edges(fp, EdgeCategory::ACCESSES_DATA).size(), c.entities.size());
  }
}

// The query stands before the class it names, and both must still end in one entity. The static
// $table is passed over for the instance property, and neither the abstract Base nor Plain, whose
// parent is BaseModel, becomes a model, so the report counts one.
TEST(PhpQueries, ModelEntityWithTable) {
  FileParse fp = parse("<?php\nuse Illuminate\\Database\\Eloquent\\Model;\n"
                       "function f() { Post::all(); }\n"
                       "class Post extends Model { protected static $table = 'no'; "
                       "protected $table = 'blog_posts'; }\n"
                       "abstract class Base extends Model {}\nclass Plain extends BaseModel {}\n");
  const graph::Node* post = find_node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:Post");
  // The pointer is followed on the next line, so a missing node has to end the test here.
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(cell_text(*post, graph::CellType::CODE), R"({"orm":"eloquent","table":"blog_posts"})");
  EXPECT_EQ(qnames(fp, NodeKind::DATA_ENTITY), (V{"data_entity:sql:Post"}));
  EXPECT_EQ(report_text(fp), "[orm-eloquent] models=1 table_cells=1 queries=1 in app/Http/Api.php\n");
}

// Records are joined in node order, one per line, so the caller checks their content and their
// order with a single string.
std::string endpoint_hits(const FileParse& fp) {
  std::string out;
  for (const graph::Node& n : fp.nodes)
    for (const graph::Cell& c : n.cells)
      if (c.kind == graph::CellType::ENDPOINT_HIT) out += std::string(c.payload.data) + "\n";
  return out;
}

TEST(PhpHttpClients, Shapes) {
  struct Case {
    const char* name;
    const char* body;
    V endpoints;
  };
  // An interpolated part becomes a placeholder, so /orders/{$id} reads /orders/${…}. The pair of
  // curl options makes one endpoint: CURLOPT_CUSTOMREQUEST names the method, CURLOPT_POSTFIELDS
  // implies POST, and the URL alone means GET. A URL with nothing after its host gives the path /,
  // while the relative rel/x gives nothing. A receiver typed as a cache, the plain variable $c and
  // the static Http::get are not taken as clients.
  const Case kCases[] = {
      {"typed client", "$client = new Client(); $client->get('https://api.example.com/users?x=1');",
       {"endpoint:GET:/users"}},
      {"async member", "$this->http->postAsync(\"/orders/{$id}\");", {"endpoint:POST:/orders/${…}"}},
      {"not a client", "function g(CacheInterface $cache) { $cache->get('/users'); } $c->get('/u');",
       {}},
      {"api client", "function g(ApiClient $svc) { $svc->get('/x'); }", {}},
      {"request", "$any->request('post', '/items'); $any->request('post', $base . '/items');"
                  " $any->request(\"POST\", '/x');",
       {"endpoint:POST:/items"}},
      {"curl delete", "curl_setopt($ch, CURLOPT_URL, 'https://h.example/a');"
                      " curl_setopt($ch, CURLOPT_CUSTOMREQUEST, 'DELETE');",
       {"endpoint:DELETE:/a"}},
      {"curl post", "curl_setopt($ch, \\CURLOPT_URL, 'https://h.example/a');"
                    " curl_setopt($ch, CURLOPT_POSTFIELDS, $b);",
       {"endpoint:POST:/a"}},
      {"curl get", "curl_setopt($ch, CURLOPT_URL, 'https://h.example/a');", {"endpoint:GET:/a"}},
      {"static", "Http::get('/x');", {}},
      {"host only", "$this->c->get('https://h.example'); $this->c->get('rel/x');",
       {"endpoint:GET:/"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The body is wrapped in f, so a function declared in a row is nested in it and its calls
    // aren't read.
    FileParse fp = parse(std::string("<?php\nfunction f() { ") + c.body + " }\n");
    EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), c.endpoints);
  }
  // Within a function ("api client" above) the typed parameter binds in its own function.
  FileParse fp = parse("<?php\nfunction g(ApiClient $svc) { $svc->get('/x'); }\n");
  EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), (V{"endpoint:GET:/x"}));
}

TEST(PhpHttpClients, RecordFields) {
  // Three calls make two endpoints, because the POSTFIELDS option only sets the method of the curl
  // URL before it. That record keeps the position of the URL line, 5. Lines and columns count from
  // one in these records, so the two-space indent gives column 3.
  FileParse fp = parse("<?php\nfunction f() {\n  $client = new Client();\n"
                       "  $client->get('https://api.example.com/users?x=1');\n"
                       "  curl_setopt($ch, CURLOPT_URL, 'https://pay.example.com/v2/charge');\n"
                       "  curl_setopt($ch, CURLOPT_POSTFIELDS, $body);\n}\n");
  // Bodies are walked last statement first; an absolute URL's host is kept.
  EXPECT_EQ(endpoint_hits(fp),
            "{\"method\":\"POST\",\"path\":\"/v2/charge\",\"file\":\"app/Http/Api.php\",\"line\":5,"
            "\"col\":3,\"confidence\":\"strong\",\"host\":\"pay.example.com\"}\n"
            "{\"method\":\"GET\",\"path\":\"/users\",\"file\":\"app/Http/Api.php\",\"line\":4,"
            "\"col\":3,\"confidence\":\"strong\",\"host\":\"api.example.com\"}\n");
  // The edges follow the same backward order, and both start at f, the function that makes the
  // requests.
  EXPECT_EQ(edges(fp, EdgeCategory::CALLS),
            (V{"app::Http::Api::f -> endpoint:POST:/v2/charge", "app::Http::Api::f -> endpoint:GET:/users"}));
  EXPECT_EQ(report_text(fp), "[php-http-client] 2 endpoints in app/Http/Api.php\n");
}

// The operator groups to the left, so 100000 appended operands nest about as deep, and one native
// stack frame per level could overflow the stack.
TEST(PhpHttpClients, LongConcatenation) {
  // One tree level per operand: evaluated without native recursion.
  std::string url = "'https://h.example/'";
  for (int i = 0; i < 100000; ++i) url += " . 'a'";
  FileParse fp = parse("<?php\nfunction f() { $c->request('get', " + url + "); }\n");
  V eps = qnames(fp, NodeKind::ENDPOINT);
  // A wrong count stops the test before the first element is read.
  ASSERT_EQ(eps.size(), 1u);
  // The slash after the host starts the path, and each operand adds one letter, so any operand
  // lost on the way shows up in the length.
  EXPECT_EQ(eps[0], "endpoint:GET:/" + std::string(100000, 'a'));
}

}  // namespace
}  // namespace phptest

namespace phptest {
namespace frameworks_test {

TEST(PhpRobustness, HostileTextsStayBounded) {
  // Each shape would make a naive scan read to the end of the text once per occurrence (or
  // keep n texts of n bytes); all must finish quickly and keep what the file holds.
  struct Case {
    const char* name;
    // The sources are built at run time, so the row has to own its text.
    std::string src;
  };
  auto rep = [](std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // The sizes make quadratic work visible. The first text is 100000 needles of 11 bytes, about 1.1
  // MB; reading on to the end from each needle would touch some 55 billion bytes. The unclosed
  // groups and namespaces do the same to the search for a closing brace, and the last row needs a
  // result even though its names aren't valid UTF-8.
  const Case kCases[] = {
      // In a comment: the route scan reads it, the grammar has nothing to recover from.
      {"unquoted needles", "<?php /*" + rep("Route::get(", 100000) + "*/"},
      {"unclosed quote", "<?php /*" + rep("Route::get(", 100000) + "'*/"},
      {"unclosed groups", "<?php /*" + rep("Route::prefix('a')->group(function () {", 30000) + "*/"},
      {"unclosed array groups", "<?php /*" + rep("Route::group([", 80000) + "*/"},
      {"map without comma", "<?php /*" + rep("$r->map([]) ", 80000) + "*/"},
      {"long member chain", "<?php\nfunction f() { $a" + rep("->b()", 100000) + "; }\n"},
      {"nested namespaces", "<?php\n" + rep("namespace A { ", 20000)},
      {"invalid bytes", std::string("<?php\nclass \xff\xfe { function \xc3( ) {} }\n")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The parser is called directly so that its result can be checked: broken input must still
    // give a parse and not an error.
    auto r = parsers::code::php::parse_file(c.src, "a.php", "a", kRepo);
    ASSERT_TRUE(r.has_value());
    // This adds up the receiver texts kept by the calls, the part that could grow with the square
    // of the input.
    size_t text = 0;
    for (const auto& call : r->calls)
      if (const auto* a = std::get_if<graph::QAttribute>(&call.qualifier)) text += a->base.size();
    // In the member chain the full receiver grows by 5 bytes per call, which over 100000 calls
    // would add up to about 25 GB. The limit allows 1024 bytes per call on average, about 102 MB
    // there, and with no calls both sides are zero.
    EXPECT_LE(text, r->calls.size() * 1024);
  }
}

}  // namespace
}  // namespace phptest
