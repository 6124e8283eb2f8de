// Page navigation: the page route table and its four stages, links to pages with dead
// links kept, and the move of module-level ends to the page's sole component.
#include <gtest/gtest.h>

#include "resolver_graph.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/route_paths.hpp"

namespace vesk::graph::testing {
namespace nav_test {

using C = Confidence;
// The JSON has no space after the colon. The "GET /spaced" route below carries the same pair with
// a space and is expected among the server paths, so keep this spelling as it is.
Cell nav_origin() { return json_cell(CellType::ORIGIN, R"({"provenance":"nav_route"})"); }

// One page route and one link, with the name of the stage that has to match them.
struct MatchCase {
  const char* page;
  const char* link;
  const char* kind;  // "-": no match
};

TEST(PageRoutes, Stages) {
  constexpr MatchCase kCases[] = {
      {"page:/docs/*", "/docs", "scoped"},        {"page:/docs/*", "/docs/a/b", "scoped"},
      {"page:/docs/*", "/doc", "-"},              {"page:/docs/:rest+", "/docs", "-"},
      {"page:/docs/:rest+", "/docs/x", "scoped"}, {"page:/app/[...slug]", "/app/x/y", "scoped"},
      {"page:/app/[...slug]", "/app", "-"},       {"page:/users/:id", "/users/42", "param"},
      {"page:/users/:id", "/users/{}", "param"},  {"page:/users/:id", "/users/42/edit", "-"},
      {"page:/settings", "/settings", "exact"},   {"page:/settings", "/app/settings", "suffix"},
      {"page:/:slug", "/a/b", "-"},               {"page:", "/", "exact"},
  };
  // Indexed below by the numeric value of the match kind, so the order here has to follow the
  // order of that enum.
  constexpr std::string_view kKinds[] = {"exact", "param", "scoped", "suffix"};
  for (const MatchCase& c : kCases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.link);
    // A fresh graph per case leaves one route in the table, so no other case's route can answer
    // the link.
    GraphBuilder b(1);
    b.add(0, NodeKind::ROUTE, c.page, C::Strong, {nav_origin()});
    auto t = nav::build_page_route_table(b.g.repos[0]);
    std::string path = nav::canonical_route_path(c.link);
    auto m = nav::match_page_route(t, path, nav::route_segments(path), std::nullopt);
    // A link without a match becomes "-", which keeps the empty optional from being dereferenced
    // and lets one comparison serve both outcomes.
    EXPECT_EQ(m ? kKinds[static_cast<size_t>(m->kind)] : "-", std::string_view(c.kind));
  }
}

TEST(PageRoutes, NamesAndCatchAllRoot) {
  // The method in front and the " @h" part behind are cut off. The method must be in capitals and
  // the path must start with a slash, or there is no result; what remains is returned as written,
  // final slash included.
  EXPECT_EQ(nav::route_path_of_name("GET /api/items @h"), "/api/items");
  EXPECT_EQ(nav::route_path_of_name("get /x"), std::nullopt);
  EXPECT_EQ(nav::route_path_of_name("GET x"), std::nullopt);
  EXPECT_EQ(nav::route_path_of_name("ANY /posts/<int:pk>/"), "/posts/<int:pk>/");
  GraphBuilder b(1);
  // A catch-all at the root is recorded as a flag and kept out of the routes, where it would match
  // whatever link came along.
  b.add(0, NodeKind::ROUTE, "page:[[...slug]]", C::Strong, {nav_origin()});
  b.add(0, NodeKind::ROUTE, "GET /api/items");
  b.add(0, NodeKind::ROUTE, "GET /spaced", C::Strong, {json_cell(CellType::ORIGIN, R"({"provenance": "nav_route"})")});
  auto t = nav::build_page_route_table(b.g.repos[0]);
  EXPECT_TRUE(t.has_router);
  EXPECT_TRUE(t.root_catchall);
  EXPECT_TRUE(t.routes.empty());
  EXPECT_EQ(t.server_paths, (std::set<std::string>{"/api/items", "/spaced"}));
}

UnresolvedRef link(NodeId from, NodeId module, std::string target, uint32_t line = 3) {
  return UnresolvedRef{from, module, QBare{std::move(target)}, EdgeCategory::NAVIGATES_TO, line};
}

TEST(NavLinks, EdgesDeadLinksAndCounts) {
  GraphBuilder b(1);
  NodeId mod = b.add(0, NodeKind::MODULE, "web::pages::home");
  NodeId users = b.add(0, NodeKind::ROUTE, "page:/users/:id", C::Strong, {nav_origin()});
  NodeId about = b.add(0, NodeKind::ROUTE, "page:/about", C::Strong, {nav_origin()});
  NodeId details = b.add(0, NodeKind::ROUTE, "page:/details", C::Strong, {nav_origin()});
  b.add(0, NodeKind::ROUTE, "GET /api/x");
  // Nine links, one outcome each: "/users/42" by parameter, two to "/about" and one to "details"
  // exact, "/gone" dead twice, "href:/nope" unmatched, "/api/x" on the server, and one orphan from
  // id 42, which is no node of this graph.
  std::vector<UnresolvedRef> refs = {
      link(mod, mod, "/users/42?tab=2#top"), link(mod, mod, "href:/about"), link(mod, mod, "/about"),
      link(mod, mod, "/gone"),  link(mod, mod, "/gone"), link(mod, mod, "href:/nope"),
      link(mod, mod, "/api/x"), link(42, mod, "/about"), link(mod, mod, "details")};
  auto [navs, rest] = nav::split_nav_records(refs);
  EXPECT_TRUE(rest.empty());
  nav::NavLinkStats s;
  // Evidence takes its file from this map, looked up by the module of the link.
  std::unordered_map<NodeId, std::string> files{{mod, "web/pages/home.tsx"}};
  RepoGraph& g = b.g.repos[0];
  nav::link_navigation(s, g, navs, files);
  // The resolved figure counts links, not edges: both links to "/about" are in the 4, though they
  // share one edge.
  EXPECT_EQ(nav::nav_summary_line(s),
            "[nav] links=9 resolved=4 (exact=3 param=1 scoped=0 suffix=0) dead=2 catchall=0 server=1 "
            "no_router=0 href_unmatched=1 orphan=1 lifted=0");
  auto edge_to = [&](NodeId to) -> const Edge* {
    for (const Edge& e : g.edges)
      if (e.from == mod && e.to == to) return &e;
    return nullptr;
  };
  EXPECT_EQ(rule_of(*edge_to(users)), "param");
  EXPECT_EQ(edge_to(users)->confidence, C::Medium);
  EXPECT_EQ(rule_of(*edge_to(about)), "href_exact");  // the first link to a page wins the edge
  EXPECT_EQ(edge_to(details)->confidence, C::Weak);   // relative target: never strong
  // The payload is compared as text, so the order of the keys and the lack of spaces are part of
  // what is checked.
  EXPECT_EQ(edge_to(users)->cells[0].payload.data,
            R"({"emitter":"graph:nav","rule":"param","file":"web/pages/home.tsx","line":3,"basis":"site"})");
  // The two links to "/gone" count as two dead ones but leave a single entry. The unmatched href
  // and the link to a server path are not kept here.
  ASSERT_EQ(g.unresolved.size(), 1u);
  EXPECT_EQ(std::get<QBare>(g.unresolved[0].qualifier).name, "/gone");
}

TEST(PageFlows, ModuleEndsMoveToTheSoleComponent) {
  GraphBuilder b(1);
  NodeId mod = b.add(0, NodeKind::MODULE, "web::pages::home");
  // The parent argument makes this node a child of the module, which is what ties the component to
  // the page.
  NodeId comp = b.add(0, NodeKind::COMPONENT, "web::pages::home::Home", C::Strong, {}, mod, "Home");
  NodeId page = b.add(0, NodeKind::ROUTE, "page:/home", C::Strong, {nav_origin()});
  NodeId server = b.add(0, NodeKind::ROUTE, "GET /home");
  b.edge(0, mod, page, EdgeCategory::NAVIGATES_TO);
  b.edge(0, comp, page, EdgeCategory::NAVIGATES_TO);  // the moved edge would duplicate it
  b.edge(0, page, mod, EdgeCategory::HANDLED_BY);
  b.edge(0, server, mod, EdgeCategory::HANDLED_BY);
  RepoGraph& g = b.g.repos[0];
  g.unresolved.push_back(link(mod, mod, "/gone"));
  // Three ends move: the module's own navigation edge, the handler of the page route, and the
  // unresolved link. Four edges went in and three remain, because the first of them merges with
  // the one the component already had.
  EXPECT_EQ(nav::expand_page_flows(g), 3u);
  ASSERT_EQ(g.edges.size(), 3u);
  EXPECT_EQ(g.edges[0].from, comp);
  EXPECT_EQ(g.edges[1].to, comp);
  EXPECT_EQ(g.edges[2].to, mod);  // a server route's handler never moves
  EXPECT_EQ(g.unresolved[0].from, comp);

  // One component is known by its node kind, the other by its ROLE cell. Both count, so the module
  // has no sole component and its edge stays where it is.
  GraphBuilder two(1);
  NodeId m2 = two.add(0, NodeKind::MODULE, "a");
  two.add(0, NodeKind::COMPONENT, "a::X", C::Strong, {}, m2, "X");
  two.add(0, NodeKind::FUNCTION, "a::Y", C::Strong, {json_cell(CellType::ROLE, R"({"roles":["COMPONENT"]})")}, m2, "Y");
  NodeId p2 = two.add(0, NodeKind::ROUTE, "page:/a", C::Strong, {nav_origin()});
  two.edge(0, m2, p2, EdgeCategory::NAVIGATES_TO);
  EXPECT_EQ(nav::expand_page_flows(two.g.repos[0]), 0u);
}

}  // namespace
}  // namespace vesk::graph::testing
