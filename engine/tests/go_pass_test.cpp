// The Go graph pass over small parsed repositories: router mounts across files, embeds and
// promoted calls, package and receiver call binding with their rules, split-file receivers,
// package-type handlers, alias-expanded signatures and the report lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/go_packages.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/go/parse_file.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::graph {
namespace go_pass_test {

// Runs small Go sources, held as path and text pairs, through the parser and then the package
// pass, and checks the graph, counters and report lines that come out. Edges are turned into
// sorted strings built from qualified names, so a test can name an edge without knowing node ids.
// The path of a source matters as much as its text, since it gives the file part of those names
// and the package directory. The last test leaves the pass out and checks the text form of mount
// markers directly.
constexpr RepoId kRepo = 9;
using Files = std::vector<std::pair<std::string, std::string>>;

// A source that fails to parse is recorded as a failure without ending the test, and the pass then
// runs on the remaining files. An empty module list is enough for the tests whose calls stay
// inside one package directory.
go_packages::GoPassReport run(const Files& files, const parsers::code::GoModules& mods = {}) {
  std::vector<FileParse> parsed;
  for (const auto& [path, src] : files) {
    auto r = parsers::code::go::parse_file(src, path, parsers::code::module_path_of_file(path),
                                           mods, kRepo);
    EXPECT_TRUE(r.has_value()) << path;
    if (r) parsed.push_back(std::move(*r));
  }
  return go_packages::go_package_pass(kRepo, std::move(parsed));
}

// An id with no name gives a question mark, so a bad edge shows up as a wrong string and not as a
// null dereference.
std::string qn(const RepoGraph& g, NodeId id) {
  const std::string* q = qname_of(g.nav, id);
  return q ? *q : "?";
}

// "CATEGORY from -> to [rule]" for every edge a graph step drew (with a rule).
std::vector<std::string> ruled_edges(const RepoGraph& g) {
  std::vector<std::string> out;
  for (const Edge& e : g.edges) {
    auto ev = code_domain::evidence_of(e.cells);
    if (!ev || !ev->rule) continue;
    out.push_back(std::string(category_name(e.category)) + " " + qn(g, e.from) + " -> " +
                  qn(g, e.to) + " [" + *ev->rule + "]");
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool has(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Register is called twice with different groups, so its single g.GET must yield two routes. The
// store package spreads Repo, the embedded Base and Base's method over three files, so no single
// file is enough to resolve r.Close().
const Files kShop = {
    {"cmd/web/main.go",
     "package main\nimport (\n \"github.com/labstack/echo/v4\"\n \"example.com/shop/routes\"\n)\n"
     "func main() {\n e := echo.New()\n routes.Register(e.Group(\"/v1\"))\n"
     " routes.Register(e.Group(\"/v2\"))\n}\n"},
    {"routes/routes.go",
     "package routes\nimport \"github.com/labstack/echo/v4\"\n"
     "func Register(g *echo.Group) { g.GET(\"/items\", listItems) }\n"
     "func listItems(c echo.Context) error { return nil }\n"},
    {"store/repo.go",
     "package store\ntype Repo struct{ Base }\nfunc use(r *Repo) {\n r.Close()\n load()\n}\n"},
    {"store/base.go", "package store\ntype Base struct{}\nfunc load() {}\n"},
    {"store/close.go", "package store\nfunc (b *Base) Close() error { return nil }\n"},
};

TEST(GoPass, MountsEmbedsAndPackageCalls) {
  // The module entry ties the import path example.com/shop/routes to the directory routes; the
  // package_import and package_dir edges below depend on it.
  auto r = run(kShop, {{"", "example.com/shop", ""}});
  const RepoGraph& g = r.graph;
  auto e = ruled_edges(g);
  EXPECT_TRUE(has(e, "CALLS cmd::web::main::main -> routes::routes::Register [package_import]"));
  EXPECT_TRUE(has(e, "IMPORTS cmd::web::main -> routes::routes [package_dir]"));
  EXPECT_TRUE(has(e, "INHERITS_FROM store::repo::Repo -> store::base::Base [embed_package]"));
  // r is a *Repo, which has no Close of its own; the call goes through the embedded Base and ends
  // at the method in close.go.
  EXPECT_TRUE(has(e, "CALLS store::repo::use -> store::close::Base::Close [receiver_local]"));
  EXPECT_TRUE(has(e, "CALLS store::repo::use -> store::base::load [package_sibling]"));
  EXPECT_TRUE(has(e, "DEFINES store::base::Base -> store::close::Base::Close [split_receiver]"));
  EXPECT_EQ(r.mounts, (go_packages::MountStats{1, 1, 1, 0, 2, 0, 0, 0, 0, 0, {}}));
  std::vector<std::string> routes;
  for (const Node& n : g.nodes)
    if (kind_of(g.nav, n.id) == NodeKind::ROUTE) routes.push_back(qn(g, n.id));
  // The names are collected in node order and not sorted, so this also fixes that the /v1 route
  // comes before /v2.
  EXPECT_EQ(routes, (std::vector<std::string>{"GET /v1/items", "GET /v2/items"}));
  auto lines = go_packages::report_lines(r);
  EXPECT_EQ(lines.front(), "[go-recv] split-file methods bound: 1 (ambiguous=0 unmatched=0)");
  EXPECT_TRUE(has(lines, "[go-receivers] bound=1 (return=0 local=1 package_var=0 field_chain=0) typed_unbound=3"));
  EXPECT_TRUE(has(lines, "[go-embeds] struct embeds=1 bound=1 (struct=1 interface=0) promoted "
                         "methods=1 fields=0 ambiguous=0 calls=1 field_hops=0"));
  EXPECT_TRUE(has(lines, "[go-package] dirs=3 multi_file=1 dir_bound_imports=1 sibling_calls=3"));
}

// Four methods stand apart from their receiver types. S has one struct in its directory and binds,
// X has two candidates, and the other two find no struct, so 1 + 1 + 2 accounts for all four.
TEST(GoPass, SplitReceiversNeedOneStruct) {
  auto r = run({{"a/m.go", "package a\nfunc (s *S) Run() {}\nfunc (i *I) Do() {}\nfunc (x *X) Go() {}\n"},
                {"a/s.go", "package a\ntype S struct{}\ntype I interface{}\n"},
                {"a/x1.go", "package a\ntype X struct{}\n"},
                {"a/x2.go", "package a\ntype X struct{}\n"},
                {"b/t.go", "package b\nfunc (t *T) Stop() {}\n"}});
  EXPECT_EQ(r.split_bound.size(), 1u);
  EXPECT_EQ(r.split_ambiguous, 1u);  // X in two files
  EXPECT_EQ(r.split_unmatched, 2u);  // I is an interface; T is declared nowhere
}

// With no caller there is no prefix to put in front, and the route must still appear under its own
// path. The source says "users" without a leading slash, and the name comes out as GET /users.
TEST(GoPass, UncalledRegistrarKeepsItsLocalPath) {
  auto r = run({{"routes/routes.go",
                 "package routes\nfunc Register(g *gin.RouterGroup) { g.GET(\"users\", h) }\n"}});
  EXPECT_EQ(r.mounts, (go_packages::MountStats{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, {}}));
  bool found = false;
  for (const auto& [id, q] : r.graph.nav.qnames) found |= q == "GET /users";
  EXPECT_TRUE(found);
}

// Reg passes itself a deeper group, so following the calls would give /api, /api/a, /api/a/a and
// so on without end. A cap has to stop this, and the registration still counts as mounted.
TEST(GoPass, SelfFeedingRouterIsCapped) {
  auto r = run({{"r/r.go",
                 "package r\nfunc Reg(g *gin.RouterGroup) {\n g.GET(\"/x\", h)\n Reg(g.Group(\"/a\"))\n}\n"
                 "func main() { e := gin.New(); Reg(e.Group(\"/api\")) }\n"}});
  EXPECT_EQ(r.mounts.capped, 1u);
  EXPECT_EQ(r.mounts.mounted, 1u);
}

// Setup stores the prefix in s.api in one file and Routes uses it in another. Comparing the whole
// list also shows that no second route is left under the bare path /x.
TEST(GoPass, FieldMountsAcrossFiles) {
  auto r = run({{"srv/setup.go",
                 "package srv\nfunc (s *Server) Setup() {\n e := echo.New()\n s.api = e.Group(\"/admin\")\n}\n"},
                {"srv/server.go",
                 "package srv\ntype Server struct{ api *echo.Group }\n"
                 "func (s *Server) Routes() { s.api.GET(\"/x\", h) }\n"}});
  std::vector<std::string> routes;
  for (const Node& n : r.graph.nodes)
    if (kind_of(r.graph.nav, n.id) == NodeKind::ROUTE) routes.push_back(qn(r.graph, n.id));
  EXPECT_EQ(routes, std::vector<std::string>{"GET /admin/x"});
  EXPECT_EQ(r.mounts.field_mounts, 1u);
}

// Handlers.Serve names the method through the type, not a value, and Serve is declared on the
// embedded inner. This one handler therefore raises all three counters: bound, in another file,
// and promoted.
TEST(GoPass, PackageTypeHandlers) {
  auto r = run({{"api/routes.go",
                 "package api\nfunc Routes(r *gin.Engine) { r.GET(\"/s\", Handlers.Serve) }\n"},
                {"api/handlers.go", "package api\ntype Handlers struct{ inner }\ntype inner struct{}\n"
                                    "func (inner) Serve() {}\n"}});
  EXPECT_TRUE(has(ruled_edges(r.graph), "HANDLED_BY GET /s -> api::handlers::inner::Serve [package_type_method]"));
  EXPECT_EQ(r.handlers_bound, 1u);
  EXPECT_EQ(r.handlers_other_file, 1u);
  EXPECT_EQ(r.handlers_promoted, 1u);
}

// Neither receiver is a plain variable: c.store.Get() needs the declared type of the field, and
// NewClient().Do() needs the declared result type. That the body returns nil makes no difference.
TEST(GoPass, ReceiverChainsThroughReturnsAndFields) {
  auto r = run({{"svc/svc.go",
                 "package svc\ntype Client struct{ store *Store }\ntype Store struct{}\n"
                 "func (s *Store) Get() {}\nfunc (c *Client) Do() {}\n"
                 "func NewClient() *Client { return nil }\n"
                 "func (c *Client) Run() {\n c.store.Get()\n NewClient().Do()\n}\n"}});
  auto e = ruled_edges(r.graph);
  EXPECT_TRUE(has(e, "CALLS svc::svc::Client::Run -> svc::svc::Store::Get [receiver_field_chain]"));
  EXPECT_TRUE(has(e, "CALLS svc::svc::Client::Run -> svc::svc::Client::Do [receiver_return]"));
}

TEST(GoPass, AliasesRewriteSignatures) {
  auto r = run({{"api/types.go", "package api\ntype Handler = func(int) error\n"},
                {"api/s.go", "package api\ntype S struct{}\nfunc (s S) Use(h Handler) {}\n"}});
  ASSERT_TRUE(r.alias.has_value());
  EXPECT_EQ(r.alias->sigs_rewritten, 1u);
  auto lines = go_packages::report_lines(r);
  EXPECT_TRUE(has(lines, "[go-alias] api: aliases=1 packages=1 sigs_rewritten=1 (interface=0) "
                         "ambiguous=0 shadowed=0"));
}

struct MarkerCase {
  const char* name;
  const char* text;
  bool parses;
};
// A marker is a method, one blank, a bracketed mount of kind param (function#index) or field
// (type.field), and a path that may be empty. The rejected rows each break one part of this;
// 4294967296 is 2^32, one more than an unsigned 32-bit index can hold.
constexpr MarkerCase kMarkers[] = {
    {"param", "GET <mount:param:app::r::reg#0>/users", true},
    {"field", "GET <mount:field:pkg::Server.api>/x", true},
    {"empty path", "GET <mount:param:f#12>", true},
    {"other kind", "GET <mount:foo:x>/a", false},
    {"empty function", "GET <mount:param:#0>/a", false},
    {"no index", "GET <mount:param:f#>/a", false},
    {"letter in index", "GET <mount:param:f#1x>/a", false},
    {"index too large", "GET <mount:param:f#4294967296>/a", false},
    {"empty field", "GET <mount:field:Server.>/a", false},
    {"no blank", "GET<mount:param:f#0>/a", false},
};

TEST(GoPass, MountMarkers) {
  for (const auto& c : kMarkers) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(go_mounts::parse_mount_route(c.text).has_value(), c.parses);
  }
  auto p = go_mounts::parse_mount_route("POST <mount:param:a::b#3>/x/y");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->method, "POST");
  EXPECT_EQ(p->mount, Mount(MountParam{"a::b", 3, ""}));
  EXPECT_EQ(p->path, "/x/y");
}

}  // namespace
}  // namespace vesk::graph
