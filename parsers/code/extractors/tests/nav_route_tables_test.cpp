/*
 * Feeds small source texts holding route tables to nr::extract and compares the resulting fragment
 * with a one-line rendering. Each row of the table goes through extract and then render, which
 * flattens nodes and references into one string, so their content and order are checked together
 * while the counters are compared apart. Further tests pin line numbers and the cost of unclosed
 * input. The last ones call the path, literal and JSX helpers directly, and their cases explain
 * many of the strings expected in the table.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/parsers/code/extractors/nav_routes.hpp"

namespace nr = vesk::parsers::code::extractors::nav_routes;
using vesk::graph::EdgeCategory;

namespace nav_route_tables_test {

// Routes as "path" in node order, then references as "path>Component" (HANDLED_BY, with
// "Base.Name" for an attribute qualifier) or "path=>target" (NAVIGATES_TO), space separated.
std::string render(const nr::NavRouteFragment& f) {
  // Nodes carry an id and their text sits in f.nav.names. Reading it with at() makes a node that
  // was never named throw instead of printing as a blank.
  std::string out;
  for (const auto& n : f.nodes) out += f.nav.names.at(n.id) + " ";
  for (const auto& r : f.unresolved) {
    out += f.nav.names.at(r.from);
    std::string target;
    // The qualifier is a variant: a dotted component such as a.b.c prints from the attribute form,
    // while plain components and redirect targets are bare names. A third alternative would throw
    // in std::get.
    if (auto* a = std::get_if<vesk::graph::QAttribute>(&r.qualifier)) target = a->base + "." + a->name;
    else target = std::get<vesk::graph::QBare>(r.qualifier).name;
    out += (r.category == EdgeCategory::HANDLED_BY ? ">" : "=>") + target + " ";
  }
  // Every item adds a trailing space, so one is cut at the end. The guard keeps pop_back off an
  // empty string, which is the result for rows that expect no route.
  if (!out.empty()) out.pop_back();
  return out;
}

// The three numbers are compared with counters of the fragment that the rendering can't show: a
// rejected path, for one, leaves no node behind.
struct TableCase {
  const char* source;
  const char* routes;
  uint64_t children, rejected, catchall;
};

// Nested paths explain most strings here. ':id' under '/users' joins to "/users/:id" and counts as
// a child, while '/b' under '/a' is absolute, stays "/b" and counts 0. An index route shares its
// parent's path, so '/app' makes one node with two references. A literal path beside `method`, or
// one holding `${`, counts as rejected; a variable as path is skipped uncounted. Lower-case
// elements such as div bind nothing, and Suspense gives its child, not its fallback.
const TableCase kTables[] = {
    {"const r = [{ path: '/users', component: Users, children: [ { path: ':id', component: UserDetail } ] }];",
     "/users /users/:id /users>Users /users/:id>UserDetail", 1, 0, 0},
    {"[{ path: '/a', children: [{ path: '/b', component: B }] }]", "/a /b /b>B", 0, 0, 0},
    {"x = { path: '/api', method: 'GET' }", "", 0, 1, 0},
    {"x = { path: someVariable, component: X }", "", 0, 0, 0},
    {"x = [{ path: `/u/${id}`, component: U }]", "", 0, 1, 0},
    {"[{ path: '/app', element: <Shell/>, children: [{ index: true, element: <Home /> }] }]",
     "/app /app>Shell /app>Home", 1, 0, 0},
    {"[{ index: true, element: <Home /> }]", "/ />Home", 0, 0, 0},
    {"[{ path: '/shop', children: [{ path: '', redirectTo: 'home', pathMatch: 'full' }] }]",
     "/shop /shop=>/shop/home", 1, 0, 0},
    {"[{ path: 'old', element: <Navigate to='new' /> }]", "/old /old=>/old/new", 0, 0, 0},
    {"[{ path: '/d', element: <Suspense fallback={<Spinner/>}><Dashboard/></Suspense> }, { path: '/x', element: <div/> }]",
     "/d /x /d>Dashboard", 0, 0, 0},
    {"[{ path: '/about', component: Pages.About }, { path: '/c', component: a.b.c }]",
     "/about /c /about>Pages.About /c>a.b.c", 0, 0, 0},
    // Angular: lazy children and a catch-all.
    {"export const routes = [{ path: 'admin', loadChildren: () => import('./admin/admin.routes').then(m => m.ADMIN) }, "
     "{ path: '**', component: NotFoundComponent }];",
     "/admin /** /**>NotFoundComponent", 0, 0, 1},
    {"[{ path: 'about', loadComponent: () => import('./about/about.component').then(m => m.AboutComponent) }]",
     "/about /about>AboutComponent", 0, 0, 0},
    // A regular expression holding brackets and quotes does not disturb the scan; a slash after
    // an identifier is a division.
    {"const re = /[{'(]/; const n = a / b; const r = [{ path: '/r', component: R }];", "/r /r>R", 0, 0, 0},
    {"function f() { return /}\"/.test(x) } [{ path: '/q', component: Q }]", "/q /q>Q", 0, 0, 0},
    // A '}' in a template's text closes nothing.
    {"[{ path: '/t', name: `a } b`, component: T }]", "/t /t>T", 0, 0, 0},
    {"[{ path: '/t', name: `${ {a: 1}.a }`, component: T }]", "/t /t>T", 0, 0, 0},
    // JSX tags.
    {"<Routes><Route path=\"/\" element={<Home />} /><Route path=\"*\" element={<NotFound />} /></Routes>",
     "/ /* />Home /*>NotFound", 0, 0, 1},
    {"<Route path=\"/a\" element={<A/>}><Route path=\"b\" element={<B/>} /></Route>",
     "/a /a/b /a>A /a/b>B", 1, 0, 0},
    {"<Route element={<Layout/>}><Route path=\"c\" component={C} /></Route><Route path=\"d\" lazy={() => import('./pages/admin/index.tsx')} />",
     "/c /d /c>C /d>admin", 1, 0, 0},
    {"<Route path=\"/x\" element={<Navigate to=\"/y\" />} />", "/x /x=>/y", 0, 0, 0},
    {"const a: Array<Route> = []; <RouteGuard path=\"/g\" element={<G/>} />", "", 0, 0, 0},
    // An object route and a tag route with one path make one node; the exact duplicate drops.
    {"[{ path: '/same', component: S }]\n<Route path=\"/same\" component={S} /><Route path=\"/same\" component={T} />",
     "/same /same>S /same>T", 0, 0, 0},
};

TEST(NavRouteTables, Cases) {
  for (const auto& c : kTables) {
    SCOPED_TRACE(c.source);
    // The 7 must come back as from_module on each reference, which the loop below checks.
    auto f = nr::extract(c.source, 7, 3);
    EXPECT_EQ(render(f), c.routes);
    EXPECT_EQ(f.children, c.children);
    EXPECT_EQ(f.rejected, c.rejected);
    EXPECT_EQ(f.catchall, c.catchall);
    for (const auto& r : f.unresolved) EXPECT_EQ(r.from_module, 7u);
  }
}

// One object with both a component and a redirect gives one node but two references, so bound and
// redirects both count it.
TEST(NavRouteTables, LinesAndCounters) {
  auto f = nr::extract("// routes\nconst r = [\n  { path: '/a', component: A, redirect: '/b' },\n];\n", 1, 2);
  ASSERT_EQ(f.nodes.size(), 1u);
  EXPECT_EQ(f.routes, 1u);
  EXPECT_EQ(f.bound, 1u);
  EXPECT_EQ(f.redirects, 1u);
  ASSERT_EQ(f.unresolved.size(), 2u);
  EXPECT_EQ(f.unresolved[0].line, 2u);
  auto tag = nr::extract("x\n\n<Route path=\"/z\" element={<Z/>} />", 1, 2);
  ASSERT_EQ(tag.unresolved.size(), 1u);
  EXPECT_EQ(tag.unresolved[0].line, 2u);
}

// Unclosed brackets, quotes and tags in bulk stay cheap and find the one real route.
TEST(NavRouteTables, HostileText) {
  // Each unit opens something that the short tail ")]}" can't close 20000 times over. No time is
  // measured, so a scan that restarts at each opener would show up as a very slow run.
  for (std::string unit : {"{", "(", "[", "<Route x=", "{ path: '/p', component: X, c: ", "`${"}) {
    std::string s;
    for (int k = 0; k < 20000; ++k) s += unit;
    // The real route stands before the bulk, so it must be the first node. Some units hold a path
    // of their own, hence no check on the number of nodes.
    s = "[{ path: '/real', component: Real }]\n" + s + ")]}";
    auto f = nr::extract(s, 1, 2);
    ASSERT_FALSE(f.nodes.empty()) << unit;
    EXPECT_EQ(f.nav.names.at(f.nodes[0].id), "/real") << unit;
  }
}

TEST(NavRouteValues, Paths) {
  EXPECT_EQ(nr::normalize_route_path(""), "/");
  EXPECT_EQ(nr::normalize_route_path("/"), "/");
  // ".." at the root has nothing to remove and stays there.
  EXPECT_EQ(nr::normalize_route_path("./.."), "/");
  // Empty and "." segments drop out and ".." removes the one before it: a, b, c, then c goes, then
  // d.
  EXPECT_EQ(nr::normalize_route_path("a//b/./c/../d"), "/a/b/d");
  EXPECT_EQ(nr::join_route_path("/users", ":id"), "/users/:id");
  // An absolute child replaces the parent's path instead of being appended, which is why '/b'
  // under '/a' stays "/b" in the table.
  EXPECT_EQ(nr::join_route_path("/a", "/b"), "/b");
  EXPECT_EQ(nr::join_route_path("", ""), "/");
  // The link is appended to the current path as if it were a directory, unlike a browser, which
  // would give "/home". Query and fragment are cut off.
  EXPECT_EQ(nr::resolve_link("/shop", "home?x=1#top"), "/shop/home");
  // Links with a scheme or a host leave the application, so there is no route to point at.
  for (const char* t : {"https://x.io/a", "//cdn.io/a", "mailto:a@b.c"}) EXPECT_EQ(nr::resolve_link("/", t), std::nullopt);
  // The wildcard has to fill the last segment or follow a parameter name. The two false cases
  // below have a star inside a word and a star after a nameless colon.
  for (const char* p : {"/files/*", "/docs/:path*", "/blog/[...slug]", "/x/[[...a]]", "/**"}) EXPECT_TRUE(nr::is_catch_all(p)) << p;
  EXPECT_FALSE(nr::is_catch_all("/a*b"));
  EXPECT_FALSE(nr::is_catch_all("/:*"));
  EXPECT_TRUE(nr::is_valid_route_path("/user/:id(\\d+)"));
  EXPECT_TRUE(nr::is_valid_route_path("/caf\xc3\xa9"));
  // The length limit is 256 bytes with the slash: one slash and 256 letters fail here, one slash
  // and 255 pass below.
  for (std::string p : {std::string("/") + std::string(256, 'a'), std::string("/a b"), std::string("/a,b"),
                        std::string("/a'b"), std::string("a"), std::string(""), std::string("/a${x}")})
    EXPECT_FALSE(nr::is_valid_route_path(p)) << p;
  EXPECT_TRUE(nr::is_valid_route_path(std::string("/") + std::string(255, 'a')));
}

TEST(NavRouteValues, Literals) {
  EXPECT_EQ(nr::string_literal(" '/a' "), "/a");
  // The whole trimmed value has to be one literal. Taking just the leading '/a' would report a
  // path the program never uses.
  EXPECT_EQ(nr::string_literal("'/a' + b"), std::nullopt);
  // Interpolation comes back as raw text; it is is_valid_route_path that refuses a path holding
  // `${`.
  EXPECT_EQ(nr::string_literal("`/u/${x}`"), "/u/${x}");
  // The backslash keeps the quote from closing the literal and is not decoded, so it stays in the
  // result.
  EXPECT_EQ(nr::string_literal("'a\\'b'"), "a\\'b");
  EXPECT_EQ(nr::string_literal("'a"), std::nullopt);
  EXPECT_EQ(nr::dotted_identifier(" Pages.Home "), "Pages.Home");
  for (const char* t : {".Home", "Home.", "a..b", "9Lives", "() => Home", ""}) EXPECT_EQ(nr::dotted_identifier(t), std::nullopt) << t;
  // The export picked in then() wins over the file name.
  EXPECT_EQ(nr::lazy_component("() => import('./about/about.component').then(m => m.AboutComponent)"), "AboutComponent");
  EXPECT_EQ(nr::lazy_component("() => import('./views/Settings.vue')"), "Settings");
  // A file called index says nothing, so its directory gives the name.
  EXPECT_EQ(nr::lazy_component("() => import('./pages/admin/index.tsx')"), "admin");
  // `default` names no component either, so the file name is used.
  EXPECT_EQ(nr::lazy_component("import('./x').then(m => m.default)"), "x");
  // The ".component" ending turns home into HomeComponent. Without that ending the file name is
  // kept as written, as with user-list.
  EXPECT_EQ(nr::lazy_component("import('./home.component')"), "HomeComponent");
  EXPECT_EQ(nr::lazy_component("import('./user-list')"), "user-list");
  EXPECT_EQ(nr::lazy_component("import(path)"), std::nullopt);
}

TEST(NavRouteValues, Elements) {
  // The wrapper is passed over and its child is the target, just as with the empty fragment tag
  // further down.
  EXPECT_EQ(nr::element_target("<React.StrictMode><App/></React.StrictMode>"), nr::ElementTarget(nr::ElementComponent{"App"}));
  EXPECT_EQ(nr::element_target("<Navigate to={'/login'} replace />"), nr::ElementTarget(nr::ElementRedirect{"/login"}));
  // A variable target can't be resolved from the text, so the result is the empty alternative, not
  // a redirect to "path".
  EXPECT_EQ(nr::element_target("<Navigate to={path} />"), nr::ElementTarget());
  EXPECT_EQ(nr::element_target("<><Page/></>"), nr::ElementTarget(nr::ElementComponent{"Page"}));
  EXPECT_EQ(nr::element_target("<div/>"), nr::ElementTarget());

  // The '}' inside the quoted string must not end the braces, and the "/>" of the inner element
  // must not end the outer tag.
  auto tag = nr::parse_jsx_open_tag("<Route path=\"/a\" {...rest} index element={<A x={{y: '}'}} />} />", 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "Route");
  EXPECT_TRUE(tag->self_closing);
  // Four items are written but the spread has no name and is dropped. Values keep their quotes or
  // braces, and a bare attribute has no value at all.
  ASSERT_EQ(tag->attributes.size(), 3u);
  EXPECT_EQ(tag->attributes[0], (nr::JsxAttr{"path", "\"/a\""}));
  EXPECT_EQ(tag->attributes[1], (nr::JsxAttr{"index", std::nullopt}));
  EXPECT_EQ(tag->attributes[2].value, "{<A x={{y: '}'}} />}");
  // A tag of more than 4100 bytes is given up although it is well formed, which bounds the work
  // spent on one opening bracket.
  std::string wide = "<Route a=\"" + std::string(4100, 'x') + "\">";
  EXPECT_EQ(nr::parse_jsx_open_tag(wide, 0), std::nullopt);
  EXPECT_EQ(nr::parse_jsx_open_tag("<Route =x>", 0), std::nullopt);
}

}  // namespace
