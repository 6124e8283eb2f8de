// Client base paths gathered across files (Dio bases per project, URL-builder methods through
// the constants) and their application to endpoint paths.
#include <gtest/gtest.h>

#include "build/endpoint_bases.hpp"
#include "build/endpoint_fold.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::build::grafts {
namespace endpoint_bases_test {

namespace services = parsers::code::extractors::services;
// Checks how a client's base path is read from source text, kept per project or per URL-building
// method, and written into endpoint paths. base_from_url judges a single URL. fold_endpoint_bases
// applies such judgements to the facts of all files in the language groups, and
// fold_endpoint_templates then rewrites the endpoint nodes from its result, so the two must run in
// that order. Constants have to be bound in the table before either runs. This repo id goes into
// the node ids made with node_id, which lets a test compute the id an endpoint should have after
// its path changes.
constexpr graph::RepoId kRepo = 3;

// The path is empty for both NoPrefix and Rejected, so the kind is what tells "adds nothing" from
// "cannot be used".
struct UrlCase {
  const char* text;
  BaseKind kind;
  const char* path;
};

TEST(EndpointBases, BaseFromUrl) {
  constexpr UrlCase kCases[] = {
      {"https://api.x.io/v2/", BaseKind::Base, "/v2"},
      {"/api", BaseKind::Base, "/api"},
      {"https://api.x.io", BaseKind::NoPrefix, ""},
      {"https://api.x.io/", BaseKind::NoPrefix, ""},
      {"api/v1", BaseKind::Rejected, ""},
      {"https://h/${\xE2\x80\xA6}/x", BaseKind::Rejected, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto o = base_from_url(c.text, {});
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.path, c.path);
  }
}

// A Dart file's module record with a POSITION naming the file, and facts on its module.
graph::FileParse dart_file(std::string_view path, std::vector<graph::NavFact> facts) {
  graph::FileParse f;
  // The path also serves as the module's qname, so each file gets its own id. It is pasted into
  // the JSON below unescaped and must hold no quotes or backslashes.
  const auto id = graph::node_id(kRepo, graph::NodeKind::MODULE, path);
  f.nodes.push_back(graph::Node{id, kRepo, graph::Confidence::Strong,
                                {graph::json_cell(graph::CellType::POSITION,
                                                  "{\"file\":\"" + std::string(path) + "\",\"start_line\":0,\"end_line\":1}")}});
  graph::define(f.nav, id, "m", path, graph::NodeKind::MODULE, std::nullopt);
  for (auto& fact : facts) graph::add_nav_fact(f.nav, id, std::move(fact));
  return f;
}

TEST(EndpointBases, DioBasesPerOwner) {
  rpc_needles::LanguageGroups groups;
  // The full URL here and the bare path in b.dart both reduce to "/api", so the project's files
  // agree and it gets one base.
  groups["dart"].push_back(dart_file("app/lib/a.dart", {graph::FactClientBase{"dio", "'https://h.io/api/'", 3}}));
  groups["dart"].push_back(dart_file("app/lib/b.dart", {graph::FactClientBase{"dio", "'/api'", 1}}));
  // Two usable bases that differ leave the project without a prefix, since neither can be
  // preferred.
  groups["dart"].push_back(dart_file("two/lib/a.dart", {graph::FactClientBase{"dio", "'/api'", 1},
                                                        graph::FactClientBase{"dio", "\"/rest\"", 2}}));
  // One base that cannot be resolved is enough to leave the project unprefixed; the good '/ok'
  // beside it does not help.
  groups["dart"].push_back(dart_file("three/lib/a.dart", {graph::FactClientBase{"dio", "'$host/api'", 1},
                                                          graph::FactClientBase{"dio", "'/ok'", 2}}));
  // The first expression is Dio's own baseUrl option and must not count as an unresolved base. The
  // second resolves through the value literal recorded on the same module.
  groups["dart"].push_back(dart_file("four/lib/a.dart", {graph::FactClientBase{"dio", "dio.options.baseUrl", 1},
                                                         graph::FactClientBase{"dio", "cfg.baseUrl", 2},
                                                         graph::FactValueLiteral{"cfg.baseUrl", "/v4"}}));
  // Lies under none of the project roots, so its result is filed under ".".
  groups["dart"].push_back(dart_file("lib/free.dart", {graph::FactClientBase{"dio", "baseUrl", 1}}));
  // Sits in the dart group but is not a .dart file. If it were read, "/ignored" would clash with
  // the "/api" of project app.
  groups["dart"].push_back(dart_file("app/x.ts", {graph::FactClientBase{"dio", "'/ignored'", 1}}));
  std::vector<ProjectRootEntry> projects;
  for (const char* p : {"app", "two", "three", "four"}) projects.push_back({p, p, "pubspec.yaml", "dart"});
  services::ConstTable t;
  auto fold = fold_endpoint_bases(groups, t, projects);
  ASSERT_TRUE(fold.client_bases.contains(OwnerKey("app")));
  EXPECT_EQ(fold.client_bases.at(OwnerKey("app")).path, "/api");
  // Of the two agreeing files the expression kept is the one in a.dart, with its quotes.
  EXPECT_EQ(fold.client_bases.at(OwnerKey("app")).expr, "'https://h.io/api/'");
  ASSERT_TRUE(fold.client_bases.contains(OwnerKey("four")));
  EXPECT_EQ(fold.client_bases.at(OwnerKey("four")).path, "/v4");
  EXPECT_EQ(fold.unprefixed.at("two"), "bases disagree on /api,/rest");
  EXPECT_EQ(fold.unprefixed.at("three"), "unresolved base '$host/api'");
  EXPECT_EQ(fold.unprefixed.at("."), "unresolved base baseUrl");
  // The line repeats the stored reason unchanged, and "." comes first among the projects.
  EXPECT_EQ(endpoint_base_lines(fold, "r").front(), "[endpoint-base] project . not prefixed: unresolved base baseUrl repo=r");
}

TEST(EndpointBases, BuilderMethodPrefixesWrapperCalls) {
  graph::FileParse f;
  const auto mod = graph::node_id(kRepo, graph::NodeKind::MODULE, "src::api");
  const auto cls = graph::node_id(kRepo, graph::NodeKind::CLASS, "src::api::Api");
  const auto method = graph::node_id(kRepo, graph::NodeKind::METHOD, "src::api::Api::url");
  const auto ep = graph::node_id(kRepo, graph::NodeKind::ENDPOINT, "endpoint:GET:/users");
  f.nodes.push_back(graph::Node{mod, kRepo, graph::Confidence::Strong,
                                {graph::json_cell(graph::CellType::POSITION, R"({"file":"src/api.ts","start_line":0,"end_line":9})")}});
  f.nodes.push_back(graph::Node{cls, kRepo, graph::Confidence::Strong, {}});
  f.nodes.push_back(graph::Node{method, kRepo, graph::Confidence::Strong, {}});
  // The hit names its wrapper method and owning class. That pair, "Api" and "url", links the
  // endpoint to the method that carries the prefix fact.
  f.nodes.push_back(graph::Node{ep, kRepo, graph::Confidence::Weak,
                                {graph::json_cell(graph::CellType::ENDPOINT_HIT,
                                                  R"({"method":"GET","path":"/users","file":"src/api.ts","wrapper":"url","wrapper_of":"Api"})")}});
  graph::define(f.nav, mod, "api", "src::api", graph::NodeKind::MODULE, std::nullopt);
  graph::define(f.nav, cls, "Api", "src::api::Api", graph::NodeKind::CLASS, mod);
  graph::define(f.nav, method, "url", "src::api::Api::url", graph::NodeKind::METHOD, cls);
  graph::define(f.nav, ep, "GET /users", "endpoint:GET:/users", graph::NodeKind::ENDPOINT, std::nullopt);
  // The fact holds the constant's name, not its value; the table entry bound below supplies the
  // URL, which reduces to "/api".
  graph::add_nav_fact(f.nav, method, graph::FactUrlPrefix{"API_BASE"});
  f.edges.push_back(graph::Edge{method, ep, graph::EdgeCategory::CALLS, graph::Confidence::Weak, {}});
  rpc_needles::LanguageGroups groups;
  // f is moved from here, so later checks read the file back through groups.
  groups["typescript"].push_back(std::move(f));
  services::ConstTable t;
  services::add_binding(t, "API_BASE", "https://api.shop.io/api/");
  auto fold = fold_endpoint_bases(groups, t, {});
  ASSERT_EQ(fold.builder_bases.size(), 1u);
  EXPECT_EQ(fold.builder_bases.begin()->second.path, std::optional<std::string>("/api"));
  auto counts = fold_endpoint_templates(groups, t, kRepo, fold);
  // The prefix came from a wrapper method, not from a project's client base, so it counts under
  // wrapper.
  EXPECT_EQ(counts.wrapper, 1u);
  EXPECT_EQ(counts.folded, 1u);
  EXPECT_EQ(endpoint_prefix_line(counts, "r"),
            "[endpoint-prefix] prefixed 1 endpoint paths (wrapper=1 base=0) prefixes=/api repo=r");
  const auto& g = groups["typescript"][0];
  // The id depends on the qname, so a new path means a new id. Node, edge target and nav entry
  // must all move together, or the call edge would point at an id no node has.
  const auto moved = graph::node_id(kRepo, graph::NodeKind::ENDPOINT, "endpoint:GET:/api/users");
  EXPECT_EQ(g.nodes[3].id, moved);
  // Resolving the prefix raises the endpoint from Weak to Medium.
  EXPECT_EQ(g.nodes[3].confidence, graph::Confidence::Medium);
  // The payload keeps the old path, the prefix and the constant's name, so the rewrite can be
  // traced back.
  EXPECT_EQ(g.nodes[3].cells[0].payload.data,
            R"({"method":"GET","path":"/api/users","file":"src/api.ts","wrapper":"url","wrapper_of":"Api","folded_from":"/users","prefix":"/api","prefix_from":"API_BASE"})");
  EXPECT_EQ(g.edges[0].to, moved);
  EXPECT_EQ(g.nav.qnames.at(moved), "endpoint:GET:/api/users");
}

// A name pair needs a method whose parent is a class. Node 2 is a method directly under a module
// and node 3 is the class itself, so both give nothing; node 4 gives "C" and "get".
TEST(EndpointBases, MethodOwnerNames) {
  graph::CodeNav nav;
  graph::define(nav, 1, "m", "m", graph::NodeKind::MODULE, std::nullopt);
  graph::define(nav, 2, "free", "m::free", graph::NodeKind::METHOD, 1);
  graph::define(nav, 3, "C", "m::C", graph::NodeKind::CLASS, 1);
  graph::define(nav, 4, "get", "m::C::get", graph::NodeKind::METHOD, 3);
  EXPECT_FALSE(method_owner_names(nav, 2));
  EXPECT_FALSE(method_owner_names(nav, 3));
  EXPECT_EQ(method_owner_names(nav, 4), (std::pair<std::string, std::string>{"C", "get"}));
}

}  // namespace
}  // namespace vesk::engine::build::grafts
