// Page navigation inside the TypeScript graph build: links written in a page file become
// NAVIGATES_TO edges from the page's component, dead ones stay in the graph's unresolved
// list after the references the binders left, and the build notes carry the "[nav]" line.
#include <gtest/gtest.h>

#include <algorithm>

#include "binders.hpp"
#include "fixture.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::testing {
namespace nav_build_test {

Cell component_role() { return json_cell(CellType::ROLE, R"({"roles":["COMPONENT"]})"); }

UnresolvedRef nav_link(NodeId module, std::string target, uint32_t line) {
  return UnresolvedRef{module, module, QBare{std::move(target)}, EdgeCategory::NAVIGATES_TO, line};
}

struct Pages {
  NodeId m_home = 0, home = 0, settings_route = 0, m_settings = 0, settings = 0;
  std::vector<FileParse> files;
};

Pages pages() {
  Pages p;
  FileBuilder home("web/pages/home.tsx");
  p.m_home = home.module("home", "web::pages::home");
  p.home = home.add(NodeKind::FUNCTION, "Home", "web::pages::home::Home", p.m_home, {component_role()});
  home.fp.unresolved.push_back(nav_link(p.m_home, "/settings?tab=a", 4));
  home.fp.unresolved.push_back(
      UnresolvedRef{p.home, p.m_home, QBare{"Nope"}, EdgeCategory::USES, 5});
  home.fp.unresolved.push_back(nav_link(p.m_home, "/gone", 6));
  FileBuilder router("web/router.ts");
  NodeId m_router = router.module("router", "web::router");
  p.settings_route = router.add(NodeKind::ROUTE, "/settings", "page:/settings", m_router,
                                {json_cell(CellType::ORIGIN, R"({"provenance":"nav_route"})")});
  FileBuilder settings("web/pages/settings.tsx");
  p.m_settings = settings.module("settings", "web::pages::settings");
  p.settings = settings.add(NodeKind::FUNCTION, "Settings", "web::pages::settings::Settings",
                            p.m_settings, {component_role()});
  p.files.push_back(home.take());
  p.files.push_back(router.take());
  p.files.push_back(settings.take());
  return p;
}

TEST(NavBuild, LinksBetweenPagesInTheTypeScriptBuild) {
  Pages p = pages();
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::TYPESCRIPT,
                                     LangGraphInput{kRepo, std::move(p.files), binders(), "r", {}}, notes);

  std::vector<const Edge*> nav;
  for (const Edge& e : g.edges)
    if (e.category == EdgeCategory::NAVIGATES_TO) nav.push_back(&e);
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]->from, p.home);  // the module-level link moved to the page component
  EXPECT_EQ(nav[0]->to, p.settings_route);
  EXPECT_EQ(nav[0]->confidence, Confidence::Strong);
  auto ev = code_domain::evidence_of(nav[0]->cells);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->emitter, "graph:nav");
  EXPECT_EQ(ev->rule, "exact");
  EXPECT_EQ(ev->file, "web/pages/home.tsx");
  EXPECT_EQ(ev->line, 4u);

  // The unbound reference first, then the dead link, its end on the component too.
  ASSERT_EQ(g.unresolved.size(), 2u);
  EXPECT_EQ(g.unresolved[0], (UnresolvedRef{p.home, p.m_home, QBare{"Nope"}, EdgeCategory::USES, 5}));
  EXPECT_EQ(g.unresolved[1],
            (UnresolvedRef{p.home, p.m_home, QBare{"/gone"}, EdgeCategory::NAVIGATES_TO, 6}));

  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[nav] links=2 resolved=1 (exact=1 param=0 scoped=0 suffix=0) dead=1 "
                      "catchall=0 server=0 no_router=0 href_unmatched=0 orphan=0 lifted=2"),
            notes.lines.end());
}

TEST(NavBuild, NoReferencesStillLiftsRouteHandlers) {
  // A client route handled by a page module: the handler end moves to the component even
  // when the build has no references at all.
  FileBuilder router("web/router.ts");
  NodeId m_router = router.module("router", "web::router");
  NodeId route = router.add(NodeKind::ROUTE, "/home", "page:/home", m_router,
                            {json_cell(CellType::ORIGIN, R"({"provenance":"nav_route"})")});
  FileBuilder home("web/pages/home.tsx");
  NodeId m_home = home.module("home", "web::pages::home");
  NodeId comp = home.add(NodeKind::FUNCTION, "Home", "web::pages::home::Home", m_home, {component_role()});
  router.edge(route, m_home, EdgeCategory::HANDLED_BY);
  std::vector<FileParse> files;
  files.push_back(router.take());
  files.push_back(home.take());
  BuildNotes notes;
  RepoGraph g = build_language_graph(Language::TYPESCRIPT,
                                     LangGraphInput{kRepo, std::move(files), binders(), "r", {}}, notes);
  bool lifted = false;
  for (const Edge& e : g.edges)
    lifted |= e.category == EdgeCategory::HANDLED_BY && e.from == route && e.to == comp;
  EXPECT_TRUE(lifted);
  EXPECT_NE(std::find(notes.lines.begin(), notes.lines.end(),
                      "[nav] links=0 resolved=0 (exact=0 param=0 scoped=0 suffix=0) dead=0 "
                      "catchall=0 server=0 no_router=0 href_unmatched=0 orphan=0 lifted=1"),
            notes.lines.end());
}

}  // namespace
}  // namespace vesk::graph::testing
