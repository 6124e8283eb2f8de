/*
 * Checks how the nodes of repository graphs are sorted into services and how the edges between
 * them are gathered into links. RepoBuilder makes the small graphs: nodes are added, edges are set
 * on its graph, and that graph is then copied into a graph::Graph, so a later change to the
 * builder would not reach it. The first tests take the steps singly: repository labels, keying,
 * the service of a path, the channel of an edge. Later ones run service_map or service_links on a
 * whole graph and compare services, links and counts. Standard error is captured around those
 * calls, and one test also checks its summary lines.
 */
#include "vesk/code_domain/services.hpp"

#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain {
namespace services_test {

using graph::Confidence;
using graph::EdgeCategory;
using graph::NodeKind;
using Keying = ServiceKeying;

// A tiny repository graph builder: nodes get a POSITION cell when given a file.
struct RepoBuilder {
  graph::RepoGraph r;
  // The repository id must be set before the first add, which builds the node ids from it.
  explicit RepoBuilder(graph::RepoId id) { r.repo = id; }
  // Puts the node in the list and its names in nav; both are needed, since kind and qualified name
  // are looked up by id in nav. The id comes from repository, kind and qualified name, so two
  // nodes of one kind need different names, as the two queue producers further down have.
  graph::NodeId add(NodeKind kind, std::string qname, std::string file = "",
                    std::vector<graph::Cell> cells = {}) {
    graph::NodeId id = graph::node_id(r.repo, kind, qname);
    // The position goes in front of the caller's cells. Without a file there is no such cell, and
    // the node's service has to be found another way.
    if (!file.empty())
      cells.insert(cells.begin(), graph::json_cell(graph::CellType::POSITION,
                                                   "{\"file\":" + json::quote(file) + "}"));
    r.nodes.push_back({id, r.repo, Confidence::Strong, std::move(cells)});
    // The text after the last colon: worker::jobs::run gives run. Without a colon rfind returns
    // npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string name = qname.substr(qname.rfind(':') + 1);
    graph::define(r.nav, id, name, qname, kind, std::nullopt);
    return id;
  }
  graph::NodeId project(std::string path, std::string eco) {
    // The root project keeps its dot in the qualified name, while its cell holds an empty path.
    std::string payload = "{\"ecosystem\":" + json::quote(eco) + ",\"path\":" +
                          json::quote(path == "." ? "" : path) + "}";
    return add(NodeKind::PROJECT, "project:" + path, "",
               {graph::json_cell(graph::CellType::ORIGIN, payload)});
  }
};

graph::Edge edge(graph::NodeId a, graph::NodeId b, EdgeCategory c, Confidence conf = Confidence::Strong) {
  return {a, b, c, conf, {}};
}

// A label is the last folder of the path. Labels that clash take their parent folder in front, and
// the repository id comes in when the paths have the same parts.
TEST(Services, RepoLabels) {
  using In = std::vector<std::pair<graph::RepoId, std::string>>;
  auto labels = [](In in) { return repo_labels(in); };
  EXPECT_EQ(labels({{1, "/home/u/work/svc"}}), (RepoLabels{{1, "svc"}}));
  // The root has no last folder, so a fixed word stands in.
  EXPECT_EQ(labels({{1, "/"}}), (RepoLabels{{1, "repo"}}));
  EXPECT_EQ(labels({{1, "/a/x/svc"}, {2, "/b/y/svc"}}), (RepoLabels{{1, "x/svc"}, {2, "y/svc"}}));
  // /svc has no parent to add and keeps the short label while the other grows to a/svc, which is
  // enough to tell them apart.
  EXPECT_EQ(labels({{1, "/a/svc"}, {2, "/svc"}}), (RepoLabels{{1, "a/svc"}, {2, "svc"}}));
  // An id listed twice gets one label, from its first path.
  EXPECT_EQ(labels({{5, "/a/b"}, {5, "/c/d"}}), (RepoLabels{{5, "b"}}));
  // Both paths have the parts a and svc, so more folders in front could not separate them. The
  // second takes # and the last three digits of its id, 789.
  EXPECT_EQ(labels({{1, "/a/svc"}, {123456789, "/a/./svc/"}}),
            (RepoLabels{{1, "a/svc"}, {123456789, "a/svc#789"}}));
  EXPECT_EQ(path_components("/a/svc/"), path_components("/a/./svc"));
  // A .. part is dropped and not resolved: the a before it stays.
  EXPECT_EQ(path_components("/a/../svc"), (std::vector<std::string>{"a", "svc"}));
}

TEST(Services, ServiceLabels) {
  RepoLabels one{{1, "svc"}}, two{{1, "svc"}, {2, "web"}};
  Keying top{Keying::Rule::top_level_dir, {}};
  // A file in no folder and a path whose first part is empty both go to (root).
  EXPECT_EQ(service_label("README.md", 1, top, one), "(root)");
  EXPECT_EQ(service_label("/abs", 1, top, one), "(root)");
  EXPECT_EQ(service_label("src/a.ts", 1, top, one), "src");
  // With two labelled repositories src alone could mean either, so the repository's label goes in
  // front.
  EXPECT_EQ(service_label("src/a.ts", 1, top, two), "svc/src");
  // One root is the beginning of the other's name, so a match has to end at a slash: apps/web may
  // take neither apps/web-admin/x.ts nor apps/webby/x.ts.
  Keying roots{Keying::Rule::project_roots, {"apps/web", "apps/web-admin"}};
  EXPECT_EQ(service_label("apps/web-admin/x.ts", 1, roots, one), "apps/web-admin");
  EXPECT_EQ(service_label("apps/web/x.ts", 1, roots, one), "apps/web");
  EXPECT_EQ(service_label("apps/webby/x.ts", 1, roots, one), "(outside projects)");
  EXPECT_EQ(service_label("tools/x.ts", 1, roots, one), "(outside projects)");
  Keying per{Keying::Rule::per_repo, {}};
  EXPECT_EQ(service_label("x", 2, per, two), "web");
  // An id without a label is still named, by its number.
  EXPECT_EQ(service_label("x", 9, per, two), "repo9");
}

TEST(Services, KeyingAndPlatformHosts) {
  graph::Graph two;
  two.repos.push_back(RepoBuilder(1).r);
  RepoBuilder b(2);
  b.project("apps/web", "npm");
  two.repos.push_back(b.r);
  // Two repositories settle the rule by themselves; the project in the second does not turn it
  // into project_roots.
  EXPECT_EQ(service_keying(two).rule, Keying::Rule::per_repo);

  graph::Graph root_only;
  RepoBuilder c(1);
  c.project(".", "npm");
  root_only.repos.push_back(c.r);
  // A project at the root gives no folder to divide the repository by, so the top-level folders
  // are used.
  EXPECT_EQ(service_keying(root_only), (Keying{Keying::Rule::top_level_dir, {}}));

  graph::Graph app;
  RepoBuilder d(1);
  d.project("app", "npm");
  d.project("app/android", "gradle");
  d.project("app/android/app", "gradle");
  d.project("app/ios", "swift");
  d.project("app/server", "gradle");
  d.project("native", "cmake");
  d.project("native/android", "gradle");
  app.repos.push_back(d.r);
  // app/android/app maps to app and not to app/android, because the host it lies in is folded
  // itself. app/server has the ecosystem of app/android but not a platform's folder name, and
  // stays a root. native/android stays one too: the cmake project above it takes in no hosts.
  EXPECT_EQ(platform_hosts(app),
            (PlatformHostMap{{"app/android", "app"}, {"app/android/app", "app"}, {"app/ios", "app"}}));
  // Of the seven projects the three folded hosts are gone, so a file in app/ios is matched by the
  // root app.
  EXPECT_EQ(service_keying(app),
            (Keying{Keying::Rule::project_roots, {"app", "app/server", "native", "native/android"}}));

  // The keying from a list of the PROJECT nodes (as a frozen view lists them) is the same.
  auto listed = [](const graph::Graph& g) {
    // ProjectNode keeps a pointer to the node, so r and n must be references and g must outlive
    // the list.
    std::vector<ProjectNode> out;
    for (const auto& r : g.repos)
      for (const auto& n : r.nodes)
        if (graph::kind_of(r.nav, n.id) == NodeKind::PROJECT) out.push_back({&n, *graph::qname_of(r.nav, n.id)});
    return out;
  };
  for (const graph::Graph* g : {&two, &root_only, &app}) {
    EXPECT_EQ(service_keying(*g, listed(*g)), service_keying(*g));
    EXPECT_EQ(graph_project_roots(listed(*g)), graph_project_roots(*g));
  }

  // A root between a host and its app root blocks the fold unless it is folded itself.
  std::vector<std::pair<std::string, std::string>> blocked = {
      {".", "dart"}, {"mid", "python"}, {"mid/ios", "swift"}, {"android", "gradle"}};
  // android folds into the dart app at the root. mid/ios does not: mid, a python project, lies
  // between them and is no folded host.
  EXPECT_EQ(platform_host_roots(blocked), (PlatformHostMap{{"android", "."}}));
}

TEST(Services, LinkChannels) {
  struct Case {
    const char* qname;
    const char* fallback;
    const char* want;
  };
  // The fallback stands in when the name yields no channel: an unknown prefix, or endpoint: with
  // no method and path after it. ws_client: is a known prefix with nothing behind it, and the
  // result is empty although a fallback was given. The host after the space and @ is cut, so calls
  // to one path on different hosts share a channel.
  constexpr Case kCases[] = {
      {"endpoint:get:/users/{id}", "", "GET /users/{id}"},
      {"endpoint:get:/users @api.io", "", "GET /users"},
      {"queue_producer:orders", "fb", "orders"},
      {"ws_client:", "fb", ""},
      {"svc::handler", "handler", "handler"},
      {"svc::handler", "", "svc::handler"},
      {"endpoint:", "x", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.qname);
    EXPECT_EQ(link_channel(c.qname, c.fallback), c.want);
  }
  // The first colon after the prefix ends the method, so the one inside the path survives.
  EXPECT_EQ(parse_endpoint_name("endpoint:post:/a:b"), (std::pair<std::string, std::string>{"POST", "/a:b"}));
  EXPECT_FALSE(parse_endpoint_name("endpoint:nocolon"));
  EXPECT_EQ(code_language_of_path("a/b.tsx"), "typescript");
  EXPECT_FALSE(code_language_of_path("Makefile"));
}

TEST(Services, ServiceMap) {
  RepoBuilder r(7);
  auto web_call = r.add(NodeKind::FUNCTION, "web::call", "web/client.ts");
  auto web_call2 = r.add(NodeKind::FUNCTION, "web::call2", "web/client2.ts");
  auto route = r.add(NodeKind::ROUTE, "api::route", "api/routes.py");
  // It has no position of its own; the file in its hit cell places it in web.
  auto ep = r.add(NodeKind::ENDPOINT, "endpoint:GET:/users", "",
                  {graph::json_cell(graph::CellType::ENDPOINT_HIT, "{\"file\":\"web/client.ts\"}")});
  auto module = r.add(NodeKind::MODULE, "worker::jobs", "worker/jobs.go");
  auto fn = r.add(NodeKind::FUNCTION, "worker::jobs::run");  // located through DEFINES
  auto cfg = r.add(NodeKind::CONFIG_KEY, "config:env:DB_URL", "api/settings.py");
  auto orphan = r.add(NodeKind::FUNCTION, "lost::fn");
  auto orphan2 = r.add(NodeKind::FUNCTION, "lost::fn2");  // neighbour of an unlocated node only
  auto synthetic = r.add(NodeKind::FUNCTION, "synthetic");
  // A position that does not parse must leave the node unlocated and not stop the map.
  r.add(NodeKind::FUNCTION, "bad::pos", "", {graph::json_cell(graph::CellType::POSITION, "{bad")});
  // A file is inferred from a located neighbour: fn gets worker/jobs.go from its module. orphan
  // and orphan2 have only each other, so neither gets one. The call from web_call to ep is among
  // the repository's own edges, not the cross edges, and makes no link.
  r.r.edges = {edge(module, fn, EdgeCategory::DEFINES), edge(orphan, orphan2, EdgeCategory::CALLS),
               edge(web_call, ep, EdgeCategory::CALLS)};
  graph::Graph g;
  g.repos.push_back(r.r);
  // Six edges make four buckets: the two from ep to route share one, and the config edge, fn to
  // route and the co-change have one each. The edge to synthetic is unplaced. The co-change stays
  // inside web, which leaves three links and one self link.
  g.cross_edges = {
      edge(ep, route, EdgeCategory::HTTP_CALLS, Confidence::Medium),
      edge(ep, route, EdgeCategory::HTTP_CALLS, Confidence::Strong),
      edge(fn, cfg, EdgeCategory::SHARES_CONFIG),
      edge(fn, route, EdgeCategory::HTTP_CALLS),
      edge(web_call, web_call2, EdgeCategory::CO_CHANGES),
      edge(web_call, synthetic, EdgeCategory::QUEUE_FLOWS),  // no file to infer
  };
  RepoLabels labels{{7, "mono"}};
  testing::internal::CaptureStderr();
  ServiceMap m = service_map(g, labels);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.keying.rule, Keying::Rule::top_level_dir);
  ASSERT_EQ(m.services.size(), 3u);
  EXPECT_EQ(m.services[0].id, "api");
  EXPECT_EQ(m.services[0].languages, (std::vector<std::string>{"python"}));
  EXPECT_EQ(m.services[0].routes, 1u);
  // Links are counted here, not edges: the one from web holds two edges and adds 1, and the one
  // from worker adds the other. The outbound one is the config link, which is listed from api.
  EXPECT_EQ(m.services[0].inbound, 2u);
  EXPECT_EQ(m.services[0].outbound, 1u);
  EXPECT_EQ(m.services[1].id, "web");
  EXPECT_EQ(m.services[1].endpoints, 1u);
  // ep adds no third file, as it shares web/client.ts with web_call.
  EXPECT_EQ(m.services[1].files, 2u);
  EXPECT_EQ(m.services[1].outbound, 1u);
  EXPECT_EQ(m.services[2].id, "worker");
  EXPECT_EQ(m.services[2].nodes, 2u);  // the module and its DEFINES-located function
  EXPECT_EQ(m.services[2].repo, "mono");
  ASSERT_EQ(m.links.size(), 3u);
  // Symmetric: listed from the byte-smaller service, examples swapped; the channel comes
  // from the edge's own source end.
  EXPECT_EQ(m.links[0], (ServiceLink{"api", "worker", "SHARES_CONFIG", "run", 1,
                                     Confidence::Strong, "config:env:DB_URL", "worker::jobs::run"}));
  // One Medium and one Strong edge give a single link of count 2 at Medium.
  EXPECT_EQ(m.links[1], (ServiceLink{"web", "api", "HTTP_CALLS", "GET /users", 2, Confidence::Medium,
                                     "endpoint:GET:/users", "api::route"}));
  EXPECT_EQ(m.links[2].from, "worker");
  EXPECT_EQ(m.links[2].to, "api");
  EXPECT_EQ(m.links[2].channel, "run");
  EXPECT_EQ(m.self_links, 1u);       // the co-change inside web
  EXPECT_EQ(m.unlocated_nodes, 4u);  // orphan, orphan2, synthetic, bad::pos
  EXPECT_NE(err.find("[cross-links] buckets=4 unplaced=1 cross_edges=6\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[arch] 3 services, 3 links (keying=top_level_dir buckets=4 unplaced=1 self=1 "
                     "unlocated=4)\n"),
            std::string::npos)
      << err;

  std::string j = service_map_json(m);
  EXPECT_TRUE(j.starts_with("{\"keying\":\"top_level_dir\",\"services\":[{\"id\":\"api\",\"repo\":\"mono\","
                            "\"languages\":[\"python\"],\"files\":2,\"nodes\":2,\"routes\":1,"))
      << j;
  EXPECT_TRUE(j.ends_with("\"self_links\":1,\"unlocated_nodes\":4}")) << j;
}

// A README or a test naming code of another service is no runtime link: it is listed apart
// and counts in no service's inbound or outbound.
TEST(Services, DocumentsAndTestsAreListedApart) {
  struct Case {
    EdgeCategory category;
    bool runtime;
  };
  const Case kCases[] = {{EdgeCategory::DOCUMENTS, false}, {EdgeCategory::TESTS, false},
                         {EdgeCategory::HTTP_CALLS, true}, {EdgeCategory::GRPC_CALLS, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(graph::category_name(c.category)));
    RepoBuilder r(7);
    // The top folder becomes the service. Both services are listed even when the edge between them
    // is no runtime link.
    auto doc = r.add(NodeKind::DOC_SECTION, "docs::README::configuration", "agent/README.md");
    auto code = r.add(NodeKind::FUNCTION, "telemetry::conftest::MCP_PORT", "telemetry/conftest.py");
    graph::Graph g;
    g.repos.push_back(r.r);
    g.cross_edges = {edge(doc, code, c.category)};
    testing::internal::CaptureStderr();
    ServiceMap m = service_map(g, RepoLabels{{7, "demo"}});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.links.size(), c.runtime ? 1u : 0u);
    EXPECT_EQ(m.doc_test_links.size(), c.runtime ? 0u : 1u);
    ASSERT_EQ(m.services.size(), 2u);
    EXPECT_EQ(m.services[0].outbound, c.runtime ? 1u : 0u);  // agent
    EXPECT_EQ(m.services[1].inbound, c.runtime ? 1u : 0u);   // telemetry
    std::string j = service_map_json(m);
    // A row begins alike in both lists, so the search includes the opening of the list. For a
    // document or a test the runtime list must be empty just before it.
    std::string row = "{\"from\":\"agent\",\"to\":\"telemetry\",\"mechanism\":\"" +
                      std::string(graph::category_name(c.category));
    EXPECT_NE(j.find((c.runtime ? "\"links\":[" : "\"links\":[],\"doc_test_links\":[") + row), std::string::npos) << j;
  }
}

// A producer, consumer or client call in test code (tagged so by the build) makes a test
// link: listed apart, in no service's inbound or outbound, and apart from the runtime bucket
// of the same services, mechanism and channel.
TEST(Services, TestCodeLinksAreListedApart) {
  const auto test_tag = graph::json_cell(graph::CellType::ORIGIN, R"({"provenance":"test_fixture"})");
  struct Case {
    const char* name;
    bool test_producer, test_consumer;
    uint64_t runtime, test;  // edges in the runtime link, in the test link
  };
  // The consumer is on both edges, so tagging it makes both of them test edges. Tagging the
  // producer moves one and leaves the edge from real at runtime.
  const Case kCases[] = {{"runtime producer and consumer", false, false, 2, 0},
                         {"a test sends", true, false, 1, 1},
                         {"a test consumes", false, true, 0, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RepoBuilder r(7);
    std::vector<graph::Cell> p_cells, c_cells;
    if (c.test_producer) p_cells.push_back(test_tag);
    if (c.test_consumer) c_cells.push_back(test_tag);
    // The path runs through src/test in each case, also in the one that expects two runtime edges:
    // the tag decides, not the folder.
    auto producer = r.add(NodeKind::QUEUE_PRODUCER, "queue_producer:order", "shipping/src/test/T.java", p_cells);
    auto consumer = r.add(NodeKind::QUEUE_CONSUMER, "queue_consumer:order", "invoicing/src/main/L.java", c_cells);
    // The suffix gives the second producer a name and id of its own, but its channel is still
    // order, so in the first case both edges fall into one link of count 2.
    auto real = r.add(NodeKind::QUEUE_PRODUCER, "queue_producer:order @x", "shipping/src/main/S.java");
    graph::Graph g;
    g.repos.push_back(r.r);
    g.cross_edges = {edge(producer, consumer, EdgeCategory::QUEUE_FLOWS),
                     edge(real, consumer, EdgeCategory::QUEUE_FLOWS, Confidence::Weak)};
    testing::internal::CaptureStderr();
    ServiceMap m = service_map(g, RepoLabels{{7, "demo"}});
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(m.links.size(), c.runtime ? 1u : 0u);
    // When the consumer is a test the list is empty, and indexing it would be out of bounds.
    if (c.runtime) {
      EXPECT_EQ(m.links[0].count, c.runtime);
    }
    ASSERT_EQ(m.doc_test_links.size(), c.test ? 1u : 0u);
    if (c.test) {
      EXPECT_EQ(m.doc_test_links[0].mechanism, "QUEUE_FLOWS");
      EXPECT_EQ(m.doc_test_links[0].count, c.test);
    }
    ASSERT_EQ(m.services.size(), 2u);
    EXPECT_EQ(m.services[1].outbound, c.runtime ? 1u : 0u);  // shipping: its runtime link only
  }
}

TEST(Services, NeighbourInferencePicksSmallestFile) {
  RepoBuilder r(1);
  // The module added first, whose edge also comes first, lies in b/m.py. A choice by order would
  // give b, so this shows that the smaller path, a/m.py, wins.
  auto a = r.add(NodeKind::MODULE, "b::m", "b/m.py");
  auto b = r.add(NodeKind::MODULE, "a::m", "a/m.py");
  auto f = r.add(NodeKind::FUNCTION, "x");
  r.r.edges = {edge(a, f, EdgeCategory::CONTAINS), edge(b, f, EdgeCategory::CONTAINS)};
  graph::Graph g;
  g.repos.push_back(r.r);
  testing::internal::CaptureStderr();
  ServiceMap m = service_links(g, {}, {Keying::Rule::top_level_dir, {}});
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(m.services.size(), 2u);
  EXPECT_EQ(m.services[0].id, "a");
  EXPECT_EQ(m.services[0].nodes, 2u);
  // No labels were passed, so the repository is named by its number.
  EXPECT_EQ(m.services[0].repo, "repo1");
}

TEST(Services, ServiceRowsAndFoldedHosts) {
  std::map<std::string, ServiceTally> tallies;
  tallies["cfg"].files = {"cfg/app.yaml", "cfg/README.md"};
  tallies["cfg"].nodes = 2;
  // Three files but two languages, since .ts and .tsx both count as typescript.
  tallies["web"].files = {"web/a.ts", "web/b.tsx", "web/c.py"};
  // Inbound, then outbound. cfg has no entry, and its row must read as zero for both.
  const LinkCounts links{{"web", {1, 2}}};
  // The tallies are moved in and must not be read afterwards.
  const auto rows = service_rows(std::move(tallies), links);
  ASSERT_EQ(rows.size(), 2u);
  // Configuration only: no code language, files still counted, no links.
  EXPECT_EQ(rows[0].id, "cfg");
  EXPECT_TRUE(rows[0].languages.empty());
  EXPECT_EQ(rows[0].files, 2u);
  EXPECT_EQ(std::pair(rows[0].inbound, rows[0].outbound), std::pair(uint64_t(0), uint64_t(0)));
  EXPECT_EQ(rows[1].languages, (std::vector<std::string>{"python", "typescript"}));
  EXPECT_EQ(std::pair(rows[1].inbound, rows[1].outbound), std::pair(uint64_t(1), uint64_t(2)));
  const std::vector<std::string> roots{"app", "app/ios"};
  // app/ios is itself among the roots, so it was not folded and is left out of the pairs.
  EXPECT_EQ(folded_host_pairs({{"app/android", "app"}, {"app/ios", "app"}}, roots),
            (std::vector<std::string>{"app/android->app"}));
  EXPECT_TRUE(folded_host_pairs({}, roots).empty());
}

}  // namespace
}  // namespace vesk::code_domain
