// Members defined in several files on hand-built graphs: a call bound to any definition
// reaches those nearest its caller, every one of them where none is nearer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "fixture.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/copies.hpp"

namespace vesk::graph::testing {
namespace copies_test {

void copies_node(RepoGraph& g, NodeKind k, const std::string& qname, std::initializer_list<std::string_view> files,
                 std::string_view code = {}) {
  Node n{nid(k, qname), kRepo, Confidence::Strong, {}};
  if (!code.empty()) n.cells.push_back(text_cell(CellType::CODE, std::string(code)));
  for (std::string_view f : files) n.cells.push_back(json_cell(CellType::POSITION, position(f)));
  g.nodes.push_back(std::move(n));
  g.nav.qnames[nid(k, qname)] = qname;
  g.nav.kinds[nid(k, qname)] = k;
  g.nav.names[nid(k, qname)] = "m";
}

// A function in `file` calling `to`, as the binder drew it; returns the function's id.
NodeId copies_caller(RepoGraph& g, const std::string& qname, std::string_view file, const std::string& to) {
  copies_node(g, NodeKind::FUNCTION, qname, {file});
  const NodeId caller = nid(NodeKind::FUNCTION, qname);
  g.edges.push_back(Edge{caller, nid(NodeKind::METHOD, to), EdgeCategory::CALLS, Confidence::Strong, {}});
  return caller;
}

std::set<std::string> copies_targets(const RepoGraph& g, NodeId from) {
  std::set<std::string> out;
  for (const Edge& e : g.edges)
    if (e.from == from && e.category == EdgeCategory::CALLS) out.insert(g.nav.qnames.at(e.to));
  return out;
}

TEST(Copies, CallsReachTheDefinitionsNearestTheirCaller) {
  // F::open is declared in include/f.hpp (its node keeps the qname and the unix body) and
  // defined again for windows; every caller's call was bound to the first.
  const std::string open = "include::F::open", win = "include::F::open @src/win/f.cpp";
  struct Case {
    const char* file;  // the caller's file
    std::set<std::string> want;
  };
  const Case kCases[] = {
      {"src/load.cpp", {open, win}},       // as near to both: both
      {"tests/f_test.cpp", {open, win}},   // far from both: both
      {"src/win/f.cpp", {win}},            // its own file's
      {"src/win/sock.cpp", {win}},         // its own folder's
      {"src/unix/f.cpp", {open}},          // the first's own file: unchanged
      {"include/other.hpp", {open}},       // beside the declaration the first holds
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    RepoGraph g;
    g.repo = kRepo;
    copies_node(g, NodeKind::METHOD, open, {"include/f.hpp", "src/unix/f.cpp"});
    copies_node(g, NodeKind::METHOD, win, {"src/win/f.cpp"});
    const NodeId caller = copies_caller(g, std::string("caller::") + c.file, c.file, open);
    copies::spread_calls(g);
    EXPECT_EQ(copies_targets(g, caller), c.want);
  }
}

TEST(Copies, OnlyCopiesNamedWithTheirOwnFileSpread) {
  // A qname holding " @" for another reason (a trait's method) is no copy, and a call to a
  // member defined once stays as it was drawn.
  RepoGraph g;
  g.repo = kRepo;
  copies_node(g, NodeKind::METHOD, "T::from", {"src/a.rs"});
  copies_node(g, NodeKind::METHOD, "T::from @From<A>", {"src/b.rs"});
  const NodeId caller = copies_caller(g, "main", "tests/t.rs", "T::from");
  EXPECT_EQ(copies::spread_calls(g), copies::CopyCalls{});
  EXPECT_EQ(copies_targets(g, caller), std::set<std::string>{"T::from"});
  EXPECT_EQ(copies::report({}), std::nullopt);
}

TEST(Copies, OverloadsInOtherFilesStayReachable) {
  // A qname carries no signature: a definition that takes other parameters is an overload the
  // call may mean, so it stays reachable however far; one that takes the same is the same
  // function written for another place, and the nearer one answers.
  struct Case {
    const char* name;
    const char* code_x;  // A::m in x/a.cpp
    const char* code_y;  // its copy in y/a.cpp
    std::set<std::string> want;  // from y/b.cpp
  };
  const Case kCases[] = {
      {"same parameters", "void A::m(int n) {}", "void A::m(int  n) {}", {"A::m @y/a.cpp"}},
      {"other parameters", "void A::m(int n) {}", "void A::m(const char* s) {}", {"A::m", "A::m @y/a.cpp"}},
      {"swift labels", "@inlinable func m(with e: Error) -> Self {", "func m(_ v: Validation) -> Self {",
       {"A::m", "A::m @y/a.cpp"}},
      {"templated", "template <class T> void A::m<T>(T t) {}", "void A::m(T t) {}", {"A::m @y/a.cpp"}},
      // The same types under other names, comments, defaults and spacing: one function.
      {"other names", "int A::m(const char* path) {", "int A::m(const char *p) {", {"A::m @y/a.cpp"}},
      {"a commented name", "void A::m(const int unused) {}", "void A::m(const int /*unused*/) {}", {"A::m @y/a.cpp"}},
      {"a default", "void A::m(int n = 0, bool b = f(1, 2));", "void A::m(int n, bool) {}", {"A::m @y/a.cpp"}},
      {"attributes and arrays", "void A::m([[maybe_unused]] char buf[16], std::vector<int> &v) {",
       "void A::m(char b[16], std::vector<int>& ) {", {"A::m @y/a.cpp"}},
      {"a function pointer", "void A::m(void (*cb)(int)) {}", "void A::m(void (*)(int)) {}", {"A::m @y/a.cpp"}},
      {"a pack", "template <class... Ts> void A::m(Ts&&... ts) {}", "void A::m(Ts&&...) {}", {"A::m @y/a.cpp"}},
      {"type words", "void A::m(unsigned long n, struct stat st) {}", "void A::m(unsigned long, struct stat) {}",
       {"A::m @y/a.cpp"}},
      {"other qualifiers", "void A::m(const T& t) {}", "void A::m(T& t) {}", {"A::m", "A::m @y/a.cpp"}},
      {"swift internal names", "func m(_ ms: Int) -> Int {", "func m(_ milliseconds: Int) -> Int {", {"A::m @y/a.cpp"}},
      {"swift defaults and attributes", "func m(at t: Int = 0, _ f: @escaping () -> Void) {",
       "func m(at when: Int, _ body: @escaping () -> Void) {", {"A::m @y/a.cpp"}},
      {"swift other labels", "func m(at ms: Int) {", "func m(after ms: Int) {", {"A::m", "A::m @y/a.cpp"}},
      {"namespaces", "void A::m(absl::string_view s, ::std::size_t n = 0) {", "void A::m(string_view, size_t) {",
       {"A::m @y/a.cpp"}},
      {"a const parameter", "void A::m(const int n, char* const p) {}", "void A::m(int, char*) {}", {"A::m @y/a.cpp"}},
      {"a declaration's specifiers", "int m(int n) const override;", "int A::m(int n) const {", {"A::m @y/a.cpp"}},
      {"a name in a message", "@available(*, renamed: \"m(x:)\") func m(_ h: H) {", "func m(_ g: H) {",
       {"A::m @y/a.cpp"}},
      {"swift effects and results", "func m(_ h: H) async throws {", "func m(_ h: H) -> Future<Void> {",
       {"A::m", "A::m @y/a.cpp"}},
      {"swift constraints", "func m<E: Coding>(_: E.Type) -> E? {", "func m<E>(_: E.Type) -> E? {",
       {"A::m", "A::m @y/a.cpp"}},
      {"swift where clauses", "func m<E>(_ e: E) where E: Coding {", "func m<E>(_ x: E) {", {"A::m", "A::m @y/a.cpp"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RepoGraph g;
    g.repo = kRepo;
    copies_node(g, NodeKind::METHOD, "A::m", {"x/a.cpp"}, c.code_x);
    copies_node(g, NodeKind::METHOD, "A::m @y/a.cpp", {"y/a.cpp"}, c.code_y);
    const NodeId caller = copies_caller(g, "y::b.cpp::f", "y/b.cpp", "A::m");
    copies::spread_calls(g);
    EXPECT_EQ(copies_targets(g, caller), c.want);
  }
}

// A call site of `from` at row `line` into `to` (a method named "m") passing `args`, and the
// edge the binder drew for it.
void copies_site(RepoGraph& g, std::vector<CallSite>& sites, NodeId from, uint32_t line, const std::string& to,
                 uint16_t args) {
  sites.push_back(CallSite{from, QAttribute{"a", "m"}, line, args});
  Edge e{from, nid(NodeKind::METHOD, to), EdgeCategory::CALLS, Confidence::Strong, {}};
  code_domain::Evidence ev{"graph:calls", "attribute", std::nullopt, line, code_domain::EvidenceBasis::site};
  code_domain::set_evidence(e, ev);
  g.edges.push_back(std::move(e));
}

// A::m in x/a.cpp and its namesake in y/a.cpp, written as given; returns the id of the
// function z/b.cpp::f, as near to both, that calls them.
NodeId copies_overloads(RepoGraph& g, std::string_view code_x, std::string_view code_y) {
  g.repo = kRepo;
  copies_node(g, NodeKind::METHOD, "A::m", {"x/a.cpp"}, code_x);
  copies_node(g, NodeKind::METHOD, "A::m @y/a.cpp", {"y/a.cpp"}, code_y);
  copies_node(g, NodeKind::FUNCTION, "z::b.cpp::f", {"z/b.cpp"});
  return nid(NodeKind::FUNCTION, "z::b.cpp::f");
}

TEST(Copies, TheArgumentCountPicksAmongOverloads) {
  // A::m in x/a.cpp and its namesake in y/a.cpp take other parameters; the caller in z/
  // is as near to both. The count a call passes sets aside a list that cannot take it, so
  // long as another can; an unknown count, or one no list takes, reaches both as before.
  struct Case {
    const char* name;
    const char* code_x;
    const char* code_y;
    uint16_t args;
    std::set<std::string> want;
  };
  const std::set<std::string> x{"A::m"}, y{"A::m @y/a.cpp"}, both{"A::m", "A::m @y/a.cpp"};
  const Case kCases[] = {
      {"one of two", "void A::m(int v) {}", "void A::m(int v, int w) {}", 1, x},
      {"two of two", "void A::m(int v) {}", "void A::m(int v, int w) {}", 2, y},
      {"unknown", "void A::m(int v) {}", "void A::m(int v, int w) {}", kArgsUnknown, both},
      {"none takes it", "void A::m(int v) {}", "void A::m(int v, int w) {}", 3, both},
      {"a default", "void A::m(int v, int w = 0) {}", "void A::m(const char* s) {}", 2, x},
      {"a default left out", "void A::m(int v, int w = 0) {}", "void A::m(const char* s, int a, int b) {}", 1, x},
      {"a C variadic", "int A::m(const char* f, ...) {", "int A::m(int a, int b) {", 4, x},
      {"a pack", "template <class... A> void A::m(A&&... a) {}", "void A::m(int a) {}", 0, x},
      {"void", "int A::m(void) {", "int A::m(int a) {", 0, x},
      {"swift variadic", "func m(_ xs: Int...) {", "func m() {", 3, x},
      {"swift defaults", "func m(timeout: Int = 0) {", "func m(timeout: Int, deadline: Int) {", 0, x},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RepoGraph g;
    const NodeId caller = copies_overloads(g, c.code_x, c.code_y);
    std::vector<CallSite> sites;
    copies_site(g, sites, caller, 4, "A::m", c.args);
    copies::spread_calls(g, copies::CallArgs(g, sites));
    EXPECT_EQ(copies_targets(g, caller), c.want);
  }
}

TEST(Copies, AClassDeclarationGivesTheDefaults) {
  // Defined out of line, A::m writes no default argument; its class's declaration does, so a
  // call passing one argument means the list with the default.
  RepoGraph g;
  copies_node(g, NodeKind::CLASS, "A", {"x/a.hpp"},
              "class A {\n  void m(int v, const char* s = nullptr);  // put(v) calls m(v, w)\n  void m(int v, int w);\n};");
  const NodeId caller = copies_overloads(g, "void A::m(int v, const char* s) {}", "void A::m(int v, int w) {}");
  for (const char* m : {"A::m", "A::m @y/a.cpp"}) g.nav.parents[nid(NodeKind::METHOD, m)] = nid(NodeKind::CLASS, "A");
  std::vector<CallSite> sites;
  copies_site(g, sites, caller, 4, "A::m", 1);
  copies::spread_calls(g, copies::CallArgs(g, sites));
  EXPECT_EQ(copies_targets(g, caller), std::set<std::string>{"A::m"});
}

TEST(Copies, TwoCountsAtOneSiteKeepBoth) {
  // Two calls of one name on one row that pass other counts: the row cannot tell the edges
  // apart, so each reaches both lists.
  RepoGraph g;
  const NodeId caller = copies_overloads(g, "void A::m(int v) {}", "void A::m(int v, int w) {}");
  std::vector<CallSite> sites;
  copies_site(g, sites, caller, 4, "A::m", 1);
  sites.push_back(CallSite{caller, QBare{"m"}, 4, 2});
  copies::spread_calls(g, copies::CallArgs(g, sites));
  EXPECT_EQ(copies_targets(g, caller), (std::set<std::string>{"A::m", "A::m @y/a.cpp"}));
}

TEST(Copies, AFunctionsCallerReachesItsOwnFilesFirst) {
  // m in x/a.* and its namesake in y/a.* spell their parameters as given. A free function's
  // caller in y/a.* calls its own file's, whatever the other spells (C has no overloads; a
  // C++ file sees another file's overload only through a declaration, so one a header
  // declares stays reached), while a member's overloads are all declared in its class and a
  // Swift label names another function. In C one name is one function: a caller beside y/a.c
  // reaches y's alone, while a C++ caller there still reaches the overload x defines.
  struct Case {
    const char* name;
    NodeKind kind;
    const char* ext;
    const char* code_x;
    const char* code_y;
    const char* header;  // what inc/m.h declares, or none
    std::set<std::string> own, beside;  // from y/a.*, from y/b.*
  };
  const std::set<std::string> y{"A::m @y/a"}, both{"A::m", "A::m @y/a"};
  const Case kCases[] = {
      {"C spellings", NodeKind::FUNCTION, ".c", "void m(int n) {}", "void m(long count) {}", nullptr, y, y},
      {"C main", NodeKind::FUNCTION, ".c", "int m(void) {", "int m(int argc, char **argv) {", nullptr, y, y},
      {"C++ functions", NodeKind::FUNCTION, ".cpp", "void m(int n, size_t t) {}", "void m(int n, int t) {}",
       nullptr, y, both},
      {"C++ functions a header declares", NodeKind::FUNCTION, ".cpp", "void m(const Matcher& x) {",
       "void m(const std::string& s) {", "void m(const Matcher& matcher);\nvoid m(const std::string&);", both,
       both},
      {"C++ members", NodeKind::METHOD, ".cpp", "void A::m(int n) {}", "void A::m(const char* s) {}", nullptr, both,
       both},
      {"swift labels", NodeKind::FUNCTION, ".swift", "func m(at ms: Int) {", "func m(after ms: Int) {", nullptr,
       both, both},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string x_file = std::string("x/a") + c.ext, y_file = std::string("y/a") + c.ext;
    for (const char* from : {"y/a", "y/b", "z/b"}) {
      RepoGraph g;
      g.repo = kRepo;
      copies_node(g, c.kind, "A::m", {x_file}, c.code_x);
      copies_node(g, c.kind, "A::m @" + y_file, {y_file}, c.code_y);
      if (c.header) {
        copies_node(g, NodeKind::MODULE, "inc::m.h", {"inc/m.h"}, c.header);
        g.nav.facts[nid(NodeKind::MODULE, "inc::m.h")].push_back(FactDeclaresFn{"", "m"});
      }
      const std::string file = from + std::string(c.ext);
      copies_node(g, NodeKind::FUNCTION, "caller::" + file, {file});
      const NodeId caller = nid(NodeKind::FUNCTION, "caller::" + file);
      g.edges.push_back(Edge{caller, nid(c.kind, "A::m"), EdgeCategory::CALLS, Confidence::Strong, {}});
      copies::spread_calls(g);
      std::set<std::string> got;  // the qnames without their extension
      for (const Edge& e : g.edges)
        if (e.from == caller) got.insert(g.nav.qnames.at(e.to).substr(0, g.nav.qnames.at(e.to).find('.')));
      const std::string_view f(from);
      EXPECT_EQ(got, f == "y/a" ? c.own : f == "y/b" ? c.beside : both) << from;  // z/ is as near to both
    }
  }
}

TEST(Copies, AMacroNamedDefinitionIsReachedByTheNameItGives) {
  // PRIV(ord2utf)(...) in p/ord.c and PRIV(check)(...) in p/compile.c are FUNCTIONs named
  // after the macro; the caller's row decides which one a call means, and a read through the
  // macro (a table, an address) means none.
  struct Case {
    const char* row;  // the caller's second row, where the call stands
    std::set<std::string> want;
  };
  const std::string ord = "p::ord.c::PRIV", check = "p::compile.c::PRIV";
  const Case kCases[] = {
      {"  n = PRIV(ord2utf)(x, buf);", {ord}},
      {"  n = PRIV ( ord2utf ) (x, buf);", {ord}},
      {"  return PRIV(check)(x) + PRIV(ord2utf)(x, b);", {ord, check}},
      {"  t = PRIV(gentype)[x];", {}},
      {"  p = PRIV(tables) + 1; /* PRIV(check)(x) */", {}},
      {"  q = PRIV(missing)(x);", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.row);
    RepoGraph g;
    g.repo = kRepo;
    for (const auto& [q, file, code] :
         {std::tuple{ord, "p/ord.c", "unsigned int PRIV(ord2utf)(uint32_t c, PCRE2_UCHAR *b)\n{\n  return 1;\n}"},
          std::tuple{check, "p/compile.c", "int PRIV(check)(int x)\n{\n  return x;\n}"}}) {
      Node n{nid(NodeKind::FUNCTION, q), kRepo, Confidence::Strong, {}};
      n.cells.push_back(text_cell(CellType::CODE, code));
      n.cells.push_back(json_cell(CellType::POSITION, position(file)));
      g.nodes.push_back(std::move(n));
      define(g.nav, nid(NodeKind::FUNCTION, q), "PRIV", q, NodeKind::FUNCTION, std::nullopt);
    }
    // The caller in p/compile.c, rows 10 to 12, its call on row 11 bound to its own file's.
    const NodeId caller = nid(NodeKind::FUNCTION, "p::compile.c::use");
    Node n{caller, kRepo, Confidence::Strong, {}};
    n.cells.push_back(text_cell(CellType::CODE, std::string("int use(int x) {\n") + c.row + "\n}"));
    n.cells.push_back(json_cell(CellType::POSITION,
                                R"({"file":"p/compile.c","start_line":10,"end_line":12})"));
    g.nodes.push_back(std::move(n));
    define(g.nav, caller, "use", "p::compile.c::use", NodeKind::FUNCTION, std::nullopt);
    for (int site = 0; site < 2; ++site) {  // two sites of the row, as `PRIV` is called twice
      Edge e{caller, nid(NodeKind::FUNCTION, check), EdgeCategory::CALLS, Confidence::Strong, {}};
      code_domain::set_evidence(e, {"graph:calls", "same_file", std::nullopt, 11, code_domain::EvidenceBasis::site});
      g.edges.push_back(std::move(e));
    }
    copies::spread_calls(g);
    EXPECT_EQ(copies_targets(g, caller), c.want);
    size_t calls = 0;
    for (const Edge& e : g.edges) calls += e.from == caller ? 1 : 0;
    EXPECT_EQ(calls, c.want.size());  // one edge per definition the row names
  }
}

TEST(Copies, TheCountsSayWhatMoved) {
  RepoGraph g;
  g.repo = kRepo;
  copies_node(g, NodeKind::METHOD, "A::m", {"x/a.cpp"});
  copies_node(g, NodeKind::METHOD, "A::m @y/a.cpp", {"y/a.cpp"});
  copies_node(g, NodeKind::METHOD, "A::m @z/a.cpp", {"z/a.cpp"});
  const NodeId near = copies_caller(g, "y::b.cpp::f", "y/b.cpp", "A::m");
  const NodeId far = copies_caller(g, "t::main", "t/main.cpp", "A::m");
  const copies::CopyCalls got = copies::spread_calls(g);
  EXPECT_EQ(got, (copies::CopyCalls{1, 2}));
  EXPECT_EQ(copies_targets(g, near), std::set<std::string>{"A::m @y/a.cpp"});
  EXPECT_EQ(copies_targets(g, far),
            (std::set<std::string>{"A::m", "A::m @y/a.cpp", "A::m @z/a.cpp"}));
  EXPECT_EQ(copies::report(got),
            "[copies] calls into members defined in several files: 1 moved to the definition nearest the caller, 2 "
            "added to the others as near");
}

TEST(Copies, AClassDeclaresAMemberWithoutABodyOnlyByAPrototype) {
  using Keys = std::vector<std::string>;
  struct Case {
    const char *code, *name;
    Keys lists;
  };
  const Case kCases[] = {
      {"class V { public: V(Camera* c, FloatRect r); };", "V", {"Camera*,FloatRect"}},  // a constructor
      {"class V { void get(int &l, int &w) const; };", "get", {"int&,int&"}},            // qualifiers
      {"class V { virtual void get() const override = 0; };", "get", {""}},            // pure
      {"class V { auto get() -> std::string; };", "get", {""}},                        // a trailing type
      {"class V { void get(int n = 1); void get(int k); void get(); };", "get", {"int", ""}},  // each once
      {"class V { bool get(int i) { return put(i); } };", "get", {}},                  // a body in the class
      {"class V { V(int n) : x(get(n)) {} };", "get", {}},                             // a use in an initialiser
      {"class V { int x = get(3); void put(); };", "get", {}},                         // a default member value
      {"class V { void put() { get(1); } };", "get", {}},                              // a call in a body
      {"class V { struct In { void get(); }; };", "get", {}},                          // a nested type's
      {"class V { /* void get(); */ void put(); };", "get", {}},                       // a comment
      {"class V { ~V(); };", "V", {}},                                                 // the destructor
      {"class V { virtual ~V() = 0; };", "~V", {""}},                                  // by its own name
      {"class V {\n protected:\n  // Creates a V.\n  V();\n};", "V", {""}},            // after a comment
      {"class V { int n = a.get(); };", "get", {}},                                    // a member access
      {"class V { int n = ns::get(); };", "get", {}},                                  // qualified
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(copies::lists_without_body(c.code, c.name), c.lists);
    // Read once for all of a class's members, the same lists.
    EXPECT_EQ(copies::lists_without_body(c.code, copies::class_words(c.code), c.name), c.lists);
  }
  EXPECT_EQ(copies::parameter_key("inline bool Writer<StringBuffer>::WriteInt(int i) {", "WriteInt"), "int");
  EXPECT_EQ(copies::parameter_key("Viewport::Viewport(Camera* cam, FloatRect rel)", "Viewport"), "Camera*,FloatRect");
  EXPECT_EQ(copies::parameter_key("bool WriteInt(const int i = 0) {", "WriteInt"), "int");
  EXPECT_EQ(copies::parameter_key("int x;", "WriteInt"), std::nullopt);
}

TEST(Copies, ACallerWithoutADefinitionReachesTheListItsPrototypeDeclares) {
  // `main` defined by two programs, a host tool nearer the caller, and a board's own program;
  // the startup in `file` (its code `prototype`) calls main(). Nearness never narrows the
  // call to definitions writing another list than the caller declares.
  const std::string blink = "examples::blink::main.c::main", echo = "examples::echo::main.c::main",
                    tool = "hw::tools::mk.c::main", board = "boards::b2::main.c::main";
  struct Case {
    const char* file;
    const char* prototype;  // the caller's module's code
    std::set<std::string> want;
  };
  const Case kCases[] = {
      {"hw/bsp/b1/family.c", "extern int main(void);\nvoid _start(void) { main(); }", {blink, echo, board}},
      {"hw/bsp/b1/family.c", "void _start(void) {\n  extern int main(void);\n  main();\n}", {blink, echo, board}},
      // No prototype in view: the nearest, as a call whose list is unknown.
      {"hw/bsp/b1/family.c", "void _start(void) { main(); }", {tool}},
      // A call's arguments declare nothing.
      {"hw/bsp/b1/family.c", "void _start(void) { int r = main(0, 0); return main(1, 0); }", {tool}},
      // A prototype no definition writes: nearness alone.
      {"hw/bsp/b1/family.c", "extern int main(long);\nvoid _start(void) { main(3); }", {tool}},
      // The tool's own list.
      {"hw/bsp/b1/family.c", "int main(int argc, char **argv);\nvoid _start(void) { main(0, 0); }", {tool}},
      // Far from every definition: nearness narrows nothing, whatever the prototype says.
      {"src/platforms/android.c", "extern int main(int argc, char *argv[]);\nvoid run(void) { main(1, 0); }",
       {blink, echo, tool, board}},
      // Beside its own program: that one, the nearest of those writing the list.
      {"boards/b2/startup.c", "extern int main(void);\nvoid Reset(void) { main(); }", {board}},
      // Its own program, however either spells the list: in the caller's folder, or in one
      // enclosing it.
      {"boards/b2/startup.c", "extern int main(int argc, char *argv[]);\nvoid Reset(void) { main(0, 0); }", {board}},
      {"boards/b2/boot/start.c", "extern int main(int argc, char *argv[]);\nvoid Reset(void) { main(0, 0); }",
       {board}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.prototype);
    RepoGraph g;
    g.repo = kRepo;
    copies_node(g, NodeKind::FUNCTION, blink, {"examples/blink/main.c"}, "int main(void) { return 0; }");
    copies_node(g, NodeKind::FUNCTION, echo, {"examples/echo/main.c"}, "int main() { return 1; }");
    copies_node(g, NodeKind::FUNCTION, tool, {"hw/tools/mk.c"}, "int main(int argc, char **argv) { return 2; }");
    copies_node(g, NodeKind::FUNCTION, board, {"boards/b2/main.c"}, "int main(void) { return 3; }");
    copies_node(g, NodeKind::MODULE, std::string("mod::") + c.file, {c.file}, c.prototype);
    copies_node(g, NodeKind::FUNCTION, std::string("caller::") + c.file, {c.file});
    const NodeId caller = nid(NodeKind::FUNCTION, std::string("caller::") + c.file);
    g.edges.push_back(Edge{caller, nid(NodeKind::FUNCTION, blink), EdgeCategory::CALLS, Confidence::Strong, {}});
    const std::vector<std::vector<NodeId>> group{{nid(NodeKind::FUNCTION, blink), nid(NodeKind::FUNCTION, echo),
                                                  nid(NodeKind::FUNCTION, tool), nid(NodeKind::FUNCTION, board)}};
    g.nav.names[nid(NodeKind::FUNCTION, blink)] = g.nav.names[nid(NodeKind::FUNCTION, echo)] =
        g.nav.names[nid(NodeKind::FUNCTION, tool)] = g.nav.names[nid(NodeKind::FUNCTION, board)] = "main";
    copies::spread_calls(g, {}, group);
    EXPECT_EQ(copies_targets(g, caller), c.want);
  }
}

// The argument counts a definition's list takes; a parameter written as one macro's name
// stands for a list of any length.
TEST(Copies, ArgumentRangesOfLists) {
  struct Case {
    const char* code;
    uint32_t least, most;
  };
  constexpr uint32_t kAny = UINT32_MAX;
  constexpr Case kCases[] = {
      {"int packed(int a, int b) { return a; }", 2, 2},
      {"int packed(int a, int b = 1) { return a; }", 1, 2},
      {"int packed(void) { return 0; }", 0, 0},
      {"int packed(ENC_PARAMS) { return 0; }", 0, kAny},
      {"int packed(int a, ENC_ARGS_2) { return a; }", 0, kAny},
      {"int packed(Widget) { return 0; }", 1, 1},  // an unnamed parameter of a type
      {"int packed(T) { return 0; }", 1, 1},
      {"int packed(const char* fmt, ...) { return 0; }", 1, kAny},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    Node n{nid(NodeKind::FUNCTION, "a.cc::packed"), kRepo, Confidence::Strong, {}};
    n.cells.push_back(text_cell(CellType::CODE, c.code));
    const copies::ArgumentRange r = copies::argument_range(n, "packed");
    EXPECT_EQ(r.least, c.least);
    EXPECT_EQ(r.most, c.most);
  }
}

}  // namespace
}  // namespace vesk::graph::testing
