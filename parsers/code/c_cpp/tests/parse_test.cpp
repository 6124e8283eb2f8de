// The C/C++ parser over small sources: dialect and header grammar choice, namespaces and
// types, member and local types, out-of-line members, includes, facts, call sites, and inputs
// that nest deeper than any call stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "../../tests/fileparse_queries.hpp"
#include "c_cpp.hpp"
#include "vesk/parsers/code/c_cpp/parse_file.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace parse_test {

using namespace fpq;
namespace cc = vesk::parsers::code::c_cpp;
using graph::EdgeCategory;
using parsetest::count;
using parsetest::has;

// The switch is read once per process: on for every test of this program.
const bool kDebugOn = [] { return ::setenv("VESK_QNAME_DEBUG", "1", 1) == 0; }();

FileParse parse(std::string_view src, std::string_view path) {
  std::string module = vesk::parsers::code::c_cpp_module_path_of_file(path);
  auto r = cc::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value()) << path;
  if (!r) return {};
  return std::move(*r);
}

// "KIND qname" of every node, in node order.
std::vector<std::string> node_rows(const FileParse& fp) {
  std::vector<std::string> out;
  for (const auto& n : fp.nodes) out.push_back(parsetest::kind_name(fp, n.id) + " " + qname_of(fp, n.id));
  return out;
}

std::vector<std::string> edge_rows(const FileParse& fp) {
  std::vector<std::string> out;
  for (const auto& e : fp.edges)
    out.push_back(std::string(graph::category_name(e.category)) + " " + qname_of(fp, e.from) +
                  " -> " + qname_of(fp, e.to));
  return out;
}

std::string fact_text(const graph::NavFact& f) {
  struct V {
    std::string operator()(const graph::FactDeclaresFn& d) const { return "declares " + d.ns + "|" + d.name; }
    std::string operator()(const graph::FactUsingNamespace& u) const { return "using_ns " + u.within + "|" + u.ns; }
    std::string operator()(const graph::FactUsingName& u) const {
      return "using " + u.within + "|" + u.ns + "|" + u.name;
    }
    std::string operator()(const graph::FactInternalFn& i) const { return "local " + i.name; }
    std::string operator()(const graph::FactMountArg&) const { return "other"; }
    std::string operator()(const graph::FactFieldMount&) const { return "other"; }
    std::string operator()(const graph::FactClientHost&) const { return "other"; }
    std::string operator()(const graph::FactClientBase&) const { return "other"; }
    std::string operator()(const graph::FactValueLiteral&) const { return "other"; }
    std::string operator()(const graph::FactAbstract&) const { return "other"; }
    std::string operator()(const graph::FactUrlPrefix&) const { return "other"; }
    std::string operator()(const graph::FactTypeAlias&) const { return "other"; }
    std::string operator()(const graph::FactPackage&) const { return "other"; }
    std::string operator()(const graph::FactTemplate&) const { return "other"; }
    std::string operator()(const graph::FactNamespaceAlias& a) const { return "ns_alias " + a.within + "|" + a.name + "=" + a.ns; }
    std::string operator()(const graph::FactListAppend&) const { return "other"; }
    std::string operator()(const graph::FactTestCase&) const { return "other"; }
    std::string operator()(const graph::FactFieldType&) const { return "other"; }
  };
  return std::visit(V{}, f);
}

std::vector<std::string> module_facts(const FileParse& fp) {
  std::vector<std::string> out;
  auto it = fp.nav.facts.find(fp.nodes.front().id);
  if (it != fp.nav.facts.end())
    for (const auto& f : it->second) out.push_back(fact_text(f));
  return out;
}

std::map<std::string, std::string> types_of(
    const std::unordered_map<NodeId, std::unordered_map<std::string, std::string>>& m, NodeId owner) {
  std::map<std::string, std::string> out;
  if (auto it = m.find(owner); it != m.end()) out.insert(it->second.begin(), it->second.end());
  return out;
}

std::vector<std::string> include_paths(const FileParse& fp) {
  std::vector<std::string> out;
  for (const auto& s : fp.imports) out.push_back(std::get<graph::ImportModule>(s.target).path);
  return out;
}

TEST(CCppDialect, ByExtension) {
  struct Case { const char* path; cc::CDialect want; };
  const Case cases[] = {
      {"a/b.c", cc::CDialect::C},        {"x.cpp", cc::CDialect::Cpp},   {"x.cc", cc::CDialect::Cpp},
      {"x.hh", cc::CDialect::Cpp},       {"x.hpp", cc::CDialect::Cpp},   {"x.inl", cc::CDialect::Cpp},
      {"x.tpp", cc::CDialect::Cpp},      {"x.ipp", cc::CDialect::Cpp},   {"x.cxx", cc::CDialect::Cpp},
      {"x.h", cc::CDialect::Header},     {"x.C", cc::CDialect::Header},  {"x.H", cc::CDialect::Header},
      {"Makefile", cc::CDialect::Header}, {"d.c/x", cc::CDialect::Header}, {"x.\xff", cc::CDialect::Header},
  };
  for (const Case& c : cases) EXPECT_EQ(cc::dialect_from_path(c.path), c.want) << c.path;
}

TEST(CCppHeader, GrammarChoiceAndItsLine) {
  struct Case { const char* path; const char* src; const char* line; };
  const Case cases[] = {
      // C written with a C++ keyword as a name: the C tree has fewer error bytes.
      {"util/legacy.h", "void g(void) { int new = 2; new = 3; }",
       "[qname] c_cpp: header parsed as c (cpp_error_bytes=5, c_error_bytes=0) file=util/legacy.h"},
      {"util/clean.h", "int add(int a, int b);",
       "[qname] c_cpp: header parsed as cpp (cpp_error_bytes=0, c_error_bytes=-) file=util/clean.h"},
      // A class the C grammar would read as a function of type `class`: a header holding a
      // class, template or namespace is C++, however few error bytes the C reading leaves.
      {"util/cls.h", "class B {\n  template <typename R>\n  CONSTEXPR void f(const R& r) { g(r); }\n};\n",
       "[qname] c_cpp: header parsed as cpp (cpp_error_bytes=4, c_error_bytes=-) file=util/cls.h"},
      // Both grammars stumble over the same stray byte: a tie keeps C++.
      {"util/tie.h", "int a; @",
       "[qname] c_cpp: header parsed as cpp (cpp_error_bytes=1, c_error_bytes=1) file=util/tie.h"},
  };
  for (const Case& c : cases) {
    FileParse fp = parse(c.src, c.path);
    ASSERT_FALSE(fp.report.lines.empty()) << c.path;
    EXPECT_EQ(fp.report.lines.front(), c.line);
  }
  // Only headers print it; a .hpp is parsed as C++ alone.
  for (const std::string& l : parse("void g(void) { int new = 2; }", "util/legacy.hpp").report.lines)
    EXPECT_FALSE(l.starts_with("[qname] c_cpp: header parsed")) << l;
  // The C tree is walked: its function is there.
  FileParse legacy = parse("void g(void) { int new = 2; new = 3; }", "util/legacy.h");
  EXPECT_TRUE(has(node_rows(legacy), "FUNCTION util::legacy.h::g"));
}

TEST(CCppHeader, ErrorBytesCountMissingAndErrorSpans) {
  // A missing ";" counts one byte.
  FileParse fp = parse("struct S { int x; }", "m.h");
  ASSERT_FALSE(fp.report.lines.empty());
  EXPECT_NE(fp.report.lines.front().find("cpp_error_bytes=1,"), std::string::npos) << fp.report.lines.front();
}

TEST(CCppParse, NamespacesTypesAndAnonymousFunctions) {
  FileParse fp = parse(
      "namespace gfx { class Canvas { void clear(); }; void Canvas::clear() {} }\n"
      "namespace { int hidden() { return 1; } }\n",
      "gfx/canvas.cpp");
  EXPECT_EQ(node_rows(fp), (std::vector<std::string>{
                               "MODULE gfx::canvas.cpp", "PACKAGE gfx::canvas.cpp::gfx",
                               "CLASS gfx::canvas.cpp::gfx::Canvas",
                               "METHOD gfx::canvas.cpp::gfx::Canvas::clear",
                               "FUNCTION gfx::canvas.cpp::hidden"}));
  EXPECT_EQ(edge_rows(fp), (std::vector<std::string>{
                               "CONTAINS gfx::canvas.cpp -> gfx::canvas.cpp::gfx",
                               "DEFINES gfx::canvas.cpp::gfx -> gfx::canvas.cpp::gfx::Canvas",
                               "DEFINES gfx::canvas.cpp::gfx::Canvas -> gfx::canvas.cpp::gfx::Canvas::clear",
                               "DEFINES gfx::canvas.cpp -> gfx::canvas.cpp::hidden"}));
  EXPECT_EQ(fp.nav.names.at(fp.nodes.front().id), "canvas");
  EXPECT_EQ(module_facts(fp), std::vector<std::string>{"local hidden"});
  ASSERT_EQ(fp.report.lines.size(), 1u);
  EXPECT_EQ(fp.report.lines[0],
            "[qname] c_cpp: 0 header types scoped (0 namespace, 0 directory), 1 file-local types "
            "kept, 1 out-of-line members (1 bound in-file, 0 provisional) nested=0 templates=0 "
            "unions=0 anon_ns=1 extern_c=0 prototypes=0 usings=0 file=gfx/canvas.cpp");
}

TEST(CCppParse, TypeQnamesByFileKind) {
  struct Case { const char* path; const char* src; std::vector<std::string> want; };
  const Case cases[] = {
      {"geo/shapes.h", "struct Point { int x; Vec2 pos; };", {"STRUCT geo::Point"}},
      {"geo/shapes.hpp", "namespace io { struct Conn {}; }", {"PACKAGE geo::shapes.hpp::io", "STRUCT io::Conn"}},
      {"shapes.h", "struct Conn {};", {"STRUCT Conn"}},
      {"geo/shapes.cpp", "struct Point { int x; };", {"STRUCT geo::shapes.cpp::Point"}},
      {"geo/shapes.cc", "namespace ns { enum E { A }; }", {"PACKAGE geo::shapes.cc::ns", "ENUM geo::shapes.cc::ns::E"}},
      {"a.h", "namespace a { namespace b { struct S {}; } }",
       {"PACKAGE a.h::a", "PACKAGE a.h::a::b", "STRUCT a::b::S"}},
      {"u.c", "union U { int i; float f; };", {"STRUCT u.c::U"}},
      {"c/list.c", "typedef struct list { int n; struct list *next; } list_t;", {"STRUCT c::list.c::list"}},
      // Forward declarations, anonymous types and #if 0 declare nothing.
      {"f.cpp", "class Fwd; enum { A, B }; struct { int x; } s; typedef struct { int y; } anon_t;\n"
                "#if 0\nstruct Hidden {};\n#else\nstruct Shown {};\n#endif\n",
       {"STRUCT f.cpp::Shown"}},
      {"g.cpp", "#ifdef X\nstruct A {};\n#else\nstruct B {};\n#endif\n", {"STRUCT g.cpp::A", "STRUCT g.cpp::B"}},
      {"e.cpp", "extern \"C\" { struct In {}; }\nextern \"C\" struct One {};", {"STRUCT e.cpp::In", "STRUCT e.cpp::One"}},
  };
  for (const Case& c : cases) {
    FileParse fp = parse(c.src, c.path);
    std::vector<std::string> rows = node_rows(fp);
    rows.erase(rows.begin());  // the MODULE
    EXPECT_EQ(rows, c.want) << c.path;
  }
}

TEST(CCppParse, NestedTypesMembersAndTemplates) {
  FileParse fp = parse(
      "class Outer { enum class Mode { A }; struct Impl { Widget w; }; Impl* impl; Impl* impl2, other;\n"
      "  void draw() { this->render(); }\n"
      "#if 0\n Hidden h;\n#endif\n#ifdef X\n Shown s;\n#endif\n"
      "  template<typename U> void each(U u) {}\n};\n"
      "template<typename T> class Box { T item; Box* next; std::vector<int> v; unsigned long n; };\n"
      "void Outer::Impl::run() {}\n",
      "ui/outer.cpp");
  const std::string o = "ui::outer.cpp::Outer";
  EXPECT_EQ(node_rows(fp), (std::vector<std::string>{
                               "MODULE ui::outer.cpp", "CLASS " + o, "ENUM " + o + "::Mode",
                               "STRUCT " + o + "::Impl", "METHOD " + o + "::draw", "METHOD " + o + "::each",
                               "CLASS ui::outer.cpp::Box", "METHOD " + o + "::Impl::run"}));
  NodeId outer = id_of(NodeKind::CLASS, o);
  EXPECT_EQ(types_of(fp.nav.member_types, outer),
            (std::map<std::string, std::string>{{"impl", "Impl"}, {"impl2", "Impl"}, {"other", "Impl"}, {"s", "Shown"}}));
  EXPECT_EQ(types_of(fp.nav.member_types, id_of(NodeKind::STRUCT, o + "::Impl")),
            (std::map<std::string, std::string>{{"w", "Widget"}}));
  EXPECT_EQ(types_of(fp.nav.member_types, id_of(NodeKind::CLASS, "ui::outer.cpp::Box")),
            (std::map<std::string, std::string>{{"next", "Box"}, {"v", "std::vector"}}));
  // After the template, T and U are ordinary names again.
  EXPECT_TRUE(fp.nav.local_types.at(id_of(NodeKind::METHOD, o + "::each")).at("u").empty());
  ASSERT_FALSE(fp.report.lines.empty());
  EXPECT_NE(fp.report.lines.back().find("nested=2 templates=2"), std::string::npos) << fp.report.lines.back();
}

TEST(CCppParse, FirstMemberTypeStaysAndDuplicateClassesMerge) {
  FileParse fp = parse("struct A { Foo x; };\nstruct A { Bar x; Baz y; };\nvoid A::f() {}\n", "m.cpp");
  NodeId a = id_of(NodeKind::STRUCT, "m.cpp::A");
  EXPECT_EQ(types_of(fp.nav.member_types, a), (std::map<std::string, std::string>{{"x", "Foo"}, {"y", "Baz"}}));
  EXPECT_EQ(count(node_rows(fp), "STRUCT m.cpp::A"), 1u);
  size_t positions = 0;
  for (const auto& c : find_node(fp, NodeKind::STRUCT, "m.cpp::A")->cells)
    positions += c.kind == graph::CellType::POSITION;
  EXPECT_EQ(positions, 2u);
  EXPECT_EQ(count(edge_rows(fp), "DEFINES m.cpp -> m.cpp::A"), 1u);
  EXPECT_TRUE(has(edge_rows(fp), "DEFINES m.cpp::A -> m.cpp::A::f"));
}

// Every base a class or struct names becomes one INHERITS_FROM reference of that class, as
// written without template arguments, for the graph's scope lookup; nothing else does.
TEST(CCppParse, BaseClassesBecomeReferences) {
  struct Case {
    std::string_view label, src;
    std::vector<std::string> refs;
  };
  const Case kCases[] = {
      {"one public base", "class D : public B { };", {"m.cpp::D bare:B"}},
      {"access words, virtual, several bases",
       "struct D : private A, protected virtual B, virtual public C {};",
       {"m.cpp::D bare:A", "m.cpp::D bare:B", "m.cpp::D bare:C"}},
      {"namespaced, global and templated bases",
       "namespace n { class D : public ns::Base, ::Top, Box<int>, a::Tmpl<D, 2>::Inner {}; }",
       {"m.cpp::n::D attr:ns.Base", "m.cpp::n::D attr:.Top", "m.cpp::n::D bare:Box",
        "m.cpp::n::D attr:a::Tmpl.Inner"}},
      {"a template parameter is no base to look up",
       "template <typename T, typename U> class D : public T, public Wrap<U> {};", {"m.cpp::D bare:Wrap"}},
      {"nested class", "class O { struct I : Base {}; };", {"m.cpp::O::I bare:Base"}},
      {"no body, no base", "class F;\nclass E {};\nstruct S { int x; };", {}},
      {"one class per platform branch: each definition's bases, a shared one once",
       "#ifdef _WIN32\nclass API Mutex : public Lockable {\n};\n#else\n"
       "class [[nodiscard]] Mutex : public MutexBase, public Lockable {\n};\n#endif\n",
       {"m.cpp::Mutex bare:Lockable", "m.cpp::Mutex bare:MutexBase"}},
  };
  for (const Case& c : kCases) {
    FileParse fp = parse(c.src, "m.cpp");
    EXPECT_EQ(refs(fp, EdgeCategory::INHERITS_FROM), c.refs) << c.label;
    EXPECT_EQ(fp.unresolved.size(), c.refs.size()) << c.label;
  }
  FileParse fp = parse("class D :\n  public B {};", "m.cpp");
  ASSERT_EQ(fp.unresolved.size(), 1u);
  EXPECT_EQ(fp.unresolved[0].line, 1u);
  EXPECT_EQ(fp.unresolved[0].from_module, fp.nodes.front().id);
}

TEST(CCppParse, OutOfLineMembers) {
  struct Case { const char* path; const char* src; const char* qname; const char* name; const char* parent; };
  const Case cases[] = {
      {"ui/widget.cpp", "void Widget::draw() {}", "ui::Widget::draw", "Widget::draw", "ui::widget.cpp"},
      {"app/widget.cpp", "namespace ui { void Widget::draw() {} }", "ui::Widget::draw", "Widget::draw", "app::widget.cpp::ui"},
      {"w.cpp", "void Widget::draw() {}", "Widget::draw", "Widget::draw", "w.cpp"},
      {"x/w.cpp", "void a::b::C::f() {}", "a::b::C::f", "a::b::C::f", "x::w.cpp"},
      {"x/w.cpp", "namespace a { struct C {}; } namespace a { void b::C::f() {} void C::g() {} }",
       "x::w.cpp::a::C::g", "g", "x::w.cpp::a::C"},
      {"x/w.cpp", "Foo::~Foo() {}", "x::Foo::~Foo", "Foo::~Foo", "x::w.cpp"},
      {"x/w.cpp", "bool Foo::operator==(const Foo& o) const { return true; }", "x::Foo::operator==",
       "Foo::operator==", "x::w.cpp"},
      {"x/w.cpp", "template<class T> T& Box<T>::get() { return v; }", "x::Box::get", "Box::get", "x::w.cpp"},
      {"x/w.cpp", "int ::top() { return 0; }", "x::w.cpp::::top", "::top", "x::w.cpp"},
      // A calling-convention macro before the name is not part of it.
      {"x/w.cpp", "void QT_FASTCALL Cls::g() {}", "x::Cls::g", "Cls::g", "x::w.cpp"},
      {"x/w.cpp", "Pool:: Pool() {}", "x::Pool::Pool", "Pool::Pool", "x::w.cpp"},
      // After a specifier the grammar reads a conversion operator as a return type ending in
      // `operator` and a function named by the target type: it is the class's operator.
      {"x/v.inl", "template <typename T> template <typename U> constexpr Vector2<T>::operator Vector2<U>() const { return Vector2<U>(x); }",
       "x::Vector2::operator Vector2<U>", "Vector2::operator Vector2<U>", "x::v.inl"},
      {"x/w.cpp", "inline Foo::operator Bar() const { return b; }", "x::Foo::operator Bar", "Foo::operator Bar", "x::w.cpp"},
      {"x/w.cpp", "template <class T> constexpr Foo<T>::operator int() const { return 1; }", "x::Foo::operator int",
       "Foo::operator int", "x::w.cpp"},
  };
  for (const Case& c : cases) {
    FileParse fp = parse(c.src, c.path);
    const graph::Node* n = find_node(fp, NodeKind::METHOD, c.qname);
    if (std::string_view(c.name) == "::top") n = find_node(fp, NodeKind::FUNCTION, c.qname);
    ASSERT_NE(n, nullptr) << c.src << "\n" << testing::PrintToString(node_rows(fp));
    EXPECT_EQ(fp.nav.names.at(n->id), c.name) << c.src;
    EXPECT_EQ(qname_of(fp, fp.nav.parents.at(n->id)), c.parent) << c.src;
    EXPECT_FALSE(std::ranges::any_of(node_rows(fp), [](const std::string& r) { return r.starts_with("FUNCTION "); }) &&
                 std::string_view(c.name) != "::top")
        << c.src << "\n" << testing::PrintToString(node_rows(fp));
  }
}

TEST(CCppParse, DefinitionsThatNameNoFunction) {
  // Export macros make the grammar read a class as a definition named by a bare identifier:
  // no FUNCTION comes of it. Conversion operators and plain definitions stay.
  FileParse fp = parse(
      "class Q_GUI_EXPORT QO : public B { void f(); };\nstruct EXP P { int x; };\n"
      "struct S { operator bool() const { return true; } };\nFoo::operator bool() const { return x; }\n"
      "int& get() { return v; }\n",
      "x/q.cpp");
  std::vector<std::string> rows = node_rows(fp);
  EXPECT_FALSE(has(rows, "FUNCTION x::q.cpp::QO"));
  EXPECT_FALSE(has(rows, "FUNCTION x::q.cpp::P"));
  EXPECT_TRUE(has(rows, "FUNCTION x::q.cpp::get")) << testing::PrintToString(rows);
  EXPECT_TRUE(has(node_rows(parse("void GL_APIENTRY blend(int x) {}", "gl.cpp")), "FUNCTION gl.cpp::blend"));
  // A conversion operator is named by its type, in its class or out of it.
  EXPECT_TRUE(has(rows, "METHOD x::q.cpp::S::operator bool")) << testing::PrintToString(rows);
  EXPECT_TRUE(has(rows, "METHOD x::Foo::operator bool")) << testing::PrintToString(rows);
  EXPECT_EQ(std::ranges::count_if(rows, [](const std::string& r) { return r.starts_with("METHOD "); }), 2);
}

TEST(CCppMisreadMacros, ClassHeadsAndLoneMacrosAreBlankedElseNothing) {
  struct Case {
    const char* src;
    const char* want;  // null: left as it is
  };
  constexpr Case kCases[] = {
      {"class Q_CORE_EXPORT QObject {", "class               QObject {"},
      {"struct GIT_EXPORT\nConn : Base", "struct           \nConn : Base"},
      {"template<class T> class API Box final {", "template<class T> class     Box final {"},
      {"union U_API U {} x; class A_B C{", "union       U {} x; class     C{"},
      {"class FOO final {", nullptr},         // FOO is the class
      {"struct STAT st;", nullptr},           // a variable
      // Any spelling, where a declaration begins and a class body or base list follows.
      {"class Api Foo {", "class     Foo {"},
      {"class Foundation_API File: private FileImpl\n{", "class                File: private FileImpl\n{"},
      {"};\nstruct MyLib_EXPORT S { int x; };", "};\nstruct              S { int x; };"},
      {"template <class T> class _OgreExport N final {", "template <class T> class             N final {"},
      {"struct Net_API S {\n  // a; b\npublic:", "struct         S {\n  // a; b\npublic:"},
      {"class Foundation_API Ascii\n\t/// Doc; more.\n\t/* x */ {", "class                Ascii\n\t/// Doc; more.\n\t/* x */ {"},
      {"class GTEST_API_ [[nodiscard]] Test {", "class            [[nodiscard]] Test {"},
      {"class Api [[deprecated(\"x\")]] T : B {", "class     [[deprecated(\"x\")]] T : B {"},
      {"class TOML_ABSTRACT TOML_EXPORTED node\n{", "class                             node\n{"},
      {"class A_API B_API C_API D : E {", "class                   D : E {"},
      {"class Api B_API node {", nullptr},      // more macros only after one spelt as a macro
      {"class A_API B_API final {", "class       B_API final {"},  // B_API is the class
      {"struct sockaddr_in addr{};", nullptr},   // a variable braced empty
      {"  struct timeval tv {0, 5};", nullptr},  // or with values
      {"struct p q{[] { return 1; }()};", nullptr},
      {"for (struct pair p : pairs) {", nullptr},  // a range-for's variable
      {"x = f(); struct cfg c{\n  \"a;\", 1};", nullptr},
      {"class API ns::Foo {", nullptr},       // a qualified name: left to the grammar
      {"subclass API Foo {", nullptr},        // not the keyword
      {"class API Foo", nullptr},             // nothing follows
      // Alone on a line, between declarations.
      {"#include <x>\nQT_BEGIN_NAMESPACE\nclass A;", "#include <x>\n                  \nclass A;"},
      {"// note\nQT_BEGIN_NAMESPACE\n", "// note\n                  \n"},
      {"class A {\n  Q_OBJECT\npublic:\n", "class A {\n          \npublic:\n"},
      {"};\n\tQT_END_NAMESPACE\r\n#endif", "};\n\t                \r\n#endif"},
      {"enum E { A,\n  LAST_ONE\n};", nullptr},   // an enumerator
      {"x = a +\n  MY_FLAG\n  + b;", nullptr},   // inside an expression
      {"f(a,\n  MY_FLAG\n  b);", nullptr},       // in a list
      {"int x;\nFT_LOCAL\n( void ) f();", nullptr},  // called across lines
      {"int x; int y\nMY_MACRO\nclass", nullptr},   // after something unfinished
      {";\nNOUNDERSCORE\nint f();", nullptr},   // not spelt as a statement macro
      {";\n  Q_OBJECT x\n", nullptr},            // not alone
      // With arguments on one line, one after another.
      {"{\n Q_OBJECT\n Q_PROPERTY(int (x) READ x)\npublic:", "{\n         \n                           \npublic:"},
      {"};\nQ_DECLARE_METATYPE(W*)\nQT_END_NAMESPACE", "};\n                      \n                "},
      {";\nFT_LOCAL( void )\nf();", nullptr},     // the type of what follows
      {";\nMY_TYPE\nf(void) {}", nullptr},
      {"}\nPCRE2_SIZE\nPRIV(strlen)(PCRE2_SPTR str)\n{", nullptr},  // before a name a macro makes
      {"}\nPCRE2_SIZE\nPRIV(strlen) (const char *s);", nullptr},
      {"{\n Q_OBJECT\n Q_PROPERTY(x)\n Q_ENUM(y)\npublic:", "{\n         \n              \n          \npublic:"},
      {";\nQ_X(\"a)\")\nint f();", nullptr},      // a quote inside
      {";\nQ_X(a,\n b)\nint f();", nullptr},       // over two lines
      {"  Q_X(a);\nint f();", nullptr},            // a statement already
      // An annotation after a parameter list, before a body.
      {"void Lock() EXCLUSIVE_LOCK_FUNCTION() {", "void Lock()                           {"},
      {"int Get() const SHARED_LOCKS_REQUIRED(mu_) {", "int Get() const                            {"},
      {"void f() A_B(x) C_D(y)\n{", "void f()              \n{"},
      {"void f() Q_DECL_FINAL const {}", "void f()              const {}"},
      {"A::A() LOCKS_EXCLUDED(m) : x(1) {}", "A::A()                   : x(1) {}"},
      {"if (x) LOG_ERROR(y);", nullptr},           // a statement
      {"while (x) FOR_EACH(y) {", nullptr},        // after a condition
      {"{ Q_UNUSED(a) Q_UNUSED(b) {", nullptr},    // after another macro's arguments
      {"void f() MY_ATTR(x);", nullptr},           // no body follows
      // An export or calling-convention macro among a declaration's words.
      {"LUA_API lua_CFunction lua_atpanic (lua_State *L) {", "        lua_CFunction lua_atpanic (lua_State *L) {"},
      {"sljit_u8 *SLJIT_FUNC f(int a)", "sljit_u8 *           f(int a)"},
      {"void ZLIB_INTERNAL z_error (m)", "void               z_error (m)"},
      {"extern template FMT_API auto f<char>(locale_ref) -> char;",
       "extern template         auto f<char>(locale_ref) -> char;"},  // template arguments
      // Heads only a member has, and a template after the macro.
      {"  FMT_CONSTEXPR20 ~Buf() { f(); }", "                  ~Buf() { f(); }"},
      {"  FMT_CONSTEXPR explicit Buf(int a)", "                explicit Buf(int a)"},
      {"FMT_EXPORT template <typename T>", "           template <typename T>"},
      {"  FMT_CONSTEXPR Buf(const A& a) : a_(a) {}", "                Buf(const A& a) : a_(a) {}"},  // initialisers
      {"  FMT_CONSTEXPR Buf(int a) noexcept : a_(a) {}", "                Buf(int a) noexcept : a_(a) {}"},
      {"  FMT_CONSTEXPR Buf(int a)", nullptr},  // the macro may be the type of a function
      {"  FMT_CONSTEXPR f(int a) ? b : c;", nullptr},
      // A macro standing for `constexpr` after `if`.
      {"  if FMT_CONSTEXPR20 (need_copy<T>::value) {", "  if                 (need_copy<T>::value) {"},
      {"  if (FOO_BAR(x)) {", nullptr},
      {"  if FOO_BAR {", nullptr},
      {"static PCRE2_SPTR bracketend(PCRE2_SPTR cc)", nullptr},  // the macro is the type
      {"static PCRE2_SPTR f<x>(y)", nullptr},
      {"x = FOO_BAR y(z);", nullptr},              // not a declaration's line
      {"FOO_BAR(y);", nullptr},
      // A bare macro that gives a body's members, before its `}`.
      {"struct uv_handle_s {\n  UV_HANDLE_FIELDS\n};", "struct uv_handle_s {\n                  \n};"},
      {"struct s {\n  A_FIELDS\n  B_FIELDS\n};", "struct s {\n          \n          \n};"},
      {"{\n  CALL_ME(x)\n}", nullptr},  // a call, not a member list
      // A function-like attribute macro of any spelling between a type and the name.
      {"static void printflike(3, 4)\nargs_print_add(char **buf, ...)\n{",
       "static void                 \nargs_print_add(char **buf, ...)\n{"},
      {"static char * printflike(1, 2) f(const char *fmt, ...);",
       "static char *                  f(const char *fmt, ...);"},
      {"int G_PRINTF(a, 2) f(int x) {", "int                f(int x) {"},
      {"int xasprintf(char **, const char *, ...) printflike(2, 3);", nullptr},  // after the list
      {"int f(a) printflike(1, 2);", nullptr},     // numbers alone: the attribute's own list
      {"int f(void) g(int x);", nullptr},          // a type keyword: a parameter list
      {"decltype(x) f(int a);", nullptr},          // a keyword that takes a list
      {"  return f(x)\n    g(y);", nullptr},       // a statement
      {"  TAILQ_FOREACH(x, h, e)\n    free_it(x);", nullptr},  // no type before it
      {"static void m(3)\n\n\nf(int a)", nullptr},  // the name more than a line away
      // Conditional directives inside an expression or a list: the group's lines, both
      // branches kept; `#if 0` and directives between declarations stay.
      {"A(int m)\n    :\n#if !defined(NDEBUG)\n  m_(m),\n#endif  // x\n  n_(m) {}",
       "A(int m)\n    :\n                    \n  m_(m),\n            \n  n_(m) {}"},
      {"f(a,\n#ifdef X\n b,\n#else\n c,\n#endif\n d);", "f(a,\n        \n b,\n     \n c,\n      \n d);"},
      {"f(a,\n#if 0\n b,\n#endif\n c);", nullptr},
      {"int a;\n#ifdef X\nint b,\n#endif\n", nullptr},
      {"case 1:\n#ifdef X\n f();\n#endif\n", nullptr},  // after a label, not an initialiser list
      // A macro call joined to a string literal becomes a literal of its length.
      {"e(ls, LUA_QL(\"=\") \" or \" LUA_QL(\"in\") \" x\");",
       "e(ls, \"         \" \" or \" \"          \" \" x\");"},
      {"x = \"a LUA_QL(b) \";", nullptr},  // inside a literal
      {"LOG(FOO_X(x));", nullptr},         // no literal beside it
      {"printf(\"%d\" PRId64 \"\\n\", x);", nullptr},  // a name, no call: the grammar reads it
  };
  for (const Case& c : kCases) {
    auto got = cc::without_misread_macros(c.src);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.src;
    } else {
      ASSERT_TRUE(got.has_value()) << c.src;
      EXPECT_EQ(*got, c.want);
    }
  }
  // The class and all its members come back; its texts are the source's.
  FileParse fp = parse(
      "QT_BEGIN_NAMESPACE\nclass Q_WIDGETS_EXPORT QWidget : public QObject\n{\n  Q_OBJECT\npublic:\n"
      "  void show() {}\n"
      "  QLayout *layout;\n};\n",
      "ui/qwidget.h");
  EXPECT_EQ(node_rows(fp), (std::vector<std::string>{"MODULE ui::qwidget.h", "CLASS ui::QWidget",
                                                     "METHOD ui::QWidget::show"}));
  EXPECT_EQ(types_of(fp.nav.member_types, id_of(NodeKind::CLASS, "ui::QWidget")),
            (std::map<std::string, std::string>{{"layout", "QLayout"}}));
  const graph::Node* cls = find_node(fp, NodeKind::CLASS, "ui::QWidget");
  ASSERT_NE(cls, nullptr);
  EXPECT_TRUE(std::ranges::any_of(cls->cells, [](const graph::Cell& c) {
    return c.kind == graph::CellType::CODE &&
           std::string_view(c.payload.data).starts_with("class Q_WIDGETS_EXPORT QWidget");
  }));
}

// Each function is named by its declarator's own name, beside the macros around it and for
// operators.
TEST(CCppParse, DeclaratorsOwnName) {
  struct Case {
    const char* src;
    const char* path;
    std::vector<std::string> functions;  // FUNCTION and METHOD rows
  };
  const Case kCases[] = {
      {"class M {\n  void Lock() EXCLUSIVE_LOCK_FUNCTION() { mu_.Lock(); }\n"
       "  int Get() const SHARED_LOCKS_REQUIRED(mu_) { return 1; }\n};\n"
       "void M::Unlock() UNLOCK_FUNCTION() { x(); }\n",
       "a.cpp", {"METHOD a.cpp::M::Lock", "METHOD a.cpp::M::Get", "METHOD a.cpp::M::Unlock"}},
      {"LUA_API lua_CFunction lua_atpanic (lua_State *L, lua_CFunction panicf) {\n  return 0;\n}\n"
       "void ZLIB_INTERNAL z_error (m)\n    char *m;\n{\n}\n",
       "b.c", {"FUNCTION b.c::lua_atpanic", "FUNCTION b.c::z_error"}},
      {"struct F {\n  bool operator()(int a) const { return a; }\n"
       "  operator const char *() const { return s; }\n};\n"
       "bool G::operator()(int a) { return a; }\n",
       "c.cpp", {"METHOD c.cpp::F::operator()", "METHOD c.cpp::F::operator const char *",
                 "METHOD G::operator()"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    std::vector<std::string> got;
    for (const std::string& r : node_rows(parse(c.src, c.path)))
      if (r.starts_with("FUNCTION ") || r.starts_with("METHOD ")) got.push_back(r);
    EXPECT_EQ(got, c.functions);
  }
}

TEST(CCppParse, MacroBeforeTheReturnType) {
  // The grammar reads `MACRO Type *f(...)` as a scope `MACRO Type` with a missing "::" (or
  // folds the macro into the name); the function is still `f`, with its parameters.
  struct Case {
    const char* src;
    const char* qname;
    const char* param;
    const char* type;
  };
  constexpr Case kCases[] = {
      {"Q_CORE_EXPORT const QVariant::Handler *qcoreVariantHandler() { return 0; }",
       "x.cpp::qcoreVariantHandler", nullptr, nullptr},
      {"QT_BEGIN_NAMESPACE\nstatic inline const Priv *priv(const Data* data) { return 0; }",
       "x.cpp::priv", "data", "Data"},
      {"Q_DECL_DEPRECATED Plugin *load(const QString &key, Arg &&arg) {}", "x.cpp::load", "key",
       "QString"},
      {"Q_GUI_EXPORT Path operator *(const Path &p, const Matrix &m) {}", "x.cpp::operator *", "p",
       "Path"},
      {"Q_DECL_CONSTEXPR inline Arg   toArg(View s) noexcept { return 0; }", "x.cpp::toArg", "s",
       "View"},
  };
  for (const Case& c : kCases) {
    FileParse fp = parse(c.src, "x.cpp");
    const graph::Node* n = find_node(fp, NodeKind::FUNCTION, c.qname);
    ASSERT_NE(n, nullptr) << c.src << "\n" << testing::PrintToString(node_rows(fp));
    EXPECT_EQ(node_rows(fp).size(), 2u) << c.src;
    if (c.param) {
      auto types = types_of(fp.nav.local_types, n->id);
      EXPECT_EQ(types[c.param], c.type) << c.src;
    }
  }
}

TEST(CCppParse, PrototypeAndUsingFacts) {
  FileParse fp = parse(
      "static int tick(void);\nint api(int);\nint api(int);\nint (*fp)(int);\nint* ptr(void);\n"
      "namespace net { int open(int); using namespace std; using ::std::swap; using enum Color; }\n"
      "namespace { void quiet(); }\nextern \"C\" { void cfn(void); }\nextern \"C++\" { void cppfn(); }\n"
      "void Cls::m();\nint x;\nusing ::std::move;\n"
      "static void tick2() { using std::vector; }\nvoid run() {}\n",
      "src/app.cpp");
  EXPECT_EQ(module_facts(fp), (std::vector<std::string>{
                                  "local tick", "declares |api", "declares |ptr", "declares net|open",
                                  "using_ns net|std", "using net|std|swap", "local quiet", "declares |cfn",
                                  "declares |cppfn", "using |std|move", "local tick2", "using |std|vector"}));
  ASSERT_FALSE(fp.report.lines.empty());
  EXPECT_NE(fp.report.lines.back().find("anon_ns=1 extern_c=1 prototypes=7 usings=4"), std::string::npos)
      << fp.report.lines.back();
}

TEST(CCppParse, Includes) {
  FileParse fp = parse(
      "#include \"util/str.h\"\n#include < vector >\n#include <>\n#include HEADER_MACRO\n#include \"\"\n"
      "namespace a {\n#include <map>\n}\n",
      "src/x.cpp");
  EXPECT_EQ(include_paths(fp), (std::vector<std::string>{"util/str.h", "<vector>", "", "<map>"}));
  EXPECT_EQ(fp.imports[0].from_module, "src::x.cpp");
  EXPECT_EQ(fp.imports[0].line, 0u);
  EXPECT_EQ(fp.imports[3].line, 6u);
}

TEST(CCppParse, CallQualifiers) {
  FileParse fp = parse(
      "void Foo::f(Handler* handler) {\n"
      "  this->render(); p->next->visit(v); std::sort(a, b); ::exit(1);\n"
      "  make_shared<Foo>(1); (*handler)(ev); a(); b(c()); [&]{ save(); }();\n"
      "  struct Local { void m() { hidden(); } };\n"
      "}\n",
      "x.cpp");
  EXPECT_EQ(calls(fp), (std::vector<std::string>{
                           "complex:[&]{ save(); }.", "bare:b", "bare:c", "bare:a", "complex:(*handler).",
                           "complex:make_shared<Foo>.make_shared", "attr:.exit", "attr:std.sort", "attr:p->next.visit",
                           "self:render"}));
  for (const auto& c : fp.calls) EXPECT_EQ(c.from, id_of(NodeKind::METHOD, "Foo::f"));
  EXPECT_EQ(fp.calls.front().line, 2u);
}

// A callee written with template arguments is named as the same call without them, through
// `.`, `->`, `.template`, a qualified name (template arguments holding "::" too) or bare; a cast
// is an operator, no call of the program.
TEST(CCppParse, TemplateArgumentCallees) {
  struct Case {
    const char* name;
    const char* call;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"member", "n.Find<Doc>();", "attr:n.Find"},
      {"arrow", "p->as<T>();", "attr:p.as"},
      {"dependent member", "obj.template get<T>();", "attr:obj.get"},
      {"dependent this", "this->template get<T>();", "self:get"},
      {"qualified", "ns::make<T>(1);", "attr:ns.make"},
      {"qualified, arguments with scopes", "ns::make<std::map<a::b, c>>(1);", "attr:ns.make"},
      {"dependent qualified", "ns::template make<T>();", "attr:ns.make"},
      {"class template scope", "a::Foo<int>::create();", "attr:a::Foo.create"},
      {"root scope", "::exit(1);", "attr:.exit"},
      {"bare", "get<0>(t);", "complex:get<0>.get"},
      {"cast", "static_cast<int>(x);", "complex:static_cast<int>."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("void f() { ") + c.call + " }\n", "x.cpp");
    EXPECT_EQ(calls(fp), std::vector<std::string>{c.want});
  }
}

// A local built with arguments is of its declared type whatever the arguments, also where the
// grammar reads the declaration as a function's (an argument that could name a type).
TEST(CCppParse, ConstructedLocalTypes) {
  struct Case {
    const char* name;
    const char* decl;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"literal argument", "Doc d(buf, 2);", "Doc"},
      {"sizeof argument", "Doc d(buf, sizeof(buf));", "Doc"},
      {"names only", "Doc d(buf, len);", "Doc"},
      {"one name", "Doc d(buf);", "Doc"},
      {"qualified type", "ns::Doc d(pkt, sizeof(pkt));", "ns::Doc"},
      {"const", "const Doc d(buf, sizeof(buf));", "Doc"},
      {"pointer", "Doc* d(make(x));", "Doc"},
      {"reference", "Doc& d(other);", "Doc"},
      {"template type", "Tpl<int> d(buf, sizeof(buf));", "Tpl"},
      {"braces", "Doc d{buf, sizeof(buf)};", "Doc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("void f() { ") + c.decl + " }\n", "x.cpp");
    EXPECT_EQ(types_of(fp.nav.local_types, id_of(NodeKind::FUNCTION, "x.cpp::f")),
              (std::map<std::string, std::string>{{"d", c.want}}));
  }
}

// A qualified type keeps its path, template arguments out, for locals, parameters and fields
// alike: the path decides the class it names. A path through a template parameter names none.
TEST(CCppParse, QualifiedTypeTexts) {
  struct Case {
    const char* name;
    const char* decl;
    const char* want;  // null: nothing recorded
  };
  constexpr Case kCases[] = {
      {"nested class, constructed", "RE2::Set d(options, anchor);", "RE2::Set"},
      {"plain", "lib::RE::Set d;", "lib::RE::Set"},
      {"rooted", "::Foo d;", "::Foo"},
      {"template scope", "a::Box<int>::Iter d;", "a::Box::Iter"},
      {"template type", "ns::Tpl<std::map<a::b, c>> d(buf, sizeof(buf));", "ns::Tpl"},
      {"blanks", "ns :: Doc d;", "ns::Doc"},
      {"pointer from new", "auto d = new ns::Foo();", "ns::Foo"},
      {"constructed value", "auto d = ns::Widget(2);", "ns::Widget"},
      {"builtin", "std::size_t d;", nullptr},
      {"through a template parameter", "typename T::Node d; U::Node d;", ""},
      // One local written with and without its qualifier (a using above) is of the path.
      {"with and without the qualifier", "Tok d(a); { Poco::Tok d(b); } { Tok d(c); }", "Poco::Tok"},
      {"two types of one name", "a::X d; { b::X d; }", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("template <class U> void f() { ") + c.decl + " }\n", "x.cpp");
    std::map<std::string, std::string> want;
    if (c.want) want = {{"d", c.want}};
    EXPECT_EQ(types_of(fp.nav.local_types, id_of(NodeKind::FUNCTION, "x.cpp::f")), want);
  }
  FileParse fields = parse("struct S { RE2::Options opts; void f(const re2::RE2& re) {} };\n", "x.cpp");
  EXPECT_EQ(types_of(fields.nav.member_types, id_of(NodeKind::STRUCT, "x.cpp::S")),
            (std::map<std::string, std::string>{{"opts", "RE2::Options"}}));
  EXPECT_EQ(types_of(fields.nav.local_types, id_of(NodeKind::METHOD, "x.cpp::S::f")),
            (std::map<std::string, std::string>{{"re", "re2::RE2"}}));
}

// Function and class templates are marked, for a call with template arguments to reach only
// them; a head the grammar read apart from its declaration still marks it.
TEST(CCppParse, TemplatesAreMarked) {
  FileParse fp = parse(
      "template <class T> T first(const T& t) { return t; }\nint plain(int i) { return i; }\n"
      "template <class T> class Box { template <class U> U as() const { return U(); } int size() const { return 0; } };\n"
      "template <class T> void Box<T>::fill() {}\n"
      "class Rec { public: int a;\nprivate:\n\ttemplate<class C, class E>\n\tstd::size_t pos(const std::string& n) const { return 0; }\n};\n",
      "x.cpp");
  std::vector<std::string> marked;
  for (const auto& [id, facts] : fp.nav.facts)
    if (std::ranges::any_of(facts, [](const graph::NavFact& f) { return std::holds_alternative<graph::FactTemplate>(f); }))
      marked.push_back(fp.nav.qnames.at(id));
  std::ranges::sort(marked);
  EXPECT_EQ(marked, (std::vector<std::string>{"x.cpp::Box", "x.cpp::Box::as", "x.cpp::Box::fill", "x.cpp::Rec::pos",
                                              "x.cpp::first"}))
      << testing::PrintToString(node_rows(fp));
}

// A test macro's body is a node named by the test's whole title, marked as a test case, and
// never the node of a function its file names like the title, whichever stands first; a title
// given again is another test, numbered after it.
TEST(CCppParse, TestCasesAreTheirTitles) {
  struct Case {
    const char* name;
    const char* src;
    std::vector<std::string> tests;      // qnames of the nodes marked as test cases
    std::vector<std::string> functions;  // qnames of the other functions
  };
  const Case kCases[] = {
      {"a title split over adjacent literals",
       "TEST_CASE(\"Parse a value with \"\n          \"invalid default\") { f(); }\n"
       "TEST_CASE(\"Parse a value with \"\n          \"other argument\" * doctest::test_suite(\"x\")) { f(); }\n",
       {"t.cpp::Parse a value with invalid default", "t.cpp::Parse a value with other argument"},
       {}},
      {"comments between the literals",
       "TEST_CASE(\"a \" /* one */ \"b \" // two\n \"c\", \"[tag]\") { f(); }\n", {"t.cpp::a b c"}, {}},
      {"a tag after the title stays out", "TEST_CASE(\"adds\", \"[calc]\") { f(); }\n", {"t.cpp::adds"}, {}},
      {"a function named like the title before it",
       "static int to_hex(int v) { return v; }\nTEST_CASE(\"to_hex\") { to_hex(1); }\n",
       {"t.cpp::TEST_CASE(\"to_hex\")"}, {"t.cpp::to_hex"}},
      {"a function named like the title after it",
       "TEST_CASE(\"to_hex\") { to_hex(1); }\nstatic int to_hex(int v) { return v; }\n",
       {"t.cpp::TEST_CASE(\"to_hex\")"}, {"t.cpp::to_hex"}},
      {"fixture forms", "TEST_CASE_METHOD(F, \"size\") { size(); }\nTEST_CASE_FIXTURE(F, \"grow\") { grow(); }\n",
       {"t.cpp::grow", "t.cpp::size"}, {}},
      {"a scenario", "SCENARIO(\"parse\") { GIVEN(\"one\") { parse(); } }\n", {"t.cpp::Scenario: parse"}, {}},
      {"gtest and Boost names", "TEST(Hex, to_hex) { to_hex(1); }\nBOOST_AUTO_TEST_CASE(dir_name) { g(); }\n",
       {"t.cpp::Hex.to_hex", "t.cpp::dir_name"}, {}},
      {"a test inside a namespace", "namespace lib_test {\nvoid run() {}\nTEST_CASE(\"run\") { run(); }\n}\n",
       {"t.cpp::lib_test::TEST_CASE(\"run\")"}, {"t.cpp::lib_test::run"}},
      {"one title twice and thrice",
       "TEST_CASE(\"issue19\") { a(); }\nTEST_CASE(\"issue19\") { b(); }\nTEST(S, n) { c(); }\n"
       "TEST_CASE(\"issue19\") { d(); }\n",
       {"t.cpp::S.n", "t.cpp::issue19", "t.cpp::issue19#2", "t.cpp::issue19#3"}, {}},
      {"one title twice beside a function of its name",
       "void run() {}\nTEST_CASE(\"run\") { run(); }\nTEST_CASE(\"run\") { stop(); }\n",
       {"t.cpp::TEST_CASE(\"run\")", "t.cpp::TEST_CASE(\"run\")#2"}, {"t.cpp::run"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src, "t.cpp");
    std::vector<std::string> tests, functions;
    for (const auto& n : fp.nodes) {
      if (parsetest::kind_name(fp, n.id) != "FUNCTION") continue;
      (graph::is_titled_test(fp.nav, n.id) ? tests : functions).push_back(qname_of(fp, n.id));
    }
    std::ranges::sort(tests);
    std::ranges::sort(functions);
    EXPECT_EQ(tests, c.tests) << testing::PrintToString(node_rows(fp));
    EXPECT_EQ(functions, c.functions);
  }
}

// Each call site counts the arguments it passes: comments are none, a pack expansion may be
// any number.
TEST(CCppParse, CallArgumentCounts) {
  FileParse fp = parse(
      "template <class... A> void f(A... a) {\n"
      "  none(); one(1 /* one */); two(x, g(y, z)); init({1, 2}); pack(a...); obj.put(1, 2, 3);\n"
      "}\n",
      "x.cpp");
  std::vector<std::string> got;
  for (const auto& c : fp.calls)
    got.push_back(graph::qualifier_name(c.qualifier) + "/" +
                  (c.args == graph::kArgsUnknown ? std::string("?") : std::to_string(c.args)));
  EXPECT_EQ(got, (std::vector<std::string>{"put/3", "pack/?", "init/1", "two/2", "g/2", "one/1", "none/0"}));
}

// Calls come last statement first, each before the calls in its arguments; literals and
// lambdas hold none of the body's calls.
TEST(CCppParse, BodyCallOrder) {
  FileParse fp = parse(
      "void f() {\n"
      "  log(\"a(\" \"b()\", g(h('(')));\n"
      "  if (x()) { y(); } else { z(u()); }\n"
      "  auto l = [] { w(); };\n"
      "}\n",
      "x.cpp");
  EXPECT_EQ(calls(fp), (std::vector<std::string>{"bare:z", "bare:u", "bare:y", "bare:x", "bare:log",
                                                 "bare:g", "bare:h"}));
}

// A bare call names a local or a parameter only where that name is in scope: after the
// local's declaration, inside its block; a parameter over the whole body.
TEST(CCppParse, BareCallsOfLocalsInScope) {
  struct Case {
    const char* name;
    const char* body;
    const char* want;  // each bare call of `h`, last statement first: L a local, F another
  };
  constexpr Case kCases[] = {
      {"declared before", "auto h = [] {}; h();", "L"},
      {"declared after", "h(); auto h = [] {};", "F"},
      {"inner block", "h(); { auto h = [] {}; h(); } h();", "FLF"},
      {"function pointer", "int (*h)(int) = g; h(1);", "L"},
      {"for statement", "for (auto h = g; h(); ) {} h();", "FL"},
      {"range loop", "for (auto& h : list) h(); h();", "FL"},
      {"catch parameter", "try {} catch (Fn& h) { h(); } h();", "FL"},
      {"parameter", "h(); { h(); }", "LL"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool param = std::string_view(c.name) == "parameter";
    FileParse fp = parse(std::string("void f(") + (param ? "Fn h" : "") + ") { " + c.body + " }\n", "x.cpp");
    std::string got;
    for (const auto& call : fp.calls)
      if (graph::qualifier_name(call.qualifier) == "h") got += call.names_local ? 'L' : 'F';
    EXPECT_EQ(got, c.want);
  }
}

TEST(CCppParse, ParameterAndLocalTypes) {
  FileParse fp = parse(
      "template<typename T> void f(const Config& cfg, int n, T value, Widget) {\n"
      "  Foo* p = new Foo(); auto q = new Bar; auto k = 5; int i; auto w = Widget(2);\n"
      "  auto r = compute(); auto s = ns::make(); auto t = make<int>(); auto u = Pt{1, 2};\n"
      "  std::string name; size_t sz; Dup d; Other d;\n"
      "  for (const auto& [k2, v2] : m) {} for (auto& item : items) {} for (Row row : rows) {}\n"
      "  try {} catch (const IoError& e) {}\n"
      "  auto lam = [&]{ Hidden h; };\n"
      "}\n",
      "x.cpp");
  std::map<std::string, std::string> want = {
      {"cfg", "Config"}, {"value", ""},  {"p", "Foo"},     {"q", "Bar"},     {"k", ""},
      {"w", "Widget"},   {"r", "compute"}, {"s", "ns::make"}, {"t", "make"},    {"u", "Pt"},
      {"name", "std::string"}, {"d", ""},     {"item", ""},    {"row", "Row"},   {"e", "IoError"},
      {"lam", ""}};
  EXPECT_EQ(types_of(fp.nav.local_types, id_of(NodeKind::FUNCTION, "x.cpp::f")), want);
}

TEST(CCppParse, EmptyFileAndBrokenInput) {
  FileParse empty = parse("", "e.h");
  EXPECT_EQ(empty.nodes.size(), 1u);
  EXPECT_TRUE(empty.edges.empty());
  ASSERT_EQ(empty.report.lines.size(), 1u);  // the header line only, no summary
  // A tree with errors is walked for what it holds; invalid bytes read as empty text.
  FileParse broken = parse("namespace n { struct S { int x; }; void f() { g(; } }\n\xff\xfe\nstruct T {};", "b.cpp");
  EXPECT_TRUE(has(node_rows(broken), "STRUCT b.cpp::n::S")) << testing::PrintToString(node_rows(broken));
  EXPECT_TRUE(has(node_rows(broken), "STRUCT b.cpp::T")) << testing::PrintToString(node_rows(broken));
}

TEST(CCppParse, DeepNestingUsesNoCallStack) {
  constexpr int kDepth = 100000;
  std::string src;
  for (int i = 0; i < kDepth; ++i) src += "extern \"C++\" {\n";
  src += "int f(void);\n";
  for (int i = 0; i < kDepth; ++i) src += "}\n";
  FileParse fp = parse(src, "deep.cpp");
  EXPECT_EQ(module_facts(fp), std::vector<std::string>{"declares |f"});
  std::string ns;
  for (int i = 0; i < 2000; ++i) ns += "namespace a {";
  ns += "struct S { struct T { int x; }; };";
  for (int i = 0; i < 2000; ++i) ns += "}";
  // Namespaces past the nesting bound are skipped with all they hold, and the line counts them.
  FileParse nested = parse(ns, "deep.cc");
  EXPECT_EQ(nested.nodes.size(), 1u + vesk::parsers::code::kMaxScopeNesting);
  EXPECT_TRUE(has(nested.report.lines,
                  "[nesting] cpp: 1 scope(s) nested deeper than 128 skipped with all they hold in deep.cc"))
      << testing::PrintToString(nested.report.lines);
  // The build's parse_errors name them too.
  EXPECT_EQ(nested.report.losses,
            std::vector<std::string>{"deep.cc: 1 scope(s) nested deeper than 128 skipped with all they hold (cpp)"});
  std::string kept;
  for (size_t i = 0; i < vesk::parsers::code::kMaxScopeNesting; ++i) kept += "namespace a {";
  kept += "struct S {};";
  for (size_t i = 0; i < vesk::parsers::code::kMaxScopeNesting; ++i) kept += "}";
  FileParse at_bound = parse(kept, "deep.cc");
  EXPECT_EQ(at_bound.nodes.size(), 2u + vesk::parsers::code::kMaxScopeNesting);
}

TEST(CCppNames, StripTemplateArgs) {
  const std::pair<const char*, const char*> cases[] = {
      {"vector<int>", "vector"},       {"Foo<T>::bar", "Foo::bar"},
      {"Foo<int>::operator<<", "Foo::operator<<"}, {"operator<", "operator<"},
      {"a<b", "a<b"},                  {"map<K, vector<V>>::iterator", "map::iterator"},
      {"x > 0", "x > 0"},              {"a>b<c", "a>b<c"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(cc::strip_template_args(in), want) << in;
}

// Namespaces a macro opens or closes stand where the compiler places them, with the braces
// of the text: a macro that opens and a brace that closes, a brace that opens and a macro
// that closes, inline namespaces, macros of the file or of the repository (through the
// scratch), and macros with a namespace argument.
TEST(CCppParse, NamespacesMacrosOpenAndClose) {
  constexpr std::string_view kFmt =
      "#define FMT_BEGIN_NAMESPACE \\\n  namespace fmt {           \\\n  inline namespace v12 {\n"
      "#define FMT_END_NAMESPACE \\\n  }                       \\\n  }\n";
  struct Case {
    const char* name;
    std::string src;
    std::string repo_defines;  // what the repository's other files define
    std::vector<std::string> want;  // FUNCTION, METHOD, CLASS and PACKAGE rows
  };
  const Case kCases[] = {
      {"a brace closes a namespace the file's macro opened",
       std::string(kFmt) +
           "FMT_BEGIN_NAMESPACE\nnamespace detail {\ninline int count(int n) { return n; }\n}  // namespace detail\n"
           "inline int format(int n) { return detail::count(n); }\nFMT_END_NAMESPACE\nint after() { return 0; }\n",
       "",
       {"PACKAGE fmt::format.h::fmt", "PACKAGE fmt::format.h::fmt::detail", "FUNCTION fmt::format.h::fmt::detail::count",
        "FUNCTION fmt::format.h::fmt::format", "FUNCTION fmt::format.h::after"}},
      {"the repository's macros, with a class",
       "FMT_BEGIN_NAMESPACE\nnamespace detail {\ntemplate <typename T> class buffer {\n public:\n  void push(T v) {}\n};\n"
       "}  // namespace detail\nFMT_BEGIN_EXPORT\ninline int to_string(int v) { return v; }\nFMT_END_EXPORT\n"
       "FMT_END_NAMESPACE\n",
       std::string(kFmt) + "#define FMT_BEGIN_EXPORT\n#define FMT_END_EXPORT\n",
       {"PACKAGE fmt::format.h::fmt", "PACKAGE fmt::format.h::fmt::detail", "CLASS fmt::detail::buffer",
        "METHOD fmt::detail::buffer::push", "FUNCTION fmt::format.h::fmt::to_string"}},
      {"a macro closes a namespace a brace opened",
       "#define KV_END }\n#define KV_DETAIL_BEGIN namespace kv { namespace detail {\n"
       "KV_DETAIL_BEGIN\ninline int hash(int k) { return k; }\n}  // namespace detail\nint put(int k) { return k; }\nKV_END\n"
       "namespace kv {\ninline int get(int k) { return k; }\nKV_END\nint top() { return 0; }\n",
       "",
       {"PACKAGE fmt::format.h::kv", "PACKAGE fmt::format.h::kv::detail", "FUNCTION fmt::format.h::kv::detail::hash",
        "FUNCTION fmt::format.h::kv::put", "FUNCTION fmt::format.h::kv::get", "FUNCTION fmt::format.h::top"}},
      {"a namespace argument, through a name macro",
       "PB_NAMESPACE_BEGIN(PB_NAMESPACE)\nPB_NAMESPACE_BEGIN(detail)\nint load(int v) { return v; }\n"
       "PB_NAMESPACE_END(detail)\nclass module_ {\n public:\n  static int import(int n) { return n; }\n};\n"
       "PB_NAMESPACE_END(PB_NAMESPACE)\nint outside() { return 0; }\n",
       "#define PB_NAMESPACE_BEGIN(name) \\\n  namespace name {            \\\n  PB_WARNING_PUSH\n"
       "#define PB_NAMESPACE_END(name) \\\n  PB_WARNING_POP \\\n  }\n"
       "#define PB_NAMESPACE pb __attribute__((visibility(\"hidden\")))\n",
       {"PACKAGE fmt::format.h::pb", "PACKAGE fmt::format.h::pb::detail", "FUNCTION fmt::format.h::pb::detail::load",
        "CLASS pb::module_", "METHOD pb::module_::import", "FUNCTION fmt::format.h::outside"}},
      {"a brace-written inline namespace is its enclosing one's",
       "namespace fmt {\ninline namespace v11 {\nclass pool {\n public:\n  void drain() {}\n};\n}\n}\n",
       "",
       {"PACKAGE fmt::format.h::fmt", "CLASS fmt::pool", "METHOD fmt::pool::drain"}},
      // A namespace named by a macro no file defines is not known: the file reads as before.
      // A macro some branch defines otherwise (empty where the build sets no namespace) is
      // no one thing: its `}` closes nothing the text opened.
      {"a macro defined two ways",
       "namespace app {\nQT_BEGIN_NAMESPACE\nclass QWidget {};\nQT_END_NAMESPACE\nvoid show() {}\n}\nvoid after() {}\n",
       "#ifdef QT_NAMESPACE\n#define QT_BEGIN_NAMESPACE namespace QT_NAMESPACE {\n#define QT_END_NAMESPACE }\n#else\n"
       "#define QT_BEGIN_NAMESPACE\n#define QT_END_NAMESPACE\n#endif\n",
       {"PACKAGE fmt::format.h::app", "CLASS app::QWidget", "FUNCTION fmt::format.h::app::show",
        "FUNCTION fmt::format.h::after"}},
      // A `#define` in a documentation comment is an example, not a definition.
      {"a second definition inside a comment",
       "RJ_NAMESPACE_BEGIN\nclass Document {\n public:\n  void Parse() {}\n};\nRJ_NAMESPACE_END\nvoid after() {}\n",
       "/*! \\def RJ_NAMESPACE\n    \\code\n    #define RJ_NAMESPACE my::rj\n"
       "    #define RJ_NAMESPACE_BEGIN namespace my { namespace rj {\n    #define RJ_NAMESPACE_END } }\n"
       "    \\endcode\n*/\n#ifndef RJ_NAMESPACE\n#define RJ_NAMESPACE rj\n#endif\n"
       "#ifndef RJ_NAMESPACE_BEGIN\n#define RJ_NAMESPACE_BEGIN namespace RJ_NAMESPACE {\n#endif\n"
       "#ifndef RJ_NAMESPACE_END\n#define RJ_NAMESPACE_END }\n#endif\n",
       {"PACKAGE fmt::format.h::rj", "CLASS rj::Document", "METHOD rj::Document::Parse", "FUNCTION fmt::format.h::after"}},
      // Branches that open the same named namespaces, inline ones aside, give one reading;
      // a head whose `{` follows the use takes that brace, and a macro may use another.
      {"branches that agree, with the brace after the use",
       "TM_NAMESPACE_START\n{\nclass table {\n public:\n  void clear() {}\n};\n}\nTM_NAMESPACE_END;\n"
       "TM_IMPL_NAMESPACE_START\n{\nint parse(int v) { return v; }\n}\nTM_IMPL_NAMESPACE_END;\n"
       "TM_NAMESPACE_START {\nint one() { return 1; }\n} TM_NAMESPACE_END;\nint after() { return 0; }\n",
       "#if TM_ABI_NAMESPACES\n#define TM_NAMESPACE_START namespace tm { inline namespace TM_CONCAT(v, 3)\n"
       "#define TM_NAMESPACE_END } static_assert(true)\n#define TM_NAMESPACE ::tm::TM_CONCAT(v, 3)\n#else\n"
       "#define TM_NAMESPACE_START namespace tm\n#define TM_NAMESPACE_END static_assert(true)\n"
       "#define TM_NAMESPACE tm\n#endif\n#define TM_IMPL_NAMESPACE_START TM_NAMESPACE_START { namespace impl\n"
       "#define TM_IMPL_NAMESPACE_END } TM_NAMESPACE_END\n",
       {"PACKAGE fmt::format.h::tm", "CLASS tm::table", "METHOD tm::table::clear", "PACKAGE fmt::format.h::tm::impl",
        "FUNCTION fmt::format.h::tm::impl::parse", "FUNCTION fmt::format.h::tm::one", "FUNCTION fmt::format.h::after"}},
      {"a namespace named by an undefined macro",
       "QT_BEGIN_NAMESPACE\nclass QWidget {\n public:\n  void show() {}\n};\nQT_END_NAMESPACE\n",
       "#define QT_BEGIN_NAMESPACE namespace QT_NAMESPACE {\n#define QT_END_NAMESPACE }\n",
       {"CLASS fmt::QWidget", "METHOD fmt::QWidget::show"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vesk::parsers::code::NamespaceMacros repo =
        vesk::parsers::code::merge_namespace_macros({vesk::parsers::code::namespace_macro_defines(c.repo_defines)});
    vesk::parsers::code::ParseScratch scratch;
    scratch.namespace_macros = &repo;
    auto r = cc::parse_file(c.src, "fmt/format.h", "fmt::format.h", kRepo, &scratch);
    ASSERT_TRUE(r.has_value());
    std::vector<std::string> got;
    for (const std::string& row : node_rows(*r))
      if (!row.starts_with("MODULE ")) got.push_back(row);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(r->unread.empty());
  }
}

// An export macro before a return type of any shape, with an attribute before or after it, is
// passed over: the declaration is a prototype, the definition a function of that name.
TEST(CCppParse, ExportMacroBeforeAQualifiedReturnType) {
  FileParse fp = parse(
      "namespace YAML {\nYAML_CPP_API std::vector<Node> LoadAll(const char* input);\n"
      "YAML_CPP_API const std::map<int, Node>& Index(const char* input);\n"
      "YAML_CPP_API Ns::Node* Find(int k);\n"
      "YAML_CPP_API std::vector<Node> Loaded(const char* input) { return {}; }\n"
      "[[nodiscard]] YAML_CPP_API std::map<int, int> Stats();\n"
      "YAML_CPP_API [[nodiscard]] std::map<int, int> Counts();\n}\n",
      "yaml/parse.h");
  EXPECT_EQ(module_facts(fp), (std::vector<std::string>{"declares YAML|LoadAll", "declares YAML|Index",
                                                        "declares YAML|Find", "declares YAML|Stats",
                                                        "declares YAML|Counts"}));
  EXPECT_NE(find_node(fp, NodeKind::FUNCTION, "yaml::parse.h::YAML::Loaded"), nullptr)
      << testing::PrintToString(node_rows(fp));
}

// `namespace py = pybind11;` is a module fact of the scope it stands in.
TEST(CCppParse, NamespaceAliasFacts) {
  FileParse fp = parse("namespace py = pybind11;\nnamespace app {\nnamespace ext = ::pybind11::detail;\n}\n",
                       "bind.cc");
  EXPECT_EQ(module_facts(fp), (std::vector<std::string>{"ns_alias |py=pybind11", "ns_alias app|ext=pybind11::detail"}));
}

// A macro of unknown expansion before a body of declarations (`PK_VERSION_NAMESPACE(v1) {`)
// opens a block whose declarations are the enclosing namespace's; a function-defining or
// test macro before statements stays the function or test it defines.
TEST(CCppParse, MacroBlocksOfDeclarations) {
  struct Case {
    const char* name;
    const char* src;
    std::vector<std::string> want;  // rows other than MODULE and PACKAGE
  };
  const Case kCases[] = {
      {"templates, types and functions",
       "namespace pk {\nPK_VERSION_NAMESPACE(v1) {\ntemplate <typename T>\nstruct as {\n  T get() const { return T(); }\n};\n"
       "inline int convert(int v) { return v; }\n}  // PK_VERSION_NAMESPACE(v1)\n}\n",
       {"STRUCT pk::as", "METHOD pk::as::get", "FUNCTION m.h::pk::convert"}},
      {"declarations only, some in a branch",
       "namespace pk {\nPK_VERSION_NAMESPACE(v2) {\nusing v1::packer;\n#if PK_LITTLE\nusing v1::take8;\n#else\n"
       "using v1::take8;\n#endif\nstruct object { int type; };\n}\n}\n",
       {"STRUCT pk::object"}},
      {"a function-defining macro",
       "ISR_HANDLER(TIMER0_vect) {\n  int n = 0;\n  tick(n);\n}\n", {"FUNCTION m.h::ISR_HANDLER"}},
      {"a test whose body reads as a prototype",
       "BOOST_AUTO_TEST_CASE(simple_buffer_char) {\n  GEN_TEST(char);\n}\n", {"FUNCTION m.h::simple_buffer_char"}},
      {"a test macro's body of local names and variables",
       "ENTT_DEBUG_TYPED_TEST(HandleDeathTest, Storage) {\n  using handle_type = TestFixture::type;\n"
       "  const handle_type handle{};\n  ASSERT_DEATH(handle.storage(), \"\");\n}\n",
       {"FUNCTION m.h::ENTT_DEBUG_TYPED_TEST"}},
      // No FUNCTION named by the macro: the block is read through.
      {"prototypes returning pointers",
       "namespace pk {\nPK_VERSION_NAMESPACE(v1) {\nobj* begin(arr& a);\nconst obj& end(arr& a);\n}\n}\n", {}},
      {"a typedef of an enum", "namespace pk {\nPK_VERSION_NAMESPACE(v1) {\ntypedef enum { OK = 1 } parse_return;\n}\n}\n",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src, "m.h");
    std::vector<std::string> got;
    for (const std::string& row : node_rows(fp))
      if (!row.starts_with("MODULE ") && !row.starts_with("PACKAGE ")) got.push_back(row);
    EXPECT_EQ(got, c.want);
  }
}

// A friend defined in a class body is a function of the namespace around the class, with its
// calls.
TEST(CCppParse, FriendDefinitionsAreNamespaceFunctions) {
  FileParse fp = parse(
      "namespace n {\nclass It {\n public:\n  friend bool operator==(const It& a, const It& b) { return same(a, b); }\n"
      "  friend void swap(It& a, It& b) noexcept;\n  int get() const { return 1; }\n};\n}\n",
      "it.h");
  EXPECT_EQ(node_rows(fp), (std::vector<std::string>{"MODULE it.h", "PACKAGE it.h::n", "CLASS n::It",
                                                     "FUNCTION it.h::n::operator==", "METHOD n::It::get"}));
  ASSERT_EQ(fp.calls.size(), 1u);
  EXPECT_EQ(fp.calls.front().from, id_of(NodeKind::FUNCTION, "it.h::n::operator=="));
}

// A namespace alias in a body qualifies the calls after it in its block by the namespace it
// names; the calls before it and outside its block keep what they wrote.
TEST(CCppParse, NamespaceAliasInABody) {
  FileParse fp = parse(
      "int run() {\n  q::push(0);\n  namespace q = acme::queue;\n  q::push(1);\n  q::detail::drain();\n"
      "  { namespace r = acme::rings; r::spin(); }\n  r::spin();\n  return 0;\n}\n",
      "main.cpp");
  std::vector<std::string> got;
  for (const auto& c : fp.calls) {
    const auto* a = std::get_if<graph::QAttribute>(&c.qualifier);
    got.push_back(a ? a->base + "::" + a->name : graph::qualifier_name(c.qualifier));
  }
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<std::string>{"acme::queue::detail::drain", "acme::queue::push", "acme::rings::spin",
                                           "q::push", "r::spin"}));
  EXPECT_EQ(module_facts(fp), std::vector<std::string>{});
}

}  // namespace
