// The channel resolvers on hand-built graphs: queue, cli, eventbus (with project closures),
// db, grpc (with package evidence), rpc and graphql.
#include <gtest/gtest.h>

#include "resolver_graph.hpp"
#include "resolvers/bodies.hpp"
#include "resolvers/framework.hpp"

namespace vesk::graph::testing {
namespace resolvers_channels_test {

using namespace resolvers;
using C = Confidence;

// Runs one resolver and returns what it wrote to stderr. The edges it finds end up in the graph's
// cross_edges, so a test checks the returned text and the graph side by side.
std::string run(ResolveFn fn, Graph& g) {
  ::testing::internal::CaptureStderr();
  fn(g, {});
  return ::testing::internal::GetCapturedStderr();
}

// The name is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
Cell family(std::string_view f) {
  return json_cell(CellType::CODE, R"({"framework":"x","family":")" + std::string(f) + R"(","sites":[]})");
}

// The producer goes into the first repository and the consumer into the second.
struct QueueCase {
  const char* name;
  const char* producer;
  const char* producer_family;  // "" for none
  const char* consumer;
  const char* consumer_family;
  const char* rule;  // "-": no edge
};

TEST(Queue, ExactAndPatternPairs) {
  // The family decides what a wildcard means. For rabbitmq "*" is exactly one word and "#" zero or
  // more, so "orders.#" takes "orders" but "orders.*" does not take "orders.created.late". For
  // nats ">" needs at least one more word. "+" is a wildcard for mqtt and plain text for rabbitmq.
  // A lone "#" pairs nothing, and neither do unresolved names, even when both sides read the same.
  const QueueCase kCases[] = {
      {"exact_with_host", "queue_producer:orders @billing", "", "queue_consumer:orders", "", "exact"},
      {"family_mismatch", "queue_producer:orders", "kafka", "queue_consumer:orders", "rabbitmq", "-"},
      {"generic_agrees", "queue_producer:orders", "kafka", "queue_consumer:orders", "generic", "exact"},
      {"rabbit_star", "queue_producer:orders.created", "rabbitmq", "queue_consumer:orders.*", "rabbitmq", "pattern"},
      {"rabbit_wild_first", "queue_producer:orders.created", "rabbitmq", "queue_consumer:*.created", "rabbitmq", "pattern"},
      {"mqtt_hash_parent", "queue_producer:sensors", "mqtt", "queue_consumer:sensors/#", "mqtt", "pattern"},
      {"rabbit_plus_literal", "queue_producer:a.b", "rabbitmq", "queue_consumer:a.+", "rabbitmq", "-"},
      {"rabbit_star_depth", "queue_producer:orders.created.late", "rabbitmq", "queue_consumer:orders.*", "rabbitmq", "-"},
      {"rabbit_hash_zero", "queue_producer:orders", "rabbitmq", "queue_consumer:orders.#", "rabbitmq", "pattern"},
      {"rabbit_hash_mid", "queue_producer:a.b.c.z", "rabbitmq", "queue_consumer:a.#.z", "rabbitmq", "pattern"},
      {"nats_tail", "queue_producer:orders.a.b", "nats", "queue_consumer:orders.>", "nats", "pattern"},
      {"nats_tail_needs_one", "queue_producer:orders", "nats", "queue_consumer:orders.>", "nats", "-"},
      {"mqtt_plus", "queue_producer:sensors/x/temp", "mqtt", "queue_consumer:sensors/+/temp", "mqtt", "pattern"},
      {"kafka_prefix", "queue_producer:orders.created", "kafka", "queue_consumer:^orders\\..*", "kafka", "pattern"},
      {"kafka_prefix_miss", "queue_producer:ordersx", "kafka", "queue_consumer:^orders\\..*", "kafka", "-"},
      {"catchall_only_exact", "queue_producer:x", "rabbitmq", "queue_consumer:#", "rabbitmq", "-"},
      {"unresolved", "queue_producer:unresolved:T", "", "queue_consumer:unresolved:T", "", "-"},
  };
  for (const QueueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(2);
    std::vector<Cell> pc, cc;
    // An empty family adds no cell at all, which is a different input from a cell that says
    // "generic".
    if (*c.producer_family) pc.push_back(family(c.producer_family));
    if (*c.consumer_family) cc.push_back(family(c.consumer_family));
    // The producer is strong and the consumer medium, so a medium exact edge shows that the weaker
    // end sets the confidence.
    NodeId p = b.add(0, NodeKind::QUEUE_PRODUCER, c.producer, C::Strong, pc);
    NodeId q = b.add(1, NodeKind::QUEUE_CONSUMER, c.consumer, C::Medium, cc);
    run(run_queue, b.g);
    const Edge* e = find_cross(b.g, p, q, EdgeCategory::QUEUE_FLOWS);
    if (std::string_view(c.rule) == "-") {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    // A failed ASSERT leaves the whole test, so the cases after a missing edge do not run.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(rule_of(*e), c.rule);
    // A pattern match is weak, below the confidence of either end.
    EXPECT_EQ(e->confidence, std::string_view(c.rule) == "exact" ? C::Medium : C::Weak);
  }
}

TEST(Queue, KafkaPrefixesAndSummary) {
  // An output flag shared by the calls below: it has to stay false until ".*" sets it.
  bool catchall = false;
  // The prefix runs up to the first real metacharacter. An escaped dot is a literal one, so
  // "^orders\\.eu\\..*" gives "orders.eu.".
  EXPECT_EQ(kafka_pattern("^orders\\.eu\\..*", catchall)->prefix, "orders.eu.");
  // Anchored at both ends and free of metacharacters, the expression names a single topic.
  auto exact = kafka_pattern("^payments$", catchall);
  EXPECT_TRUE(exact->exact);
  EXPECT_EQ(kafka_pattern("events_[0-9]+", catchall)->prefix, "events_");
  // The "?" makes the "b" before it optional, so only "a" is certain to be there.
  EXPECT_EQ(kafka_pattern("ab?c", catchall)->prefix, "a");
  EXPECT_FALSE(catchall);
  EXPECT_FALSE(kafka_pattern(".*", catchall));
  EXPECT_TRUE(catchall);
  // A plain topic name holds nothing to expand and is no pattern, so the result is empty here as
  // well.
  EXPECT_FALSE(kafka_pattern("payments", catchall));

  GraphBuilder b(2);
  b.add(0, NodeKind::QUEUE_PRODUCER, "queue_producer:a", C::Strong, {family("kafka")});
  b.add(1, NodeKind::QUEUE_CONSUMER, "queue_consumer:a", C::Strong, {family("rabbitmq")});
  b.add(1, NodeKind::QUEUE_CONSUMER, "queue_consumer:#", C::Strong, {family("rabbitmq")});
  b.add(1, NodeKind::QUEUE_CONSUMER, "queue_consumer:unresolved:X");
  // Each consumer falls out for its own reason: "a" belongs to another family than its producer,
  // "#" would take everything, and "unresolved:X" has no known name.
  EXPECT_EQ(run(run_queue, b.g),
            "[queues] resolver paired=0 skipped_unresolved=1 family_mismatch=1 wildcard=0 skipped_catchall=1\n");
}

// A CODE cell holding the program called ("bin") and the argument lists of its call sites
// ("argv").
Cell argv(std::string json) { return json_cell(CellType::CODE, std::move(json)); }

TEST(Cli, BinAndSubPairs) {
  GraphBuilder b(2);
  NodeId deploy = b.add(1, NodeKind::CLI_COMMAND, "cli:deploy", C::Medium);
  NodeId migrate = b.add(1, NodeKind::CLI_COMMAND, "cli:migrate");
  NodeId inv = b.add(0, NodeKind::CLI_INVOCATION, "cli_invoke:deploy");
  // No command is called "tool", so the arguments decide. In the first list the flag "--verbose"
  // is passed over and "migrate" is found. The second list, with "Migrate", adds no further edge.
  NodeId tool = b.add(0, NodeKind::CLI_INVOCATION, "cli_invoke:tool", C::Strong,
                      {argv(R"({"bin":"tool","argv":[["--verbose","migrate","--force"],["Migrate"]]})")});
  // The program and its first argument both name the command. The match by program wins, so this
  // is one strong edge and does not add to the sub count.
  NodeId self = b.add(0, NodeKind::CLI_INVOCATION, "cli_invoke:migrate", C::Strong,
                      {argv(R"({"bin":"migrate","argv":[["migrate"]]})")});
  std::string err = run(run_cli, b.g);
  // Matches by program name take the weaker confidence of the two ends, medium here because of the
  // command. A match through an argument is weak although both of its ends are strong.
  EXPECT_EQ(find_cross(b.g, inv, deploy, EdgeCategory::CLI_INVOKES)->confidence, C::Medium);
  EXPECT_EQ(find_cross(b.g, tool, migrate, EdgeCategory::CLI_INVOKES)->confidence, C::Weak);
  EXPECT_EQ(find_cross(b.g, self, migrate, EdgeCategory::CLI_INVOKES)->confidence, C::Strong);
  EXPECT_EQ(b.g.cross_edges.size(), 3u);
  EXPECT_EQ(err, "[cli] commands=2 invocations=3 paired=3 (bin=2 sub=1)\n");
  // Builds ten one-word argument lists, of which only the first eight may come back: the number
  // read from one cell is capped.
  std::string lists;
  for (int i = 0; i < 10; ++i) lists += std::string(i ? "," : "") + "[\"a" + std::to_string(i) + "\"]";
  EXPECT_EQ(invocation_argvs(std::vector<Cell>{argv(R"({"bin":"x","argv":[)" + lists + "]}")}).size(), 8u);
}

Cell origin(std::string json) { return json_cell(CellType::ORIGIN, std::move(json)); }

TEST(EventBus, KeysOwnersAndClosures) {
  // A type-like name loses a final "Event" or "Events" and is lowercased, so "UserCreatedEvent"
  // and "UserCreated" meet at "usercreated". "MyEvent" is lowercased but keeps its ending. A name
  // that starts in lower case, such as "userCreated", stays as it is, so its case still counts.
  EXPECT_EQ(fold_event_key("UserCreatedEvent"), "usercreated");
  EXPECT_EQ(fold_event_key("UserCreated"), "usercreated");
  EXPECT_EQ(fold_event_key("OrderEvents"), "order");
  EXPECT_EQ(fold_event_key("MyEvent"), "myevent");
  EXPECT_EQ(fold_event_key("USER_CREATED"), "user_created");
  EXPECT_EQ(fold_event_key("user.created"), "user.created");
  EXPECT_EQ(fold_event_key("userCreated"), "userCreated");

  GraphBuilder b(2);
  // The names differ as written and meet only after folding, which is why the rule is "folded" and
  // the exact count stays 0.
  NodeId e = b.add(0, NodeKind::EVENT_EMITTER, "event_emit:UserCreated");
  NodeId h = b.add(1, NodeKind::EVENT_HANDLER, "event_handle:UserCreatedEvent", C::Medium);
  std::string err = run(run_eventbus, b.g);
  const Edge* edge = find_cross(b.g, e, h, EdgeCategory::EVENT_FLOWS);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(rule_of(*edge), "folded");
  EXPECT_EQ(edge->confidence, C::Medium);
  // The whole output is compared, so the order of the two lines matters as well as their numbers.
  EXPECT_EQ(err,
            "[evidence-rules] resolver=eventbus exact=0 folded=1 same_process=0\n"
            "[eventbus] 1 pairs (exact=0 type-folded=1); handlers indexed: prefixed=1 by-name=0\n");
}

TEST(EventBus, InProcessOwnersShareAClosure) {
  // services/api depends on libs/events, which depends on nothing: the two still share a
  // process, since every project's closure holds the project itself.
  GraphBuilder b(1);
  b.add(0, NodeKind::PROJECT, "project:services/api", C::Strong,
        {origin(R"({"path":"services/api","manifest":"services/api/package.json","label":"api"})")});
  // The label differs from the path: dependencies name the project as "events-lib", while owners
  // and closures use "libs/events".
  b.add(0, NodeKind::PROJECT, "project:libs/events", C::Strong,
        {origin(R"({"path":"libs/events","manifest":"libs/events/package.json","label":"events-lib"})")});
  // The module's qname is the manifest path of services/api with "::" for each slash. That is how
  // the dependency edge below is credited to that project.
  NodeId manifest = b.add(0, NodeKind::MODULE, "services::api::package.json");
  NodeId dep = b.add(0, NodeKind::PACKAGE_DEP, "package:npm:events-lib");
  b.edge(0, manifest, dep, EdgeCategory::DEPENDS_ON);
  auto closures = project_closures(b.g.repos);
  const auto& repo = closures.at(b.g.repos[0].repo);
  // Closures follow dependencies one way: services/api holds both projects, libs/events only
  // itself.
  EXPECT_EQ(repo.at("services/api"), (std::set<std::string>{"libs/events", "services/api"}));
  EXPECT_EQ(repo.at("libs/events"), (std::set<std::string>{"libs/events"}));

  // The part after " @" names the project that owns the emitter or handler; the event key is
  // "Paid" in all three nodes.
  NodeId e = b.add(0, NodeKind::EVENT_EMITTER, "event_emit:Paid @libs/events");
  NodeId h = b.add(0, NodeKind::EVENT_HANDLER, "event_handle:Paid @services/api");
  NodeId other = b.add(0, NodeKind::EVENT_HANDLER, "event_handle:Paid @services/billing");
  std::string err = run(run_eventbus, b.g);
  ASSERT_NE(find_cross(b.g, e, h, EdgeCategory::EVENT_FLOWS), nullptr);
  // The closures of the two owners have libs/events in common, and that is enough for one process.
  EXPECT_EQ(rule_of(*find_cross(b.g, e, h, EdgeCategory::EVENT_FLOWS)), "same_process");
  // No project node exists for services/billing and it shares no closure with the emitter's owner.
  // The pair is dropped and counted, although the event names are equal.
  EXPECT_EQ(find_cross(b.g, e, other, EdgeCategory::EVENT_FLOWS), nullptr);
  EXPECT_NE(err.find("[eventbus-owner] same-owner=0 unowned-side=0 transport=0 same-process=1 "
                     "cross-owner-dropped=1\n"),
            std::string::npos);
}

TEST(EventBus, JsonFieldAndPackageNames) {
  // Spaces around the colon are accepted and the escaped slash is decoded.
  EXPECT_EQ(json_string_field(R"({"path" : "a\/b"})", "path"), "a/b");
  // The first string value under the key in text order wins, at whatever depth. A value that is
  // not a string, such as the 5 in the next case, is passed over and the search goes on.
  EXPECT_EQ(json_string_field(R"({"x":{"path":"in"},"path":"out"})", "path"), "in");
  EXPECT_EQ(json_string_field(R"({"path":5,"y":{"path":"z"}})", "path"), "z");
  // The escape becomes UTF-8, two bytes for this letter. Half of a surrogate pair or a string that
  // never closes gives no value instead of a partial one.
  EXPECT_EQ(json_string_field(R"({"path":"\u00e9"})", "path"), "\xc3\xa9");
  EXPECT_EQ(json_string_field(R"({"path":"\ud83d"})", "path"), std::nullopt);
  EXPECT_EQ(json_string_field(R"({"path":"open)", "path"), std::nullopt);
  // For pypi, case is folded and "_" and "." become "-", so differently written names of one
  // package compare equal. An npm name is left alone.
  EXPECT_EQ(normalize_package_name("pypi", "My_Lib.core"), "my-lib-core");
  EXPECT_EQ(normalize_package_name("npm", "MyLib"), "MyLib");
}

TEST(Db, EntitiesFoldedNamesAndSources) {
  // Folding drops quotes and the schema in front, turns camel case and dashes into underscores,
  // and makes the last word singular. A run of capitals stays one word, so "HTTPRequests" becomes
  // "http_request".
  EXPECT_EQ(fold_table_name("users"), "user");
  EXPECT_EQ(fold_table_name("UserAccounts"), "user_account");
  EXPECT_EQ(fold_table_name("public.order_items"), "order_item");
  EXPECT_EQ(fold_table_name("order-items"), "order_item");
  EXPECT_EQ(fold_table_name("\"Categories\""), "category");
  EXPECT_EQ(fold_table_name("HTTPRequests"), "http_request");
  // The singular goes by endings, not by a dictionary: "status" is kept, "boxes" loses "es", and
  // "ies" turns into "y" even in "series".
  EXPECT_EQ(singularize("status"), "status");
  EXPECT_EQ(singularize("boxes"), "box");
  EXPECT_EQ(singularize("series"), "sery");

  GraphBuilder b(2);
  NodeId a = b.add(0, NodeKind::DATA_ENTITY, "data_entity:sql:users");
  NodeId a2 = b.add(1, NodeKind::DATA_ENTITY, "data_entity:sql:users", C::Medium);
  // Stands in the same repository as the second "users", so it can pair only with the one in the
  // first repository. That is the single folded pair in the summary.
  NodeId s = b.add(1, NodeKind::DATA_ENTITY, "data_entity:sql:user");
  NodeId c1 = b.add(0, NodeKind::CACHE, "data_source:redis");
  NodeId c2 = b.add(1, NodeKind::CACHE, "data_source:redis");
  std::string err = run(run_db, b.g);
  EXPECT_EQ(rule_of(*find_cross(b.g, a, a2, EdgeCategory::SHARES_DATA_ENTITY)), "entity");
  EXPECT_EQ(find_cross(b.g, a, a2, EdgeCategory::SHARES_DATA_ENTITY)->confidence, C::Medium);
  // The lookup is directed: this edge runs from "user" to "users".
  const Edge* fold = find_cross(b.g, s, a, EdgeCategory::SHARES_DATA_ENTITY);
  ASSERT_NE(fold, nullptr);
  EXPECT_EQ(rule_of(*fold), "entity_fold");
  // Both ends are strong, so the weak confidence comes from the folding alone.
  EXPECT_EQ(fold->confidence, C::Weak);
  EXPECT_EQ(rule_of(*find_cross(b.g, c1, c2, EdgeCategory::SHARES_DATA_SOURCE)), "provider");
  EXPECT_EQ(err,
            "[db-entity] buckets=1 exact_paired=1 folded_paired=1 skipped_fanout=0 prefixless=0 table_cells=0\n"
            "[db-source] providers=1 paired=1 skipped_fanout=0\n"
            "[evidence-rules] resolver=db entity=1 entity_fold=1 provider=1\n");

  // Seven repositories say "order" and six say "orders". Only under the folded name do all 13
  // meet, and a group that wide is skipped rather than paired each with each.
  GraphBuilder wide(13);
  for (size_t r = 0; r < 13; ++r) wide.add(r, NodeKind::DATA_ENTITY, r % 2 ? "data_entity:sql:orders" : "data_entity:sql:order");
  std::string werr = run(run_db, wide.g);
  EXPECT_NE(werr.find("skipped_fanout=1"), std::string::npos);
}

// Holds what is known of a node's package: a declared "package" or "go_package", or the "imports"
// seen beside a client.
Cell rpc_pkg(std::string json) { return json_cell(CellType::RPC_PACKAGE, std::move(json)); }

TEST(Grpc, LookupKeysPackagesAndHosts) {
  // A dotted name does not show where the package ends and the service begins, so several splits
  // are tried. The last key takes the final word as the service and all before it as the package.
  auto keys = grpc_lookup_keys("a.b.Svc");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[2].name, "a");
  EXPECT_EQ(keys[3].name, "Svc");
  EXPECT_EQ(keys[3].qualifier, "a.b");
  // Separators alone leave no word to look up.
  EXPECT_TRUE(grpc_lookup_keys("..").empty());
  // A key given twice makes the whole cell unusable; neither value is picked.
  EXPECT_FALSE(rpc_package_from_json(R"({"package":"a","package":"b"})"));
  // Dots, slashes, dashes and semicolons all separate words, which lets an import path be compared
  // with a package name word by word.
  EXPECT_EQ(word_segments("github.com/acme/cart-api/gen;cartpb"),
            (std::vector<std::string>{"github", "com", "acme", "cart", "api", "gen", "cartpb"}));

  GraphBuilder b(3);
  NodeId s1 = b.add(1, NodeKind::GRPC_SERVICE, "grpc:shop.cart.Cart", C::Medium);
  NodeId s2 = b.add(2, NodeKind::GRPC_SERVICE, "grpc:legacy.cart.Cart");
  // Two services are called "Cart" and this client has no hint which one it means. It gets no edge
  // and is the one counted as dropped ambiguous.
  NodeId bare = b.add(0, NodeKind::GRPC_CLIENT, "grpc_client:Cart");
  // The suffix gives this client a qname, and so an id, of its own. Its import names the words
  // shop and cart, in other case, which fits the first service and not the legacy one.
  NodeId imp = b.add(0, NodeKind::GRPC_CLIENT, "grpc_client:Cart @x", C::Strong,
                     {rpc_pkg(R"({"imports":["from Shop.Cart import cart_pb2_grpc"]})")});
  // The last word is a method. The service is still found, since the lookup also tries the name
  // without it.
  NodeId full = b.add(0, NodeKind::GRPC_CLIENT, "grpc_client:shop.cart.Cart.Add");
  NodeId server = b.add(1, NodeKind::GRPC_SERVER, "grpc_server:shop.cart.Cart");
  std::string err = run(run_grpc, b.g);
  EXPECT_EQ(find_cross(b.g, bare, s1, EdgeCategory::GRPC_CALLS), nullptr);
  EXPECT_EQ(rule_of(*find_cross(b.g, imp, s1, EdgeCategory::GRPC_CALLS)), "narrowed");
  EXPECT_EQ(find_cross(b.g, imp, s2, EdgeCategory::GRPC_CALLS), nullptr);
  EXPECT_EQ(rule_of(*find_cross(b.g, full, s1, EdgeCategory::GRPC_CALLS)), "all");
  EXPECT_EQ(find_cross(b.g, full, s1, EdgeCategory::GRPC_CALLS)->confidence, C::Medium);
  // This edge starts at the service, whereas a call edge ends there.
  EXPECT_EQ(rule_of(*find_cross(b.g, s1, server, EdgeCategory::HANDLED_BY)), "server_all");
  // The 2 edges in the index line are the client edges; the server match is reported on the line
  // after it.
  EXPECT_EQ(err,
            "[grpc-index] 2 services (2 qualified, 0 bare) -> 2 edges, 1 dropped ambiguous, 1 narrowed by "
            "package evidence, 0 narrowed by host\n"
            "[grpc-server] 1 impls matched (1 services, 0 unmatched)\n"
            "[evidence-rules] resolver=grpc all=1 narrowed=1 host=0 server_all=1 server_narrowed=0\n");
  (void)s2;
}

// A service one repository vendors and many serve, which no client calls, pairs nothing; a
// called one, or one served in one repository, keeps its servers. A client whose service no
// repository declares is counted by repository.
TEST(Grpc, ServicesServedEverywhereAndCalledByNone) {
  // One row says who serves the service and whether it is called, and what must follow from that.
  struct Case {
    const char* name;
    const char* servers;  // per repository 1..3: 's' serves the service
    bool client;          // repository 4 calls it
    size_t handled_by;
    bool left;  // the "left unpaired" line
  };
  const Case kCases[] = {
      {"vendored metrics service", "sss", false, 0, true},
      {"served in two, called by none", "ss-", false, 0, true},
      {"served in two and called", "ss-", true, 2, false},
      {"served in one, called by none", "s--", false, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(5);
    // The declaring repository is the first one and serves nothing itself, so the servers counted
    // are those of the other repositories.
    b.add(0, NodeKind::GRPC_SERVICE, "grpc:ops.metrics.v1.Metrics");
    // Character i of the string stands for repository i + 1: "ss-" puts servers into repositories
    // 1 and 2.
    for (size_t i = 0; i < 3; ++i)
      if (c.servers[i] == 's') b.add(i + 1, NodeKind::GRPC_SERVER, "grpc_server:Metrics");
    if (c.client) b.add(4, NodeKind::GRPC_CLIENT, "grpc_client:ops.metrics.v1.Metrics");
    std::string err = run(run_grpc, b.g);
    size_t handled = 0;
    for (const Edge& e : b.g.cross_edges) handled += e.category == EdgeCategory::HANDLED_BY;
    EXPECT_EQ(handled, c.handled_by);
    // The line must appear exactly when the servers were left out, so both its absence and its
    // presence are checked.
    EXPECT_EQ(err.find("called by none left unpaired") != std::string::npos, c.left) << err;
    // The tally counts the edges made, not the ones left out.
    if (c.handled_by) EXPECT_NE(err.find("server_all=" + std::to_string(c.handled_by) + " "), std::string::npos) << err;
    else EXPECT_EQ(err.find("[evidence-rules]"), std::string::npos) << err;
  }

  // "shop.Orders" shares its package with the declared "shop.Cart", yet a package in common does
  // not make a match. Both clients sit in repository 101, so they are reported together under that
  // one.
  GraphBuilder b(2);
  b.add(0, NodeKind::GRPC_SERVICE, "grpc:shop.Cart");
  b.add(1, NodeKind::GRPC_CLIENT, "grpc_client:shop.Orders");
  b.add(1, NodeKind::GRPC_CLIENT, "grpc_client:Payments @pay");
  EXPECT_EQ(run(run_grpc, b.g),
            "[grpc-index] 1 services (1 qualified, 0 bare) -> 0 edges, 0 dropped ambiguous, 0 narrowed by "
            "package evidence, 0 narrowed by host\n"
            "[grpc-index] 2 clients name services no repository declares (repo=repo101)\n");
}

// Health checking and reflection are served by nearly every server: a vendored copy of their
// proto names no server, whether a client calls it or not, and is counted.
TEST(Grpc, StandardServicesNameNoServer) {
  // Client, service and server each get a repository of their own, so an edge between them would
  // be a cross edge.
  struct Case {
    const char* name;
    const char* service;
    const char* client;
    const char* server;
    size_t edges;
  };
  // The last row shows that the exemption goes by package: "shop.v1.Health" ends in the same word
  // as the standard service and still gets both its edges, one from the client and one to the
  // server.
  const Case kCases[] = {
      {"health called and served", "grpc:grpc.health.v1.Health", "grpc_client:Health", "grpc_server:Health", 0},
      {"health by its full name", "grpc:grpc.health.v1.Health", "grpc_client:grpc.health.v1.Health",
       "grpc_server:Health", 0},
      {"reflection", "grpc:grpc.reflection.v1alpha.ServerReflection", "grpc_client:ServerReflection",
       "grpc_server:ServerReflection", 0},
      {"a service of the build's own named like one", "grpc:shop.v1.Health", "grpc_client:Health",
       "grpc_server:Health", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(3);
    b.add(0, NodeKind::GRPC_SERVICE, c.service);
    b.add(1, NodeKind::GRPC_CLIENT, c.client);
    b.add(2, NodeKind::GRPC_SERVER, c.server);
    std::string err = run(run_grpc, b.g);
    EXPECT_EQ(b.g.cross_edges.size(), c.edges);
    // The count of unpaired clients and servers has to be printed exactly in the rows without
    // edges.
    EXPECT_EQ(err.find("[grpc-index] 1 standard services (health checking, reflection) name no server: 1 clients "
                       "and 1 servers of them left unpaired") != std::string::npos,
              c.edges == 0)
        << err;
  }
}

// A client or server written as its language's generated code spells the service pairs with
// it: Go camel-cases the name, Rust upper-camel-cases it by words, Ruby capitalises it, the
// others keep it as written. Two services one spelling brings together stay two.
TEST(Grpc, GeneratedSpellingsPairWithTheirService) {
  struct Case {
    const char* name;
    const char* services;  // qnames, ';'-separated
    const char* node;      // client or server qname
    const char* file;      // "" for a node without a position
    const char* imports;   // the node's RPC_PACKAGE imports, "" for none
    const char* linked;    // the services it reaches, ';'-separated
  };
  // The extension of the node's file picks the spelling rule. Go turns both "readerService" and
  // "reader_service" into "ReaderService" but leaves "HTTPService" alone, while Rust makes that
  // "HttpService". For Java, or without a file, only the name as written counts. If a spelling
  // fits two services, the import must single one out or the node is dropped.
  const Case kCases[] = {
      {"go client of a lower camel service", "grpc:reader.readerService", "grpc_client:ReaderService",
       "gw/main.go", "", "grpc:reader.readerService"},
      {"go server of it", "grpc:reader.readerService", "grpc_server:ReaderService", "reader/server.go", "",
       "grpc:reader.readerService"},
      {"go client of a snake case service", "grpc:reader.reader_service", "grpc_client:ReaderService",
       "gw/main.go", "", "grpc:reader.reader_service"},
      {"go client by the qualified name", "grpc:reader.readerService", "grpc_client:reader.ReaderService",
       "gw/main.go", "", "grpc:reader.readerService"},
      {"java keeps the name: no such stub", "grpc:reader.readerService", "grpc_client:ReaderService",
       "gw/Main.java", "", ""},
      {"no position: as written only", "grpc:reader.readerService", "grpc_client:ReaderService", "", "", ""},
      {"rust splits an acronym", "grpc:a.HTTPService", "grpc_client:HttpService", "src/main.rs", "",
       "grpc:a.HTTPService"},
      {"go keeps the acronym", "grpc:a.HTTPService", "grpc_client:HttpService", "main.go", "", ""},
      {"ruby capitalises", "grpc:readerService", "grpc_client:ReaderService", "lib/client.rb", "",
       "grpc:readerService"},
      {"two services one go name: the package decides", "grpc:a.readerService;grpc:b.ReaderService",
       "grpc_client:ReaderService", "gw/main.go", "example.com/gen/a", "grpc:a.readerService"},
      {"two services one go name, no evidence: dropped", "grpc:a.readerService;grpc:b.ReaderService",
       "grpc_client:ReaderService", "gw/main.go", "", ""},
      {"java reaches only the one written so", "grpc:a.readerService;grpc:b.ReaderService",
       "grpc_client:ReaderService", "gw/Main.java", "", "grpc:b.ReaderService"},
  };
  // An empty string gives an empty list, which is how a row says that nothing may be linked.
  auto split = [](std::string_view s) {
    std::vector<std::string> out;
    for (size_t at = 0; at < s.size();) {
      size_t semi = s.find(';', at);
      out.emplace_back(s.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
      at = semi == std::string_view::npos ? s.size() : semi + 1;
    }
    return out;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(2);
    // Kept in the order of the row, so the names collected at the end line up with the expected
    // list.
    std::vector<std::pair<std::string, NodeId>> services;
    for (const auto& q : split(c.services)) {
      std::vector<Cell> cells;
      // Skips the five characters of "grpc:" and stops at the last dot: in
      // "grpc:reader.readerService" the dot is at 11, so 6 characters, "reader", are taken.
      // Without a dot the length is 0 and no package cell is added.
      std::string package = q.substr(5, q.rfind('.') == std::string::npos || q.rfind('.') < 5 ? 0 : q.rfind('.') - 5);
      if (!package.empty())
        cells.push_back(rpc_pkg(R"({"package":")" + package + R"(","go_package":"example.com/gen/)" + package + R"("})"));
      services.emplace_back(q, b.add(0, NodeKind::GRPC_SERVICE, q, C::Strong, std::move(cells)));
    }
    std::vector<Cell> cells;
    if (*c.file) cells.push_back(json_cell(CellType::POSITION, R"({"file":")" + std::string(c.file) + R"(","start_line":1,"end_line":1})"));
    if (*c.imports) cells.push_back(rpc_pkg(R"({"imports":[")" + std::string(c.imports) + R"("]})"));
    // The prefix decides the node kind and, further down, which way the edge is looked up: from
    // service to server, but from client to service.
    bool server = std::string_view(c.node).starts_with("grpc_server:");
    NodeId n = b.add(1, server ? NodeKind::GRPC_SERVER : NodeKind::GRPC_CLIENT, c.node, C::Strong, std::move(cells));
    run(run_grpc, b.g);
    std::vector<std::string> linked;
    for (const auto& [q, id] : services)
      if (server ? find_cross(b.g, id, n, EdgeCategory::HANDLED_BY) : find_cross(b.g, n, id, EdgeCategory::GRPC_CALLS))
        linked.push_back(q);
    // Comparing whole lists also catches a link to a service that should not have been reached.
    EXPECT_EQ(linked, split(c.linked));
  }
}

// Vendored copies of a standard proto's messages are no schema two services share.
TEST(MessageSchema, StandardMessagesLinkNothing) {
  GraphBuilder b(2);
  // Both repositories hold the same two messages, four nodes in all. Only "shop.Cart" forms a
  // pair; the two health messages are counted on the second line.
  for (size_t i = 0; i < 2; ++i) {
    b.add(i, NodeKind::MESSAGE_TYPE, "message:proto:grpc.health.v1.HealthCheckRequest");
    b.add(i, NodeKind::MESSAGE_TYPE, "message:proto:shop.Cart");
  }
  EXPECT_EQ(run(run_message_schema, b.g),
            "[schema-link] message_types=4 pairs=1 shared=1\n"
            "[schema-link] 2 message types of standard packages (health checking, reflection) link nothing\n");
  EXPECT_EQ(b.g.cross_edges.size(), 1u);
}

TEST(Rpc, PairsByNameAndNarrowsByHost) {
  GraphBuilder b(3);
  NodeId p1 = b.add(1, NodeKind::RPC_PROCEDURE, "rpc:user.byId");
  NodeId p2 = b.add(2, NodeKind::RPC_PROCEDURE, "rpc:user.byId");
  // The project and the infra service called "users" tie that host name to the second repository,
  // so a call to host "users" can mean only the procedure there.
  b.add(1, NodeKind::PROJECT, "project:users", C::Strong, {}, std::nullopt, "users");
  b.add(1, NodeKind::INFRA_RESOURCE, "infra:service:users");
  NodeId call = b.add(0, NodeKind::RPC_CALL, "rpc_call:user.byId", C::Weak, {hit(R"({"host":"users"})")});
  // With no host to go by, this call reaches the procedure in both repositories. Together with the
  // narrowed call that makes the 3 edges of the summary.
  NodeId plain = b.add(0, NodeKind::RPC_CALL, "rpc_call:user.byId @web");
  // Differs from the procedure only in case and pairs with nothing: 3 calls, 2 of them paired.
  b.add(0, NodeKind::RPC_CALL, "rpc_call:user.byid");
  std::string err = run(run_rpc, b.g);
  const Edge* e = find_cross(b.g, call, p1, EdgeCategory::RPC_CALLS);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(rule_of(*e), "host");
  // The weak call sets the confidence; narrowing by host does not raise it.
  EXPECT_EQ(e->confidence, C::Weak);
  EXPECT_EQ(find_cross(b.g, call, p2, EdgeCategory::RPC_CALLS), nullptr);
  // An edge found by name alone carries no evidence cell, so the evidence tally lists just the
  // host match.
  EXPECT_TRUE(find_cross(b.g, plain, p2, EdgeCategory::RPC_CALLS)->cells.empty());
  EXPECT_EQ(err,
            "[evidence-rules] resolver=rpc host=1\n"
            "[trpc-link] calls=3 paired=2 procedures=2 edges=3 narrowed-by-host=1\n");
}

TEST(Graphql, NameKeysAndPairs) {
  struct K {
    const char* in;
    const char* key;  // "-": none
  };
  // A leading "use" and a final "Query" are cut off and the rest is lowercased, so a generated
  // hook and its operation share a key. In "users" the "use" is part of the word and stays. No key
  // results when nothing telling is left, as with "useQuery" or "subscriptionQuery", or when the
  // name holds a dot or a dash.
  constexpr K kKeys[] = {{"GetUserQuery", "getuser"}, {"useGetUserQuery", "getuser"}, {"getUser", "getuser"},
                         {"get_user_query", "get_user"}, {"users", "users"}, {"userQuery", "user"},
                         {"useQuery", "-"}, {"client.query", "-"}, {"Query", "-"}, {"q", "-"},
                         {"_", "-"}, {"subscriptionQuery", "-"}, {"user-profile", "-"}};
  for (const K& k : kKeys) {
    SCOPED_TRACE(k.in);
    auto key = graphql_name_key(k.in);
    EXPECT_EQ(key.value_or("-"), k.key);
  }
  GraphBuilder b(2);
  // Differs from the next resolver only in case. Both fold to the key "users", so the one
  // operation pairs with each of them.
  NodeId upper = b.add(1, NodeKind::GRAPHQL_RESOLVER, "graphql_resolver:Users");
  b.add(1, NodeKind::GRAPHQL_RESOLVER, "graphql_resolver:users");
  // Names a root type and not a field, so it is dropped as type-level before any pairing.
  b.add(1, NodeKind::GRAPHQL_RESOLVER, "graphql_resolver:Query");
  NodeId op = b.add(0, NodeKind::GRAPHQL_OPERATION, "graphql_op:users", C::Medium);
  b.add(0, NodeKind::GRAPHQL_OPERATION, "graphql_op:useQuery");
  std::string err = run(run_graphql, b.g);
  ASSERT_EQ(b.g.cross_edges.size(), 2u);
  // The edges are checked by position: the resolver that was added first has to come first.
  EXPECT_EQ(b.g.cross_edges[0].from, op);
  EXPECT_EQ(b.g.cross_edges[0].to, upper);
  EXPECT_EQ(b.g.cross_edges[0].confidence, C::Medium);
  EXPECT_EQ(err, "[graphql-resolve] 2 pairs; dropped: type-level=1, unkeyable=1, no-match=0; narrowed-by-host=0\n");
}

}  // namespace
}  // namespace vesk::graph::testing
