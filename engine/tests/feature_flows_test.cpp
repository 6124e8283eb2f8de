// Feature keys and feature flows over hand-made graphs: slugs, feature words per entry kind,
// unique entry keys, callers and steps with their confidences, services and data sources.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/feature_flows.hpp"

namespace vesk::engine::feature_flows {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;
using testing::SplitFixture;

TEST(FeatureKeys, SlugsWordsAndGrouping) {
  const std::pair<const char*, const char*> slugs[] = {
      {"--Hello World!!--", "hello-world"}, {"..x..", "x"}, {"\xC3\x9Cn\xC3\xAF" "code", "n-code"},
      {"!?!", ""}, {"a/b:c d", "a-b-c-d"}};
  for (auto [in, want] : slugs) EXPECT_EQ(slug(in), want) << in;
  EXPECT_EQ(slug(std::string(70, 'a')), std::string(64, 'a'));
  EXPECT_EQ(prefixed_slug("queue", ""), "queue");
  EXPECT_EQ(prefixed_slug("queue", "!!!"), "queue");
  EXPECT_EQ(prefixed_slug("queue", std::string(100, 'x')).size(), 64u);
  struct KeyCase {
    NodeKind kind;
    const char *qname, *name, *want;
  };
  const KeyCase keys[] = {
      {NodeKind::ROUTE, "GET /api/orders/:id", "", "orders"},
      {NodeKind::ROUTE, "page:/orders", "", "orders"},
      {NodeKind::ROUTE, "GET /api/v1/users/{id}", "", "users"},
      {NodeKind::ROUTE, "GET /api/v3/users/{id}/orders", "", "users"},
      {NodeKind::ROUTE, "GET /", "", "root"},
      {NodeKind::ROUTE, "POST /api/api/x", "", "api"},
      {NodeKind::ROUTE, "GET /$lang/Checkout?step=1", "", "checkout"},
      {NodeKind::WS_HANDLER, "ws:/chat", "", "chat"},
      {NodeKind::WS_HANDLER, "ws:/chat", "onMessage", "onmessage"},
      {NodeKind::QUEUE_CONSUMER, "queue_consumer:Orders.Created", "", "queue-orders.created"},
      {NodeKind::GRPC_SERVICE, "grpc:shop.orders.OrderService", "", "grpc-orderservice"},
      {NodeKind::GRAPHQL_RESOLVER, "graphql_resolver:Query.x", "x", "graphql"},
      {NodeKind::CRON_JOB, "cron:nightly-report", "nightly", "cron-nightly-report"},
      {NodeKind::EVENT_HANDLER, "event_handle:user.signup", "", "event-user.signup"},
      {NodeKind::EVENT_HANDLER, "event_handle:user.signup", "onSignup", "event-onsignup"},
      {NodeKind::GRPC_SERVER, "x", "Billing Server", "grpc_server-billing-server"},
  };
  for (const KeyCase& k : keys) EXPECT_EQ(feature_key(k.kind, k.qname, k.name), k.want) << k.qname << " " << k.name;
  std::vector<FeatureEntryPoint> e{{"Get Order", "b::x", 2, NodeKind::ROUTE, entry_key("Get Order")},
                                   {"get-order", "a::x", 1, NodeKind::ROUTE, entry_key("get-order")}};
  unique_entry_keys(e);
  EXPECT_EQ((std::pair{e[0].qname, e[0].key}), (std::pair<std::string, std::string>{"a::x", "get_order"}));
  EXPECT_EQ((std::pair{e[1].qname, e[1].key}), (std::pair<std::string, std::string>{"b::x", "get_order-2"}));
  EXPECT_EQ(parse_group_by(" Entry "), FeatureGrouping::entry);
  EXPECT_FALSE(parse_group_by("entries"));
  EXPECT_FALSE(parse_group_by(""));
}

TEST(FeatureFlows, StepsCallersServicesAndData) {
  SplitFixture f;
  f.node(1, NodeKind::ROUTE, "GET /api/orders");
  f.node(2, NodeKind::MODULE, "svc", "svc.py");
  f.node(3, NodeKind::FUNCTION, "svc::handler", "svc.py", 2);
  f.node(4, NodeKind::FUNCTION, "svc::load", "svc.py", 2);
  f.node(5, NodeKind::DATABASE, "db:orders");
  f.node(6, NodeKind::DATABASE, "db:cache");
  f.node(7, NodeKind::FUNCTION, "cli::caller", "cli.py");
  f.node(8, NodeKind::ROUTE, "POST /orders");
  f.edge(1, 3, EdgeCategory::HANDLED_BY);
  f.edge(3, 4, EdgeCategory::CALLS).confidence = graph::Confidence::Weak;
  f.edge(3, 1, EdgeCategory::CALLS);  // a cycle back to the entry
  f.edge(4, 5, EdgeCategory::ACCESSES_DATA);
  f.edge(3, 5, EdgeCategory::ACCESSES_DATA);
  f.edge(2, 3, EdgeCategory::DEFINES);
  f.edge(2, 4, EdgeCategory::DEFINES);
  f.edge(2, 6, EdgeCategory::ACCESSES_DATA);
  f.edge(7, 1, EdgeCategory::HTTP_CALLS);
  auto a = f.answer();
  ::testing::internal::CaptureStderr();
  auto flows = feature_flows(a, f.labels, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(flows.size(), 1u);
  const FeatureFlow& fl = flows[0];
  EXPECT_EQ(fl.feature, "orders");
  EXPECT_EQ(fl.services, (std::vector<std::string>{"app"}));
  ASSERT_EQ(fl.entries.size(), 2u);
  const FeatureEntryRow& get = fl.entries[0];
  EXPECT_EQ(get.entry.qname, "GET /api/orders");
  EXPECT_EQ(get.weakest, "weak");
  ASSERT_EQ(get.steps.size(), 3u);
  EXPECT_EQ((std::tuple{get.steps[0].qname, get.steps[0].depth, *get.steps[0].via}),
            (std::tuple{std::string("svc::handler"), 1ull, std::string("HANDLED_BY")}));
  EXPECT_EQ(get.steps[1].qname, "db:orders");
  EXPECT_EQ(get.steps[2].qname, "svc::load");
  EXPECT_EQ(get.steps[2].confidence, "weak");
  ASSERT_EQ(get.callers.size(), 2u);
  EXPECT_EQ(get.callers[0].qname, "cli::caller");
  EXPECT_EQ(get.callers[1].qname, "svc::handler");
  EXPECT_EQ(fl.entries[1].weakest, "strong");
  ASSERT_EQ(fl.data_sources.size(), 2u);
  EXPECT_EQ(fl.data_sources[0], (FeatureDataSource{"db:cache", "DATABASE", "DEFINES", "HEURISTIC", "svc"}));
  EXPECT_EQ(fl.data_sources[1], (FeatureDataSource{"db:orders", "DATABASE", "ACCESSES_DATA", "FACT", "svc::handler"}));
  EXPECT_NE(err.find("[feature-flows] features=1 entries=2 steps=3 callers=2 sinks=2 (fact=1 heuristic=1) grouping=feature"),
            std::string::npos);

  FeatureFlowOptions o;
  o.grouping = FeatureGrouping::entry;
  o.feature = "GET_/api/orders";
  ::testing::internal::CaptureStderr();
  flows = feature_flows(a, f.labels, o);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(flows.size(), 1u);
  EXPECT_EQ(flows[0].feature, "get_-api-orders");
  o.feature = "!!";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(feature_flows(a, f.labels, o).empty());
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vesk::engine::feature_flows
