// Whole builds over the front-end and GraphQL fixtures: route tables in code become "page:"
// routes bound to their components, links reach pages, schema files give resolvers.
#include <gtest/gtest.h>

#include <map>

#include "vesk/engine/api.hpp"
#include "vesk/graph/ids.hpp"

using namespace vesk;

namespace frontend_build_test {

// The graph of one fixture build together with what that build printed, since the pass summaries
// checked below exist only on standard error.
struct Built {
  engine::BuildOutput out;
  std::string err;
};

// Each fixture is built once per process, and later calls with the same name return the stored
// result. The printed text is stored too, as a cached build prints nothing again.
const Built& build(const std::string& name) {
  // Tests hold the returned reference while other fixtures are added, as with spa and angular in
  // one test. A std::map keeps its elements in place on insertion, so those references stay valid.
  static std::map<std::string, Built> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  // Capture has to begin before generate and end right after it, so that err holds the lines of
  // this one build.
  testing::internal::CaptureStderr();
  auto r = engine::generate(std::string(VESK_SOURCE_DIR) + "/tests/fixtures/extractors/" + name, false, true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.has_value());
  return cache.emplace(name, Built{std::move(*r), std::move(err)}).first->second;
}

// Scans the repositories in order and returns the first id with this exact name, or nothing, so
// tests can check presence and absence with the same call.
std::optional<graph::NodeId> id_of(const Built& b, std::string_view qname) {
  for (const auto& r : b.out.graph.repos)
    for (const auto& [id, q] : r.nav.qnames)
      if (q == qname) return id;
  return std::nullopt;
}

// The reverse lookup of id_of, by key in each repository's name table. The caller decides what an
// id without a name becomes; the helpers below write "?".
std::optional<std::string> qname_of(const Built& b, graph::NodeId id) {
  for (const auto& r : b.out.graph.repos)
    if (auto it = r.nav.qnames.find(id); it != r.nav.qnames.end()) return it->second;
  return std::nullopt;
}

// Qualified names of the targets of `from`'s edges of one category.
std::vector<std::string> targets(const Built& b, graph::NodeId from, graph::EdgeCategory c) {
  std::vector<std::string> out;
  // Reads the edges held by the repositories but not the graph's cross_edges, which graphql_calls
  // covers separately. Edge order and repeats are kept, so a doubled edge fails an exact
  // comparison.
  for (const auto& r : b.out.graph.repos)
    for (const auto& e : r.edges)
      if (e.from == from && e.category == c) out.push_back(qname_of(b, e.to).value_or("?"));
  return out;
}

TEST(FrontendBuild, AngularRouteTable) {
  const Built& b = build("frontend/angular");
  EXPECT_TRUE(id_of(b, "page:/admin"));
  EXPECT_TRUE(id_of(b, "page:/**"));
  // The two marked routes add up from bound=1 for /admin and catchall=1 for the wildcard page.
  EXPECT_NE(b.err.find("[extract] nav-routes marked: 2 (page-qnamed 2) (bound=1 redirects=0 children=0 "
                       "rejected=0 catchall=1)\n"),
            std::string::npos)
      << b.err;
}

TEST(FrontendBuild, JsxRoutesHandledByComponents) {
  const Built& b = build("frontend/spa");
  auto home = id_of(b, "page:/");
  auto any = id_of(b, "page:/*");
  // Stops the test before the ids are dereferenced below.
  ASSERT_TRUE(home && any);
  // Comparing the whole list shows that the page has this one handler and no second one.
  EXPECT_EQ(targets(b, *home, graph::EdgeCategory::HANDLED_BY), std::vector<std::string>{"web::App::Home"});
  EXPECT_EQ(targets(b, *any, graph::EdgeCategory::HANDLED_BY), std::vector<std::string>{"web::App::NotFound"});
}

// The ROLE payloads of the nodes bearing a qname: role nodes fold into their declarations.
std::string roles_of(const Built& b, std::string_view qname) {
  // Payloads are joined without a separator. A role left on a second node of the same name would
  // give two JSON objects in a row and fail the exact comparison.
  std::string out;
  for (const auto& r : b.out.graph.repos)
    for (const auto& n : r.nodes)
      if (auto it = r.nav.qnames.find(n.id); it != r.nav.qnames.end() && it->second == qname)
        for (const auto& c : n.cells)
          if (c.kind == graph::CellType::ROLE) out += c.payload.data;
  return out;
}

TEST(FrontendBuild, ComponentsFoldIntoDeclarations) {
  const Built& spa = build("frontend/spa");
  // The same module gives a COMPONENT and a HOOK, so the role belongs to the declaration, not to
  // the file.
  EXPECT_EQ(roles_of(spa, "web::Cart::CartPage"), R"({"roles":["COMPONENT"]})");
  EXPECT_EQ(roles_of(spa, "web::Cart::useCart"), R"({"roles":["HOOK"]})");
  const Built& ng = build("frontend/angular");
  EXPECT_EQ(roles_of(ng, "src::app::short.pipe::ShortPipe"), R"({"roles":["PIPE"]})");
  EXPECT_EQ(roles_of(ng, "src::app::auth.guard::AuthGuard"), R"({"roles":["SERVICE"]})");
}

// "from -> to" of the NAVIGATES_TO edges whose source qname starts with a prefix.
std::vector<std::string> links_under(const Built& b, std::string_view prefix) {
  // The prefix is plain text, not a path segment: "web::Nav" covers the module itself, everything
  // inside it and also a sibling such as web::Navbar.
  std::vector<std::string> out;
  for (const auto& r : b.out.graph.repos)
    for (const auto& e : r.edges)
      if (e.category == graph::EdgeCategory::NAVIGATES_TO)
        if (auto from = qname_of(b, e.from); from && from->starts_with(prefix))
          out.push_back(*from + " -> " + qname_of(b, e.to).value_or("?"));
  return out;
}

// Module-level links move onto the module's one component.
TEST(FrontendBuild, NavigationLinksReachPages) {
  const Built& spa = build("frontend/spa");
  // The prefix would also match links still hanging on the module web::Nav, so a single entry from
  // web::Nav::Nav shows that the link has moved.
  EXPECT_EQ(links_under(spa, "web::Nav"), std::vector<std::string>{"web::Nav::Nav -> page:/"});
  EXPECT_NE(spa.err.find("[nav-links] router=2 href=0 origin=0 template=0 dynamic_skipped=0\n"), std::string::npos)
      << spa.err;
  // The template's links hang off its component's script module.
  const Built& ng = build("frontend/angular");
  // The source is the class AppComponent, so this link has gone from template to script module and
  // then on to the component.
  EXPECT_EQ(links_under(ng, "src::app::app.component"),
            std::vector<std::string>{"src::app::app.component::AppComponent -> page:/admin"});
  EXPECT_NE(ng.err.find("[nav-links] router=2 href=1 origin=0 template=2 dynamic_skipped=0\n"), std::string::npos)
      << ng.err;
}

TEST(FrontendBuild, SchemaFileResolvers) {
  const Built& b = build("graphql");
  EXPECT_TRUE(id_of(b, "graphql_resolver:Query"));
  EXPECT_TRUE(id_of(b, "graphql_resolver:me"));
  // Only Query and its field me become resolvers, which matches resolvers=2 below; the field id
  // gives none.
  EXPECT_FALSE(id_of(b, "graphql_resolver:id"));
  EXPECT_NE(b.err.find("[graphql-sdl] files=1 resolvers=2\n"), std::string::npos) << b.err;
}

TEST(FrontendBuild, ClientHostFacts) {
  const Built& b = build("graphql");
  auto module = id_of(b, "web::client");
  ASSERT_TRUE(module);
  std::vector<graph::NavFact> facts;
  // If no repository has facts for the module the list stays empty and the comparison below fails,
  // so no separate presence check is needed.
  for (const auto& r : b.out.graph.repos)
    if (auto it = r.nav.facts.find(*module); it != r.nav.facts.end()) facts = it->second;
  // The host keeps its port, and the exact list rules out a second fact for the module.
  EXPECT_EQ(facts, (std::vector<graph::NavFact>{graph::FactClientHost{"graphql", "api.shop.io:8443", 1}}));
}

// The resolvers the GRAPHQL_CALLS edges of an operation reach.
std::vector<std::string> graphql_calls(const Built& b, graph::NodeId op) {
  // A call may be stored among the graph's cross_edges or inside one repository, so both places
  // are searched, cross edges first.
  std::vector<std::string> calls;
  auto take = [&](const std::vector<graph::Edge>& edges) {
    for (const auto& e : edges)
      if (e.from == op && e.category == graph::EdgeCategory::GRAPHQL_CALLS) calls.push_back(qname_of(b, e.to).value_or("?"));
  };
  take(b.out.graph.cross_edges);
  for (const auto& r : b.out.graph.repos) take(r.edges);
  return calls;
}

// The hook line names the operation first (medium); the resolver pass pairs it with the
// schema's field.
TEST(FrontendBuild, OperationCallsResolver) {
  const Built& b = build("graphql");
  auto op = id_of(b, "graphql_op:Me");
  ASSERT_TRUE(op);
  EXPECT_EQ(graphql_calls(b, *op), std::vector<std::string>{"graphql_resolver:me"});
  for (const auto& r : b.out.graph.repos)
    for (const auto& n : r.nodes)
      if (n.id == *op) {
        // The confidence is read from the node with the operation's id, since the name lookup
        // gives no access to it.
        EXPECT_EQ(n.confidence, graph::Confidence::Medium);
      }
}

// A Go request reaches a strawberry field, a .NET request a HotChocolate method.
TEST(FrontendBuild, RequestsCallResolverClasses) {
  const Built& b = build("graphql_stack");
  // Operation and field names differ in the case of the first letter, CurrentUser against
  // currentUser, and must still pair.
  const std::pair<const char*, const char*> kPairs[] = {{"graphql_op:CurrentUser", "graphql_resolver:currentUser"},
                                                        {"graphql_op:LatestOrder", "graphql_resolver:latestOrder"}};
  for (const auto& [op, resolver] : kPairs) {
    auto id = id_of(b, op);
    ASSERT_TRUE(id) << op;
    // Exactly one resolver is expected, so neither operation may also reach the field of the other
    // stack.
    EXPECT_EQ(graphql_calls(b, *id), std::vector<std::string>{resolver}) << op;
  }
  EXPECT_TRUE(id_of(b, "graphql_resolver:Query"));
}

}  // namespace
