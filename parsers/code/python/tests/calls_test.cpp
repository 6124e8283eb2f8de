// HTTP client endpoints (requests, httpx, sessions and client objects) and ORM accesses
// (SQLAlchemy query over `__tablename__` classes, Django managers).
#include "support.hpp"

using namespace pytest;

namespace {

// `body` is appended to "def f():\n", so it must bring its own indentation and newlines. An empty
// `hit` skips the cell check, and the case then covers names and edges alone.
struct ClientCase {
  const char* name;
  const char* body;       // the body of def f(): at row 1
  const char* endpoints;  // ENDPOINT qnames in node order
  const char* hit;        // ENDPOINT_HIT of the first endpoint, or ""
};

constexpr ClientCase kClients[] = {
    {"requests absolute url with host and query",
     "    requests.get('https://shop.example.com/shop/items?page=2')\n",
     "endpoint:GET:/shop/items\n",
     R"({"method":"GET","path":"/shop/items","file":"svc/app.py","line":2,"col":5,"confidence":"strong","host":"shop.example.com"})"},
    {"httpx module call", "    httpx.delete(\"/carts/1\")\n", "endpoint:DELETE:/carts/1\n",
     R"({"method":"DELETE","path":"/carts/1","file":"svc/app.py","line":2,"col":5,"confidence":"strong"})"},
    {"session through self attribute, underscore dropped", "    self._session.post('/orders')\n",
     "endpoint:POST:/orders\n", ""},
    {"f-string with interpolated host is medium and hostless",
     "    requests.get(f'https://{host}/users')\n", "endpoint:GET:/users\n",
     R"({"method":"GET","path":"/users","file":"svc/app.py","line":2,"col":5,"confidence":"medium"})"},
    {"f-string path parameter", "    api_client.put(f'/users/{uid}')\n",
     "endpoint:PUT:/users/${\xE2\x80\xA6}\n", ""},
    {"request with a verb literal",
     "    session.request('get', '/a')\n    session.request('fetch', '/b')\n", "endpoint:GET:/a\n",
     ""},
    {"a comment before the url is no argument",
     "    requests.get(  # the catalogue\n        '/catalogue')\n", "endpoint:GET:/catalogue\n",
     ""},
    {"no endpoint: variable, keyword, relative, leading interpolation, other receivers",
     "    client.get(url)\n    client.get(url='/a')\n    client.get('users/1')\n"
     "    requests.get(f'{BASE}/users')\n    db.get('/x')\n    requests.send('/y')\n",
     "", ""},
    {"same url twice: one node", "    http.get('/ping')\n    http.get('/ping')\n",
     "endpoint:GET:/ping\n", ""},
};

}  // namespace

TEST(PythonClients, Endpoints) {
  for (const ClientCase& c : kClients) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("def f():\n") + c.body, "svc::app", "svc/app.py");
    std::vector<std::string> eps = qnames(fp, NodeKind::ENDPOINT);
    // Comparing the whole joined list also catches surplus endpoints; an empty expectation means
    // that none may be made.
    EXPECT_EQ(join(eps), c.endpoints);
    // EXPECT_EQ does not stop the test, so the emptiness check keeps `eps[0]` valid after a failed
    // comparison.
    if (*c.hit != '\0' && !eps.empty()) {
      EXPECT_EQ(cell_text(node(fp, NodeKind::ENDPOINT, eps[0]), graph::CellType::ENDPOINT_HIT),
                c.hit);
    }
    // Every endpoint gets a CALLS edge per call from the function.
    for (const std::string& ep : eps) {
      // At least one and not exactly one, because the case with the same URL twice has two edges
      // to a single node.
      EXPECT_GE(count(edges(fp), "CALLS svc::app::f -> " + ep), 1u);
    }
  }
}

TEST(PythonClients, RepeatedCallsAddEdgesAndStillPend) {
  FileParse fp =
      parse("def f():\n    http.get('/ping')\n    http.get('/ping')\n    client.get(url)\n");
  // The endpoint node is shared, but the edges are counted per call. `client.get(url)` has no
  // literal URL and so makes no endpoint, yet it still shows up among the pending calls below.
  EXPECT_EQ(count(edges(fp), "CALLS pkg::mod::f -> endpoint:GET:/ping"), 2u);
  // Client calls are calls too: they go to the graph build like any other.
  EXPECT_EQ(join(calls(fp)),
            "pkg::mod::f: Attr(client.get) @3\npkg::mod::f: Attr(http.get) @2\npkg::mod::f: "
            "Attr(http.get) @1\n");
}

TEST(PythonClients, PendingCallShapes) {
  // Rows after `@` count from zero and calls come last to first. `super().save()` yields two
  // entries, one for `save` and one for the inner `super()`; `make()()` yields just the inner
  // `make`.
  FileParse fp = parse(
      "class C:\n    def m(self):\n        super().save()\n        self.repo.save()\n"
      "        handlers[0]()\n        (f)()\n        make()()\n");
  // Calls of subscripts, parenthesised callees and calls yield no pending call themselves.
  EXPECT_EQ(join(calls(fp)),
            "pkg::mod::C::m: Bare(make) @6\n"
            "pkg::mod::C::m: Complex(self.repo.save) @3\n"
            "pkg::mod::C::m: Super(save) @2\n"
            "pkg::mod::C::m: Bare(super) @2\n");
}

// ---- ORM ----

TEST(PythonOrm, SqlAlchemyQueryOverTableClass) {
  // Order has no class with `__tablename__` in this source, so the query in `other` must add no
  // edge. The repeated queries in list_users must add up to one.
  FileParse fp = parse(
      "class User(Base):\n    __tablename__ = 'users'\n    id = Column(Integer)\n"
      "def list_users(db):\n    db.query(User).all()\n    db.query(User).first()\n    "
      "db.query(User.id)\n"
      "def other(session):\n    session.query(Order)\n"
      "def commented(db):\n    db.query(  # the account table\n        User)\n");
  // No node is made for the table; the edge points at the table's entity id.
  EXPECT_TRUE(qnames(fp, NodeKind::DATA_ENTITY).empty());
  NodeId users = id_of(NodeKind::DATA_ENTITY, "data_entity:sql:users");
  // Counting matters because the checks inside the loop would all pass silently if no
  // ACCESSES_DATA edge existed.
  size_t n = 0;
  for (const graph::Edge& e : fp.edges) {
    if (e.category == graph::EdgeCategory::ACCESSES_DATA) {
      ++n;
      EXPECT_TRUE(e.from == id_of(NodeKind::FUNCTION, "pkg::mod::list_users") ||
                  e.from == id_of(NodeKind::FUNCTION, "pkg::mod::commented"));
      EXPECT_EQ(e.to, users);
      EXPECT_EQ(e.confidence, graph::Confidence::Medium);
    }
  }
  // A comment before the model is no argument: the commented call still reads User.
  EXPECT_EQ(n, 2u);
}

TEST(PythonOrm, DjangoModelsAndManagers) {
  // The capture must start before the parse, which writes the summary line to stderr while it
  // runs.
  testing::internal::CaptureStderr();
  FileParse fp = parse(
      "from django.db import models\n"
      "class Post(models.Model):\n    title = models.CharField()\n"
      "class Tag(models.Model):\n    class Meta:\n        db_table = 'tags'\n"
      "class Note(models.Model):\n    class Meta:\n        app_label = 'cms'\n"
      "class Base(models.Model):\n    class Meta:\n        abstract = True\n"
      "def view():\n    Post.objects.filter(x=1)\n    Post.objects.get(pk=1)\n"
      "    Order.objects.all()\n    order.objects.all()\n",
      "blog::models", "blog/models.py");
  std::string err = testing::internal::GetCapturedStderr();
  // The three models are Post, Tag and Note, as Base is abstract. Two table names are implicit
  // because Tag sets `db_table`. The queries are two on Post and one on Order; lowercase
  // `order.objects` does not count.
  EXPECT_EQ(err, "[orm-django] models=3 implicit=2 queries=3 in blog/models.py\n");
  EXPECT_EQ(
      join(qnames(fp, NodeKind::DATA_ENTITY)),
      "data_entity:sql:Post\ndata_entity:sql:Tag\ndata_entity:sql:Note\ndata_entity:sql:Order\n");
  // Without a Meta, the table is the app label from the module path plus the lowercased class
  // name: `blog::models` and Post give blog_post.
  EXPECT_EQ(
      cell_text(node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:Post"), graph::CellType::CODE),
      R"({"orm":"django","table":"blog_post"})");
  EXPECT_EQ(
      cell_text(node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:Tag"), graph::CellType::CODE),
      R"({"orm":"django","table":"tags"})");
  // Here `app_label` takes the place of the label from the module path, so the prefix is cms and
  // not blog.
  EXPECT_EQ(
      cell_text(node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:Note"), graph::CellType::CODE),
      R"({"orm":"django","table":"cms_note"})");
  // Order is queried but not defined in this source, so its entity has no table cell and a lower
  // confidence.
  const graph::Node* order = node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:Order");
  EXPECT_TRUE(order->cells.empty());
  EXPECT_EQ(order->confidence, graph::Confidence::Medium);
  const std::vector<std::string> e = edges(fp);
  EXPECT_TRUE(has(e, "DEFINES blog::models::Post -> data_entity:sql:Post"));
  // view queries Post twice, yet one access edge is expected, unlike the client endpoints, where
  // each call adds its own.
  EXPECT_EQ(count(e, "ACCESSES_DATA blog::models::view -> data_entity:sql:Post"), 1u);
  EXPECT_EQ(count(e, "ACCESSES_DATA blog::models::view -> data_entity:sql:Order"), 1u);
  EXPECT_EQ(fp.nav.parents.at(id_of(NodeKind::DATA_ENTITY, "data_entity:sql:Post")),
            id_of(NodeKind::CLASS, "blog::models::Post"));
}

// The entity is named after the class and not its table, so every case looks up
// `data_entity:sql:Post` and `table` is compared with the cell's content.
struct TableCase {
  const char* name;
  const char* src;
  const char* module;
  const char* table;  // table of data_entity:sql:Post, or "" for no entity
};
// The module path decides the prefix: `a::models` gives a_post, while `shop::entities` has no
// models segment and `models` has nothing before it, so both give plain post.
constexpr TableCase kTables[] = {
    {"no django import", "class Post(models.Model): pass\n", "blog::models", ""},
    {"full dotted base in any file", "class Post(django.db.models.Model): pass\n", "shop::entities",
     "post"},
    {"module without models segment", "import django\nclass Post(models.Model): pass\n",
     "shop::entities", "post"},
    {"root models module", "import django.db\nclass Post(models.Model): pass\n", "models", "post"},
    {"abstract false",
     "from django.db import models\nclass Post(models.Model):\n    class Meta:\n        abstract = "
     "False\n",
     "a::models", "a_post"},
    {"tablename wins over django",
     "from django.db import models\nclass Post(models.Model):\n    __tablename__ = 'p'\n",
     "a::models", ""},
    {"plain Model base never counts",
     "from django.db.models import Model\nclass Post(Model): pass\n", "a::models", ""},
};

TEST(PythonOrm, DjangoTableNames) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.name);
    // Keeps the parser's summary out of the test output. googletest allows one stderr capture at a
    // time, so each round has to end its own before the next begins.
    testing::internal::CaptureStderr();
    FileParse fp = parse(c.src, c.module, "m.py");
    testing::internal::GetCapturedStderr();
    const graph::Node* post = node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:Post");
    if (*c.table == '\0') {
      EXPECT_EQ(post, nullptr);
    } else {
      EXPECT_EQ(cell_text(post, graph::CellType::CODE),
                std::string(R"({"orm":"django","table":")") + c.table + "\"}");
    }
  }
  // Lowercasing a table name has to reach beyond ASCII: ÉTÉ becomes a_été, which ascii_lower would
  // not produce. The entity id keeps the spelling of the class.
  FileParse fp =
      parse("from django.db import models\nclass \xC3\x89T\xC3\x89(models.Model): pass\n",
            "a::models", "m.py");
  EXPECT_EQ(cell_text(node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:\xC3\x89T\xC3\x89"),
                      graph::CellType::CODE),
            "{\"orm\":\"django\",\"table\":\"a_\xC3\xA9t\xC3\xA9\"}");
}
