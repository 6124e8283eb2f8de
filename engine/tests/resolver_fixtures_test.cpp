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

namespace {

const std::string kFixtures = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/resolvers/";

struct Built {
  engine::BuildOutput out;
  std::string err;
};

Built build(std::vector<std::string> repos) {
  for (auto& r : repos) r = kFixtures + r;
  ::testing::internal::CaptureStderr();
  auto r = engine::generate_many(repos, false, true);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.has_value());
  return {r ? std::move(*r) : engine::BuildOutput{}, err};
}

graph::NodeId id_of(const graph::Graph& g, std::string_view qname) {
  for (const auto& r : g.repos)
    for (const auto& [id, q] : r.nav.qnames)
      if (q == qname) return id;
  ADD_FAILURE() << "no node " << qname;
  return 0;
}

// "rule/confidence" of the one cross edge from -> to, or "none".
std::string cross(const graph::Graph& g, std::string_view from, std::string_view to,
                  graph::EdgeCategory c) {
  graph::NodeId f = id_of(g, from), t = id_of(g, to);
  for (const auto& e : g.cross_edges)
    if (e.from == f && e.to == t && e.category == c) {
      auto ev = code_domain::evidence_of(e.cells);
      if (!ev) return "no evidence";
      return ev->emitter + "/" + ev->rule.value_or("-") + "/" +
             std::string(graph::confidence_name(e.confidence)) + "/" +
             std::string(code_domain::basis_name(ev->basis));
    }
  return "none";
}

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

struct HttpCase {
  const char* endpoint;
  const char* route;
  const char* edge;
};

TEST(ResolverFixtures, HttpTiersAcrossTwoRepositories) {
  Built b = build({"http/web", "http/api"});
  const auto& g = b.out.graph;
  constexpr HttpCase kCases[] = {
      {"endpoint:GET:/users/${…}", "GET /users/<int:uid>", "resolver:http/exact/medium/from_node"},
      {"endpoint:GET:/api/orders", "GET /orders", "resolver:http/endpoint_prefix/strong/from_node"},
      {"endpoint:GET:/items", "GET /api/items", "resolver:http/route_prefix/medium/from_node"},
      {"endpoint:DELETE:/ping", "ANY /ping/", "resolver:http/any/medium/from_node"},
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
  auto django = graph::nav::route_path_of_name("ANY /ping/");
  ASSERT_TRUE(django.has_value());
  EXPECT_EQ(graph::nav::canonical_route_path(*django), "/ping");
  EXPECT_NE(id_of(g, "ANY /ping/"), 0u);
}

TEST(ResolverFixtures, SharedSchemaAcrossTwoRepositories) {
  Built b = build({"shared_schema/billing", "shared_schema/shop"});
  const auto& g = b.out.graph;
  EXPECT_EQ(cross(g, "billing::schemas::InvoiceRequest", "shop::payloads::InvoiceRequest",
                  graph::EdgeCategory::SHARES_SCHEMA),
            "resolver:shared_schema/-/strong/from_node");
  EXPECT_EQ(cross(g, "billing::schemas::Ledger", "shop::payloads::Ledger", graph::EdgeCategory::SHARES_SCHEMA),
            "none");
  EXPECT_NE(b.err.find("[schema] indexed 2 schema types (0 in namespace packages), 1 cross-repo pairs\n"),
            std::string::npos)
      << b.err;
}

TEST(ResolverFixtures, DumpForParent) {
  const char* out = std::getenv("VESK_TEST_DUMP");
  if (!out) GTEST_SKIP() << "child mode only";
  Built http = build({"http/web", "http/api"});
  Built schema = build({"shared_schema/billing", "shared_schema/shop"});
  std::ofstream(out) << cross_dump(http.out.graph) << cross_dump(schema.out.graph);
}

TEST(ResolverFixtures, OneAndFourThreadsGiveTheSameCrossEdges) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::map<int, std::string> dumps;
  for (int n : {1, 4}) {
    fs::path out = fs::temp_directory_path() /
                   ("vesk-resolvers-" + std::to_string(n) + "-" + std::to_string(::getpid()));
    std::string cmd = "VESK_THREADS=" + std::to_string(n) + " VESK_TEST_DUMP=" + out.string() + " '" +
                      self + "' --gtest_filter=ResolverFixtures.DumpForParent >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    dumps[n] = ss.str();
    fs::remove(out);
  }
  EXPECT_FALSE(dumps[1].empty());
  EXPECT_EQ(dumps[1], dumps[4]);
}

}  // namespace
