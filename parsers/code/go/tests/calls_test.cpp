// Body walk: call-site qualifiers, the breadth-first literal queue, local type facts,
// package-level values, HTTP client endpoints, GORM accesses and DI providers.
#include "support.hpp"

using namespace gotest;

namespace calls_test {

// Each expected line reads "caller: Kind(text) @line" and ends in a newline. Lines count from
// zero, so a call on the third line of the source is @2.
struct CallCase {
  const char* name;
  const char* src;
  const char* calls;
};

// The order of the expected lines matters. In a chain the outer call comes first, so
// `db.Where(q).First(&u)` lists First before Where, with the arguments dropped from the text. The
// receiver's own name is rewritten to `self`. Calls inside a literal follow all calls of the
// enclosing body: `deep`, two literals down, comes after `top2`, although it stands on an earlier
// line.
constexpr CallCase kCalls[] = {
    {"receiver forms",
     "package p\nfunc (s *S) M() {\n s.Run()\n s.repo.Find(x)\n (s).Run()\n db.Where(q).First(&u)\n"
     " items[0].Close()\n fmt.Println(v)\n len(items)\n}\n",
     "app::svc::svc::S::M: Self(Run) @2\n"
     "app::svc::svc::S::M: Complex(self.repo.Find) @3\n"
     "app::svc::svc::S::M: Complex(self.Run) @4\n"
     "app::svc::svc::S::M: Complex(db.Where().First) @5\n"
     "app::svc::svc::S::M: Attr(db.Where) @5\n"
     "app::svc::svc::S::M: Complex(items[0].Close) @6\n"
     "app::svc::svc::S::M: Attr(fmt.Println) @7\n"
     "app::svc::svc::S::M: Bare(len) @8\n"},
    {"defer, go and an immediately called literal",
     "package p\nfunc F() {\n defer f.Close()\n go worker(ch)\n func() { g() }()\n s.Run()\n}\n",
     "app::svc::svc::F: Attr(f.Close) @2\napp::svc::svc::F: Bare(worker) @3\n"
     "app::svc::svc::F: Attr(s.Run) @5\napp::svc::svc::F: Bare(g) @4\n"},
    {"nested literals drain breadth-first",
     "package p\nfunc F() {\n a := func() { b := func() { deep() }; _ = b; mid() }\n"
     " c := func() { top2() }\n _, _ = a, c\n}\n",
     "app::svc::svc::F: Bare(mid) @2\napp::svc::svc::F: Bare(top2) @3\n"
     "app::svc::svc::F: Bare(deep) @2\n"},
};

TEST(GoCalls, HandlerLiteralsAreLeftToTheRoute) {
  // The route step takes the handler literal's calls as HANDLED_BY references before the
  // literal queue drains, so its body records no call sites; the other literal does.
  FileParse fp = parse(
      "package p\nfunc F() {\n r := gin.New()\n r.GET(\"/x\", func(c *gin.Context) { audit() })\n"
      " go func() { work() }()\n}\n");
  // `gin.New` and `r.GET` remain ordinary calls of F; only the handler's `audit` is missing here
  // and turns up as a reference below.
  EXPECT_EQ(join(calls(fp)), "app::svc::svc::F: Attr(gin.New) @2\napp::svc::svc::F: Attr(r.GET) @3\n"
                             "app::svc::svc::F: Bare(work) @4\n");
  EXPECT_EQ(join(refs(fp)), "HANDLED_BY GET /x -> Bare(audit) @3\n");
}

TEST(GoCalls, Qualifiers) {
  for (const auto& c : kCalls) {
    // Names the table row in a failure message, since the expectation does not stop the loop and
    // several rows can fail in one run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join(calls(parse(c.src))), c.calls);
  }
}

// Copies the facts into an ordered map, so the text is sorted by name whatever order the container
// has. An id without facts gives the empty string.
std::string locals_of(const FileParse& fp, NodeKind k, std::string_view qname) {
  auto it = fp.nav.local_types.find(id_of(k, qname));
  if (it == fp.nav.local_types.end()) return "";
  std::map<std::string, std::string> m(it->second.begin(), it->second.end());
  std::string out;
  for (const auto& [a, b] : m) out += a + "=" + b + "\n";
  return out;
}

TEST(GoCalls, LocalTypeFacts) {
  FileParse fp = parse(
      "package p\nfunc (s *S) M(db *gorm.DB, n int, args ...string) {\n u := &User{}\n"
      " w := new(models.User)\n l := len(xs)\n svc := NewService(db)\n c := pkg.NewClient()\n"
      " r := s.repo\n q := s.repo.inner\n x := A{}\n x := B{}\n for k, v := range m {}\n"
      " var y *gorm.DB\n a, b := f()\n _ = 1\n}\n");
  // An empty right side means the name is known but its type is not: `x` is declared as both A and
  // B, `args` is variadic, and `k` and `v` come from a range. In `a, b := f()` only `a` is tied to
  // the call. The receiver and `_` are not listed at all.
  EXPECT_EQ(locals_of(fp, NodeKind::METHOD, "app::svc::svc::S::M"),
            "a=f()\nargs=\nb=\nc=pkg.NewClient()\ndb=gorm.DB\nk=\nl=\nn=\nq=self.repo.inner\nr=self.repo\n"
            "svc=NewService()\nu=User\nv=\nw=models.User\nx=\ny=gorm.DB\n");
}

TEST(GoCalls, PackageLevelValues) {
  FileParse fp = parse(
      "package p\nconst ( A = iota; B )\nvar ErrNotFound = errors.New(\"x\")\n"
      "var handler = func() { log.Println(msg) }\nvar debug = false\n// Doc.\nvar db *sql.DB\n"
      "var client = NewClient()\n");
  // The constants A and B and the plain `debug = false` get no node, while `db` gets one for its
  // type alone, without an initializer.
  EXPECT_EQ(qnames(fp, NodeKind::STATE_VAR),
            (std::vector<std::string>{"app::svc::svc::ErrNotFound", "app::svc::svc::handler",
                                      "app::svc::svc::db", "app::svc::svc::client"}));
  // The call inside the function literal is attributed to the variable `handler` that holds it.
  EXPECT_EQ(join(calls(fp)),
            "app::svc::svc::ErrNotFound: Attr(errors.New) @2\n"
            "app::svc::svc::handler: Attr(log.Println) @3\n"
            "app::svc::svc::client: Bare(NewClient) @7\n");
  // Package-level facts are stored under the module's id. `debug` is listed here although it has
  // no node of its own.
  EXPECT_EQ(locals_of(fp, NodeKind::MODULE, "app::svc::svc"),
            "ErrNotFound=errors.New()\nclient=NewClient()\ndb=sql.DB\ndebug=\nhandler=\n");
}

struct EndpointCase {
  const char* name;
  const char* body;
  const char* endpoints;  // ENDPOINT qnames in node order
};

// Scheme and host are cut from the path, and the verb is put in upper case, so `"get"` gives GET.
// A URL in a variable or a verb given as `http.MethodPost` yields no endpoint. The last row makes
// four calls and expects two endpoints: the receiver name and the exact case of the method both
// decide.
constexpr EndpointCase kEndpoints[] = {
    {"http.Get with a literal", "http.Get(\"http://svc/a\")", "endpoint:GET:/a\n"},
    {"http.Get with a variable", "http.Get(url)", ""},
    {"http.Fetch is no verb", "http.Fetch(\"/x\")", ""},
    {"NewRequest", "http.NewRequest(\"PUT\", \"http://inventory:8080/api/stock\", b)",
     "endpoint:PUT:/api/stock\n"},
    {"NewRequest with a method constant", "http.NewRequest(http.MethodPost, \"/x\", nil)", ""},
    {"NewRequestWithContext lower-case verb",
     "http.NewRequestWithContext(ctx, \"get\", `/v1/items`, nil)", "endpoint:GET:/v1/items\n"},
    {"client names", "apiClient.Get(\"/v1/ping\"); c.Delete(\"/d\"); r.Get(\"/no\"); client.get(\"/no\")",
     "endpoint:GET:/v1/ping\nendpoint:DELETE:/d\n"},
};

TEST(GoCalls, HttpClientEndpoints) {
  for (const auto& c : kEndpoints) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("package p\nfunc F() {\n") + c.body + "\n}\n");
    EXPECT_EQ(join(qnames(fp, NodeKind::ENDPOINT)), c.endpoints);
  }
  FileParse fp = parse("package p\nfunc F() {\n http.NewRequest(\"PUT\", \"http://inventory:8080/api/stock\", b)\n}\n");
  EXPECT_EQ(cell_text(node(fp, NodeKind::ENDPOINT, "endpoint:PUT:/api/stock"), graph::CellType::ENDPOINT_HIT),
            "{\"method\":\"PUT\",\"path\":\"/api/stock\",\"file\":\"app/svc/svc.go\",\"line\":3,"
            "\"col\":2,\"confidence\":\"strong\",\"host\":\"inventory:8080\"}");
  EXPECT_TRUE(has(edges(fp), "CALLS app::svc::svc::F -> endpoint:PUT:/api/stock"));
}

TEST(GoCalls, GormModelsAndAccesses) {
  FileParse fp = parse(
      "package p\nimport \"gorm.io/gorm\"\ntype User struct{ ID int `gorm:\"primaryKey\"` }\n"
      "func (User) TableName() string { return \"users\" }\n"
      "func F(db *gorm.DB) {\n db.Model(&User{}).Where(c).Update(a, b)\n db.AutoMigrate(&User{}, &models.Order{}, cfg)\n"
      " db.Table(\"public.users AS u\")\n db.First(&user)\n db.Find(&[]User{})\n}\n");
  // This list has one entry per node, so User may appear twice. `public.users AS u` is reduced to
  // `users`, without schema and alias, and `models.Order` loses its package.
  EXPECT_EQ(join(qnames(fp, NodeKind::DATA_ENTITY)),
            "data_entity:sql:User\ndata_entity:sql:User\ndata_entity:sql:Order\ndata_entity:sql:users\n");
  // The table name comes from the string that the TableName method returns, not from the type's
  // name.
  EXPECT_EQ(cell_text(node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:User"), graph::CellType::CODE),
            "{\"orm\":\"gorm\",\"table\":\"users\"}");
  // Model and AutoMigrate both name User in F, yet the edge must exist only once.
  EXPECT_EQ(count(edges(fp), "ACCESSES_DATA app::svc::svc::F -> data_entity:sql:User"), 1u);
}

TEST(GoCalls, GormNeedsTheImport) {
  // The blank import binds no name in the file, and the same kind of model call then gives no
  // entities.
  FileParse fp = parse("package p\nimport _ \"gorm.io/gorm\"\nfunc F() { db.Model(&User{}) }\n"
                       "func (User) TableName() string { return \"users\" }\n");
  EXPECT_TRUE(qnames(fp, NodeKind::DATA_ENTITY).empty());
}

TEST(GoCalls, InjectionProviders) {
  FileParse fp = parse(
      "package p\nimport (\n \"go.uber.org/fx\"\n uberdig \"go.uber.org/dig\"\n)\n"
      "func F() {\n fx.Provide(NewServer, store.New)\n"
      " fx.Provide(fx.Annotate(NewHandler, fx.As(new(Handler))))\n fx.Invoke(func(s *S) {})\n"
      " fx.Provide(NewServer)\n container.Provide(NewDB)\n uberdig.New()\n}\n");
  EXPECT_EQ(join(refs(fp)),
            "INJECTS app::svc::svc::F -> Bare(NewServer) @6\n"
            "INJECTS app::svc::svc::F -> Attr(store.New) @6\n"
            "INJECTS app::svc::svc::F -> Bare(NewHandler) @7\n"
            "INJECTS app::svc::svc::F -> Bare(NewDB) @10\n");
}

TEST(GoCalls, ImportsThroughTheModuleList) {
  parsers::code::GoModules mods{{"", "example.com/app", ""}, {"svc", "example.com/svc", "svc"}};
  FileParse fp = parse(
      "package p\nimport (\n \"example.com/app/internal/store\"\n \"example.com/svc/internal/x\"\n"
      " \"net/http\"\n chi \"github.com/go-chi/chi/v5\"\n \"example.com/app\"\n \"example.com/apps/z\"\n)\n",
      "cmd::main", "cmd/main.go", mods);
  std::string got;
  for (const auto& s : fp.imports) {
    const auto& m = std::get<graph::ImportModule>(s.target);
    // A dash stands for an import without an alias, which keeps it apart from an empty one.
    got += m.path + "|" + m.alias.value_or("-") + "@" + std::to_string(s.line) +
           (m.outside ? " outside" : "") + "\n";
  }
  // Paths no module holds are marked outside: the graph binds them to no folder.
  EXPECT_EQ(got,
            "internal::store|-@2\nsvc::internal::x|-@3\nnet::http|-@4 outside\n"
            "github.com::go-chi::chi::v5|chi@5 outside\n|app@6\nexample.com::apps::z|-@7 outside\n");
}

// The longest module path wins; two entries of one path prefer the one holding the file.
TEST(GoCalls, ImportsPickTheLongestModule) {
  // The root module is also a prefix of `example.com/m/sub/pkg`, so taking the first match would
  // give `sub::pkg` by way of the wrong entry and without regard to `dup`.
  parsers::code::GoModules mods{{"", "example.com/m", ""},
                                {"sub", "example.com/m/sub", "sub"},
                                {"dup", "example.com/m/sub", "dup"}};
  struct Case {
    const char* module;
    const char* file;
    const char* want;
  };
  // `cmd/main.go` lies in neither of the two equal entries, and the expected result is `sub`, the
  // one listed first; `dup/x.go` lies in `dup` and gets that. `other` matches only the root
  // module, so it is the same in both rows.
  constexpr Case kCases[] = {
      {"cmd::main", "cmd/main.go", "sub::pkg|-\nother|-\nsub|-\n"},
      {"dup::x", "dup/x.go", "dup::pkg|-\nother|-\ndup|-\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.module);
    FileParse fp = parse(
        "package p\nimport (\n \"example.com/m/sub/pkg\"\n \"example.com/m/other\"\n"
        " \"example.com/m/sub\"\n)\n",
        c.module, c.file, mods);
    std::string got;
    for (const auto& s : fp.imports) {
      const auto& m = std::get<graph::ImportModule>(s.target);
      got += m.path + "|" + m.alias.value_or("-") + "\n";
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
