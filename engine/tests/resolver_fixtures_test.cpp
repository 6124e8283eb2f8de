// Two-repository builds through generate_many: the cross edges each resolver draws between
// them, with rule word and confidence, the exact summary lines, and equal cross edges at one
// and four worker threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/route_paths.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace resolver_fixtures_test {

// Ends in a slash because build joins it to the repository names by plain concatenation.
const std::string kFixtures = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/resolvers/";

// The graph and the stderr text of one build, kept together so that a test can check an edge and
// the summary line that counted it.
struct Built {
  engine::BuildOutput out;
  std::string err;
};

// Builds the named repositories under root into one graph. repos is taken by value because the
// loop rewrites each name into a full path, and root must end in a slash.
Built build(std::vector<std::string> repos, const std::string& root = kFixtures) {
  for (auto& r : repos) r = root + r;
  ::testing::internal::CaptureStderr();
  auto r = engine::generate_many(repos, false, true);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.has_value());
  // A failed build is recorded by the expectation above and then yields an empty graph, so the
  // caller goes on and fails in its lookups rather than dereferencing an absent result.
  return {r ? std::move(*r) : engine::BuildOutput{}, err};
}

// Returns the first node with this qname in repository order. An unknown name adds a test failure
// and gives 0, so a "none" from cross can't pass unnoticed when the node itself is absent.
graph::NodeId id_of(const graph::Graph& g, std::string_view qname) {
  for (const auto& r : g.repos)
    for (const auto& [id, q] : r.nav.qnames)
      if (q == qname) return id;
  ADD_FAILURE() << "no node " << qname;
  return 0;
}

// An id without a node counts as Strong. Passed to graph::weaker, that leaves the decision to the
// other end of the edge.
graph::Confidence confidence_of(const graph::Graph& g, graph::NodeId id) {
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes)
      if (n.id == id) return n.confidence;
  return graph::Confidence::Strong;
}

// "emitter/rule/confidence/basis" of the one cross edge from -> to, or "none".
std::string cross(const graph::Graph& g, std::string_view from, std::string_view to,
                  graph::EdgeCategory c) {
  graph::NodeId f = id_of(g, from), t = id_of(g, to);
  for (const auto& e : g.cross_edges)
    if (e.from == f && e.to == t && e.category == c) {
      auto ev = code_domain::evidence_of(e.cells);
      // Tells an edge that exists without evidence apart from no edge at all. Further down, a
      // missing rule is printed as "-", which the shared_schema and rpc expectations contain.
      if (!ev) return "no evidence";
      return ev->emitter + "/" + ev->rule.value_or("-") + "/" +
             std::string(graph::confidence_name(e.confidence)) + "/" +
             std::string(code_domain::basis_name(ev->basis));
    }
  return "none";
}

// Writes one line per cross edge with its ids, category, confidence and cell payloads, in stored
// order. Two dumps are equal only if the edges also come in the same order.
std::string cross_dump(const graph::Graph& g) {
  std::string s;
  for (const auto& e : g.cross_edges) {
    s += std::to_string(e.from) + ">" + std::to_string(e.to) + " " + std::to_string(graph::id(e.category)) +
         " " + std::to_string(static_cast<int>(e.confidence));
    for (const auto& c : e.cells) s += " " + c.payload.data;
    s += "\n";
  }
  return s;
}

// Two qnames and the string cross should return for them, so one comparison covers emitter, rule,
// confidence and basis.
struct HttpCase {
  const char* endpoint;
  const char* route;
  const char* edge;
};

TEST(ResolverFixtures, HttpTiersAcrossTwoRepositories) {
  // The fixtures hold eight endpoints, of which seven pair. Of the two base_fold rows, "/health"
  // equals its route once the unknown base is dropped, while "/catalog" also has to allow for the
  // route's "/shop" segment.
  Built b = build({"http/web", "http/api"});
  const auto& g = b.out.graph;
  constexpr HttpCase kCases[] = {
      {"endpoint:GET:/users/${…}", "GET /users/<int:uid>", "resolver:http/exact/medium/from_node"},
      {"endpoint:GET:/api/orders", "GET /orders", "resolver:http/endpoint_prefix/strong/from_node"},
      {"endpoint:GET:/items", "GET /api/items", "resolver:http/route_prefix/medium/from_node"},
      {"endpoint:DELETE:/jobs", "ANY /jobs/", "resolver:http/any/medium/from_node"},
      {"endpoint:GET:${…}/health", "GET /health", "resolver:http/base_fold/medium/from_node"},
      {"endpoint:GET:${…}/catalog", "GET /shop/catalog", "resolver:http/base_fold/medium/from_node"},
      {"endpoint:GET:${…}/gw/shop/cart", "GET /shop/cart", "resolver:http/suffix/weak/from_node"},
  };
  for (const HttpCase& c : kCases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(cross(g, c.endpoint, c.route, graph::EdgeCategory::HTTP_CALLS), c.edge);
  }
  EXPECT_NE(b.err.find("[evidence-rules] resolver=http exact=1 endpoint_prefix=1 any=1 route_prefix=1 "
                       "base_fold=2 suffix=1\n"),
            std::string::npos)
      << b.err;
  EXPECT_NE(b.err.find("[http] routes=7 endpoints=8 paired=7 (exact=1 any=1 eprefix=1 rprefix=1 base=2 "
                       "suffix=1)\n"),
            std::string::npos)
      << b.err;
  EXPECT_NE(b.err.find("[http] mount-segment folds: paired=1 ambiguous=0\n"), std::string::npos);
  // A Django route carries the leading '/': the route index and the page route table read
  // the same path out of its name.
  auto django = graph::nav::route_path_of_name("ANY /jobs/");
  // django is dereferenced on the next line, so a name that yields no path has to stop the test
  // here.
  ASSERT_TRUE(django.has_value());
  // The canonical form drops the trailing slash, which lets "ANY /jobs/" meet the endpoint path
  // "/jobs" in the table above.
  EXPECT_EQ(graph::nav::canonical_route_path(*django), "/jobs");
  EXPECT_NE(id_of(g, "ANY /jobs/"), 0u);
}

TEST(ResolverFixtures, SharedSchemaAcrossTwoRepositories) {
  // With the contract both services build their invoice requests from.
  Built b = build({"shared_schema/billing", "shared_schema/shop", "shared_schema/contracts"});
  const auto& g = b.out.graph;
  // No rule word is set by this resolver, hence the "-". Ledger also exists on both sides, but the
  // summary indexes just two schema types and one pair, so a shared name is not enough.
  EXPECT_EQ(cross(g, "billing::schemas::InvoiceRequest", "shop::payloads::InvoiceRequest",
                  graph::EdgeCategory::SHARES_SCHEMA),
            "resolver:shared_schema/-/strong/from_node");
  EXPECT_EQ(cross(g, "billing::schemas::Ledger", "shop::payloads::Ledger", graph::EdgeCategory::SHARES_SCHEMA),
            "none");
  EXPECT_NE(b.err.find("[schema] indexed 2 schema types (0 in namespace packages), 1 cross-repo pairs\n"),
            std::string::npos)
      << b.err;
}

// category selects the edge to look up and the edges whose confidence is rechecked. line is
// searched for as a part of the build's stderr, since other passes print there too.
struct FlowCase {
  const char* fixture;
  const char* from;
  const char* to;
  graph::EdgeCategory category;
  const char* edge;
  const char* line;
};

// Each messaging fixture gets the cross edge its resolver prescribes: the rule word, the
// weaker confidence of the two ends, and the site the evidence pass gives it.
TEST(ResolverFixtures, MessagingFixturesPairTheirTwoSides) {
  const std::string root = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/messaging/";
  constexpr FlowCase kCases[] = {
      {"nats_ts", "queue_producer:stock.low", "queue_consumer:stock.low", graph::EdgeCategory::QUEUE_FLOWS,
       "resolver:queue/exact/medium/to_node",
       "[queues] resolver paired=1 skipped_unresolved=0 family_mismatch=0 wildcard=0 skipped_catchall=0\n"},
      {"grpc_python", "grpc_client:OrderService", "grpc:shop.v1.OrderService", graph::EdgeCategory::GRPC_CALLS,
       "resolver:grpc/all/medium/from_node",
       "[grpc-index] 1 services (1 qualified, 0 bare) -> 1 edges, 0 dropped ambiguous, 0 narrowed by "
       "package evidence, 0 narrowed by host\n"},
      {"grpc_python", "grpc:shop.v1.OrderService", "grpc_server:OrderService", graph::EdgeCategory::HANDLED_BY,
       "resolver:grpc/server_all/medium/from_node", "[grpc-server] 1 impls matched (1 services, 0 unmatched)\n"},
      {"spring_events", "event_emit:OrderShipped", "event_handle:OrderShipped", graph::EdgeCategory::EVENT_FLOWS,
       // A type-like key is folded before the lookup, so even the same spelling is "folded".
       "resolver:eventbus/folded/medium/from_node",
       "[eventbus] 1 pairs (exact=0 type-folded=1); handlers indexed: prefixed=1 by-name=0\n"},
      {"trpc_app", "rpc_call:cart.add", "rpc:cart.add", graph::EdgeCategory::RPC_CALLS,
       "resolver:rpc/-/medium/from_node",
       "[trpc-link] calls=1 paired=1 procedures=1 edges=1 narrowed-by-host=0\n"},
  };
  for (const FlowCase& c : kCases) {
    SCOPED_TRACE(c.fixture + std::string(" ") + c.from);
    // Each row builds its fixture anew. grpc_python is built twice, once for the edge from client
    // to service and once for the edge from service to server.
    Built b = build({c.fixture}, root);
    const auto& g = b.out.graph;
    EXPECT_EQ(cross(g, c.from, c.to, c.category), c.edge);
    EXPECT_NE(b.err.find(c.line), std::string::npos) << b.err;
    // Goes over every edge of the category, not just the named one, and works the expected
    // confidence out from the two end nodes as the finished build left them.
    for (const auto& e : g.cross_edges) {
      if (e.category != c.category) continue;
      EXPECT_EQ(e.confidence, graph::weaker(confidence_of(g, e.from), confidence_of(g, e.to)));
    }
  }
}

TEST(ResolverFixtures, WebsocketClientReachesTheHandlerOfAnotherRepository) {
  Built b = build({"websocket/chat_web", "websocket/chat_server"});
  const auto& g = b.out.graph;
  // The client and the handler are in different repositories and agree on the path /ws/chat, so
  // the pair falls under exact and the other counters stay at 0.
  EXPECT_EQ(cross(g, "ws_client:/ws/chat", "ws:/ws/chat", graph::EdgeCategory::WS_CONNECTS),
            "resolver:websocket/exact/medium/from_node");
  EXPECT_NE(b.err.find("[ws-resolve] 1 pairs (exact=1 suffix=0 param=0 inherited=0 wildcard=0 host=0) "
                       "dropped-generic=0 narrowed-by-host=0\n"),
            std::string::npos)
      << b.err;
}

// An overlay stanza mounts the server's routes under a prefix only a client knows; the
// stanza's origin bounds the pairing's confidence (a model's stanza gives at most weak).
TEST(ResolverFixtures, OverlayRoutePrefixMountsPairThroughTheResolver) {
  struct Case {
    // Text appended to the stanza in overlay.toml. The empty string leaves the origin key out
    // altogether.
    const char* origin;
    const char* edge;
  };
  constexpr Case kCases[] = {
      // The Express route itself is medium, so an unattributed or a person's mount stays there.
      {"", "resolver:http/exact/medium/from_node"},
      {"origin = \"human\"\n", "resolver:http/exact/medium/from_node"},
      {"origin = \"llm\"\n", "resolver:http/exact/weak/from_node"},
  };
  // The process id keeps test processes that run at the same time out of each other's directories.
  fs::path root = fs::temp_directory_path() / ("vesk-mounts-" + std::to_string(::getpid()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.origin);
    // Clears the tree of the previous row or of an interrupted run, so that no file from it takes
    // part in this build.
    fs::remove_all(root);
    fs::create_directories(root / "srv" / "svc");
    fs::create_directories(root / "srv" / ".vesk");
    fs::create_directories(root / "cli");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before build reads it. The same holds for the two files below.
    std::ofstream(root / "srv" / "svc" / "app.ts")
        << "import express from \"express\";\nconst app = express();\n"
           "app.get(\"/things\", (req, res) => res.json([]));\n";
    std::ofstream(root / "srv" / ".vesk" / "overlay.toml")
        << "version = 1\n\n[[route_prefix]]\nscope = \"svc\"\nprefix = \"/gw\"\n" << c.origin;
    // The client asks for /gw/things while the server declares /things. Only the stanza's "/gw" in
    // front of the route makes the two equal, so the edge depends on the overlay.
    std::ofstream(root / "cli" / "c.py") << "import requests\n\n\ndef f():\n    requests.get(\"/gw/things\")\n";
    Built b = build({"cli", "srv"}, root.string() + "/");
    const auto& g = b.out.graph;
    EXPECT_EQ(cross(g, "endpoint:GET:/gw/things", "GET /things", graph::EdgeCategory::HTTP_CALLS), c.edge);
    EXPECT_NE(b.err.find("[overlay] route_prefix repo=" + (root / "srv").string() +
                         " stanzas=1 mounted=1 unlocatable=0\n"),
              std::string::npos)
        << b.err;
    EXPECT_NE(b.err.find("[http] overlay mounts: routes=1 keys=1 paired=1\n"), std::string::npos) << b.err;
  }
  // A failed EXPECT does not leave the test, so the directory is also removed after a failing row.
  fs::remove_all(root);
}

TEST(ResolverFixtures, ContractOperationsLinkTheirServingRoute) {
  Built b = build({"contract_routes"});
  const auto& g = b.out.graph;
  // The contract and its route are in the same repository here. The second operation of the
  // fixture has no route and shows up as unmatched=1.
  EXPECT_EQ(cross(g, "contract::openapi::GET:/things", "GET /things", graph::EdgeCategory::DOCUMENTS),
            "pass:contract_link/exact/medium/from_node");
  EXPECT_NE(b.err.find("[contract-link] ops=2 exact=1 prefix=0 unmatched=1 edges=1\n"), std::string::npos)
      << b.err;
}

// The child half of the thread comparison below. It skips itself unless VESK_TEST_DUMP names an
// output file, so an ordinary run of the suite builds nothing here.
TEST(ResolverFixtures, DumpForParent) {
  const char* out = std::getenv("VESK_TEST_DUMP");
  if (!out) GTEST_SKIP() << "child mode only";
  Built http = build({"http/web", "http/api"});
  Built schema = build({"shared_schema/billing", "shared_schema/shop"});
  Built ws = build({"websocket/chat_web", "websocket/chat_server"});
  // The three dumps are always joined in this order, so the parent can compare the files as plain
  // text.
  std::ofstream(out) << cross_dump(http.out.graph) << cross_dump(schema.out.graph) << cross_dump(ws.out.graph);
}

TEST(ResolverFixtures, OneAndFourThreadsGiveTheSameCrossEdges) {
  // The test starts its own binary again, found through the Linux /proc link. A fresh process for
  // each count lets VESK_THREADS be in place before any build starts.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::map<int, std::string> dumps;
  for (int n : {1, 4}) {
    fs::path out = fs::temp_directory_path() /
                   ("vesk-resolvers-" + std::to_string(n) + "-" + std::to_string(::getpid()));
    // The filter limits the child to DumpForParent, which also keeps it from running this test and
    // starting children of its own.
    std::string cmd = "VESK_THREADS=" + std::to_string(n) + " VESK_TEST_DUMP=" + out.string() + " '" +
                      self + "' --gtest_filter=ResolverFixtures.DumpForParent >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    dumps[n] = ss.str();
    fs::remove(out);
  }
  // A child that skipped its work still exits with 0, and an absent file reads as an empty string.
  // Two empty dumps would compare equal, so this check has to stand beside the comparison.
  EXPECT_FALSE(dumps[1].empty());
  EXPECT_EQ(dumps[1], dumps[4]);
}

}  // namespace
