// The serves answer and its route matcher over hand-made graphs: channel parsing, the match
// tiers under API prefixes, external client endpoints, queue topics and the near misses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "split_fixture.hpp"
#include "vesk/engine/serves.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::serves {
namespace serves_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// The two queue nodes spell one topic differently, and the two /billing endpoints differ in verb
// and in being external. The cases below rely on both contrasts, and on node order for the order
// of their rows.
SplitFixture serving_graph() {
  SplitFixture f;
  f.node(1, NodeKind::ROUTE, "GET /items");
  f.node(2, NodeKind::ROUTE, "POST /orders/{id}");
  f.node(3, NodeKind::ROUTE, "GET /orders");
  f.node(4, NodeKind::ROUTE, "PUT /orders/{id}");
  f.node(5, NodeKind::FUNCTION, "app::list_items", "app.py");
  f.node(6, NodeKind::QUEUE_CONSUMER, "queue_consumer:orders.created @broker");
  f.node(7, NodeKind::QUEUE_PRODUCER, "queue_producer:Orders-Created");
  f.node(8, NodeKind::ENDPOINT, "endpoint:GET:/billing/{id}");
  f.g.repos[0].nodes.back().cells.push_back(graph::json_cell(graph::CellType::ORIGIN, R"({"provenance":"external"})"));
  f.g.repos[0].nodes.back().cells.push_back(
      graph::json_cell(graph::CellType::ENDPOINT_HIT, R"({"external":true,"host":"Pay.Example.com"})"));
  f.node(9, NodeKind::ENDPOINT, "endpoint:POST:/billing/{id}");  // server in the build: no ORIGIN
  // The handler edge is there twice on purpose of the check further down, which expects a single
  // handler in the row.
  f.edge(1, 5, EdgeCategory::HANDLED_BY);
  f.edge(1, 5, EdgeCategory::HANDLED_BY);
  return f;
}

struct ServeCase {
  const char* channel;
  const char* mechanism;
  const char* matches;   // row qname:match, joined by ","
  const char* suggests;  // absence suggestions joined by ","
};

// Keeps the order in which serves returns its rows, so the comparisons check the order as well as
// the content.
std::string joined_rows(const ServesResult& r) {
  std::string out;
  for (const ServesRow& row : r.results) out += (out.empty() ? "" : ",") + row.node.qname + ":" + row.match;
  return out;
}

TEST(Serves, ChannelsTiersAndNearMisses) {
  SplitFixture f = serving_graph();
  auto a = f.answer();
  ::setenv("VESK_API_PREFIXES", " /Api/ , V2", 1);
  // GET /api/v2/items reaches /items once both leading segments are dropped. Without a verb,
  // /orders/{id} matches POST and PUT alike. With GET it matches neither, and the same path under
  // other verbs is suggested before the shorter GET /orders. A literal 42 does not match {id}.
  // Orders-Created is not an exact name of the consumer's topic, so it yields near misses.
  const ServeCase cases[] = {
      {"GET /api/v2/items", "auto", "GET /items:endpoint_prefix", ""},
      {"get /items/", " HTTP ", "GET /items:exact", ""},
      {"/orders/{id}", "auto", "POST /orders/{id}:exact,PUT /orders/{id}:exact", ""},
      {"GET /orders/{id}", "auto", "", "POST /orders/{id},PUT /orders/{id},GET /orders"},
      {"GET /orders/42", "auto", "", "GET /orders"},
      {"https://user@pay.example.com.:443/billing/7?x=1", "http", "", ""},
      {"https://user@pay.example.com.:443/billing/{id}?x=1", "http", "endpoint:GET:/billing/{id}:external", ""},
      {"https://other.example.com/billing/{id}", "http", "", ""},
      {"orders.created", "auto", "queue_consumer:orders.created @broker:exact", ""},
      {"Orders-Created", "auto", "", "queue_producer:Orders-Created,queue_consumer:orders.created @broker"},
      {"GET", "auto", "", ""},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.channel);
    ::testing::internal::CaptureStderr();
    auto r = serves(a, {1}, c.channel, c.mechanism);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_EQ(joined_rows(*r), c.matches);
    // An absence is present exactly when there are no rows; a found channel carries no
    // suggestions.
    EXPECT_EQ(r->absence.has_value(), r->results.empty());
    if (r->absence) {
      EXPECT_EQ(vesk::text::join(r->absence->suggestions, ","), c.suggests);
    }
  }
  ::unsetenv("VESK_API_PREFIXES");

  ::testing::internal::CaptureStderr();
  // The spaces around the channel are trimmed, as the logged '/items' shows, and auto settles on
  // http for a path.
  auto r = serves(a, {1}, " /items ", "auto");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r->results.size(), 1u);
  EXPECT_TRUE(r->results[0].live);
  ASSERT_EQ(r->results[0].handlers.size(), 1u);
  EXPECT_EQ(r->results[0].handlers[0].qname, "app::list_items");
  EXPECT_NE(err.find("[serves] mechanism=http channel='/items' servers=1 match=exact\n"), std::string::npos);
  ::testing::internal::CaptureStderr();
  r = serves(a, {}, "https://pay.example.com/billing/{id}", "http");
  ::testing::internal::GetCapturedStderr();
  // Hosts are compared without regard to case but reported as the node spells them.
  EXPECT_EQ(r->results.at(0).external_hosts, (std::vector<std::string>{"Pay.Example.com"}));
  ::testing::internal::CaptureStderr();
  r = serves(a, {}, "GET /nowhere", "auto");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r->absence->note, "no route serves `GET /nowhere` in this graph");
  ::testing::internal::CaptureStderr();
  r = serves(a, {}, "Orders-Created", "queue");
  ::testing::internal::GetCapturedStderr();
  // The producer's spelling is the one asked for, so it is counted in the note, yet a producer
  // does not serve a topic and the result stays empty.
  EXPECT_EQ(r->absence->note, "no consumer subscribes to topic `Orders-Created` in this graph (1 producer publish to "
                              "it); wildcard subscribers are not matched by serves");
  // The mechanism is trimmed before it is checked, so the message names grpc without its spaces.
  // An unknown one is an error, not an empty answer.
  auto bad = serves(a, {}, "x", " grpc ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unknown mechanism 'grpc'; valid: auto, http, queue");
}

TEST(Serves, MatcherAndHelpers) {
  SplitFixture f;
  f.node(1, NodeKind::ROUTE, "GET /api/orders");
  f.node(2, NodeKind::ROUTE, "GET /orders/{id}");
  auto a = f.answer();
  RouteIndex ix = route_index(a.graph.repos);
  // The tier tells which side carries the prefix. Here the route has /api and the request does
  // not, giving route_prefix at Medium; below, the request has the additional /api/v1, giving
  // endpoint_prefix at Strong. The number is the node id.
  EXPECT_EQ(match_route(ix, "get", "/orders"),
            (std::vector<RouteHit>{{"route_prefix", 1, graph::Confidence::Medium, false}}));
  EXPECT_EQ(match_route(ix, "GET", "/api/v1/orders/{id}"),
            (std::vector<RouteHit>{{"endpoint_prefix", 2, graph::Confidence::Strong, false}}));
  EXPECT_TRUE(match_route(ix, "GET", "/orders/42").empty());
  // User info, port and the final dot are removed and the rest is lowered. The port goes only when
  // it is numeric, so host:http stays whole.
  EXPECT_EQ(normalize_host("u:p@Host.Example.:8080"), "host.example");
  EXPECT_EQ(normalize_host("host:http"), "host:http");
  // Dash, underscore, slash, colon and space all become dots, which is how differently written
  // topics meet as near misses.
  EXPECT_EQ(topic_key("Orders-Created_v1/x:y z"), "orders.created.v1.x.y.z");
  EXPECT_EQ(parse_verb("post  /orders"), (std::pair<std::string, std::string>{"POST", "/orders"}));
  // A verb needs a path after it, and the word must be a known verb: FETCH is refused even with a
  // path.
  EXPECT_FALSE(parse_verb("GET"));
  EXPECT_FALSE(parse_verb("FETCH /x"));
}

// An optional parameter is part of the path: only a '?' or '#' outside braces starts a query.
TEST(Serves, OptionalParametersAreNoQuery) {
  SplitFixture f;
  f.node(1, NodeKind::ROUTE, "GET /user/{username?}");
  f.node(2, NodeKind::ROUTE, "GET /user");
  auto a = f.answer();
  // In the first row the '?' lies within braces and belongs to the parameter; in the second, the
  // one after the closing brace starts the query. The last row shows that parameter names need not
  // agree and that braces inside a query are dropped with it.
  const std::pair<const char*, const char*> kCases[] = {
      {"GET /user/{username?}", "GET /user/{username?}:exact"},
      {"GET /user/{username?}?tab=posts", "GET /user/{username?}:exact"},
      {"GET /user/{username?}#top", "GET /user/{username?}:exact"},
      {"GET /user?tab=posts", "GET /user:exact"},
      {"/user/{name}?x={y}", "GET /user/{username?}:exact"},
  };
  for (const auto& [channel, want] : kCases) {
    SCOPED_TRACE(channel);
    ::testing::internal::CaptureStderr();
    auto r = serves(a, {}, channel, "auto");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    // Comparing the full row list also proves that /user and /user/{username?} do not answer for
    // each other.
    EXPECT_EQ(joined_rows(*r), want);
  }
}

}  // namespace
}  // namespace vesk::engine::serves
