// Route registrations: the six forms, router variables and groups, mount markers for
// parameters and struct fields, handler references and the mount facts.
#include "support.hpp"

using namespace gotest;

namespace routes_test {

struct RouteCase {
  const char* name;
  // Snippets need not compile: names such as h, mw or router may be undeclared, and the parser has
  // to judge them from the text alone.
  const char* src;
  // Duplicates stay, as the two "GET /users" rows show. Get needs a leading slash, so
  // r.Get("users") makes no route, while r.GET("users") makes /users. A lower-case verb inside a
  // pattern ("get /x") makes none, but Methods("get") is raised to GET. Receivers such as c and
  // httpClient are taken for clients and make none.
  const char* routes;  // ROUTE qnames in node order
  // Rows after @ count from 0. With gin imported the last handler is taken, so (auth, h) gives h,
  // and a spread hs... is passed over in favour of auth; with echo it is the first. A method value
  // on the receiver is recorded by type, s.list as Server.list. A literal handler is replaced by
  // the calls in its body, without repeats, the builtin len or calls on its own context parameter.
  const char* refs;    // HANDLED_BY references in order
};

// Prefixes are joined with single slashes: Group("/b"), Group("/c") and an empty path give /b/c.
// An empty path on a known root gives "/", but on a router of unknown mount it makes no route. A
// mount set elsewhere is kept as a marker: "param" names the function's qname and parameter index,
// "field" the struct and field. The struct is qualified by app::svc, without the file's own last
// segment, whereas the function's qname keeps it.
constexpr RouteCase kRoutes[] = {
    {"root router verb", "package p\nfunc F() {\n r := gin.Default()\n r.GET(\"/users/:id\", h)\n}\n",
     "GET /users/:id\n", "HANDLED_BY GET /users/:id -> Bare(h) @3\n"},
    {"method first and pattern forms",
     "package p\nfunc F() {\n router.Handle(\"GET\", \"/items\", h)\n mux.Handle(\"/any\", h)\n"
     " mux.HandleFunc(\"GET /items/{id}\", h)\n mux.HandleFunc(\"get /x\", h)\n}\n",
     "GET /items\nANY /any\nGET /items/{id}\n",
     "HANDLED_BY GET /items -> Bare(h) @2\nHANDLED_BY ANY /any -> Bare(h) @3\n"
     "HANDLED_BY GET /items/{id} -> Bare(h) @4\n"},
    {"match and any",
     "package p\nfunc F() {\n e.Match([]string{\"GET\", \"POST\"}, \"/x\", h)\n app.Any(\"/y\", h)\n"
     " app.All(\"/z\", h)\n}\n",
     "GET /x\nPOST /x\nANY /y\nANY /z\n",
     "HANDLED_BY GET /x -> Bare(h) @2\nHANDLED_BY POST /x -> Bare(h) @2\n"
     "HANDLED_BY ANY /y -> Bare(h) @3\nHANDLED_BY ANY /z -> Bare(h) @4\n"},
    {"verb names and client receivers",
     "package p\nfunc F() {\n r.Get(\"/users\", h)\n r.Get(\"users\", h)\n r.GET(\"users\", h)\n"
     " c.Get(\"/me\", h)\n httpClient.Post(\"/x\", h)\n}\n",
     "GET /users\nGET /users\n",
     "HANDLED_BY GET /users -> Bare(h) @2\nHANDLED_BY GET /users -> Bare(h) @4\n"},
    {"methods chain",
     "package p\nfunc F() {\n r.HandleFunc(\"/x\", h).Methods(\"get\", \"POST\")\n}\n",
     "GET /x\nPOST /x\n",
     "HANDLED_BY GET /x -> Bare(h) @2\nHANDLED_BY POST /x -> Bare(h) @2\n"},
    {"groups through variables",
     "package p\nfunc F() {\n r := gin.New()\n g := r.Group(\"/api\")\n g.GET(\"/x\", h)\n"
     " r.Group(\"/no\").GET(\"/y\", h)\n}\n",
     "GET /api/x\nGET /no/y\n", "HANDLED_BY GET /api/x -> Bare(h) @4\nHANDLED_BY GET /no/y -> Bare(h) @5\n"},
    {"groups built in a chain",
     "package p\nfunc F(rg *gin.RouterGroup) {\n r := gin.New()\n a := r.Group(\"/a\").Use(mw)\n"
     " a.GET(\"/x\", h)\n r.Group(\"/b\").Use(mw).Group(\"/c\").POST(\"\", h)\n c := r.Group(\"/roles\")\n"
     " c.Use(mw)\n c.GET(\"\", h)\n u := rg.Group(\"user\").Use(rec())\n u.POST(\"admin_register\", h)\n"
     " k := chi.NewRouter()\n k.With(mw).Get(\"\", h)\n db.Use(plugin).Get(\"/no\", h)\n}\n",
     "GET /a/x\nPOST /b/c\nGET /roles\nPOST <mount:param:app::svc::svc::F#0>/user/admin_register\nGET /\n",
     "HANDLED_BY GET /a/x -> Bare(h) @4\nHANDLED_BY POST /b/c -> Bare(h) @5\nHANDLED_BY GET /roles -> Bare(h) @8\n"
     "HANDLED_BY POST <mount:param:app::svc::svc::F#0>/user/admin_register -> Bare(h) @10\n"
     "HANDLED_BY GET / -> Bare(h) @12\n"},
    {"routers whose mount the file does not say",
     "package p\nfunc F(e *gin.Engine, prefix string) {\n p := e.Group(prefix)\n p.GET(\"/health\", h)\n"
     " p.GET(\"\", h)\n p.Group(\"/q\").GET(\"\", h)\n x := build()\n x.GET(\"\", h)\n x.GET(\"/y\", h)\n}\n",
     "GET /health\nGET /q\nGET /y\n",
     "HANDLED_BY GET /health -> Bare(h) @3\nHANDLED_BY GET /q -> Bare(h) @5\nHANDLED_BY GET /y -> Bare(h) @8\n"},
    {"calls on fields that hold no router",
     "package p\nimport \"github.com/gin-gonic/gin\"\n"
     "type H struct {\n cache *redis.Client\n kv store.KV\n m map[string]int\n router *gin.Engine\n w Wrapper\n}\n"
     "func (h *H) F() {\n h.cache.Get(\"\", h.key)\n h.cache.Delete(\"/x\", h.p)\n h.kv.Put(\"\", h.v)\n"
     " h.m.GET(\"/m\", h.v)\n h.router.GET(\"\", h.list)\n h.w.GET(\"/w\", h.list)\n}\n",
     "GET /\nGET <mount:field:app::svc::H.w>/w\n",
     "HANDLED_BY GET / -> Attr(H.list) @14\nHANDLED_BY GET <mount:field:app::svc::H.w>/w -> Attr(H.list) @15\n"},
    {"receiver handler and literal handler",
     "package p\nfunc (s *Server) Routes(r *gin.RouterGroup) {\n r.GET(\"/users\", s.list)\n"
     " r.POST(\"/u\", func(c *gin.Context) { len(x); c.JSON(1); svc.Find(id); svc.Find(id); audit(id) })\n}\n",
     "GET <mount:param:app::svc::svc::Server::Routes#0>/users\n"
     "POST <mount:param:app::svc::svc::Server::Routes#0>/u\n",
     "HANDLED_BY GET <mount:param:app::svc::svc::Server::Routes#0>/users -> Attr(Server.list) @2\n"
     "HANDLED_BY POST <mount:param:app::svc::svc::Server::Routes#0>/u -> Attr(svc.Find) @3\n"
     "HANDLED_BY POST <mount:param:app::svc::svc::Server::Routes#0>/u -> Bare(audit) @3\n"},
    {"gin runs its chain to the last handler",
     "package p\nimport \"github.com/gin-gonic/gin\"\nfunc F() {\n r := gin.New()\n r.GET(\"/a\", auth, h)\n"
     " r.GET(\"/b\", auth, h /* last */)\n r.GET(\"/c\", auth, hs...)\n}\n",
     "GET /a\nGET /b\nGET /c\n",
     "HANDLED_BY GET /a -> Bare(h) @4\nHANDLED_BY GET /b -> Bare(h) @5\nHANDLED_BY GET /c -> Bare(auth) @6\n"},
    {"echo takes middleware after the handler",
     "package p\nimport \"github.com/labstack/echo/v4\"\nfunc F() {\n e := echo.New()\n e.GET(\"/a\", h, auth)\n}\n",
     "GET /a\n", "HANDLED_BY GET /a -> Bare(h) @4\n"},
    {"echo group parameter", "package p\nfunc Register(g *echo.Group) { g.GET(\"/items\", listItems) }\n",
     "GET <mount:param:app::svc::svc::Register#0>/items\n",
     "HANDLED_BY GET <mount:param:app::svc::svc::Register#0>/items -> Bare(listItems) @1\n"},
    {"field router",
     "package p\ntype Server struct{ api *gin.RouterGroup }\nfunc (s *Server) Setup(r *gin.RouterGroup) {\n"
     " s.api = r.Group(\"/admin\")\n}\nfunc (s *Server) Routes() { s.api.GET(\"/x\", h) }\n",
     "GET <mount:param:app::svc::svc::Server::Setup#0>/admin/x\n",
     "HANDLED_BY GET <mount:param:app::svc::svc::Server::Setup#0>/admin/x -> Bare(h) @5\n"},
};

TEST(GoRoutes, Forms) {
  for (const auto& c : kRoutes) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    // Compared in node order, so a change in the order routes are made fails here even when the
    // same set comes out.
    EXPECT_EQ(join(qnames(fp, NodeKind::ROUTE)), c.routes);
    EXPECT_EQ(join(refs(fp)), c.refs);
  }
}

// A route whose path would be the unknown mount of its router alone, and one kept under the
// literal prefixes alone on a group of unread prefix, are named among the file's losses.
TEST(GoRoutes, RoutesOfUnknownMountAreNamed) {
  FileParse fp = parse(
      "package p\nfunc F(e *gin.Engine, prefix string) {\n p := e.Group(prefix)\n p.GET(\"/health\", h)\n"
      " p.GET(\"\", h)\n x := build()\n x.GET(\"\", h)\n}\n");
  EXPECT_EQ(fp.report.losses,
            std::vector<std::string>{"app/svc/svc.go: 2 route(s) with an empty path on a router whose "
                                     "mount is not known not made (lines 5,7); 1 route(s) and 0 "
                                     "router(s) handed on under a group prefix not read (prefix) keep "
                                     "the literal prefixes alone (go)"});
}

TEST(GoRoutes, RouteMethodCell) {
  FileParse fp = parse("package p\nfunc F() {\n r.GET(\"/a\", h.list)\n r.PUT(\"/b\")\n}\n");
  EXPECT_EQ(cell_text(node(fp, NodeKind::ROUTE, "GET /a"), graph::CellType::ROUTE_METHOD),
            "{\"method\":\"GET\",\"handler\":\"h.list\",\"file\":\"app/svc/svc.go\",\"line\":3,\"col\":2}");
  // A registration without a handler still makes a route, and its handler is JSON null rather than
  // an empty string.
  EXPECT_EQ(cell_text(node(fp, NodeKind::ROUTE, "PUT /b"), graph::CellType::ROUTE_METHOD),
            "{\"method\":\"PUT\",\"handler\":null,\"file\":\"app/svc/svc.go\",\"line\":4,\"col\":2}");
}

// Prints the mount facts stored for one node, a line per fact in stored order. Facts of other
// kinds are skipped, so "" means either no entry or no mount fact in it.
std::string facts_of(const FileParse& fp, NodeKind k, std::string_view qname) {
  auto it = fp.nav.facts.find(id_of(k, qname));
  if (it == fp.nav.facts.end()) return "";
  std::string out;
  // A suffix is the literal path below the marker and is appended with no separator, as in
  // "param(main::Server::Setup#0/admin)". A root router shows as "path()".
  auto mount = [](const graph::Mount& m) -> std::string {
    if (auto* a = std::get_if<graph::MountPrefix>(&m)) return "path(" + a->prefix + ")";
    if (auto* b = std::get_if<graph::MountParam>(&m))
      return "param(" + b->fn_qname + "#" + std::to_string(b->index) + b->suffix + ")";
    // std::get throws if the mount is some further alternative, so a new kind of mount needs a
    // branch here.
    const auto& c = std::get<graph::MountField>(m);
    return "field(" + c.owner + "." + c.field + c.suffix + ")";
  };
  for (const auto& f : it->second) {
    if (auto* a = std::get_if<graph::FactMountArg>(&f))
      out += "arg " + a->callee + "#" + std::to_string(a->arg) + "@" + std::to_string(a->line) +
             " " + mount(a->mount) + "\n";
    else if (auto* b = std::get_if<graph::FactFieldMount>(&f))
      out += "field " + b->owner + "." + b->field + " " + mount(b->mount) + "\n";
  }
  return out;
}

TEST(GoRoutes, MountFacts) {
  FileParse fp = parse(
      "package main\nimport \"github.com/labstack/echo/v4\"\nfunc main() {\n e := echo.New()\n"
      " routes.Register(e.Group(\"/v1\"))\n routes.Register(e.Group(\"/v2\"))\n"
      " h.routes(nil, e /* c */, g)\n echo.Wrap(e)\n}\n"
      "type Server struct{ api *echo.Group }\nfunc (s *Server) Setup(r *echo.Group) {\n"
      " s.api = r.Group(\"/admin\")\n s.api = r.Group(\"/admin\")\n s.api, s.web = r, r\n}\n",
      "main", "main.go");
  // The callee is reduced to its last name, and the argument index counts from 0 without the
  // comment: e is argument 1 of h.routes, after nil. The unknown g gives no fact, nor does passing
  // e to echo's own Wrap. The two Register calls stay apart by row and prefix.
  EXPECT_EQ(facts_of(fp, NodeKind::FUNCTION, "main::main"),
            "arg Register#0@4 path(/v1)\narg Register#0@5 path(/v2)\narg routes#1@6 path()\n");
  // The repeated s.api assignment yields one fact, while a different mount for the same field adds
  // another. In "s.api, s.web = r, r" the sides are paired by position.
  EXPECT_EQ(facts_of(fp, NodeKind::METHOD, "main::Server::Setup"),
            "field Server.api param(main::Server::Setup#0/admin)\n"
            "field Server.api param(main::Server::Setup#0)\nfield Server.web param(main::Server::Setup#0)\n");
}

// What a router handed on carries: the literal prefixes around a prefix the file does not say
// (none when that prefix is its whole path), a prefix held in one of the file's constants, and
// the registrars of a list a loop calls it with.
TEST(GoRoutes, MountFactsAroundUnreadPrefixes) {
  FileParse fp = parse(
      "package main\nimport \"github.com/gin-gonic/gin\"\nconst api = \"/api\"\n"
      "var hooks = []func(*gin.RouterGroup){hookA}\n"
      "func main() {\n r := gin.New()\n g := r.Group(conf.Path)\n"
      " admin(g.Group(\"/v1\").Group(\"admin\"))\n web(g)\n web(g.Group(\"\"))\n consts(r.Group(api))\n"
      " for _, reg := range []func(*gin.RouterGroup){regA, pkg.RegB} {\n  reg(g.Group(\"/x\"))\n }\n"
      " for _, reg := range hooks {\n  reg(r)\n }\n}\n",
      "main", "main.go");
  // web(g) and web(g.Group("")) give no fact, since no literal prefix is left once conf.Path is
  // unread. A loop over a list gives one fact per registrar at the row of the call inside the
  // loop, and pkg.RegB is cut to RegB.
  EXPECT_EQ(facts_of(fp, NodeKind::FUNCTION, "main::main"),
            "arg admin#0@7 path(/v1/admin)\narg consts#0@10 path(/api)\narg regA#0@12 path(/x)\n"
            "arg RegB#0@12 path(/x)\narg hookA#0@15 path()\n");
  // The five routers are those given to admin, to web twice, and to regA and RegB. The ones for
  // consts and hookA have a known mount and are not counted.
  EXPECT_EQ(fp.report.losses,
            std::vector<std::string>{"main.go: 0 route(s) and 5 router(s) handed on under a group "
                                     "prefix not read (conf.Path) keep the literal prefixes alone (go)"});
}

// Mounts that come from a router parameter or from the file's router-field tables alone, in
// bodies that call nothing that makes a router.
TEST(GoRoutes, MountsWithoutRouterCalls) {
  struct Case {
    std::string_view body, method, facts;
  };
  // The shared preamble fills rows 0 to 2, so a body starts at row 3 and its first statement is on
  // row 4, hence "@4". The last case passes a plain value and must yield nothing.
  static constexpr Case kCases[] = {
      {"func (s *Server) Use(r *echo.Group) {\n s.web = r\n}\n", "main::Server::Use",
       "field Server.web param(main::Server::Use#0)\n"},
      {"func (s *Server) Wire() {\n register(s.web)\n}\n", "main::Server::Wire",
       "arg register#0@4 field(Server.web)\n"},
      {"func (s *Server) Plain() {\n x := T{a: b}\n y = z\n register(x)\n}\n",
       "main::Server::Plain", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.method);
    FileParse fp = parse(std::string("package main\nimport \"github.com/labstack/echo/v4\"\n"
                                     "type Server struct{ web *echo.Group }\n") +
                             std::string(c.body),
                         "main", "main.go");
    EXPECT_EQ(facts_of(fp, NodeKind::METHOD, c.method), c.facts);
  }
}

}  // namespace
