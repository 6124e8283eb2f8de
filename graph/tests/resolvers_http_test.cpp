// The http resolver on hand-built graphs: every tier with its rule word and confidence,
// host narrowing, external endpoints, overlay mounts and the summary lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "resolver_graph.hpp"
#include "resolvers/framework.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/resolver_host.hpp"

namespace vesk::graph::testing {
namespace resolvers_http_test {

using resolvers::http::resolve_http;
using C = Confidence;

struct TierCase {
  const char* name;
  const char* endpoint;
  std::vector<const char*> routes;
  const char* rule;  // "-" for no edge to the first route
  C confidence;
  size_t route_repo = 1;  // 0: the routes are the caller's own service's
};

TEST(HttpResolver, Tiers) {
  const TierCase kCases[] = {
      {"exact", "endpoint:GET:/users/${id}", {"GET /users/:id"}, "exact", C::Strong},
      {"endpoint_prefix", "endpoint:GET:/api/users", {"GET /users"}, "endpoint_prefix", C::Strong},
      {"route_prefix", "endpoint:GET:/users", {"GET /api/users"}, "route_prefix", C::Medium},
      {"any", "endpoint:POST:/jobs", {"ANY /jobs"}, "any", C::Strong},
      {"base_fold", "endpoint:GET:${base}/orders", {"GET /orders"}, "base_fold", C::Medium},
      {"mount_fold", "endpoint:GET:${base}/items", {"GET /shop/items"}, "base_fold", C::Medium},
      {"suffix", "endpoint:GET:${base}/gw/shop/items", {"GET /shop/items"}, "suffix", C::Weak},
      {"no_fold_without_base", "endpoint:GET:/x/orders", {"GET /orders"}, "-", C::Strong},
      {"unresolved", "endpoint:GET:<unresolved>", {"GET /x"}, "-", C::Strong},
      {"wrong_method", "endpoint:POST:/users", {"GET /api/v1/users"}, "-", C::Strong},
      // A URL of placeholders only names no route: `${url}?${qs}`, `${BASE_URL}/`, `/${id}`.
      {"placeholder_url_no_root", "endpoint:GET:${…}", {"GET /"}, "-", C::Strong},
      {"placeholder_slash_no_root", "endpoint:GET:/${…}", {"GET /"}, "-", C::Strong},
      {"placeholders_no_param_route", "endpoint:GET:${base}/${id}", {"GET /:id"}, "-", C::Strong},
      // The root names no service: a call of it without a host pairs inside its own.
      {"literal_root", "endpoint:GET:/", {"GET /"}, "exact", C::Strong, 0},
      {"literal_after_base", "endpoint:GET:${…}/cart", {"GET /cart"}, "base_fold", C::Medium},
  };
  for (const TierCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(2);
    NodeId ep = b.add(0, NodeKind::ENDPOINT, c.endpoint);
    NodeId first = 0;
    for (const char* r : c.routes) {
      NodeId id = b.add(c.route_repo, NodeKind::ROUTE, r);
      if (!first) first = id;
    }
    ::testing::internal::CaptureStderr();
    resolve_http(b.g, {});
    ::testing::internal::GetCapturedStderr();
    const Edge* e = find_cross(b.g, ep, first, EdgeCategory::HTTP_CALLS);
    if (std::string_view(c.rule) == "-") {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(rule_of(*e), c.rule);
    EXPECT_EQ(e->confidence, c.confidence);
    EXPECT_EQ(e->cells.size(), 1u);
  }
}

TEST(HttpResolver, AmbiguousMountFoldFallsToSuffixAndCapsFanOut) {
  GraphBuilder b(2);
  NodeId ep = b.add(0, NodeKind::ENDPOINT, "endpoint:GET:${base}/items");
  NodeId shop = b.add(1, NodeKind::ROUTE, "GET /shop/items");
  b.add(1, NodeKind::ROUTE, "GET /store/items");
  ::testing::internal::CaptureStderr();
  resolve_http(b.g, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(find_cross(b.g, ep, shop, EdgeCategory::HTTP_CALLS), nullptr);
  EXPECT_NE(err.find("[http] mount-segment folds: paired=0 ambiguous=1\n"), std::string::npos);

  GraphBuilder many(2);
  NodeId ep2 = many.add(0, NodeKind::ENDPOINT, "endpoint:GET:${base}/gw/shop/items");
  for (int i = 0; i < 4; ++i)
    many.add(1, NodeKind::ROUTE, "GET /shop/items @h" + std::to_string(i));
  ::testing::internal::CaptureStderr();
  resolve_http(many.g, {});
  ::testing::internal::GetCapturedStderr();
  for (const Edge& e : many.g.cross_edges) EXPECT_NE(e.from, ep2);
}

TEST(HttpResolver, PlaceholderOnlyEndpointsAreCounted) {
  GraphBuilder b(2);
  b.add(0, NodeKind::ENDPOINT, "endpoint:GET:${…}");
  b.add(0, NodeKind::ENDPOINT, "endpoint:GET:${…}/cart");
  b.add(1, NodeKind::ROUTE, "GET /");
  b.add(1, NodeKind::ROUTE, "GET /cart");
  ::testing::internal::CaptureStderr();
  resolve_http(b.g, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(b.g.cross_edges.size(), 1u);
  EXPECT_NE(err.find("[http] routes=2 endpoints=2 paired=1 "), std::string::npos);
  EXPECT_NE(err.find("[http] endpoints left unpaired: no literal path segment=1\n"), std::string::npos);
}

TEST(HttpResolver, SummaryLines) {
  GraphBuilder b(2);
  b.add(0, NodeKind::ENDPOINT, "endpoint:GET:/users/${id}",
        C::Strong, {hit(R"({"raw":"https://u:secret@api.x/users/1?q=1"})")});
  b.add(0, NodeKind::ENDPOINT, "endpoint:GET:https://u:secret@h/users");
  b.add(1, NodeKind::ROUTE, "GET /users/<int:id>");
  b.add(1, NodeKind::ROUTE, "route:/orders", C::Strong,
        {text_cell(CellType::ROUTE_METHOD, "GET"), json_cell(CellType::ROUTE_METHOD, R"({"method":"post"})")});
  b.add(1, NodeKind::ROUTE, "GET /nav", C::Strong,
        {json_cell(CellType::ORIGIN, R"({"provenance":"nav_route"})")});
  ::testing::internal::CaptureStderr();
  resolve_http(b.g, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[http] nav-routes excluded from route index: 1\n"
            "[evidence-rules] resolver=http exact=1 endpoint_prefix=0 any=0 route_prefix=0 base_fold=0 suffix=0\n"
            "[http] routes=2 endpoints=2 paired=1 (exact=1 any=0 eprefix=0 rprefix=0 base=0 suffix=0)\n"
            "[http-qname] routes=2 endpoints=2 noncanonical=1 pathonly=1\n"
            "[http-qname] noncanonical first 1: [\"endpoint:GET:https://***@h/users\"]\n"
            "[http-qname] pathonly first 1: [\"route:/orders\"]\n"
            "[http] placeholder folds: angle=1 splat=0 bracket=0\n"
            "[http] client paths normalised: host=1 query=1\n");
}

TEST(HttpResolver, HostNarrowingPicksTheOwningRepository) {
  GraphBuilder b(3);
  NodeId ep = b.add(0, NodeKind::ENDPOINT, "endpoint:GET:/orders", C::Strong,
                    {hit(R"({"host":"orders-api:8080"})")});
  NodeId r1 = b.add(1, NodeKind::ROUTE, "GET /orders");
  NodeId r2 = b.add(2, NodeKind::ROUTE, "GET /orders");
  b.add(1, NodeKind::PROJECT, "project:services/orders", C::Strong, {}, std::nullopt, "orders");
  b.add(1, NodeKind::INFRA_RESOURCE, "infra:service:orders");
  ::testing::internal::CaptureStderr();
  resolve_http(b.g, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(find_cross(b.g, ep, r1, EdgeCategory::HTTP_CALLS), nullptr);
  EXPECT_EQ(find_cross(b.g, ep, r2, EdgeCategory::HTTP_CALLS), nullptr);
  EXPECT_NE(err.find("[http-host] narrowed 1 endpoint pairings by service host (1 aliases)\n"),
            std::string::npos);
}

struct ServiceCase {
  const char* name;
  size_t endpoint_repo;
  const char* endpoint;
  std::vector<Cell> endpoint_cells;
  std::vector<std::pair<size_t, const char*>> routes;  // (repository, route name)
  std::vector<size_t> paired;                           // indexes into routes
  const char* line;                                     // a summary line the run prints, or ""
};

// A path without a host pairs with the caller's own route first; routes in several other
// services that nothing singles out make no edge and are counted.
TEST(HttpResolver, OwnServiceFirstAndSeveralServicesUnpaired) {
  const ServiceCase kCases[] = {
      {"a test driving its own router pairs with its own route only", 0,
       "endpoint:DELETE:/chaos/latency", {},
       {{0, "DELETE /chaos/latency"}, {1, "DELETE /chaos/latency"}, {2, "DELETE /chaos/latency"}},
       {0},
       "[http] endpoints without host paired with their own service's route only: 1\n"},
      {"one root: the caller's project label is its service", 0,
       "endpoint:DELETE:/chaos/latency @catalog", {},
       {{0, "DELETE /chaos/latency @catalog"}, {0, "DELETE /chaos/latency @cart"},
        {0, "DELETE /chaos/latency @orders"}},
       {0},
       "[http] endpoints without host paired with their own service's route only: 1\n"},
      {"routes of two other services: no edge, counted", 0, "endpoint:DELETE:/chaos/latency", {},
       {{1, "DELETE /chaos/latency"}, {2, "DELETE /chaos/latency"}},
       {},
       "[http] endpoints left unpaired: routes in several services, none singled out=1\n"},
      {"one root: two other projects serve it", 0, "endpoint:GET:/chaos/latency @ui", {},
       {{0, "GET /chaos/latency @cart"}, {0, "GET /chaos/latency @orders"}},
       {},
       "[http] endpoints left unpaired: routes in several services, none singled out=1\n"},
      {"one other service pairs", 0, "endpoint:POST:/orders", {}, {{1, "POST /orders"}}, {0}, ""},
      {"two routes of one other service both pair", 0, "endpoint:POST:/jobs", {},
       {{1, "POST /jobs"}, {1, "ANY /jobs"}}, {0}, ""},
      {"a named host outranks the caller's own route", 0, "endpoint:GET:/orders",
       {hit(R"({"host":"orders-api:8080"})")},
       {{0, "GET /orders"}, {1, "GET /orders"}},
       {1},
       "[http-host] narrowed 1 endpoint pairings by service host (1 aliases)\n"},
      {"a host the build does not know singles nobody out", 0, "endpoint:GET:/orders",
       {hit(R"({"host":"elsewhere:8080"})")},
       {{1, "GET /orders"}, {2, "GET /orders"}},
       {},
       "[http] endpoints left unpaired: routes in several services, none singled out=1\n"},
      // Calls of one path meet in one node; each narrows by the host its own words name.
      {"calls naming two hosts narrow each by its own", 0, "endpoint:GET:/orders",
       {hit(R"({"host":"orders-api:8080"})"), hit(R"({"host":"elsewhere:8080"})")},
       {{1, "GET /orders"}, {2, "GET /orders"}},
       {0},
       "[http-host] endpoints whose calls name different hosts, each narrowed by its own: 1\n"},
      {"a base variable and a host of one service are one host", 0, "endpoint:GET:${…}/orders",
       {hit(R"({"template":"${ORDERS_SERVICE_URL}/orders"})"), hit(R"({"host":"orders:80"})")},
       {{0, "GET /orders"}, {1, "GET /orders"}},
       {1},
       "[http-host] narrowed 1 endpoint pairings by service host (1 aliases)\n"},
      // A base variable is the client's word for where it goes: a proxy serving the path
      // itself still calls the service its variable names, never its own router.
      {"the base variable names the service", 0, "endpoint:GET:${…}/orders",
       {hit(R"({"template":"${ORDERS_SERVICE_URL}/orders"})")},
       {{0, "GET /orders"}, {1, "GET /orders"}},
       {1},
       "[http-host] narrowed 1 endpoint pairings by service host (1 aliases)\n"},
      {"a concatenated variable names it too", 0, "endpoint:GET:${…}/orders",
       {hit(R"({"raw":"process.env.ORDERS_URL + \"/orders\""})")},
       {{0, "GET /orders"}, {1, "GET /orders"}},
       {1},
       ""},
      {"a base naming no service is no call of the caller's router", 0, "endpoint:GET:${…}/orders",
       {hit(R"({"template":"${BASE_URL}/orders"})")},
       {{0, "GET /orders"}, {1, "GET /orders"}},
       {},
       "[http] endpoints left unpaired: routes in several services, none singled out=1\n"},
      {"a URL with a scheme is no call of the caller's router", 0, "endpoint:GET:/orders",
       {hit(R"({"raw":"http://${HOST}:8080/orders"})")},
       {{0, "GET /orders"}, {2, "GET /orders"}},
       {},
       "[http] endpoints left unpaired: routes in several services, none singled out=1\n"},
      // The root and bare health paths name no service: without a host they pair inside
      // the caller's own service only.
      {"the root served by one other service", 0, "endpoint:GET:/", {}, {{1, "GET /"}}, {},
       "[http] endpoints left unpaired: root or health path without host served only by other services=1\n"},
      {"a health path served by one other project", 0, "endpoint:GET:/healthz @loadgen", {},
       {{0, "GET /healthz @cart"}}, {},
       "[http] endpoints left unpaired: root or health path without host served only by other services=1\n"},
      {"the root of the caller's own service", 0, "endpoint:GET:/", {}, {{0, "GET /"}, {1, "GET /"}},
       {0}, "[http] endpoints without host paired with their own service's route only: 1\n"},
      {"the root of a named host", 0, "endpoint:GET:/", {hit(R"({"host":"orders"})")}, {{1, "GET /"}},
       {0}, ""},
      {"a deeper path is no health path", 0, "endpoint:GET:/health/orders", {},
       {{1, "GET /health/orders"}}, {0}, ""},
  };
  for (const ServiceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(3);
    NodeId ep = b.add(c.endpoint_repo, NodeKind::ENDPOINT, c.endpoint, C::Strong, c.endpoint_cells);
    std::vector<NodeId> routes;
    for (const auto& [repo, name] : c.routes) routes.push_back(b.add(repo, NodeKind::ROUTE, name));
    b.add(1, NodeKind::PROJECT, "project:services/orders", C::Strong, {}, std::nullopt, "orders");
    b.add(1, NodeKind::INFRA_RESOURCE, "infra:service:orders");
    ::testing::internal::CaptureStderr();
    resolve_http(b.g, {});
    std::string err = ::testing::internal::GetCapturedStderr();
    for (size_t i = 0; i < routes.size(); ++i) {
      bool want = std::find(c.paired.begin(), c.paired.end(), i) != c.paired.end();
      EXPECT_EQ(find_cross(b.g, ep, routes[i], EdgeCategory::HTTP_CALLS) != nullptr, want) << "route " << i;
    }
    if (*c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
  }
}

TEST(HttpResolver, ExternalEndpointsStayUnpaired) {
  GraphBuilder b(2);
  NodeId ep = b.add(0, NodeKind::ENDPOINT, "endpoint:GET:/v1/charges", C::Strong,
                    {hit(R"({"host":"api.stripe.com","external":true})")});
  b.add(1, NodeKind::ROUTE, "GET /v1/charges");
  ::testing::internal::CaptureStderr();
  resolve_http(b.g, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(b.g.cross_edges.empty());
  EXPECT_NE(err.find("[http-external] 1 endpoints left unpaired: every call site names a host "
                     "outside the build (hosts=1)\n"),
            std::string::npos);
  EXPECT_TRUE(resolvers::http::external_endpoint_ids(b.g.repos).contains(ep));
  // A project named after a label of the host ties it to the build.
  b.add(1, NodeKind::PROJECT, "project:stripe", C::Strong, {}, std::nullopt, "stripe");
  EXPECT_FALSE(resolvers::http::external_endpoint_ids(b.g.repos).contains(ep));
}

TEST(HttpResolver, OverlayMountsFromRoutePrefixStanzas) {
  GraphBuilder b(2);
  NodeId ep = b.add(0, NodeKind::ENDPOINT, "endpoint:GET:/gw/users/${id}");
  NodeId route = b.add(1, NodeKind::ROUTE, "GET /users/:id", C::Strong,
                       {json_cell(CellType::POSITION, R"({"file":"svc/app.py","start_line":1,"end_line":1})")});
  resolvers::ResolveContext ctx;
  ctx.repos.push_back({b.g.repos[1].repo, "/r/b", {{"svc", "/gw/"}}});
  ::testing::internal::CaptureStderr();
  resolvers::http::run_http(b.g, ctx);
  std::string err = ::testing::internal::GetCapturedStderr();
  const Edge* e = find_cross(b.g, ep, route, EdgeCategory::HTTP_CALLS);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(rule_of(*e), "exact");
  EXPECT_NE(err.find("[overlay] route_prefix repo=/r/b stanzas=1 mounted=1 unlocatable=0\n"), std::string::npos);
  EXPECT_NE(err.find("[http] overlay mounts: routes=1 keys=1 paired=1\n"), std::string::npos);
}

TEST(HostNarrowing, OwnerRules) {
  using namespace resolvers::host;
  EXPECT_EQ(normalize_service_name("Orders_Service.default.svc"), "orders");
  EXPECT_EQ(normalize_service_name("billing-api-server"), "billing");
  EXPECT_EQ(normalize_service_name("api"), "api");
  EXPECT_EQ(normalize_service_name("-svc"), "-svc");
  EXPECT_EQ(normalize_service_name("x-api-service"), "x");
  EXPECT_EQ(normalize_service_name("payments.local"), "payments");
  EXPECT_EQ(normalize_service_name("web.local.example"), "web.local.example");
  EXPECT_EQ(host_key("svc@orders-api:8443"), "orders");
  EXPECT_EQ(host_key("orders:grpc"), "orders:grpc");
  EXPECT_EQ(encode_label("a b%"), "a%20b%25");
  std::vector<std::string> projects{"apps", "apps/web"};
  EXPECT_EQ(owning_project(projects, "apps/web/main"), "apps/web");
  EXPECT_EQ(owning_project(std::vector<std::string>{"app"}, "application/x"), std::nullopt);

  Cell a = hit(R"({"hosts":["a", "b"]})"), b1 = hit(R"({"host":"a"})"), none = hit("{}");
  EXPECT_EQ(host_names(std::vector<Cell>{a, b1}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(host_names(std::vector<Cell>{a, b1, none}), std::nullopt);
  EXPECT_EQ(host_names(std::vector<Cell>{hit(R"({"hosts":[1]})")}), std::nullopt);
  EXPECT_EQ(host_names(std::vector<Cell>{hit(R"({"host":"a\"b"})")}),
            (std::vector<std::string>{"a\\\"b"}));
}

}  // namespace
}  // namespace vesk::graph::testing

namespace vesk::graph::testing {
namespace resolvers_http_test {

// A generated route or call of 100000 segments is indexed and matched in linear space.
TEST(HttpResolver, VeryLongPathsStayLinear) {
  std::string path;
  for (int i = 0; i < 100000; ++i) path += "/g";
  GraphBuilder b(2);
  NodeId ep = b.add(0, NodeKind::ENDPOINT, "endpoint:GET:${base}" + path + "/y");
  NodeId route = b.add(1, NodeKind::ROUTE, "GET " + path + "/x");
  b.add(1, NodeKind::ROUTE, "GET /y");
  ::testing::internal::CaptureStderr();
  resolvers::http::resolve_http(b.g, {});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(find_cross(b.g, ep, route, EdgeCategory::HTTP_CALLS), nullptr);
  EXPECT_TRUE(b.g.cross_edges.empty());
}

}  // namespace
}  // namespace vesk::graph::testing
