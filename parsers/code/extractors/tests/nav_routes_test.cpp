/*
 * Derives page routes from the file layout of a Next.js project and checks each step by itself.
 * Manifests give the project roots, a path is cut relative to its nearest root, and the rest of
 * the path becomes a route. The default export of the page then names its component, and
 * file_route_for_page joins route and component into a graph node with a reference. The last tests
 * cover the merging of routes that share a path and the word helpers for source text.
 */
#include "vesk/parsers/code/extractors/nav_routes.hpp"

#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"

namespace nr = vesk::parsers::code::extractors::nav_routes;
using vesk::graph::CellType;
using vesk::graph::EdgeCategory;
using vesk::graph::NodeKind;

namespace nav_routes_test {

// When route is null the other two fields are not compared, so their values in such rows have no
// effect.
struct RouteCase {
  const char* path;
  const char* route;  // nullptr: no route
  bool catch_all;
  bool app;
};

// A single parameter changes form, [id] to :id, while a catch-all keeps its brackets and sets the
// flag. It has to be the last segment, so "pages/[...all]/x.tsx" has no route. _app is special
// just at the top of pages, whereas _middleware is refused in a subfolder too. In the app router
// (group) and @slot folders vanish from the route, and folders starting with an underscore or with
// (.) or (..) give none.
constexpr RouteCase kRoutes[] = {
    // pages router
    {"pages/index.tsx", "/", false, false},
    {"pages/about.tsx", "/about", false, false},
    {"pages/about/index.tsx", "/about", false, false},
    {"src/pages/blog/[id].tsx", "/blog/:id", false, false},
    {"pages/docs/[[...slug]].tsx", "/docs/[[...slug]]", true, false},
    {"pages/[...all]/x.tsx", nullptr, false, false},
    {"pages/_app.tsx", nullptr, false, false},
    {"pages/_document.tsx", nullptr, false, false},
    {"pages/_error.tsx", nullptr, false, false},
    {"pages/api.ts", nullptr, false, false},
    {"pages/api/hello.ts", nullptr, false, false},
    {"pages/admin/_middleware.ts", nullptr, false, false},
    {"pages/admin/_app.tsx", "/admin/_app", false, false},
    {"pages/a b.tsx", nullptr, false, false},
    {"pages/a#b.tsx", nullptr, false, false},
    {"pages/q?.tsx", nullptr, false, false},
    {"pages/[a]b.tsx", nullptr, false, false},
    // files that are no pages
    {"pages/types.d.ts", nullptr, false, false},
    {"pages/x.test.tsx", nullptr, false, false},
    {"pages/x.spec.ts", nullptr, false, false},
    {"pages/Button.stories.tsx", nullptr, false, false},
    {"pages/x.vue", nullptr, false, false},
    {"lib/pages.ts", nullptr, false, false},
    {"components/Nav.tsx", nullptr, false, false},
    {"a.t", nullptr, false, false},
    // app router
    {"app/page.tsx", "/", false, true},
    {"app/(marketing)/about/page.tsx", "/about", false, true},
    {"app/@modal/settings/page.tsx", "/settings", false, true},
    {"app/shop/[...slug]/page.tsx", "/shop/[...slug]", true, true},
    {"src/app/users/[id]/page.jsx", "/users/:id", false, true},
    {"app/feed/(..)photo/page.tsx", nullptr, false, true},
    {"app/feed/(.)photo/page.tsx", nullptr, false, true},
    {"app/_lib/page.tsx", nullptr, false, true},
    {"app/about/layout.tsx", nullptr, false, true},
};

TEST(NavRoutes, RouteFromPath) {
  for (const auto& c : kRoutes) {
    SCOPED_TRACE(c.path);
    auto r = nr::next_route_from_path(c.path);
    if (!c.route) {
      EXPECT_FALSE(r.has_value());
      // Without a route there is nothing to dereference, so the row ends here.
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->route, c.route);
    EXPECT_EQ(r->catch_all, c.catch_all);
    EXPECT_EQ(r->router, c.app ? nr::PageRouter::App : nr::PageRouter::Pages);
  }
}

// The expected path is relative to the root that was chosen, which may be the whole input when the
// root is the empty directory.
struct RootCase {
  const char* path;
  const char* rel;  // nullptr: none
};

// The most specific root decides, even when it doesn't use the router. "web/pages/c.tsx" lies
// under both "" and "web" and is cut to "pages/c.tsx", while a file in packages/ui gets nothing
// instead of falling back to "".
TEST(NavRoutes, PathUnderRoot) {
  // Sorted as the graft step sorts them; packages/ui does not use the router and shadows ".".
  const std::vector<nr::RouteRoot> roots = {{"", true}, {"packages/ui", false}, {"web", true}};
  // A root matches whole directory names. "website/..." and the bare "web" are not inside "web",
  // so both fall to the "" root and come back unchanged.
  constexpr RootCase kCases[] = {
      {"pages/a.tsx", "pages/a.tsx"},
      {"packages/ui/pages/b.tsx", nullptr},
      {"web/pages/c.tsx", "pages/c.tsx"},
      {"website/pages/a.tsx", "website/pages/a.tsx"},  // "web" is no directory prefix of it
      {"web", "web"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    auto rel = nr::path_under_route_root(roots, c.path);
    if (!c.rel) {
      EXPECT_FALSE(rel.has_value());
    } else {
      ASSERT_TRUE(rel.has_value());
      EXPECT_EQ(*rel, c.rel);
    }
  }
  // Without the "" root to catch it, the same website path has no root at all.
  const std::vector<nr::RouteRoot> only_web = {{"web", true}};
  EXPECT_FALSE(nr::path_under_route_root(only_web, "website/pages/a.tsx"));
  // Three roots are listed, but packages/ui doesn't use the router and is not counted.
  EXPECT_EQ(nr::count_next_roots(roots), 2u);
}

// root tells whether the filter returns anything; dir and uses_next are compared just in that
// case.
struct ManifestCase {
  const char* path;
  const char* text;
  bool root;
  const char* dir;
  bool uses_next;
};

TEST(NavRoutes, ManifestRoots) {
  // Any package.json outside node_modules is a root, even one that can't be parsed, with uses_next
  // false. Keeping such roots matters because they shadow their parents in path_under_route_root.
  // The key "next" has to be in a dependency object: its value may be null, but a top-level "next"
  // or an array entry doesn't count. The file name must match as a whole, so my-package.json is no
  // manifest.
  constexpr ManifestCase kCases[] = {
      {"package.json", R"({"dependencies":{"next":"14"}})", true, "", true},
      {"web/package.json", R"({"devDependencies":{"next":"*"}})", true, "web", true},
      {"web/package.json", R"({"peerDependencies":{"next":null}})", true, "web", true},
      {"web/package.json", R"({"dependencies":{"react":"18"},"next":{}})", true, "web", false},
      {"web/package.json", R"({"dependencies":["next"]})", true, "web", false},
      {"web/package.json", "{not json", true, "web", false},
      {"node_modules/x/package.json", R"({"dependencies":{"next":"1"}})", false, "", false},
      {"a/node_modules/package.json", R"({"dependencies":{"next":"1"}})", false, "", false},
      {"node_modules/package.json", R"({"dependencies":{"next":"1"}})", false, "", false},
      {"web/my-package.json", R"({"dependencies":{"next":"1"}})", false, "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    auto r = nr::next_manifest_filter(c.path, c.text);
    // Stops the test when presence differs, so the accesses below need no further check.
    ASSERT_EQ(r.has_value(), c.root);
    if (!r) continue;
    EXPECT_EQ(r->dir, c.dir);
    EXPECT_EQ(r->uses_next, c.uses_next);
  }
}

struct ExportCase {
  const char* source;
  const char* component;  // nullptr: none
  uint32_t line;
};

TEST(NavRoutes, DefaultExport) {
  constexpr ExportCase kCases[] = {
      {"export default function HomePage() {}", "HomePage", 0},
      {"import x from 'y';\n\nexport default class About extends Base {}", "About", 2},
      {"function Dashboard() {}\nexport default withAuth(Dashboard);", "Dashboard", 1},
      {"import Page from './p';\nexport default Page;", nullptr, 0},
      {"export default () => null", nullptr, 0},
      {"const functionalThing = 1;\nexport default functionalThing", nullptr, 0},
      {"const Settings = () => null;\nexport { Settings as default };", "Settings", 1},
      {"import { Settings } from './s';\nexport { Settings as default };", nullptr, 0},
      {"// export default function Fake() {}\n/* export default class B {} */\n"
       "const s = \"export default function C() {}\";\nexport default async function Real() {}",
       "Real", 3},
      {"export default function () {}", nullptr, 0},
      {"export const a = 1;\nexport default function Second() {}", "Second", 1},
      {"function A() {}\nfunction B() {}\nexport default pick(A, B)", nullptr, 0},
      {"function A() {}\nexport default wrap(A, A)", "A", 1},
      {"no exports here", nullptr, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    auto e = nr::default_export_component(c.source);
    if (!c.component) {
      EXPECT_FALSE(e.has_value());
      continue;
    }
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->component, c.component);
    EXPECT_EQ(e->line, c.line);
  }
}

TEST(NavRoutes, PageNodes) {
  const vesk::graph::RepoId repo = 7;
  const vesk::graph::NodeId module = 99;
  auto page = nr::file_route_for_page("pages/blog/[id].tsx", "\nexport default function Post() {}", module, repo);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->route.route, "/blog/:id");
  const auto& f = page->fragment;
  ASSERT_EQ(f.nodes.size(), 1u);
  // The id is computed from repo, kind and qualified name. The "page:" prefix belongs to the
  // qualified name, while the display name is the plain route.
  const auto id = vesk::graph::node_id(repo, NodeKind::ROUTE, "page:/blog/:id");
  EXPECT_EQ(f.nodes[0].id, id);
  EXPECT_EQ(f.nodes[0].repo, repo);
  EXPECT_EQ(f.nodes[0].confidence, vesk::graph::Confidence::Medium);
  // The order of the cells is part of the check, since they are read by position below.
  ASSERT_EQ(f.nodes[0].cells.size(), 2u);
  EXPECT_EQ(f.nodes[0].cells[0].kind, CellType::ROUTE_METHOD);
  EXPECT_EQ(f.nodes[0].cells[0].payload.data, "GET");
  EXPECT_EQ(f.nodes[0].cells[1].kind, CellType::ORIGIN);
  // Compared as exact text, so spacing or an added key would fail.
  EXPECT_EQ(f.nodes[0].cells[1].payload.data, R"({"provenance":"nav_route"})");
  EXPECT_EQ(f.nav.qnames.at(id), "page:/blog/:id");
  EXPECT_EQ(f.nav.names.at(id), "/blog/:id");
  EXPECT_EQ(f.nav.kinds.at(id), NodeKind::ROUTE);
  ASSERT_EQ(f.unresolved.size(), 1u);
  EXPECT_EQ(f.unresolved[0].from, id);
  EXPECT_EQ(f.unresolved[0].from_module, module);
  EXPECT_EQ(f.unresolved[0].category, EdgeCategory::HANDLED_BY);
  EXPECT_EQ(f.unresolved[0].line, 1u);
  EXPECT_EQ(std::get<vesk::graph::QBare>(f.unresolved[0].qualifier).name, "Post");

  // No default export found: the node stays, without a reference.
  auto bare = nr::file_route_for_page("pages/index.tsx", "export const x = 1;", module, repo);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->fragment.nodes.size(), 1u);
  EXPECT_TRUE(bare->fragment.unresolved.empty());
  // _app has no route, so there is no page, whatever the source holds.
  EXPECT_FALSE(nr::file_route_for_page("pages/_app.tsx", "", module, repo));
}

TEST(NavRoutes, RouteNodesOncePerPath) {
  // The values are path, component, redirect, line and the catch-all flag.
  std::vector<nr::NavRoute> routes = {{"/a", "Pages.Home", std::nullopt, 3, false},
                                      {"/a", "Pages.Home", "/login", 4, false},
                                      {"/b/[...x]", std::nullopt, std::nullopt, 0, true}};
  auto f = nr::route_nodes(routes, 1, 2);
  EXPECT_EQ(f.nodes.size(), 2u);
  // Counts distinct paths, not rows: the second "/a" makes no new node. Its component reference
  // equals the first and drops, so bound is 1 and just its redirect is added.
  EXPECT_EQ(f.routes, 2u);
  EXPECT_EQ(f.catchall, 1u);
  EXPECT_EQ(f.bound, 1u);
  EXPECT_EQ(f.redirects, 1u);
  ASSERT_EQ(f.unresolved.size(), 2u);
  // The dotted name is split at the dot, so the component can be looked up through its base.
  const auto& q = std::get<vesk::graph::QAttribute>(f.unresolved[0].qualifier);
  EXPECT_EQ(q.base, "Pages");
  EXPECT_EQ(q.name, "Home");
  EXPECT_EQ(f.unresolved[1].category, EdgeCategory::NAVIGATES_TO);
}

TEST(NavRoutes, Words) {
  // The arguments after the text are a byte offset and a length.
  EXPECT_TRUE(nr::is_whole_word("a export b", 2, 6));
  EXPECT_FALSE(nr::is_whole_word("reexport", 2, 6));
  // The accented letter takes two bytes in UTF-8, so the word starts at offset 2. Bytes above
  // ASCII have to count as letters, or the tail of a longer word would pass as a keyword.
  EXPECT_FALSE(nr::is_whole_word("éexport", 2, 6));  // a letter before it
  EXPECT_EQ(nr::leading_identifier("Foo()").value(), "Foo");
  EXPECT_FALSE(nr::leading_identifier("9Lives"));
  EXPECT_TRUE(nr::declares_name("function* Gen() {}", "Gen"));
  EXPECT_TRUE(nr::declares_name("let  Ünïcode = 1", "Ünïcode"));
  // A destructured name follows a brace, not the keyword, and is not taken as a declaration.
  EXPECT_FALSE(nr::declares_name("const { A } = x", "A"));
  // "constant" merely begins with "const"; the keyword must end before the name.
  EXPECT_FALSE(nr::declares_name("constant A", "A"));
}

}  // namespace
