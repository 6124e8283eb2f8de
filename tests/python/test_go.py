"""Go through the Python surface: parse_file_to_json and generate over small Go
repositories (routes with router mounts, embedded types, client endpoints)."""
import json
import os
import tempfile
import unittest

import vesk_py
from test_build import CaptureStderr, write_tree

BOOK = '''package ledger

type Book struct{ entries []Entry }

func (b *Book) Add(e Entry) { b.entries = append(b.entries, e) }

func Open() *Book { return &Book{} }
'''


class ParseFileToJson(unittest.TestCase):
    def test_book_rows(self):
        rows = json.loads(vesk_py.parse_file_to_json(BOOK, "internal/ledger/book.go", "go"))
        kinds = dict(vesk_py.kind_names())
        self.assertEqual([(kinds[r["kind"]], r["name"], r["qname"]) for r in rows], [
            ("MODULE", "book", "internal::ledger::book"),
            ("STRUCT", "Book", "internal::ledger::book::Book"),
            ("METHOD", "Add", "internal::ledger::book::Book::Add"),
            ("FUNCTION", "Open", "internal::ledger::book::Open")])

    def test_top_level_file(self):
        rows = json.loads(vesk_py.parse_file_to_json("package p\nfunc F() {}\n", "p.go", "go"))
        self.assertEqual([r["qname"] for r in rows], ["p", "p::F"])


SHOP = {
    "go.mod": "module example.com/shop\n\ngo 1.22\n",
    "cmd/web/main.go": """package main

import (
\t"github.com/labstack/echo/v4"

\t"example.com/shop/routes"
)

func main() {
\te := echo.New()
\troutes.Register(e.Group("/v1"))
\troutes.Register(e.Group("/v2"))
}
""",
    "routes/routes.go": """package routes

import "github.com/labstack/echo/v4"

func Register(g *echo.Group) { g.GET("/items", listItems) }

func listItems(c echo.Context) error { return nil }
""",
    "store/repo.go": """package store

import (
\t"bytes"
\t"net/http"
)

type Repo struct{ Base }

func use(r *Repo) {
\tr.Close()
\tb := bytes.NewBuffer(nil)
\thttp.NewRequest("PUT", "http://inventory:8080/api/stock", b)
\tapiClient.Get("/v1/ping")
}
""",
    "store/base.go": "package store\n\ntype Base struct{}\n",
    "store/close.go": "package store\n\nfunc (b *Base) Close() error { return nil }\n",
}


# Routes registered with an empty path on a group held in a field, a parameter or a local:
# the group's prefix where the build knows it, else "/".
EMPTY_PATHS = {
    "go.mod": "module example.com/app\n\ngo 1.22\n",
    "cmd/main.go": """package main

import (
\t"github.com/gin-gonic/gin"
\t"github.com/gofiber/fiber/v2"
\t"github.com/labstack/echo/v4"

\t"example.com/app/article"
\t"example.com/app/order"
)

func health(c *fiber.Ctx) error { return nil }
func root(c echo.Context) error  { return nil }

func main() {
\te := echo.New()
\te.GET("", root)
\tarticle.New(e.Group("/articles")).Map()
\tapp := fiber.New()
\tapi := app.Group("/api")
\tapi.Get("", health)
\tr := gin.Default()
\torder.Register(r.Group("/orders"))
}
""",
    # The clean-architecture layout: the group is built in another file and held in a field.
    "article/handler.go": """package article

import "github.com/labstack/echo/v4"

type H struct{ group *echo.Group }

func New(g *echo.Group) *H { return &H{group: g} }

func (h *H) create(c echo.Context) error { return nil }
func (h *H) show(c echo.Context) error   { return nil }

func (h *H) Map() {
\th.group.POST("", h.create)
\th.group.GET("/:id", h.show)
}
""",
    "user/handler.go": """package user

import "github.com/gofiber/fiber/v2"

type handler struct {
\trouter fiber.Router
\tcache  map[string]string
}

func (h *handler) create(c *fiber.Ctx) error { return nil }

func (h *handler) Map() {
\th.router.Post("", h.create)
}
""",
    # A fiber router field of a struct another file declares.
    "user/more.go": """package user

import "github.com/gofiber/fiber/v2"

func (h *handler) remove(c *fiber.Ctx) error { return nil }

func (h *handler) More() {
\th.router.Delete("", h.remove)
}
""",
    "order/routes.go": """package order

import "github.com/gin-gonic/gin"

func listOrders(c *gin.Context) {}

func Register(g *gin.RouterGroup) { g.GET("", listOrders) }
""",
    "item/routes.go": """package item

import (
\t"net/http"

\t"github.com/go-chi/chi/v5"
)

func listItems(w http.ResponseWriter, r *http.Request) {}

func Routes(r chi.Router) { r.Get("", listItems) }
""",
    "pet/routes.go": """package pet

import (
\t"net/http"

\t"github.com/gorilla/mux"
)

func listPets(w http.ResponseWriter, r *http.Request) {}
func addPet(w http.ResponseWriter, r *http.Request)   {}

func Routes(r *mux.Router) {
\tr.HandleFunc("", listPets).Methods("GET")
\tr.HandleFunc("", addPet)
}
""",
    # An empty text on a receiver that is no router registers nothing.
    "store/cache.go": """package store

type Cache struct{ m map[string]string }

func (c *Cache) Get(k string) string { return c.m[k] }

func use(c *Cache) string { return c.Get("") }
""",
}


# Groups built in a chain (`Router.Group("user").Use(mw)`), registrations chained on a group,
# routers whose mount the file does not say, and calls on fields that hold no router.
CHAINED_GROUPS = {
    "go.mod": "module example.com/app\n\ngo 1.22\n",
    "cmd/main.go": """package main

import (
\t"github.com/gin-gonic/gin"
\t"github.com/gofiber/fiber/v2"

\t"example.com/app/router"
)

func root(c *gin.Context)          {}
func me(c *gin.Context)            {}
func listOrders(c *gin.Context)    {}
func Auth(c *fiber.Ctx) error      { return nil }
func profile(c *fiber.Ctx) error   { return nil }
func fiberIndex(c *fiber.Ctx) error { return nil }

func main() {
\tr := gin.Default()
\tr.GET("/", root)
\tapi := r.Group("/api").Use(gin.Logger())
\tapi.GET("/me", me)
\tr.Group("/v1/orders").GET("", listOrders)
\tv1 := r.Group("/v1")
\trouter.InitUserRouter(v1)
\tapp := fiber.New()
\tapp.Group("/fapi").Use(Auth).Get("/profile", profile)
\tf := app.Group("/front").Use(Auth)
\tf.Get("", fiberIndex)
}
""",
    "router/user.go": """package router

import "github.com/gin-gonic/gin"

func Record() gin.HandlerFunc          { return nil }
func AdminRegister(c *gin.Context)     {}
func ChangePassword(c *gin.Context)    {}

func InitUserRouter(Router *gin.RouterGroup) {
\tuserRouter := Router.Group("user").Use(Record())
\tuserRouter.POST("admin_register", AdminRegister)
\tRouter.Group("user").Group("self").PUT("password", ChangePassword)
}
""",
    # Registered through a function value only: the parameter's mount stays unknown.
    "router/config.go": """package router

import "github.com/gin-gonic/gin"

func auth() gin.HandlerFunc   { return nil }
func listA(c *gin.Context)    {}
func listC(c *gin.Context)    {}

var routerCheckRole = []func(*gin.RouterGroup){registerConfig}

func registerConfig(v1 *gin.RouterGroup) {
\ta := v1.Group("/config").Use(auth())
\ta.GET("", listA)
\tc := v1.Group("/roles")
\tc.Use(auth())
\tc.GET("", listC)
}
""",
    # A group whose prefix is no literal, and a router the file never shows as one.
    "router/prefixed.go": """package router

import "github.com/gin-gonic/gin"

func health(c *gin.Context)  {}
func index(c *gin.Context)   {}
func qIndex(c *gin.Context)  {}
func xIndex(c *gin.Context)  {}
func build() *gin.Engine     { return gin.New() }

func registerPrefixed(e *gin.Engine, prefix string) {
\tp := e.Group(prefix)
\tp.GET("/health", health)
\tp.GET("", index)
\tq := e.Group(prefix).Group("/q")
\tq.GET("", qIndex)
\tx := build()
\tx.GET("", xIndex)
}
""",
    "store/handler.go": """package store

import (
\t"github.com/labstack/echo/v4"
\t"github.com/redis/go-redis/v9"

\t"example.com/app/kv"
)

type Handler struct {
\tcache              *redis.Client
\tkv                 kv.Store
\tkey, prefix, value string
}

func (h *Handler) Clean(c echo.Context) error {
\th.cache.Get("", h.key)
\th.cache.Delete("", h.prefix)
\th.kv.Put("", h.value)
\treturn nil
}
""",
    "kv/kv.go": """package kv

type Store interface{ Put(k, v string) }
""",
}


# Groups whose prefix is no literal (a configured path, a variable) with sub-groups handed to
# registrars, a prefix held in a constant, registrars called in a loop, and a router of the
# package declared in another file.
PREFIXED_GROUPS = {
    "go.mod": "module example.com/app\n\ngo 1.22\n",
    "cmd/main.go": """package main

import (
\t"os"

\t"github.com/gin-gonic/gin"
\t"github.com/labstack/echo/v4"

\t"example.com/app/task"
\t"example.com/app/web"
)

var base = os.Getenv("BASE")

func getMeta(c *gin.Context)     {}
func me(c *gin.Context)          {}
func serveDav(c *gin.Context)    {}

func admin(g *gin.RouterGroup) { g.GET("/meta", getMeta) }

func webDav(dav *gin.RouterGroup) {
\tdav.Any("/*path", serveDav)
\tdav.Any("", serveDav)
}

func main() {
\tr := gin.New()
\tg := r.Group(base)
\tapi := g.Group("/api")
\tapi.GET("/me", me)
\tadmin(api.Group("/admin"))
\twebDav(g.Group("/dav"))
\ttask.Setup(g.Group("/task"))
\te := echo.New()
\tweb.Mount(e.Group(os.Getenv("PREFIX")).Group(""))
}
""",
    "cmd/consts.go": """package main

import "github.com/gin-gonic/gin"

const root = "/root"

func info(c *gin.Context) {}

func constRoutes(r *gin.Engine) {
\tg := r.Group(root)
\tapi := g.Group("/api")
\tapi.GET("/info", info)
}
""",
    "task/task.go": """package task

import "github.com/gin-gonic/gin"

func done(c *gin.Context) {}

func taskRoute(g *gin.RouterGroup) { g.GET("/done", done) }

func Setup(g *gin.RouterGroup) {
\ttaskRoute(g.Group("/copy"))
\ttaskRoute(g.Group("/move"))
}
""",
    "web/web.go": """package web

import "github.com/labstack/echo/v4"

func index(c echo.Context) error  { return nil }
func create(c echo.Context) error { return nil }
func login(c echo.Context) error  { return nil }

func Mount(parent *echo.Group) {
\tparent.GET("", index)
\tparent.Group("/auth").POST("/login", login)
\tbackups(parent.Group("/dashboard").Group("/backups"))
}

func backups(g *echo.Group) { g.POST("", create) }
""",
    "loop/loop.go": """package loop

import "github.com/gin-gonic/gin"

func a(c *gin.Context)  {}
func b(c *gin.Context)  {}
func l(c *gin.Context)  {}
func cb(c *gin.Context) {}

func regA(g *gin.RouterGroup) { g.GET("", a) }
func regB(g *gin.RouterGroup) { g.GET("/b", b) }
func regL(g *gin.RouterGroup) { g.GET("", l) }
func callback(g *gin.RouterGroup) { g.GET("", cb) }

var listed = []func(*gin.RouterGroup){regL}

var Hooks = []func(*gin.RouterGroup){callback}

func Init(r *gin.Engine) {
\tv1 := r.Group("/v1")
\tfor _, reg := range []func(*gin.RouterGroup){regA, regB} {
\t\treg(v1)
\t}
\tfor _, reg := range listed {
\t\treg(r.Group("/listed"))
\t}
}
""",
    "pkgroot/engine.go": """package pkgroot

import "github.com/gin-gonic/gin"

var R = gin.Default()
""",
    "pkgroot/routes.go": """package pkgroot

import "github.com/gin-gonic/gin"

func home(c *gin.Context) {}

func init() { R.GET("", home) }
""",
}


# Two services: a router group held in a variable named like a client (`c`, `client`) serves
# routes; the other service serves the same paths.
ROUTER_NAMED_CLIENT = {
    "shop/go.mod": "module example.com/shop\n\ngo 1.22\n",
    "shop/main.go": """package main

import (
\t"net/http"

\t"github.com/gin-gonic/gin"
)

func list(c *gin.Context) {}

func main() {
\tr := gin.New()
\tc := r.Group("/shop")
\tc.GET("/list", list)
\tclient := r.Group("/client")
\tclient.GET("/items", list)
}

func fetch() {
\tclient := &http.Client{}
\tclient.Get("http://stock:8080/stock")
}
""",
    "stock/go.mod": "module example.com/stock\n\ngo 1.22\n",
    "stock/main.go": """package main

import "github.com/gin-gonic/gin"

func list(c *gin.Context)  {}
func items(c *gin.Context) {}
func stock(c *gin.Context) {}

func main() {
\tr := gin.New()
\tr.GET("/list", list)
\tr.GET("/items", items)
\tr.GET("/stock", stock)
}
""",
}


class GenerateGo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_tree(cls.tmp.name, SHOP)
        with CaptureStderr() as cap:
            cls.graph = vesk_py.generate(cls.tmp.name)
        cls.lines = cap.lines
        cls.nodes = json.loads(cls.graph.nodes_json())
        cls.qname = {n["id"]: n["qname"] for n in cls.nodes}
        cats = dict(vesk_py.category_names())
        cls.edges = {(cats[e["category"]], cls.qname.get(e["from"]), cls.qname.get(e["to"]))
                     for e in json.loads(cls.graph.edges_json())}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def node(self, qname):
        return next(n for n in self.nodes if n["qname"] == qname)

    def test_mounted_routes(self):
        routes = sorted(q for q in self.qname.values() if q.startswith("GET "))
        self.assertEqual(routes, ["GET /v1/items", "GET /v2/items"])
        self.assertFalse([q for q in self.qname.values() if "<mount:" in q])
        for r in routes:
            self.assertIn(("HANDLED_BY", r, "routes::routes::listItems"), self.edges)
        self.assertIn("[go-mounts] provisional=1 mounted=1 extra_mounts=1 unmounted=0 mount_args=2 "
                      "unbound_args=0 field_mounts=0 capped=0", self.lines)

    def test_embed_and_promoted_call(self):
        self.assertIn(("INHERITS_FROM", "store::repo::Repo", "store::base::Base"), self.edges)
        self.assertIn(("CALLS", "store::repo::use", "store::close::Base::Close"), self.edges)
        self.assertIn(("DEFINES", "store::base::Base", "store::close::Base::Close"), self.edges)
        self.assertIn("[go-recv] split-file methods bound: 1 (ambiguous=0 unmatched=0)", self.lines)

    def test_client_endpoints(self):
        put = dict(self.graph.node_cells(self.node("endpoint:PUT:/api/stock")["id"]))
        self.assertEqual(json.loads(put[6])["host"], "inventory:8080")
        ping = dict(self.graph.node_cells(self.node("endpoint:GET:/v1/ping")["id"]))
        self.assertNotIn("host", json.loads(ping[6]))
        self.assertIn(("CALLS", "store::repo::use", "endpoint:GET:/v1/ping"), self.edges)

    def test_thread_counts_agree(self):
        out = []
        for threads in ("1", "4"):
            os.environ["VESK_THREADS"] = threads
            try:
                with CaptureStderr():
                    g = vesk_py.generate(self.tmp.name)
            finally:
                del os.environ["VESK_THREADS"]
            out.append((g.nodes_json(), g.edges_json()))
        self.assertEqual(out[0], out[1])

    def test_incremental_build_is_the_same(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, SHOP)
            with CaptureStderr():
                first = vesk_py.generate(root, incremental=True)
                second = vesk_py.generate(root, incremental=True)
            self.assertEqual(first.nodes_json(), second.nodes_json())
            self.assertEqual(first.edges_json(), second.edges_json())


class GoInjection(unittest.TestCase):
    def test_provider_shape_counts_per_build(self):
        app = {"go.mod": "module example.com/app\n",
               "main.go": 'package main\nimport "go.uber.org/fx"\n'
                          'func main() { fx.New(fx.Provide(NewServer, NewStore)) }\n'
                          'func NewServer() {}\nfunc NewStore() {}\n'}
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, app)
            for _ in range(2):
                with CaptureStderr() as cap:
                    vesk_py.generate(root)
                di = [l for l in cap.lines if l.startswith("[di] injects refs:")]
                self.assertEqual(len(di), 1)
                self.assertIn("(shapes: go-provider=2)", di[0])


class DeepGo(unittest.TestCase):
    def test_deep_expression_on_the_calling_thread(self):
        depth = 100000
        src = ("package p\nfunc F() {\n v := " + "(" * depth + "g(1)" + " + 1)" * depth +
               "\n _ = v\n}\n")
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {"deep.go": src})
            os.environ["VESK_THREADS"] = "1"
            try:
                with CaptureStderr():
                    g = vesk_py.generate(root)
            finally:
                del os.environ["VESK_THREADS"]
            qnames = [n["qname"] for n in json.loads(g.nodes_json())]
            self.assertIn("deep::F", qnames)


def _fixture(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "go", name)


class GoPackageScope(unittest.TestCase):
    """An import binds only the package folder its path names, and a type implements only
    interfaces of packages that imports join to its own: what impact and tests then walk."""

    @classmethod
    def setUpClass(cls):
        cls.graphs = {}
        for name in ("outside_namesakes", "main_programs"):
            with tempfile.TemporaryDirectory() as root:
                src = _fixture(name)
                files = {}
                for d, _, names in os.walk(src):
                    for f in names:
                        if f != "expected.txt":
                            full = os.path.join(d, f)
                            files[os.path.relpath(full, src)] = open(full).read()
                files["baggage/baggage_test.go"] = (
                    "package baggage\n\nimport \"testing\"\n\n"
                    "func TestParse(t *testing.T) { Parse(\"x\") }\n")
                write_tree(root, files)
                with CaptureStderr():
                    cls.graphs[name] = vesk_py.generate(root)

    def test_impact_stays_inside_the_program(self):
        kCases = [
            # (name, call, seed qname, rows the answer must not hold: qname prefix)
            ("backward radius of one main program", "blast_radius",
             "cmd::b::main::impl::Up", "cmd::a::"),
            ("tests of a function no test reaches", "tests_for",
             "prom::exporter::New", "baggage::"),
        ]
        for name, call, seed, foreign in kCases:
            with self.subTest(name):
                with CaptureStderr():
                    if call == "blast_radius":
                        r = self.graphs["main_programs"].blast_radius(seed, direction="backward", depth=3)
                        rows = [x["qname"] for x in r["results"]]
                    else:
                        r = self.graphs["outside_namesakes"].tests_for([seed])
                        rows = [t["qname"] for t in r["tests"]]
                self.assertEqual([q for q in rows if q.startswith(foreign)], [])

    def test_program_reaches_its_own_callers(self):
        with CaptureStderr():
            r = self.graphs["main_programs"].blast_radius(
                "cmd::b::main::impl::Up", direction="backward", depth=3)
        self.assertIn("cmd::b::main::useX", [x["qname"] for x in r["results"]])


def routes_and_handlers(g):
    """The graph's ROUTE qnames, and each route's handlers by their last qname segment."""
    nodes = json.loads(g.nodes_json())
    qname = {n["id"]: n["qname"] for n in nodes}
    kinds = dict(vesk_py.kind_names())
    routes = {n["qname"] for n in nodes if kinds.get(n["kind"]) == "ROUTE"}
    cats = dict(vesk_py.category_names())
    handlers = {}
    for e in json.loads(g.edges_json()):
        if cats[e["category"]] == "HANDLED_BY" and e["from"] in qname and e["to"] in qname:
            handlers.setdefault(qname[e["from"]], set()).add(qname[e["to"]].rsplit("::", 1)[-1])
    return routes, handlers


class EmptyRoutePaths(unittest.TestCase):
    def test_an_empty_path_is_the_groups_own(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, EMPTY_PATHS)
            with CaptureStderr():
                g = vesk_py.generate(tmp)
        routes, handlers = routes_and_handlers(g)
        cases = [
            ("an echo group held in a field, built in another file", "POST /articles", "create"),
            ("its other route", "GET /articles/:id", "show"),
            ("a fiber router field of the file's struct", "POST /", "create"),
            ("a fiber router field of another file's struct", "DELETE /", "remove"),
            ("a fiber local group", "GET /api", "health"),
            ("a gin group parameter", "GET /orders", "listOrders"),
            ("a chi router parameter", "GET /", "listItems"),
            ("a gorilla router with Methods", "GET /", "listPets"),
            ("a gorilla router without", "ANY /", "addPet"),
            ("an echo root", "GET /", "root"),
        ]
        for label, route, handler in cases:
            with self.subTest(case=label):
                self.assertIn(handler, handlers.get(route, set()), sorted(handlers))
        with self.subTest(case="no route has an empty path"):
            self.assertEqual([r for r in routes if r.endswith(" ") or "<mount:" in r], [])
        with self.subTest(case="a cache read is no route"):
            self.assertFalse([r for r, h in handlers.items() if "Get" in h], sorted(handlers))


class ChainedGroups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, CHAINED_GROUPS)
            with CaptureStderr():
                cls.g = vesk_py.generate(tmp)
        cls.routes, cls.handlers = routes_and_handlers(cls.g)

    def test_a_group_keeps_its_prefix_through_its_chain(self):
        cases = [
            ("a group variable built in a chain", "GET /api/me", "me"),
            ("a registration chained on a group", "GET /v1/orders", "listOrders"),
            ("a group handed on, built in a chain", "POST /v1/user/admin_register", "AdminRegister"),
            ("a group of a group, chained", "PUT /v1/user/self/password", "ChangePassword"),
            ("fiber: a registration chained on Use", "GET /fapi/profile", "profile"),
            ("fiber: a group variable built in a chain", "GET /front", "fiberIndex"),
            ("a chained group under an unknown mount", "GET /config", "listA"),
            ("a group variable named c", "GET /roles", "listC"),
            ("a group of unread prefix keeps the route's own path", "GET /health", "health"),
            ("a group under one of unread prefix keeps the path read after it", "GET /q", "qIndex"),
        ]
        for label, route, handler in cases:
            with self.subTest(case=label):
                self.assertIn(handler, self.handlers.get(route, set()), sorted(self.handlers))

    def test_no_made_up_root(self):
        with self.subTest(case="the root route is the app's own"):
            self.assertEqual(self.handlers.get("GET /"), {"root"})
        with self.subTest(case="no route keeps the old root paths"):
            self.assertEqual(sorted(self.routes & {"POST /admin_register", "GET /me", "GET /profile"}), [])
        with self.subTest(case="routes whose path is an unknown mount are named"):
            named = [e for e in self.g.parse_errors if e.startswith("router/prefixed.go")]
            self.assertEqual(len(named), 1, self.g.parse_errors)
            self.assertIn("2 route(s) with an empty path on a router whose mount is not known not made "
                          "(lines 14,18)", named[0])

    def test_a_call_on_a_field_that_holds_no_router_is_no_route(self):
        for route in ("DELETE /", "PUT /"):
            with self.subTest(route=route):
                self.assertNotIn(route, self.routes)
        got = {h for hs in self.handlers.values() for h in hs}
        self.assertEqual(got & {"key", "prefix", "value"}, set())


class PrefixedGroups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, PREFIXED_GROUPS)
            with CaptureStderr():
                cls.g = vesk_py.generate(tmp)
        cls.routes, cls.handlers = routes_and_handlers(cls.g)

    def test_every_literal_prefix_stays(self):
        cases = [
            ("a route on a sub-group of a configured prefix", "GET /api/me", "me"),
            ("a sub-group handed to a registrar", "GET /api/admin/meta", "getMeta"),
            ("a prefix held in a constant", "GET /root/api/info", "info"),
            ("a group's empty path under a configured prefix", "ANY /dav", "serveDav"),
            ("a group's other path", "ANY /dav/*path", "serveDav"),
            ("a registrar's group handed on again", "GET /task/copy/done", "done"),
            ("the same registrar under another group", "GET /task/move/done", "done"),
            ("a chain under a registrar of unknown mount", "POST /auth/login", "login"),
            ("a group's empty path two registrars down", "POST /dashboard/backups", "create"),
            ("a registrar called in a loop", "GET /v1", "a"),
            ("the loop's other registrar", "GET /v1/b", "b"),
            ("a loop over a list the file declares", "GET /listed", "l"),
            ("the package's root engine declared in another file", "GET /", "home"),
        ]
        for label, route, handler in cases:
            with self.subTest(case=label):
                self.assertIn(handler, self.handlers.get(route, set()), sorted(self.handlers))

    def test_no_route_loses_its_group(self):
        with self.subTest(case="the app's root is its own"):
            self.assertEqual(self.handlers.get("GET /"), {"home"})
        with self.subTest(case="no route of two groups is one"):
            self.assertEqual(self.handlers.get("GET /task/copy/done"), {"done"})
            self.assertEqual(sorted(self.routes & {"GET /done", "GET /meta", "ANY /", "POST /"}), [])
        with self.subTest(case="an empty path on a registrar of unknown mount is named"):
            named = sorted(r for r in self.routes if "<mount:" in r)
            self.assertEqual(named, ["GET <mount:param:loop::loop::callback#0>",
                                     "GET <mount:param:web::web::Mount#0>"])
            self.assertEqual(self.handlers.get(named[0]), {"cb"})

    def test_an_unread_prefix_is_named(self):
        got = sorted(e for e in self.g.parse_errors if "group prefix not read" in e)
        self.assertEqual(got, [
            "cmd/main.go: 1 route(s) and 4 router(s) handed on under a group prefix not read "
            "(base, os.Getenv(\"PREFIX\")) keep the literal prefixes alone (go)"])


# Registrars appended to a package list in each file's init() and called in a loop of another
# file, an engine a project function builds with a group on another package's constant, and a
# configured prefix followed by a literal tail.
LISTED_REGISTRARS = {
    "go.mod": "module example.com/admin\n\ngo 1.22\n",
    "router/router.go": """package router

import "github.com/gin-gonic/gin"

var (
\tpublic  = make([]func(*gin.RouterGroup), 0)
\tchecked = make([]func(v1 *gin.RouterGroup, secret string), 0)
\tempty   = make([]func(*gin.RouterGroup), 0)
)

func Init(r *gin.Engine) {
\tv1 := r.Group("/api/v1")
\tfor _, f := range public {
\t\tf(v1)
\t}
\tfor _, f := range checked {
\t\tf(v1, "k")
\t}
\tfor _, f := range empty {
\t\tf(r.Group("/none"))
\t}
}
""",
    "router/user.go": """package router

import (
\t"github.com/gin-gonic/gin"

\t"example.com/admin/apis"
)

func init() {
\tchecked = append(checked, registerUser)
}

func registerUser(v1 *gin.RouterGroup, secret string) {
\tapi := apis.SysUser{}
\tr := v1.Group("/sys-user")
\t{
\t\tr.GET("", api.GetPage)
\t\tr.GET("/:id", api.Get)
\t}
}
""",
    "router/role.go": """package router

import (
\t"github.com/gin-gonic/gin"

\t"example.com/admin/apis"
\t"example.com/admin/extra"
)

func init() {
\tchecked = append(checked, registerRole)
\tpublic = append(public, registerLogin, extra.Register)
}

func registerRole(v1 *gin.RouterGroup, secret string) {
\tapi := apis.SysRole{}
\tv1.Group("/role").GET("", api.GetPage)
}

func registerLogin(v1 *gin.RouterGroup) {
\tv1.POST("/login", apis.Login)
}
""",
    "extra/extra.go": """package extra

import "github.com/gin-gonic/gin"

func ping(c *gin.Context) {}

func Register(g *gin.RouterGroup) { g.GET("/ping", ping) }
""",
    "apis/apis.go": """package apis

import "github.com/gin-gonic/gin"

type SysUser struct{}
type SysRole struct{}

func (SysUser) GetPage(c *gin.Context) {}
func (SysUser) Get(c *gin.Context)     {}
func (SysRole) GetPage(c *gin.Context) {}
func Login(c *gin.Context)             {}
""",
    "server/server.go": """package server

import (
\t"os"

\t"github.com/gin-gonic/gin"

\t"example.com/admin/config"
\t"example.com/admin/constants"
)

func me(c *gin.Context)     {}
func ping(c *gin.Context)   {}
func users(c *gin.Context)  {}
func health(c *gin.Context) {}

func newEngine() *gin.Engine { return gin.New() }

func Routes() {
\tr := newEngine()
\tv4 := r.Group(constants.APIPrefix)
\tuser := v4.Group("user")
\tuser.GET("me", me)
\tslave := r.Group(constants.APIPrefix + "/slave")
\tslave.GET("/ping", ping)
\tadmin := r.Group(config.EndpointPrefix + "admin")
\tadmin.GET("/users", users)
\tenv := r.Group(os.Getenv("BASE"))
\tenv.GET("/health", health)
}
""",
    "constants/constants.go": """package constants

const APIPrefix = "/api/v4"
""",
    "config/config.go": """package config

var EndpointPrefix = "/" + "x"
""",
}


class ListedRegistrars(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, LISTED_REGISTRARS)
            with CaptureStderr() as cap:
                cls.g = vesk_py.generate(tmp)
        cls.lines = cap.lines
        cls.routes, cls.handlers = routes_and_handlers(cls.g)

    def test_a_loop_over_a_package_list_reaches_every_appended_registrar(self):
        cases = [
            ("a registrar appended in another file's init()", "GET /api/v1/sys-user", "GetPage"),
            ("its other route", "GET /api/v1/sys-user/:id", "Get"),
            ("a second file appending to the same list", "GET /api/v1/role", "GetPage"),
            ("another list of the package", "POST /api/v1/login", "Login"),
            ("a registrar of another package appended as pkg.F", "GET /api/v1/ping", "ping"),
        ]
        for label, route, handler in cases:
            with self.subTest(case=label):
                self.assertEqual(self.handlers.get(route), {handler}, sorted(self.routes))

    def test_no_listed_route_is_left_without_its_prefix(self):
        self.assertEqual(sorted(r for r in self.routes if r.startswith(("GET /sys-user", "GET /role",
                                                                          "POST /login", "GET /ping"))), [])
        self.assertIn("[go-mounts] registrars reached through a package list: 4", self.lines)

    def test_a_prefix_of_another_packages_constant_is_its_value(self):
        cases = [
            ("a group on the constant, then a sub-group", "GET /api/v4/user/me", "me"),
            ("the constant with a literal tail", "GET /api/v4/slave/ping", "ping"),
        ]
        for label, route, handler in cases:
            with self.subTest(case=label):
                self.assertEqual(self.handlers.get(route), {handler}, sorted(self.routes))
        self.assertIn("[go-mounts] group prefixes read from a package constant: 1 (not given=1)",
                      self.lines)

    def test_a_literal_tail_after_an_unread_head_stays(self):
        self.assertEqual(self.handlers.get("GET /admin/users"), {"users"})

    def test_an_unread_prefix_is_named_on_an_engine_a_function_builds(self):
        self.assertEqual(self.handlers.get("GET /health"), {"health"})
        got = sorted(e for e in self.g.parse_errors if "group prefix not read" in e)
        self.assertEqual(got, [
            "server/server.go: 1 route(s) and 0 router(s) handed on under a group prefix not read "
            "(config.EndpointPrefix: no string constant of its package gives it) keep the literal "
            "prefixes alone (go)",
            "server/server.go: 1 route(s) and 0 router(s) handed on under a group prefix not read "
            "(os.Getenv(\"BASE\")) keep the literal prefixes alone (go)"])


class RouterVariablesAreNoClients(unittest.TestCase):
    def test_a_router_variable_named_like_a_client_calls_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, ROUTER_NAMED_CLIENT)
            with CaptureStderr():
                g = vesk_py.generate(tmp)
        nodes = json.loads(g.nodes_json())
        kinds = dict(vesk_py.kind_names())
        endpoints = sorted(n["qname"] for n in nodes if kinds[n["kind"]] == "ENDPOINT")
        routes = {n["qname"] for n in nodes if kinds[n["kind"]] == "ROUTE"}
        with self.subTest(case="the groups' routes are made"):
            self.assertLessEqual({"GET /shop/list @shop", "GET /client/items @shop"}, routes)
        with self.subTest(case="only the real client's call is an endpoint"):
            self.assertEqual(endpoints, ["endpoint:GET:/stock @shop"])


if __name__ == "__main__":
    unittest.main()
