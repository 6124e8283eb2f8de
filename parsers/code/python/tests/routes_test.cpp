// Web routes per framework: FastAPI routers with prefixes, Flask blueprints, Django URL
// patterns, and the decorator forms that declare nothing.
#include "vesk/code_domain/routes.hpp"
#include "support.hpp"

using namespace pytest;

namespace {

// Both expected strings are compared whole with the output of join, so each expected line ends in
// a newline and an empty string means the snippet must yield none. Order and duplicates count as
// well.
struct RouteCase {
  const char* name;
  const char* src;
  const char* routes;   // ROUTE qnames in node order, one per line
  const char* handled;  // HANDLED_BY edges, one per line
};

// Prefixes stack from the outside in: the include_router prefix, then the router's own, then the
// decorator's path, so '/api', '/shop' and '/users' give /api/shop/users. That row calls
// include_router before the router is assigned, so the result may not hang on source order. Where
// a prefix ends in a slash and the path begins with one, a single slash stays: '/admin/' with
// '/login' gives /admin/login. Methods come out in upper case, one route for each, so ['GET',
// 'post'] gives two routes with the same handler.
constexpr RouteCase kRoutes[] = {
    {"fastapi app verbs",
     "app = FastAPI()\n@app.get('/items')\ndef items(): pass\n@app.GET(\"/x\")\nasync def x(): "
     "pass\n",
     "GET /items\nGET /x\n",
     "HANDLED_BY GET /items -> pkg::mod::items\nHANDLED_BY GET /x -> pkg::mod::x\n"},
    {"fastapi router prefix and include_router",
     "from fastapi import APIRouter\n"
     "app.include_router(router, prefix='/api')\n"
     "router = APIRouter(prefix='/shop', tags=['shop'])\n"
     "@router.get('/users')\ndef users(): pass\n"
     "@router.post('/')\ndef create(): pass\n",
     "GET /api/shop/users\nPOST /api/shop/\n",
     "HANDLED_BY GET /api/shop/users -> pkg::mod::users\n"
     "HANDLED_BY POST /api/shop/ -> pkg::mod::create\n"},
    {"include_router alone gives the prefix",
     "app.include_router(items, prefix='/v1')\n@items.delete('/{id}')\ndef rm(id): pass\n",
     "DELETE /v1/{id}\n", "HANDLED_BY DELETE /v1/{id} -> pkg::mod::rm\n"},
    {"flask blueprint with trailing slash",
     "bp = Blueprint('admin', __name__, url_prefix='/admin/')\n"
     "@bp.route('/')\ndef index(): pass\n"
     "@bp.route('/login', methods=['GET', 'post'])\ndef login(): pass\n",
     "GET /admin/\nGET /admin/login\nPOST /admin/login\n",
     "HANDLED_BY GET /admin/ -> pkg::mod::index\nHANDLED_BY GET /admin/login -> pkg::mod::login\n"
     "HANDLED_BY POST /admin/login -> pkg::mod::login\n"},
    {"flask route without methods or with a tuple",
     "@app.route('/x')\ndef a(): pass\n@app.route('/y', methods=('POST',))\ndef b(): pass\n",
     "GET /x\nGET /y\n", "HANDLED_BY GET /x -> pkg::mod::a\nHANDLED_BY GET /y -> pkg::mod::b\n"},
    {"keyword-first route reads its rule, not the methods list",
     "@app.route(methods=['POST'], rule='/x')\ndef a(): pass\n"
     "@app.get(  # the 'list' view\n    path='/y')\ndef b(): pass\n",
     "POST /x\nGET /y\n", "HANDLED_BY POST /x -> pkg::mod::a\nHANDLED_BY GET /y -> pkg::mod::b\n"},
    {"a comment is no methods list",
     "@app.route('/x')  # methods=['POST']\ndef a(): pass\n"
     "@app.route(  # methods=['PUT']\n    '/y', methods=['PATCH'])\ndef b(): pass\n",
     "GET /x\nPATCH /y\n",
     "HANDLED_BY GET /x -> pkg::mod::a\nHANDLED_BY PATCH /y -> pkg::mod::b\n"},
    {"relative literal gets a leading slash", "@app.get('users')\ndef u(): pass\n", "GET /users\n",
     "HANDLED_BY GET /users -> pkg::mod::u\n"},
    {"no literal, other names",
     "@app.get(PATH)\ndef a(): pass\n"
     "@app.api_route('/c')\ndef c(): pass\n@app.websocket('/ws')\ndef d(): pass\n@cache\ndef e(): "
     "pass\n",
     "", ""},
    {"an empty literal is the router's own path",
     "app.include_router(users, prefix='/user')\n"
     "router = APIRouter(prefix='/tags')\nbp = Blueprint('b', __name__, url_prefix='/items/')\n"
     "@router.get('')\ndef tags(): pass\n@users.put(\"\")\ndef upd(): pass\n"
     "@bp.route('', methods=['POST'])\ndef add(): pass\n@app.get('')\ndef root(): pass\n"
     "@app.get('''doc''')\ndef doc(): pass\n",
     "GET /tags\nPUT /user\nPOST /items/\nGET /\n",
     "HANDLED_BY GET /tags -> pkg::mod::tags\nHANDLED_BY PUT /user -> pkg::mod::upd\n"
     "HANDLED_BY POST /items/ -> pkg::mod::add\nHANDLED_BY GET / -> pkg::mod::root\n"},
    {"method routes and nested functions",
     "class V:\n    @router.put('/v')\n    def put(self): pass\n"
     "def factory():\n    @app.get('/inner')\n    def inner(): pass\n",
     "PUT /v\nGET /inner\n",
     "HANDLED_BY PUT /v -> pkg::mod::V::put\nHANDLED_BY GET /inner -> pkg::mod::factory::inner\n"},
    {"prefix assigned in a function is not read",
     "def create_app():\n    router = APIRouter(prefix='/hidden')\n@router.get('/a')\ndef a(): "
     "pass\n",
     "GET /a\n", "HANDLED_BY GET /a -> pkg::mod::a\n"},
    {"django url patterns",
     "from django.urls import path, re_path\nurlpatterns = [\n"
     "    path('users/<int:pk>/', views.user),\n"
     "    re_path(r'^articles/$', views.articles),\n"
     "    path('', views.home),\n"
     "    django.urls.re_path('x/', views.x),\n"
     "]\nurls.path('/already', views.y)\n",
     // The walk pops the list's items last to first.
     "ANY /\nANY /^articles/$\nANY /users/<int:pk>/\nANY /already\n", ""},
    {"django pattern after a comment",
     "urlpatterns = [\n    path(  # was 'old/'\n        'new/', views.new),\n]\n", "ANY /new/\n",
     ""},
};

// Narrows the text form of the edges to the handler edges, keeping their order. Edges of other
// categories in a snippet therefore can't upset a row's expected text.
std::vector<std::string> handled_by(const FileParse& fp) {
  std::vector<std::string> out;
  for (const std::string& e : edges(fp)) {
    // The category name opens each string that edges builds, so a prefix test is enough to pick
    // out the category.
    if (e.starts_with("HANDLED_BY")) out.push_back(e);
  }
  return out;
}

}  // namespace

TEST(PythonRoutes, Frameworks) {
  for (const RouteCase& c : kRoutes) {
    // Puts the row's name into a failure message, since the rows share the same two checks.
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    // EXPECT rather than ASSERT, so a failing row still gets its handler check and the later rows
    // still run.
    EXPECT_EQ(join(qnames(fp, NodeKind::ROUTE)), c.routes);
    EXPECT_EQ(join(handled_by(fp)), c.handled);
  }
}

// Checks what the table can't see: the confidence, the cells and the nav entries of a decorator
// route. The qname, the method cell and the display name must agree on POST.
TEST(PythonRoutes, DecoratorRouteCells) {
  FileParse fp = parse("@app.post('/orders')\ndef create(): pass\n");
  const graph::Node* r = node(fp, NodeKind::ROUTE, "POST /orders");
  // Stops the test here when the route is absent, because the lines below dereference the pointer.
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->confidence, graph::Confidence::Strong);
  // Fatal for the same reason: cells[0] may be read only once the size is known. It also pins that
  // a decorator route carries the method cell and no other.
  ASSERT_EQ(r->cells.size(), 1u);
  EXPECT_EQ(r->cells[0].kind, graph::CellType::ROUTE_METHOD);
  EXPECT_EQ(r->cells[0].payload.data, "POST");
  // The map's at throws for an absent id, so a route without a display name fails the test instead
  // of comparing with an empty string.
  EXPECT_EQ(fp.nav.names.at(r->id), "POST /orders");
  // A route has no parent entry, although its handler is a function in the module; the HANDLED_BY
  // edge is what ties the two.
  EXPECT_FALSE(fp.nav.parents.contains(r->id));
}

// A Django route and a client call of the same path name it the same way, so the HTTP
// resolver can pair them; the path as written stays on the route.
TEST(PythonRoutes, DjangoRouteLabelMatchesClientEndpointShape) {
  // The two snippets are parsed apart, the patterns under their own module and path and the client
  // under the defaults, so the match can't come from shared parse state.
  FileParse urls = parse("urlpatterns = [path('api/users/<int:pk>/', views.user)]\n", "blog::urls",
                         "blog/urls.py");
  FileParse client = parse("def f():\n    requests.get('http://blog/api/users/<int:pk>/')\n");
  std::vector<std::string> routes = qnames(urls, NodeKind::ROUTE);
  std::vector<std::string> endpoints = qnames(client, NodeKind::ENDPOINT);
  // Both counts are fatal checks because element 0 of each list is read next.
  ASSERT_EQ(routes.size(), 1u);
  ASSERT_EQ(endpoints.size(), 1u);
  // Cuts by length alone: 4 characters for the route and 13 for the endpoint. The text of the
  // prefix isn't compared here; a different prefix length would shift the remainder and fail the
  // comparisons below.
  const std::string route_path = routes[0].substr(std::string("ANY ").size());
  const std::string endpoint_path = endpoints[0].substr(std::string("endpoint:GET:").size());
  // The pattern is written without a leading slash and the client's URL has a scheme and host, yet
  // both must come down to this path. Comparing with the literal first keeps two equally wrong
  // paths from passing.
  EXPECT_EQ(route_path, "/api/users/<int:pk>/");
  EXPECT_EQ(route_path, endpoint_path);
  // Calling route_label directly on the raw path ties the parser's qname to the shared label
  // function, including the slash it puts in front.
  EXPECT_EQ(routes[0], code_domain::route_label("ANY", "api/users/<int:pk>/"));

  const graph::Node* r = node(urls, NodeKind::ROUTE, routes[0]);
  EXPECT_EQ(r->confidence, graph::Confidence::Medium);
  EXPECT_EQ(cell_text(r, graph::CellType::ROUTE_METHOD), "ANY");
  // The raw value has no leading slash, unlike the qname, so the normalised label doesn't replace
  // what the source said.
  EXPECT_EQ(cell_text(r, graph::CellType::CODE), R"({"raw":"api/users/<int:pk>/"})");
  // No handler edge for URL patterns.
  EXPECT_TRUE(urls.edges.empty());
}

// The two decorators on one function count as two routes, while '/shop' and '/api' both apply to
// the single router r and count as one prefix.
TEST(PythonRoutes, ComposedRoutesLine) {
  FileParse fp = parse(
      "r = APIRouter(prefix='/shop')\napp.include_router(r, prefix='/api')\n"
      "@r.get('/a')\n@r.post('/b')\ndef h(): pass\n",
      "svc::api", "svc/api.py");
  EXPECT_EQ(report_text(fp), "[py-routes] composed 2 routes under 1 router prefixes in svc/api.py\n");

  // A route that takes no router prefix composes nothing, so the report stays empty instead of
  // giving a line with zeros.
  EXPECT_EQ(report_text(parse("@app.get('/a')\ndef h(): pass\n")), "");
}

// The path is a slash and 300 letters, 301 characters in all. The route must be dropped, not cut
// short, since a shortened path would name a different route.
TEST(PythonRoutes, OverlongPathDeclaresNothing) {
  std::string src = "@app.get('/" + std::string(300, 'a') + "')\ndef h(): pass\n";
  EXPECT_TRUE(qnames(parse(src), NodeKind::ROUTE).empty());
}
