/*
 * Feeds HTTP calls to add_http_endpoint and checks the nodes, edges, names and payloads it
 * appends. Out holds the collections that successive calls share, so a later call can meet a node
 * minted by an earlier one. A test that needs a clean start makes a new Out. Payloads are compared
 * as raw text where bytes or member order matter and as parsed JSON elsewhere.
 */
#include "vesk/code_domain/endpoints.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::code_domain {
namespace endpoints_test {

constexpr graph::RepoId kRepo = 42;
constexpr graph::NodeId kCaller = 7;

struct Out {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
  std::unordered_set<graph::NodeId> seen;

  graph::NodeId add(std::string method, std::string path, HttpEndpointExtras x = {},
                    std::string file = "src/a.py") {
    HttpEndpointCall c{std::move(method), std::move(path), std::move(file), 3, 5,
                       graph::Confidence::Medium};
    return add_http_endpoint(kRepo, c, x, kCaller, nodes, edges, nav, seen);
  }
  // The index follows the order in which node records were appended. at() throws for a missing
  // node or cell, so the test fails instead of reading out of bounds.
  nlohmann::json payload(size_t i) const {
    return nlohmann::json::parse(nodes.at(i).cells.at(0).payload.data);
  }
};

// "users" and "/users" come to the same path and so the same id. The second call adds an edge but
// no node record.
TEST(Endpoints, SamePathMintsOneNodeFirstCallFixesCell) {
  Out o;
  graph::NodeId a = o.add("GET", "users");
  graph::NodeId b = o.add("GET", "/users");
  EXPECT_EQ(a, b);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(o.edges.size(), 2u);
  EXPECT_EQ(*graph::qname_of(o.nav, a), "endpoint:GET:/users");
  EXPECT_EQ(*graph::name_of(o.nav, a), "GET /users");
  EXPECT_EQ(o.nodes[0].cells.size(), 1u);
  // The path gained a slash, so the spelling of the first call is kept as "raw".
  EXPECT_EQ(o.nodes[0].cells[0].payload.data,
            R"({"method":"GET","path":"/users","file":"src/a.py","line":3,"col":5,)"
            R"("confidence":"medium","raw":"users"})");
  // Each edge cites its own call (0-based row), unnamed until the parser's stamp names it.
  EXPECT_EQ(o.edges[0], (graph::Edge{kCaller, a, graph::EdgeCategory::CALLS,
                                     graph::Confidence::Medium, {}}
                             .with_cell(to_cell(site_evidence(2)))));
  // endpoint_id brings the path to the same form itself, so callers may pass it as written.
  EXPECT_EQ(endpoint_id(kRepo, "GET", "users"), a);

  Out p;
  // The path is already in its final form, so no "raw" is written.
  p.add("GET", "/users");
  EXPECT_FALSE(p.payload(0).contains("raw"));
}

// Calls of one path that name different hosts each keep theirs: a record of the node per new
// host, nothing more for a host named before, and none once a call of the node named no host.
TEST(Endpoints, EachCallKeepsTheHostItNames) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> hosts;  // of the calls, in order
    std::vector<std::string> recorded;              // "host" of each record, "" for none
  };
  const Case kCases[] = {
      {"three Feign clients", {"svc-b", "svc-c", "svc-d"}, {"svc-b", "svc-c", "svc-d"}},
      {"one host twice", {"svc-b", "svc-b", "svc-c"}, {"svc-b", "svc-c"}},
      {"first call names none", {std::nullopt, "svc-b"}, {""}},
      {"a later call names none", {"svc-b", std::nullopt}, {"svc-b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Out o;
    std::set<graph::NodeId> ids;
    for (const auto& h : c.hosts) ids.insert(o.add("GET", "/hello", {std::nullopt, h}));
    // Several records can share one id: the three-client case has three entries in nodes but a
    // single node id.
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(o.edges.size(), c.hosts.size());
    std::vector<std::string> got;
    // A record without a host reads as "", which is how the table spells it.
    for (size_t i = 0; i < o.nodes.size(); ++i) got.push_back(o.payload(i).value("host", ""));
    EXPECT_EQ(got, c.recorded);
  }
}

TEST(Endpoints, SpecialPathsAndVerbs) {
  Out o;
  graph::NodeId get = o.add("GET", "/x");
  graph::NodeId post = o.add("POST", "/x");
  EXPECT_NE(get, post);
  graph::NodeId tpl = o.add("GET", "${API}/users");
  EXPECT_EQ(*graph::qname_of(o.nav, tpl), "endpoint:GET:${API}/users");
  // Index 2 is the template path, the third node added. It gets no leading slash, so there is no
  // "raw" either.
  EXPECT_FALSE(o.payload(2).contains("raw"));
  graph::NodeId u1 = o.add("GET", "<unresolved>");
  graph::NodeId u2 = o.add("GET", "<unresolved>");
  EXPECT_EQ(u1, u2);
  graph::NodeId empty = o.add("GET", "");
  // An empty path stays empty; it does not become "/".
  EXPECT_EQ(*graph::qname_of(o.nav, empty), "endpoint:GET:");
  EXPECT_EQ(*graph::name_of(o.nav, empty), "GET ");
  // Six calls give five nodes because the two unresolved ones share theirs; each call still adds
  // its edge.
  EXPECT_EQ(o.nodes.size(), 5u);
  EXPECT_EQ(o.edges.size(), 6u);
}

TEST(Endpoints, ExtrasAreEscapedAndOrdered) {
  Out o;
  // "/a" needs no change, yet a "raw" passed in by the caller is still written.
  o.add("GET", "/a", {"url(\"x\")\t\\", "h\n"}, "we\"ird\\file.py");
  auto j = o.payload(0);
  EXPECT_EQ(j["raw"], "url(\"x\")\t\\");
  EXPECT_EQ(j["host"], "h\n");
  EXPECT_EQ(j["file"], "we\"ird\\file.py");
  // Order is checked on the text, since parsing into nlohmann::json sorts the members by key.
  std::string_view text = o.nodes[0].cells[0].payload.data;
  EXPECT_LT(text.find("\"raw\""), text.find("\"host\""));
  o.add("GET", "/b");
  EXPECT_FALSE(o.payload(1).contains("host"));
}

}  // namespace
}  // namespace vesk::code_domain
