// Classes, methods, functions and the references around them: superclasses, annotation
// types, tests, dependency injection, class attributes and member types.
#include "vesk/parsers/code/injection_counters.hpp"
#include "support.hpp"
#include "vesk/parsers/code/python/parse_file.hpp"

using namespace pytest;

namespace {

std::vector<std::string> refs_of(const FileParse& fp, std::string_view category) {
  std::vector<std::string> out;
  for (const std::string& r : refs(fp)) {
    if (r.starts_with(category) && r[category.size()] == ' ') out.push_back(r);
  }
  return out;
}

std::string member_type(const FileParse& fp, std::string_view cls, std::string_view member) {
  auto it = fp.nav.member_types.find(id_of(NodeKind::CLASS, cls));
  if (it == fp.nav.member_types.end()) return "";
  auto m = it->second.find(std::string(member));
  return m == it->second.end() ? "" : m->second;
}

}  // namespace

TEST(PythonClasses, ClassesMethodsAndSuperclasses) {
  FileParse fp = parse(
      "class A(Base, metaclass=Meta):\n"           // 0
      "    \"\"\"Doc.\"\"\"\n"                     // 1
      "    def run(self): pass\n"                  // 2
      "    @property\n    def size(self): pass\n"  // 3-4
      "    @cached_property\n    def c(self): pass\n"
      "    @size.setter\n    def size2(self, v): pass\n"
      "    class Inner:\n        def hidden(self): pass\n"
      "class B(models.Model,\n        Mixin):\n    pass\n"
      "class G(Generic[T]): pass\n"
      "@dataclass\nclass D: pass\n");
  EXPECT_EQ(join(qnames(fp, NodeKind::CLASS)),
            "pkg::mod::A\npkg::mod::B\npkg::mod::G\npkg::mod::D\n");
  EXPECT_EQ(join(qnames(fp, NodeKind::METHOD)),
            "pkg::mod::A::run\npkg::mod::A::size\npkg::mod::A::c\npkg::mod::A::size2\n");
  EXPECT_EQ(join(refs_of(fp, "INHERITS_FROM")),
            "INHERITS_FROM pkg::mod::A -> Bare(Base) @0\n"
            "INHERITS_FROM pkg::mod::B -> Bare(Model) @11\n"
            "INHERITS_FROM pkg::mod::B -> Bare(Mixin) @12\n");
  EXPECT_EQ(fp.accessors,
            (std::unordered_set<NodeId>{id_of(NodeKind::METHOD, "pkg::mod::A::size")}));
  const graph::Node* a = node(fp, NodeKind::CLASS, "pkg::mod::A");
  EXPECT_EQ(cell_text(a, graph::CellType::DOC), "Doc.");
  const std::vector<std::string> e = edges(fp);
  EXPECT_TRUE(has(e, "DEFINES pkg::mod -> pkg::mod::A"));
  EXPECT_TRUE(has(e, "DEFINES pkg::mod::A -> pkg::mod::A::run"));
  EXPECT_EQ(fp.nav.parents.at(id_of(NodeKind::METHOD, "pkg::mod::A::run")),
            id_of(NodeKind::CLASS, "pkg::mod::A"));
}

// Classes nested in a class make no node; the file says how many, with their methods.
TEST(PythonClasses, NestedClassesAreCounted) {
  struct Case {
    const char* name;
    const char* src;
    const char* report;
  };
  const Case kCases[] = {
      {"task sets of a load test",
       "class User(HttpUser):\n"
       "    class Browse(TaskSet):\n"
       "        @task\n        def index(self): self.client.get('/')\n"
       "        def on_start(self): pass\n"
       "        class Deeper:\n            def d(self): pass\n"
       "    @tag('x')\n    class Pay(TaskSet):\n        def pay(self): pass\n"
       "    def helper(self): pass\n",
       "[py-nested] skipped classes=3 methods=4 in pkg/mod.py\n"},
      {"options classes lose nothing",
       "class Post(models.Model):\n    class Meta:\n        ordering = ['-id']\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_EQ(report_text(fp), c.report);
    EXPECT_EQ(fp.report.losses.size(), std::string_view(c.report).empty() ? 0u : 1u);
  }
  FileParse fp = parse(kCases[0].src);
  ASSERT_EQ(fp.report.losses.size(), 1u);
  EXPECT_EQ(fp.report.losses[0], "pkg/mod.py: 3 class(es) nested in a class skipped with 4 method(s) (python)");
}

// Definitions under a module-level block make no node; the file names them as a loss, with the
// methods of the classes, so the build lists them among its parse errors.
TEST(PythonClasses, BlockDefinitionsAreCounted) {
  struct Case {
    const char* name;
    const char* src;
    const char* loss;  // "" for none
  };
  const Case kCases[] = {
      {"typed dicts under TYPE_CHECKING",
       "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from x import Y\n"
       "    class A(TypedDict):\n        a: int\n    class B(TypedDict):\n        b: int\n"
       "    @final\n    class C:\n        def m(self): pass\n        @property\n        def p(self): pass\n",
       "pkg/mod.py: 3 class(es) and 0 function(s) under module-level blocks skipped with 2 method(s) (python)"},
      {"try, except and else clauses",
       "try:\n    def fast(): pass\nexcept ImportError:\n    def fast(): return 1\nelse:\n    class K: pass\n"
       "finally:\n    pass\n",
       "pkg/mod.py: 1 class(es) and 2 function(s) under module-level blocks skipped with 0 method(s) (python)"},
      {"nested blocks", "if a:\n    with b:\n        for c in d:\n            def f(): pass\n",
       "pkg/mod.py: 0 class(es) and 1 function(s) under module-level blocks skipped with 0 method(s) (python)"},
      {"a block of statements loses nothing", "if __name__ == '__main__':\n    main()\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_TRUE(qnames(fp, NodeKind::CLASS).empty());
    EXPECT_TRUE(qnames(fp, NodeKind::FUNCTION).empty());
    if (std::string_view(c.loss).empty()) {
      EXPECT_TRUE(fp.report.losses.empty());
    } else {
      ASSERT_EQ(fp.report.losses.size(), 1u);
      EXPECT_EQ(fp.report.losses[0], c.loss);
    }
  }
}

TEST(PythonClasses, AttributesAndMemberTypes) {
  FileParse fp = parse(
      "class Svc:\n"
      "    count: int\n"                                   // 1
      "    counter: Counter\n"                             // 2
      "    __slots__ = ('a',)\n"                           // 3
      "    cache = Cache()\n"                              // 4
      "    def __init__(self, repo: Repo, n: int = 0):\n"  // 5
      "        self.repo = repo\n"                         // 6: priority 1
      "        self.client = HttpClient()\n"               // 7: priority 0 + USES
      "        self.x: Foo = make()\n"                     // 8: priority 2
      "        self.first = Alpha()\n"                     // 9
      "        self.first = Beta()\n"                      // 10: same priority, later: ignored
      "        self.remote = models.User()\n"              // 11: dotted, local class User
      "        self.a.b = 1\n"                             // 12: attribute a
      "    def other(self):\n"
      "        self.late = Late()\n"  // 14: no member type outside __init__
      "class User: pass\n");
  EXPECT_EQ(join(qnames(fp, NodeKind::ATTRIBUTE)),
            "pkg::mod::Svc::count\npkg::mod::Svc::counter\npkg::mod::Svc::cache\n"
            "pkg::mod::Svc::a\npkg::mod::Svc::remote\npkg::mod::Svc::first\npkg::mod::Svc::x\n"
            "pkg::mod::Svc::client\npkg::mod::Svc::repo\npkg::mod::Svc::late\n");
  const graph::Node* count = node(fp, NodeKind::ATTRIBUTE, "pkg::mod::Svc::count");
  EXPECT_EQ(count->confidence, graph::Confidence::Weak);
  EXPECT_EQ(cell_text(count, graph::CellType::POSITION), R"({"file":"pkg/mod.py"})");
  EXPECT_TRUE(has(edges(fp), "HAS_ATTRIBUTE pkg::mod::Svc -> pkg::mod::Svc::count"));

  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "count"), "");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "counter"), "Counter");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "cache"), "Cache");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "repo"), "Repo");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "client"), "HttpClient");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "x"), "Foo");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "first"), "Alpha");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "remote"), "");
  EXPECT_EQ(member_type(fp, "pkg::mod::Svc", "late"), "");

  const std::vector<std::string> uses = refs_of(fp, "USES");
  EXPECT_TRUE(has(uses, "USES pkg::mod::Svc::counter -> Bare(Counter) @2"));
  EXPECT_TRUE(has(uses, "USES pkg::mod::Svc::cache -> Bare(Cache) @4"));
  EXPECT_TRUE(has(uses, "USES pkg::mod::Svc::client -> Bare(HttpClient) @7"));
  EXPECT_TRUE(has(uses, "USES pkg::mod::Svc::late -> Bare(Late) @14"));
  EXPECT_TRUE(has(uses, "USES pkg::mod::Svc::__init__ -> Bare(Repo) @5"));
  for (const std::string& u : uses) EXPECT_EQ(u.find("Bare(int)"), std::string::npos) << u;
}

struct AnnotationCase {
  const char* annotation;
  const char* type;  // member type recorded for `m: <annotation>`, "" for none
};
constexpr AnnotationCase kAnnotations[] = {
    {"User", "User"},
    {"Optional[User]", "User"},
    {"typing.Optional[User]", "User"},
    {"Union[User, None]", "User"},
    {"User | None", "User"},
    {"None | User", "User"},
    {"'Optional[User]'", "User"},
    {"\"User\"", "User"},
    {"'models.User'", "User"},
    {"models.User", "User"},
    {"List[User]", ""},
    {"Dict[str, User]", ""},
    {"Union[User, Order]", ""},
    {"'List[User]'", ""},
    {"'User |'", ""},
    {"int", ""},
    {"Any", ""},
    {"user", ""},
    {"\xC3\x89tat", "\xC3\x89tat"},
};

TEST(PythonClasses, AnnotationTypeNames) {
  for (const AnnotationCase& c : kAnnotations) {
    SCOPED_TRACE(c.annotation);
    FileParse fp = parse(std::string("class C:\n    m: ") + c.annotation + "\n");
    EXPECT_EQ(member_type(fp, "pkg::mod::C", "m"), c.type);
  }
}

TEST(PythonFunctions, FunctionsAndReferences) {
  FileParse fp = parse(
      "def a(u: User, v: 'User', w: List[int]) -> User:\n"  // 0
      "    def b():\n"                                      // 1
      "        def c(): pass\n"                             // 2
      "    if x:\n        def hidden(): pass\n"             // 3-4
      "    class K: pass\n"                                 // 5
      "    f = lambda: 1\n"                                 // 6
      "def test_thing(client):\n"                           // 7
      "    f()\n"                                           // 8
      "    client.get('/x')\n"                              // 9
      "    f()\n"                                           // 10
      "def test_(): g()\n"                                  // 11
      "def testing(): h()\n"                                // 12
      "def a(): pass\n",                                    // 13
      "mod", "mod.py");
  EXPECT_EQ(join(qnames(fp, NodeKind::FUNCTION)),
            "mod::a\nmod::a::b\nmod::a::b::c\nmod::test_thing\nmod::test_\nmod::testing\nmod::a\n");
  EXPECT_TRUE(has(edges(fp), "DEFINES mod::a::b -> mod::a::b::c"));
  EXPECT_EQ(fp.nav.parents.at(id_of(NodeKind::FUNCTION, "mod::a::b::c")),
            id_of(NodeKind::FUNCTION, "mod::a::b"));
  EXPECT_EQ(join(refs_of(fp, "USES")),
            "USES mod::a -> Bare(User) @0\nUSES mod::a -> Bare(User) @0\n");
  EXPECT_EQ(join(refs_of(fp, "RETURNS_TYPE")), "RETURNS_TYPE mod::a -> Bare(User) @0\n");
  EXPECT_EQ(join(refs_of(fp, "TESTS")),
            "TESTS mod::test_thing -> Bare(f) @10\nTESTS mod::test_ -> Bare(g) @11\n");
}

struct InjectCase {
  const char* name;
  const char* def;
  const char* injects;  // INJECTS names, one per line
};
constexpr InjectCase kInjects[] = {
    {"default marker names the provider", "def h(db: Session = Depends(get_db)): pass\n",
     "get_db\n"},
    {"empty marker falls back to the annotation", "def h(db: Session = Depends()): pass\n",
     "Session\n"},
    {"empty marker without annotation", "def h(db=Depends()): pass\n", ""},
    {"Annotated with provider", "def h(db: Annotated[Session, Depends(get_db)]): pass\n",
     "get_db\n"},
    {"Annotated without provider", "def h(db: typing.Annotated[Session, Depends()]): pass\n",
     "Session\n"},
    {"keyword dependency",
     "def h(u=Depends(dependency=get_user), v=Security(get_a, dependency=get_b)): pass\n",
     "get_user\nget_a\n"},
    {"lambdas, calls and builtins give nothing",
     "def h(a=Depends(lambda: x), b=Depends(make_db()), c=Depends(str)): pass\n", ""},
    {"dotted provider", "def h(db=fastapi.Depends(deps.get_db)): pass\n", "get_db\n"},
    {"one reference per name", "def h(a=Depends(get_db), b=Depends(get_db)): pass\n", "get_db\n"},
    {"decorator dependencies list",
     "@router.get('/x', dependencies=[Depends(verify_token), Provide(audit)])\ndef h(): pass\n",
     "verify_token\naudit\n"},
    {"decorator dependencies single call",
     "@router.get('/x', dependencies=Depends(verify))\ndef h(): pass\n", ""},
    {"other markers and subscripts",
     "def h(a=Inject(get_db), b: Provide[Container.svc] = None): pass\n", ""},
};

TEST(PythonInjection, Markers) {
  for (const InjectCase& c : kInjects) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.def);
    std::string got;
    size_t n = 0;
    for (const graph::UnresolvedRef& r : fp.unresolved) {
      if (r.category != graph::EdgeCategory::INJECTS) continue;
      EXPECT_EQ(r.from, id_of(NodeKind::FUNCTION, "pkg::mod::h"));
      EXPECT_EQ(r.from_module, id_of(NodeKind::MODULE, "pkg::mod"));
      got += graph::qualifier_name(r.qualifier) + "\n";
      ++n;
    }
    EXPECT_EQ(got, c.injects);
    // The file's own report counts each injection reference once.
    const auto& counts = fp.report.injections;
    EXPECT_EQ(counts[static_cast<size_t>(parsers::code::InjectionShape::PY_FASTAPI_DEPENDS)], n);
  }
}

TEST(PythonInjection, NestedFunctionsInjectOnTheirOwn) {
  FileParse fp = parse("def outer(a=Depends(get_db)):\n    def inner(b=Depends(get_db)): pass\n");
  EXPECT_EQ(join(refs_of(fp, "INJECTS")),
            "INJECTS pkg::mod::outer -> Bare(get_db) @0\nINJECTS pkg::mod::outer::inner -> "
            "Bare(get_db) @1\n");
}

// Crafted nesting far beyond real code must neither overflow the stack nor lose the file.
TEST(PythonFunctions, DeepNestingIsBounded) {
  std::string ann;
  for (int i = 0; i < 300; ++i) ann += "Optional[";
  ann += "User";
  for (int i = 0; i < 300; ++i) ann += "]";
  std::string src = "class C:\n    m: " + ann + "\n";
  for (int i = 0; i < 300; ++i)
    src += std::string(static_cast<size_t>(i), ' ') + "def f" + std::to_string(i) + "():\n";
  src += std::string(300, ' ') + "pass\n";
  FileParse fp = parse(src);
  EXPECT_EQ(member_type(fp, "pkg::mod::C", "m"), "");
  const size_t functions = qnames(fp, NodeKind::FUNCTION).size();
  EXPECT_GT(functions, 100u);
  EXPECT_LT(functions, 300u);
}

TEST(PythonClasses, DocstringsOfEveryBodyShape) {
  struct Case {
    const char* name;
    const char* src;   // defines f
    const char* doc;   // the DOC cell of pkg::mod::f
  };
  const Case kCases[] = {
      {"plain", "def f():\n    \"\"\"Doc.\"\"\"\n    return 1\n", "Doc."},
      {"one line", "def f(): 'Doc.'\n", "Doc."},
      {"prefixed", "def f():\n    r'''Raw \\d.'''\n", "Raw \\d."},
      {"format string", "def f():\n    f\"Doc {x}.\"\n", "Doc {x}."},
      {"comment first", "def f():\n    # note\n    \"\"\"Doc.\"\"\"\n", "Doc."},
      {"name with prefix letters", "def f():\n    rb = 'x'\n    return rb\n", "<no cell>"},
      {"call first", "def f():\n    bar('Doc.')\n", "<no cell>"},
      {"concatenated", "def f():\n    'a' 'b'\n", "<no cell>"},
      {"string after a statement", "def f():\n    x = 1\n    'late'\n", "<no cell>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_EQ(cell_text(node(fp, NodeKind::FUNCTION, "pkg::mod::f"), graph::CellType::DOC), c.doc);
  }
}
