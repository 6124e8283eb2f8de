/*
 * Checks how HTTP routes are found in TypeScript and JavaScript, from router calls, decorators,
 * route objects and file paths. Most cases give extract a snippet and a path and compare the
 * resulting labels; the rest look at the cells, handler references and line numbers behind a
 * route. Much of the table is about telling a server's route from a client's request, since both
 * can read as x.get('/path', ...). The text helpers that take arguments and paths apart are
 * checked directly at the end.
 */
#include <gtest/gtest.h>

#include "http/ts_route_model.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::parsers::code::extractors::ts_routes {
namespace ts_routes_test {

// "METHOD /path" of every node, in emission order.
std::vector<std::string> labels(const TsRoutesOutput& o) {
  std::vector<std::string> out;
  for (const auto& n : o.nodes) out.push_back(*graph::qname_of(o.nav, n.id));
  return out;
}
// Works only on a node that has a ROUTE_METHOD cell, because the lookup result is used without a
// test.
std::string route_method(const graph::Node& n) {
  return graph::find_cell(n.cells, graph::CellType::ROUTE_METHOD)->payload.data;
}

struct Case {
  const char* name;
  // Part of the input, not just a label: with file-based routing the URL comes from here.
  // app/api/carts/[id]/route.ts gives /api/carts/:id, and backslashes are accepted as separators.
  const char* path;
  const char* source;
  std::vector<std::string> want;
};

// Routes come out sorted by path and then by method, not in source order. That is why "GET /B"
// precedes "GET /a", capitals being lower in byte order, and why "ANY /x" comes last in the same
// row.
TEST(TsRoutes, Detectors) {
  // A verb call counts as a route or a request by its evidence. A path alone, a data object or a
  // receiver imported from a request wrapper means a request; an inline function, a handler
  // imported or declared in the file, or a receiver made by a server framework means a route. So
  // api.get('/users', async (req, res) => ...) is kept, api.get('/users') is not, and Hono's
  // router serves even under the name api.
  const Case cases[] = {
      {"router call", "src/cart.ts", "router.post('/carts/:id/items', addItem)\n",
       {"POST /carts/:id/items"}},
      {"next app route", "app/api/carts/[id]/route.ts", "export async function DELETE() {}\n",
       {"DELETE /api/carts/:id"}},
      {"sveltekit", "src/routes/carts/+server.ts", "export const GET = () => {}\n", {"GET /carts"}},
      {"next pages default", "pages\\api\\users\\[id].ts", "export default async function handler() {}",
       {"ANY /api/users/:id"}},
      {"client call skipped", "a.ts", "api.get('/users')\nhttp.get('/x', handler)\n", {}},
      {"client with function", "a.ts", "api.get('/users', async (req, res) => {\n", {"GET /users"}},
      {"a verb call of a path alone is a request", "src/auth.js",
       "import request from 'superagent';\nexport function logout() {\n"
       "  return request.post('/api/logout').send({});\n}\nrequest.get( '/me' ).end(cb);\n",
       {}},
      {"a request an HTTP client builds", "src/OpenAiClient.ts",
       "client.execute(HttpClientRequest.post(\"/responses\", {\n  body\n}))\n"
       "apiClient.put('/x', { a: 1 })\n",
       {}},
      {"a router named for its clients still serves", "a.ts", "clientRouter.post('/orders', create)\n",
       {"POST /orders"}},
      {"a project's request wrapper sends its data", "ui/src/services/answer.ts",
       "import request from '@/utils/request';\n"
       "export const postAnswer = (params) => request.post('/api/v1/answer', params);\n"
       "export const deleteComment = (id) => request.delete('/api/v1/comment', { comment_id: id });\n"
       "export const getTags = (q) => request.get('/api/v1/tags/' + q);\n"
       "export const putFlag = (params) => request.instance.put('/api/v1/report', params);\n",
       {}},
      {"a client package and the instance it extends", "src/services/api.ts",
       "import request, { extend } from 'umi-request';\nconst service = extend({ prefix: '/api' });\n"
       "request.post('/login', { data })\nservice.put('/users/1', body)\n",
       {}},
      {"a required wrapper over several import lines", "src/api/user.js",
       "import {\n  a,\n  b as c,\n} from './x';\nconst { req } = require('../lib/http');\n"
       "req.get('/user', query)\nc.post('/user', payload)\n",
       {}},
      {"an imported router given declared or imported handlers", "src/routes.ts",
       "import router from './router';\nimport { listUsers } from './users';\n"
       "router.get('/users', listUsers)\nrouter.post('/users', (req, res) => {\n"
       "router.put('/users/:id', update)\nexport async function update(req, res) {}\n",
       {"GET /users", "POST /users", "PUT /users/:id"}},
      {"a server framework's router serves under any name", "src/server.ts",
       "import { Hono } from 'hono';\nconst app = new Hono();\nconst api = app.basePath('/v1');\n"
       "api.get('/x', handler)\nconst express = require('express');\nconst client = express.Router();\n"
       "client.post('/y', wrap(create))\n",
       {"GET /x", "POST /y"}},
      {"an app the project's own module makes keeps its routes", "test/reply.test.js",
       "const Fastify = require('../..')\nconst app = Fastify()\nconst fastify = require('../../')()\n"
       "fastify.head('/with/null', {\napp.get('/a', { schema }, wrap(h))\n",
       {"GET /a", "HEAD /with/null"}},
      {"a project's app beside a server framework keeps its routes", "src/health.ts",
       "import express from 'express';\nimport { app } from './app';\napp.get('/health', asyncHandler(h))\n",
       {"GET /health"}},
      {"axios and expect", "a.ts",
       "const r = await axios.get('/api/users')\nrequest(app).get('/users').expect(200)\n", {}},
      {"template path", "a.ts", "app.get(`/users/${id}`, h)\n", {}},
      {"all and order", "a.ts", "app.post('/a', h)\napp.get('/a', h)\napp.get('/B', h)\napp.all('/x', h)\n",
       {"GET /B", "GET /a", "POST /a", "ANY /x"}},
      {"decorators", "c.ts",
       "@Controller('users')\n@Get(':id')\n@Post()\n@Controller()\n@Get('health')\n@Get\n",
       {"GET /health", "POST /users", "GET /users/:id"}},
      {"route objects", "s.ts",
       "server.route([{ method: ['GET', 'POST'], path: '/a' }, { method: '*', path: '/b' }])\n"
       "server.route({ method: 'GET', url: '/x' })\nserver.route({ method: 'FETCH', path: '/y' })\n",
       {"GET /a", "POST /a", "ANY /b"}},
      {"bun serve", "b.ts",
       "Bun.serve({ routes: {\n '/api/users': { GET: listUsers, POST: createUser },\n"
       " '/health': new Response('ok'), '/x': { 'GET': h } } })\n",
       {"GET /api/users", "POST /api/users", "ANY /health"}},
      {"unclosed route call then a closed one", "s.ts",
       "x.route({ path: '/a', method: 'GET' \nserver.route({ method: 'GET', path: '/b' })\n",
       {"GET /b"}},
  };
  // Further rules in the rows: a @Controller prefix holds until the next @Controller, so 'health'
  // after an empty one is /health, and a @Get without parentheses gives nothing. A '*' method
  // becomes ANY, while an unknown method such as FETCH drops the route. In Bun's table a path
  // whose value is not a set of methods is ANY. An unclosed route call is skipped without losing
  // the closed one after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labels(extract(c.source, c.path, 1, 2)), c.want);
  }
}

// The handler is the last argument, so auth is passed over and users.list becomes an attribute
// reference. The call for /v shares a line with /u and adds neither a node nor a reference.
TEST(TsRoutes, RouteMethodCellAndHandlerRefs) {
  auto o = extract("router.post('/carts/:id/items', addItem)\n\n\napp.get('/u', auth, users.list); app.get('/v', v)\n",
                   "src\\cart.ts", 1, 2);
  ASSERT_EQ(o.nodes.size(), 2u);
  EXPECT_EQ(route_method(o.nodes[0]),
            R"({"method":"POST","handler":"addItem","file":"src\\cart.ts","line":1,"col":0})");
  EXPECT_EQ(o.nodes[0].id, graph::node_id(2, graph::NodeKind::ROUTE, "POST /carts/:id/items"));
  EXPECT_EQ(o.nodes[0].cells.front().payload.data,
            R"({"file":"src\\cart.ts","start_line":0,"end_line":0})");
  EXPECT_EQ(o.nodes[0].confidence, graph::Confidence::Medium);
  ASSERT_EQ(o.refs.size(), 2u);
  EXPECT_EQ(o.refs[0].qualifier, (graph::CallQualifier{graph::QBare{"addItem"}}));
  EXPECT_EQ(o.refs[1].qualifier, (graph::CallQualifier{graph::QAttribute{"users", "list"}}));
  EXPECT_EQ(o.refs[1].line, 3u);
  EXPECT_EQ(o.refs[1].category, graph::EdgeCategory::HANDLED_BY);
  EXPECT_EQ(o.positioned, 2u);
}

TEST(TsRoutes, LinesSortedAndDeduplicated) {
  // One route declared three times, twice on the same line, gives one node. Its three cells are
  // two locations and the method cell, so positioned counts distinct lines and not calls.
  auto o = extract("\n\n\n\napp.get('/a', h)\n\n\n\n\n\n\n\napp.get('/a', h) app.get('/a', h)\n", "a.ts", 1, 2);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(o.nodes[0].cells.size(), 3u);
  EXPECT_EQ(o.positioned, 2u);
  EXPECT_EQ(route_method(o.nodes[0]), R"({"method":"GET","handler":"h","file":"a.ts","line":5,"col":0})");
}

struct TextCase {
  const char* in;
  // An empty optional means that no string argument was found.
  std::optional<std::string> want;
};

TEST(TsRoutes, TextHelpers) {
  // Only a string inside the call's own parentheses counts, so the 'a' after f(x) is not taken,
  // though one nested in an object is. An escaped quote does not end the string, and its backslash
  // stays in the result.
  const TextCase args[] = {{"@Get()", std::nullopt},
                           {"@Get(':id')", ":id"},
                           {"@Controller({ path: 'users' })", "users"},
                           {"f(x) 'a'", std::nullopt},
                           {"f('a\\'b')", "a\\'b"}};
  for (const auto& c : args) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(first_string_arg(c.in), c.want);
  }
  // Joining gives exactly one slash between the parts and in front, with none at the end: "/api/"
  // and "/users/" make /api/users. Two empty parts still make the root path.
  EXPECT_EQ(join_route_paths("", ""), "/");
  EXPECT_EQ(join_route_paths("/api/", "/users/"), "/api/users");
  EXPECT_EQ(join_route_paths("", ":id"), "/:id");
  EXPECT_EQ(bracket_params("[[...slug]]"), ":[...slug]");
  // The file name index stands for its folder, so it is dropped from the route here.
  EXPECT_EQ(nextjs_api_route("pages/api/users/index.js"), "/api/users");
  EXPECT_EQ(nextjs_api_route("pages/api/index.ts"), "/api/index");
  EXPECT_EQ(nextjs_api_route("app/api/route.ts"), std::nullopt);
  // A server file directly under routes has no segments left, and the result must be "/" instead
  // of an empty path.
  EXPECT_EQ(sveltekit_server_route("src/routes/+server.js"), "/");
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::ts_routes
