// Declarations: module, structs, interfaces, methods and functions, their DEFINES edges,
// embedded-type references, member types, signatures, result types and alias facts.
#include "support.hpp"

using namespace gotest;

namespace declarations_test {

// Rows follow fp.nodes without sorting or merging, and kind and qname are looked up by node id.
// Two nodes of equal kind and qname therefore give two equal rows, which lets the init case see
// both records.
std::vector<std::string> node_rows(const FileParse& fp) {
  std::vector<std::string> out;
  for (const auto& n : fp.nodes) out.push_back(kind_name(fp, n.id) + " " + qname_of(fp, n.id));
  return out;
}

struct DeclCase {
  const char* name;
  const char* src;
  const char* nodes;  // "KIND qname" in node order
  const char* edges;  // edges in order
  // The number after @ is a row counted from 0. In the interface case "package p" is row 0, the
  // import row 1 and the type line row 2, so io.Reader stands at @3.
  const char* refs;   // unresolved references in order
};

// The expected lists are complete, so a case also states what must stay out. In the interface case
// any and the ~int | ~string union give no reference. Among the struct embeds the type parameter T
// and sync.Mutex, whose package is imported, give none, while store.Store, which has no import,
// does; *Other is recorded without its star. An interface's io.Reader is recorded although io is
// imported, so interfaces and structs differ here. A method whose type has no node hangs under the
// module but keeps the type in its qname.
constexpr DeclCase kDecls[] = {
    {"empty file", "", "MODULE app::svc::svc\n", "", ""},
    {"struct, method and function",
     "package ledger\ntype Book struct{ n int }\nfunc (b *Book) Add(e Entry) {}\n"
     "func Open() *Book { return nil }\n",
     "MODULE app::svc::svc\nSTRUCT app::svc::svc::Book\nMETHOD app::svc::svc::Book::Add\n"
     "FUNCTION app::svc::svc::Open\n",
     "DEFINES app::svc::svc -> app::svc::svc::Book\n"
     "DEFINES app::svc::svc::Book -> app::svc::svc::Book::Add\n"
     "DEFINES app::svc::svc -> app::svc::svc::Open\n",
     ""},
    {"receiver type of another file hangs under the module",
     "package p\nfunc (s *Server) Start() {}\n",
     "MODULE app::svc::svc\nMETHOD app::svc::svc::Server::Start\n",
     "DEFINES app::svc::svc -> app::svc::svc::Server::Start\n", ""},
    {"interface elements and methods",
     "package p\nimport \"io\"\ntype RC interface {\n io.Reader\n Closer\n any\n ~int | ~string\n"
     " Read(p []byte) (n int, err error)\n}\n",
     "MODULE app::svc::svc\nINTERFACE app::svc::svc::RC\nMETHOD app::svc::svc::RC::Read\n",
     "DEFINES app::svc::svc -> app::svc::svc::RC\n"
     "DEFINES app::svc::svc::RC -> app::svc::svc::RC::Read\n",
     "INHERITS_FROM app::svc::svc::RC -> Attr(io.Reader) @3\n"
     "INHERITS_FROM app::svc::svc::RC -> Bare(Closer) @4\n"},
    {"struct embeds: local, pointer, generic parameter and outside package",
     "package p\nimport \"sync\"\ntype Repo[T any] struct {\n Base\n *Other\n T\n sync.Mutex\n"
     " store.Store\n}\n",
     "MODULE app::svc::svc\nSTRUCT app::svc::svc::Repo\n",
     "DEFINES app::svc::svc -> app::svc::svc::Repo\n",
     "INHERITS_FROM app::svc::svc::Repo -> Bare(Base) @3\n"
     "INHERITS_FROM app::svc::svc::Repo -> Bare(Other) @4\n"
     "INHERITS_FROM app::svc::svc::Repo -> Attr(store.Store) @7\n"},
    {"two functions named init keep both records",
     "package p\nfunc init() {}\nfunc init() {}\n",
     "MODULE app::svc::svc\nFUNCTION app::svc::svc::init\nFUNCTION app::svc::svc::init\n",
     "DEFINES app::svc::svc -> app::svc::svc::init\nDEFINES app::svc::svc -> app::svc::svc::init\n",
     ""},
    {"defined non-struct types get no node",
     "package p\ntype Level int\nfunc (l Level) String() string { return \"\" }\n",
     "MODULE app::svc::svc\nMETHOD app::svc::svc::Level::String\n",
     "DEFINES app::svc::svc -> app::svc::svc::Level::String\n", ""},
};

TEST(GoDeclarations, NodesEdgesAndReferences) {
  for (const auto& c : kDecls) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    // Expected strings end their rows with a newline, and an empty list must join to the empty
    // string. EXPECT rather than ASSERT lets edges and references still be compared after a
    // mismatch in the nodes.
    EXPECT_EQ(join(node_rows(fp)), c.nodes);
    EXPECT_EQ(join(edges(fp)), c.edges);
    EXPECT_EQ(join(refs(fp)), c.refs);
  }
}

TEST(GoDeclarations, ModuleNameIsTheLastSegment) {
  FileParse a = parse("package x\n", "a::b::c", "a/b/c.go");
  EXPECT_EQ(*graph::name_of(a.nav, id_of(NodeKind::MODULE, "a::b::c")), "c");
  // A module name without "::" is a single segment and stays whole.
  FileParse m = parse("package main\n", "main", "main.go");
  EXPECT_EQ(*graph::name_of(m.nav, id_of(NodeKind::MODULE, "main")), "main");
  const graph::Node* mod = node(m, NodeKind::MODULE, "main");
  ASSERT_NE(mod, nullptr);
  // Rows count from 0 and the end is where the source stops: the text of "package main\n" is on
  // row 0, and its final newline moves the end to row 1.
  EXPECT_EQ(cell_text(mod, graph::CellType::POSITION),
            "{\"file\":\"main.go\",\"start_line\":0,\"end_line\":1}");
}

// Doc comments of declarations read from the file's top level and its declaration blocks,
// with the block's own comment for its first member.
struct DocCase {
  const char* name;
  const char* src;
  NodeKind kind;
  const char* qname;
  const char* doc;  // "" when the node has no DOC cell
};

// A comment documents what stands directly below it: B gets nothing from a comment above A, and
// one above a const block goes to A but not to B. Consecutive comment lines are joined with a
// space, so "// Run runs." and "// Twice." read "Run runs. Twice.". Constants and variables are
// both looked up as STATE_VAR nodes.
constexpr DocCase kDocs[] = {
    {"function after others", "package p\nfunc A() {}\n// B does b.\nfunc B() {}\n",
     NodeKind::FUNCTION, "app::svc::svc::B", "B does b."},
    {"function with none", "package p\n// A does a.\nfunc A() {}\nfunc B() {}\n",
     NodeKind::FUNCTION, "app::svc::svc::B", ""},
    {"method, two comment lines", "package p\ntype S struct{}\n// Run runs.\n// Twice.\nfunc (s *S) Run() {}\n",
     NodeKind::METHOD, "app::svc::svc::S::Run", "Run runs. Twice."},
    {"type in a group", "package p\ntype (\n\tA struct{}\n\t// B is b.\n\tB struct{}\n)\n",
     NodeKind::STRUCT, "app::svc::svc::B", "B is b."},
    {"type takes its declaration's comment", "package p\n// S is s.\ntype S struct{}\n",
     NodeKind::STRUCT, "app::svc::svc::S", "S is s."},
    {"constant in a block", "package p\nconst (\n\tA = 1\n\t// B is two.\n\tB = 2\n)\n",
     NodeKind::STATE_VAR, "app::svc::svc::B", "B is two."},
    {"first constant takes the block's comment", "package p\n// Limits.\nconst (\n\tA = 1\n\tB = 2\n)\n",
     NodeKind::STATE_VAR, "app::svc::svc::A", "Limits."},
    {"later constant does not", "package p\n// Limits.\nconst (\n\tA = 1\n\tB = A * 2\n)\n",
     NodeKind::STATE_VAR, "app::svc::svc::B", ""},
    {"variable in a block", "package p\nvar (\n\tA = f()\n\t// B is g.\n\tB = g()\n)\n",
     NodeKind::STATE_VAR, "app::svc::svc::B", "B is g."},
    // The parenthesised list sits between the variables and the block: the comment above
    // the block is two levels up and documents none of them.
    {"first variable of a block", "package p\n// Vars.\nvar (\n\tA = f()\n\tB = g()\n)\n",
     NodeKind::STATE_VAR, "app::svc::svc::A", ""},
    {"licence header is no doc", "// Copyright 2020 The Authors.\npackage p\n\n// Copyright 2020.\nfunc A() {}\n",
     NodeKind::FUNCTION, "app::svc::svc::A", ""},
};

TEST(GoDeclarations, DocComments) {
  for (const auto& c : kDocs) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    const graph::Node* n = node(fp, c.kind, c.qname);
    // A failed ASSERT returns from the whole test, so the cases after a missing node are not run.
    ASSERT_NE(n, nullptr);
    // An empty c.doc stands for the absence of the cell, not for a cell with empty text, so it is
    // swapped for the marker expected from cell_text when there is no DOC.
    EXPECT_EQ(cell_text(n, graph::CellType::DOC), *c.doc ? c.doc : "<no cell>");
  }
}

struct TextCase {
  const char* name;
  const char* src;
  const char* qname;       // of the METHOD / FUNCTION
  const char* signature;   // "" when none
  const char* result;      // "" when none
};

// Signatures hold types without parameter names, one per name, so "a, b int" gives "int,int". A
// method with neither parameters nor results has "()()", which differs from no signature at all:
// the plain function, the generic cases and the one with a syntax error have none. The result type
// drops the pointer star and the trailing error but keeps a package, so (*pkg.User, error) gives
// "pkg.User"; bool and the []byte reader's (n int, err error) give nothing.
constexpr TextCase kTexts[] = {
    {"context method", "package p\nfunc (s *S) Get(ctx context.Context, id int) (*User, error) { return nil, nil }\n",
     "app::svc::svc::S::Get", "(context.Context,int)(*User,error)", "User"},
    {"no parameters no result", "package p\nfunc (s S) Run() {}\n", "app::svc::svc::S::Run", "()()", ""},
    {"groups and variadics", "package p\nfunc (s S) F(a, b int, c ...string) bool { return true }\n",
     "app::svc::svc::S::F", "(int,int,...string)(bool)", ""},
    {"qualified result", "package p\nfunc F() (*pkg.User, error) { return nil, nil }\n",
     "app::svc::svc::F", "", "pkg.User"},
    {"generic receiver", "package p\nfunc (s *Stack[T]) Push(v T) T { return v }\n",
     "app::svc::svc::Stack::Push", "", ""},
    {"generic function", "package p\nfunc Map[T any](v T) T { return v }\n", "app::svc::svc::Map", "", ""},
    {"syntax error in parameters", "package p\nfunc (s S) Bad(a int,, ) {}\n", "app::svc::svc::S::Bad", "", ""},
    {"interface method", "package p\ntype R interface{ Read(p []byte) (n int, err error) }\n",
     "app::svc::svc::R::Read", "([]byte)(int,error)", ""},
};

TEST(GoDeclarations, SignaturesAndResultTypes) {
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    NodeId id = 0;
    // The case carries no kind, so the id cannot be computed with id_of and is searched by qname
    // instead. 0 serves as "not found" and is caught by the ASSERT below.
    for (const auto& [nid, q] : fp.nav.qnames)
      if (q == c.qname) id = nid;
    ASSERT_NE(id, 0u);
    auto sig = fp.nav.signatures.find(id);
    // A missing entry reads as "", so this comparison does not tell an absent signature from an
    // empty one. The result type below is treated the same way.
    EXPECT_EQ(sig == fp.nav.signatures.end() ? "" : sig->second, c.signature);
    auto res = fp.nav.return_types.find(id);
    EXPECT_EQ(res == fp.nav.return_types.end() ? "" : res->second, c.result);
  }
}

struct AliasCase {
  const char* name;
  const char* decl;   // one alias declaration
  const char* shape;  // "" when no fact
};

// Shapes are normalised so that equal types compare equal as text. Spaces, package qualifiers,
// struct tags and parameter names go: []*pkg.Item becomes []*Item. Interface methods are sorted by
// name, so Close comes before Write although it is written second, while struct fields keep source
// order. An embedded *Base loses its star, but a pointer elsewhere keeps it.
constexpr AliasCase kAliases[] = {
    {"map with blank", "type A = map[string] []int", "map[string][]int"},
    {"slice of qualified pointer", "type A = []*pkg.Item", "[]*Item"},
    {"send channel", "type A = chan<- *Job", "chan<-(*Job)"},
    {"receive channel", "type A = <-chan struct{}", "<-chan(struct{})"},
    {"function types", "type A = func(int, ...string) (bool, error)", "func(int,...string)(bool,error)"},
    {"single result", "type A = func() error", "func()error"},
    {"empty interface", "type A = interface{}", "any"},
    {"sorted interface", "type A = interface{ Write(p []byte) (int, error); Close() error }",
     "interface{Close()error;Write([]byte)(int,error)}"},
    {"struct", "type A = struct{ Name string `json:\"n\"`; *Base }", "struct{Name(string);Base}"},
    {"field group", "type A = struct{ a, b int }", "struct{a,b(int)}"},
    {"generic", "type A = Pair[K, V]", "Pair[K,V]"},
    {"parenthesised pointer", "type A = (*T)", "*T"},
    {"array with qualified length", "type A = [pkg.N]byte", "[N]byte"},
    {"alias to itself", "type A = A", ""},
    {"generic alias", "type A[T any] = []T", ""},
};

TEST(GoDeclarations, TypeAliasFacts) {
  for (const auto& c : kAliases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("package p\n") + c.decl + "\n");
    std::string shape;
    // Alias facts are filed under the module's id, not under a node of their own. If the module
    // has none, shape stays empty, which is what the self-referring and generic aliases expect.
    auto it = fp.nav.facts.find(id_of(NodeKind::MODULE, "app::svc::svc"));
    if (it != fp.nav.facts.end())
      for (const auto& f : it->second)
        if (auto* a = std::get_if<graph::FactTypeAlias>(&f)) shape = a->shape;
    EXPECT_EQ(shape, c.shape);
  }
}

TEST(GoDeclarations, StructMemberTypes) {
  FileParse fp = parse(
      "package p\nimport \"time\"\ntype S struct {\n name string\n created time.Time\n"
      " *Base\n store store.Client\n peer p.S\n name int\n}\n");
  // at() throws when the struct has no entry, so a missing table fails the test instead of
  // comparing as empty.
  const auto& m = fp.nav.member_types.at(id_of(NodeKind::STRUCT, "app::svc::svc::S"));
  // Copying into a std::map fixes the order by field name, so the expected text does not depend on
  // how member_types iterates.
  std::map<std::string, std::string> sorted(m.begin(), m.end());
  std::string got;
  for (const auto& [k, v] : sorted) got += k + "=" + v + "\n";
  // time is an outside package and S a type of the file: neither records; the first name wins.
  EXPECT_EQ(got, "Base=Base\nname=string\nstore=Client\n");
}

}  // namespace
