// Declarations inside a region tree-sitter could not parse: the walks read through ERROR
// nodes and the braces the grammar made up, so the declarations it built stay, each in the
// scope the surrounding code gives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/dispatch.hpp"

namespace vesk::parsers::code {
namespace error_regions_test {

// "KIND qname" of every declared node of the file, in node order.
std::vector<std::string> declared(const graph::FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::Node& n : fp.nodes) {
    auto k = fp.nav.kinds.find(n.id);
    auto q = fp.nav.qnames.find(n.id);
    if (k == fp.nav.kinds.end() || q == fp.nav.qnames.end()) continue;
    out.push_back(std::string(graph::node_kind_name(k->second)) + " " + q->second);
  }
  return out;
}

// A class whose body holds a multi-line #define with a block comment inside, which ends the
// define for the grammar; reduced from a unit-test framework's expression decomposer.
constexpr const char* kClassWithMultiLineDefine =
    "namespace Catch {\n"
    "    class ITransientExpression {\n"
    "        auto operator && ( T ) const -> BinaryExpr<LhsT, RhsT const&> const {\n"
    "        }\n"
    "    };\n"
    "    class UnaryExpr : public ITransientExpression {\n"
    "        void streamReconstructedExpression( std::ostream &os ) const override {\n"
    "        }\n"
    "    };\n"
    "    class ExprLhs {\n"
    "        explicit constexpr ExprLhs( LhsT lhs ) : m_lhs( lhs ) {}\n"
    "#define CATCH_INTERNAL_DEFINE_EXPRESSION_EQUALITY_OPERATOR( id, op )           \\\n"
    "    template <typename RhsT>                                                   \\\n"
    "            Detail::conjunction<                                               \\\n"
    "                Detail::negation<Detail::is_##id##_comparable<LhsT, RhsT>>,    \\\n"
    "                Detail::is_eq_0_comparable<RhsT>,                              \\\n"
    "              /* We allow long because we want `ptr op NULL` to be accepted */ \\\n"
    "            BinaryExpr<LhsT, RhsT>> {                                          \\\n"
    "        if ( lhs.m_lhs != 0 ) { throw_test_failure_exception(); }              \\\n"
    "        return { static_cast<bool>( 0 op rhs ), lhs.m_lhs, #op##_sr, rhs };    \\\n"
    "    }\n"
    "        friend auto operator && ( ExprLhs &&, RhsT && ) -> BinaryExpr<LhsT, RhsT const&> {\n"
    "        }\n"
    "        constexpr auto makeUnaryExpr() const -> UnaryExpr<LhsT> {\n"
    "        }\n"
    "    };\n"
    "    struct Decomposer {\n"
    "        constexpr friend auto operator <= ( Decomposer &&, T && lhs ) -> ExprLhs<T const&> {\n"
    "        }\n"
    "        constexpr friend auto operator <= ( Decomposer &&, T value ) -> ExprLhs<T> {\n"
    "        }\n"
    "    };\n"
    "} // end namespace Catch\n"
    "#ifdef _MSC_VER\n"
    "#pragma warning(pop)\n"
    "#endif\n";

TEST(ErrorRegions, DeclarationsTheGrammarBuiltStay) {
  struct Case {
    const char* name;
    const char* lang;
    const char* path;
    const char* module;
    const char* source;
    std::vector<std::string> want;  // present, in any order
    std::vector<std::string> absent;
  };
  const Case kCases[] = {
      {"ruby: one missing end",
       "ruby",
       "lib/x.rb",
       "lib::x",
       "class A\n def a\n  1\nend\nclass B\n def b; end\nend\ndef c; end\n",
       {"CLASS lib::x::A", "METHOD lib::x::A::a", "CLASS lib::x::A::B", "METHOD lib::x::A::B::b",
        "METHOD lib::x::A::c"},
       {}},
      {"ruby: a module left open keeps its methods and the class after it",
       "ruby",
       "lib/y.rb",
       "lib::y",
       "module M\n  def m; end\n\nclass K\n  def k; end\nend\n",
       {"PACKAGE lib::y::M", "METHOD lib::y::M::m", "CLASS lib::y::M::K", "METHOD lib::y::M::K::k"},
       {}},
      {"swift: #if inside a struct body",
       "swift",
       "src/s.swift",
       "src::s",
       "struct S {\n #if DEBUG\n func a() {}\n #endif\n func b() {}\n}\n",
       {"STRUCT src::S", "METHOD src::S::a", "METHOD src::S::b"},
       {"FUNCTION src::s::a", "FUNCTION src::s::b"}},
      {"swift: #if/#else in a class read from an ERROR node, a nested type and a function after",
       "swift",
       "src/o.swift",
       "src::o",
       "class O {\n  var x = 1\n  #if DEBUG\n  func a() {}\n  #else\n  func a2() {}\n  #endif\n"
       "  func b() {}\n  struct In {\n    func i() {}\n  }\n}\nfunc top() {}\n",
       {"CLASS src::O", "METHOD src::O::a", "METHOD src::O::a2", "METHOD src::O::b",
        "STRUCT src::O::In", "METHOD src::O::In::i", "FUNCTION src::o::top"},
       {"FUNCTION src::o::a", "FUNCTION src::o::b"}},
      {"dart: a Dart 3 case pattern with a closure in its block",
       "dart",
       "lib/d.dart",
       "lib::d",
       "class A {\n  void f() {}\n}\n\nvoid g(Result r) {\n  switch (r) {\n    case Ok():\n      {\n"
       "        xs.forEach((x) {\n          print(x);\n        });\n      }\n  }\n}\n\n"
       "class B {\n  int m() => 2;\n}\n\nint h() => 3;\n",
       {"CLASS lib::d::A", "METHOD lib::d::A::f", "FUNCTION lib::d::g", "CLASS lib::d::B",
        "METHOD lib::d::B::m", "FUNCTION lib::d::h"},
       {}},
      {"c: a stray parenthesis before the first function",
       "c_cpp",
       "lib/a.c",
       "lib::a.c",
       "#include \"a.h\"\n( static int f(void) {\n  return 1;\n}\nint g(int a) {\n  return a;\n}\n"
       "struct S { int x; };\nint h(void) { return 2; }\n",
       {"STRUCT lib::a.c::S", "FUNCTION lib::a.c::h"},
       {}},
      {"c++: a namespace left open by a stray quote",
       "c_cpp",
       "src/k.cpp",
       "src::k.cpp",
       "class K {\n public:\n  void m() {}\n};\nnamespace n {\nint f() {\n  return 1;\n}\n"
       "class L { void l() {} };\n\" }\n",
       {"CLASS src::k.cpp::K", "METHOD src::k.cpp::K::m", "PACKAGE src::k.cpp::n",
        "FUNCTION src::k.cpp::n::f", "CLASS src::k.cpp::n::L", "METHOD src::k.cpp::n::L::l"},
       {"FUNCTION src::k.cpp::f"}},
      {"c++: #if inside a member-initialiser list, more classes after it",
       "c_cpp",
       "util/env.cc",
       "util::env.cc",
       "namespace leveldb {\nnamespace {\nclass Limiter {\n public:\n  Limiter(int m)\n      :\n"
       "#if !defined(NDEBUG)\n        max_(m),\n#endif  // !defined(NDEBUG)\n        allowed_(m) {}\n"
       "  bool Acquire() { return true; }\n\n private:\n#if !defined(NDEBUG)\n  const int max_;\n"
       "#endif  // !defined(NDEBUG)\n  int allowed_;\n};\n\nclass PosixEnv {\n public:\n"
       "  void Schedule(int x) { x++; }\n};\n\n}  // namespace\n\nint Later(int a) { return a; }\n\n"
       "}  // namespace leveldb\n",
       {"CLASS util::env.cc::leveldb::Limiter", "METHOD util::env.cc::leveldb::Limiter::Limiter",
        "METHOD util::env.cc::leveldb::Limiter::Acquire", "CLASS util::env.cc::leveldb::PosixEnv",
        "METHOD util::env.cc::leveldb::PosixEnv::Schedule", "FUNCTION util::env.cc::leveldb::Later"},
       {"CLASS util::env.cc::leveldb::Limiter::PosixEnv"}},
      {"c++: a swallowing class read again up to the next declaration line",
       "c_cpp",
       "src/w.cc",
       "src::w.cc",
       "namespace n {\n\nclass A {\n  A() : x_(\n#ifdef X\n 1\n#else\n 2\n#endif\n  ) {}\n  int x_;\n"
       "  void f() {}\n#ifdef Y\n};\n#endif\n\nclass B {\n  void g() {}\n};\n\n}  // namespace n\n",
       {"CLASS src::w.cc::n::A", "METHOD src::w.cc::n::A::f", "CLASS src::w.cc::n::B",
        "METHOD src::w.cc::n::B::g"},
       {"CLASS src::w.cc::n::A::B"}},
      {"c: a string joined to a macro call",
       "c_cpp",
       "src/lparser.c",
       "src::lparser.c",
       "static void forstat (LexState *ls, int line) {\n  switch (ls->t.token) {\n"
       "    case '=': fornum(ls, line); break;\n"
       "    default: luaX_syntaxerror(ls, LUA_QL(\"=\") \" or \" LUA_QL(\"in\") \" expected\");\n  }\n"
       "  check_match(ls, TK_END, TK_FOR, line);\n}\n\nstatic int test_then_block (LexState *ls) {\n"
       "  luaX_next(ls);\n  return cond(ls);\n}\n\nint luaY_parser (lua_State *L) {\n  return 0;\n}\n",
       {"FUNCTION src::lparser.c::forstat", "FUNCTION src::lparser.c::test_then_block",
        "FUNCTION src::lparser.c::luaY_parser"},
       {}},
      {"c: an unbalanced macro call between functions",
       "c_cpp",
       "src/h.c",
       "src::h.c",
       "static int first(int fd) {\n  return fd;\n}\n\nDEFINE_HANDLER(on_read, (int fd);\n\n"
       "static int second(int fd) {\n  return fd + 1;\n}\n\nint third(void) {\n  return second(1);\n}\n\n"
       "struct After { int x; };\n",
       {"FUNCTION src::h.c::first", "FUNCTION src::h.c::second", "FUNCTION src::h.c::third",
        "STRUCT src::h.c::After"},
       {}},
      {"terraform: a stray brace after a block",
       "terraform",
       "main.tf",
       "main",
       "resource \"aws_s3_bucket\" \"a\" {\n  bucket = \"x\"\n}\n{\nresource \"aws_s3_bucket\" \"b\" {\n"
       "  bucket = \"y\"\n}\n",
       {"INFRA_RESOURCE infra:aws_s3_bucket:a"},
       {}},
      {"kotlin: a class body the grammar could not parse",
       "kotlin",
       "src/A.kt",
       "src::A",
       "class A {\n  fun a() {\n    val x = 1\n  }\n  fun b() {} {\n}\nclass B {\n  fun c() {}\n}\n",
       {"CLASS src::A", "METHOD src::A::a", "METHOD src::A::b", "CLASS src::B", "METHOD src::B::c"},
       {"ENUM src::A"}},
      {"scala: a stray parenthesis after a class",
       "scala",
       "src/A.scala",
       "src::A",
       "class A {\n  def a = {\n    val x = 1\n  }\n  def b = 2\n} (\nobject B {\n  def c = 3\n}\n",
       {"CLASS src::A", "METHOD src::A::a", "METHOD src::A::b", "CLASS src::B", "METHOD src::B::c"},
       {}},
      {"c#: a namespace the grammar could not close",
       "csharp",
       "src/A.cs",
       "src::A",
       "namespace N {\nclass A {\n  void a() { {\n    int x = 1;\n  }\n  void b() {}\n}\n"
       "class B {\n  void c() {}\n}\n}\n",
       {"PACKAGE N", "CLASS N::A", "METHOD N::A::a", "CLASS N::A::B", "METHOD N::A::B::c"},
       {}},
      {"php: a stray brace before the class",
       "php",
       "src/a.php",
       "src::a",
       "<?php {\nclass A {\n  function a() {\n    $x = 1;\n  }\n  function b() {}\n}\n"
       "function c() {}\nclass B {}\n",
       {"CLASS src::A", "METHOD src::A::a", "METHOD src::A::b", "FUNCTION src::a::c", "CLASS src::B"},
       {}},
      {"go: a stray parenthesis after a function",
       "go",
       "a.go",
       "a",
       "package a\n\nfunc A() {\n\tx := 1\n} (\n\nfunc B() {}\n\ntype T struct{}\n\nfunc (t T) M() {}\n",
       {"FUNCTION a::A", "FUNCTION a::B", "STRUCT a::T", "METHOD a::T::M"},
       {}},
      {"rust: a stray brace before the first item",
       "rust",
       "src/a.rs",
       "src::a",
       "{ fn a() {\n    let x = 1;\n}\nfn b() {}\nstruct S;\nimpl S {\n    fn m(&self) {}\n}\n"
       "mod m {\n    fn n() {}\n}\n",
       {"FUNCTION src::a::a", "FUNCTION src::a::b", "STRUCT src::a::S", "METHOD src::a::S::m",
        "PACKAGE src::a::m", "FUNCTION src::a::m::n"},
       {}},
      {"typescript: a method body closed early",
       "typescript",
       "src/a.ts",
       "src::a",
       "class A {\n  a() { }\n    let x = 1;\n  }\n  b() {}\n}\nfunction c() {}\nclass B {\n  d() {}\n}\n",
       {"CLASS src::a::A", "METHOD src::a::A::a", "FUNCTION src::a::c", "CLASS src::a::B",
        "METHOD src::a::B::d"},
       {}},
      {"elixir: a module whose do block the grammar lost",
       "elixir",
       "lib/a.ex",
       "lib::a",
       "defmodule A do (\n  def a(x) do\n    x\n  end\n  def b(y), do: y\nend\n"
       "defmodule B do\n  def c, do: 1\nend\n",
       {"PACKAGE lib::a::A", "FUNCTION lib::a::A::a", "FUNCTION lib::a::A::b", "PACKAGE lib::a::B",
        "FUNCTION lib::a::B::c"},
       {"FUNCTION lib::a::b"}},
      {"clojure: a list the grammar could not close",
       "clojure",
       "src/a.clj",
       "src::a",
       "( (ns a)\n(defn a [x]\n  (+ x 1))\n(defn b [y] y)\n(defn c [] 1)\n",
       {"FUNCTION src::a::a", "FUNCTION src::a::b", "FUNCTION src::a::c"},
       {}},
      {"c++ header: a namespace whose name a conditional group gives, then a struct a macro breaks",
       "c_cpp",
       "include/hex.h",
       "include::hex.h",
       "namespace\n#ifdef USE_STD\n    std\n#else\n    fmt\n#endif\n{\n\ntemplate <typename T>\n"
       "struct formatter<dump_info<T>, char> {\n    template <typename Ctx>\n"
       "    auto format(const dump_info<T> &r, Ctx &ctx) const -> decltype(ctx.out()) {\n"
       "        CONSTEXPR const char *hex_upper = \"0123456789ABCDEF\";\n"
       "        return emit(ctx.out(), hex_upper);\n    }\n\n"
       "    void put_newline(int out, int pos) const { write(out, pos); }\n};\n\n}  // namespace\n",
       {"STRUCT std::formatter", "METHOD std::formatter::format", "METHOD std::formatter::put_newline"},
       {"STRUCT include::formatter"}},
      // The last `#endif` with no line end leaves the group open to the grammar, which reads
      // the class and all after it as one function: the segments read again stand in the
      // namespaces the text's braces give, into `internal` and out of `testing`.
      {"c++ header: segments read again keep the namespaces the text opens and closes",
       "c_cpp",
       "inc/check.h",
       "inc::check.h",
       "namespace testing {\n#if HAS_EXCEPTIONS\nclass LIB_API [[nodiscard]] Thrown\n    : public internal::Base {\n"
       " public:\n};\n#endif  // HAS_EXCEPTIONS\nnamespace internal {\n\n"
       "int CmpFailure(const char* a, const char* b) {\n  return FormatFailure(a, b);\n}\n"
       "class [[nodiscard]] Helper {\n  return CmpFailure(x,\n                    y);\n}\n}  // namespace internal\n"
       "int Register(const char* name) {\n  return internal::CmpFailure(name, name);\n}\n}  // namespace testing\n"
       "int RunAll() {\n  return testing::Register(\"all\");\n}\n#endif  // CHECK_H_",
       {"FUNCTION inc::check.h::testing::internal::CmpFailure", "CLASS testing::internal::Helper",
        "FUNCTION inc::check.h::testing::Register", "FUNCTION inc::check.h::RunAll"},
       {"FUNCTION inc::check.h::testing::CmpFailure", "FUNCTION inc::check.h::testing::RunAll"}},
      // A raw string holds braces of its own; read as text they would close the namespace
      // early, and the functions after it would leave it.
      {"c++: a raw string's braces are none of the text's",
       "c_cpp",
       "tests/suite.cpp",
       "tests::suite.cpp",
       "namespace suite {\nbool first() {\n  auto json = R\"({\n  \"a\": 1\n})\"_padded;\n  return json.empty();\n}\n"
       "bool second() {\n  SUBTEST(\"x\", ([&]() {\n    return run());\n  }()));\n  return true;\n}\n"
       "bool third() { return second(); }\n}  // namespace suite\n",
       {"FUNCTION tests::suite.cpp::suite::first", "FUNCTION tests::suite.cpp::suite::second",
        "FUNCTION tests::suite.cpp::suite::third"},
       {"FUNCTION tests::suite.cpp::second", "FUNCTION tests::suite.cpp::third"}},
      // Declarations indented in their namespace are read again and named like those at
      // column 0: an error before them no longer hides them in silence.
      {"c++: declarations indented in a namespace after an error",
       "c_cpp",
       "inc/doc.h",
       "inc::doc.h",
       "namespace doc {\nnamespace detail {\n    DECORATE(x, y)\n    int broken(( {}\n\n"
       "    int wildcmp(const char* a) {\n        return a[0];\n    }\n\n"
       "    bool matchesAny(const char* n) {\n        return wildcmp(n) == 0;\n    }\n}  // namespace detail\n\n"
       "namespace {\n    int regTest(int tc) {\n        return tc;\n    }\n}  // namespace\n}  // namespace doc\n",
       {"FUNCTION inc::doc.h::doc::detail::wildcmp", "FUNCTION inc::doc.h::doc::detail::matchesAny",
        "FUNCTION inc::doc.h::doc::regTest"},
       {}},
      // A conditional group left unread inside an initialiser list reads as a blank line: an
      // indented line after it continues the list, no declaration begins there.
      {"c++: an initialiser list a conditional group splits stays one constructor",
       "c_cpp",
       "src/impl.cc",
       "src::impl.cc",
       "namespace testing {\nnamespace internal {\n\nImpl::Impl(Unit* parent)\n    : parent_(parent),\n"
       "      MSC_PUSH_(4355 /* this */)\n          reporter_(this),\n      elapsed_(0),\n#if HAS_DEATH_TEST\n"
       "      factory_(new Factory),\n#endif\n      // set later\n      catch_(false) {\n  init();\n}\n\n"
       "Impl::~Impl() {\n  clear();\n}\n}\n}\n",
       {"METHOD testing::internal::Impl::Impl", "METHOD testing::internal::Impl::~Impl"},
       {"FUNCTION src::impl.cc::testing::internal::catch_"}},      // A block comment inside a multi-line #define ends the define for the grammar, and the
      // class around it holds an error. Read alone, the class's segment reads worse than the
      // whole file did (its members become loose functions); the file's own reading of the
      // class stays, and the struct the next segment reads stands in the namespace.
      {"c++ header: a class whose body holds a multi-line #define",
       "c_cpp",
       "src/decomposer.hpp",
       "src::decomposer.hpp",
       kClassWithMultiLineDefine,
       {"CLASS Catch::ExprLhs", "METHOD Catch::ExprLhs::ExprLhs", "STRUCT Catch::Decomposer",
        "CLASS Catch::UnaryExpr"},
       {"FUNCTION src::decomposer.hpp::Catch::ExprLhs", "FUNCTION src::decomposer.hpp::Catch::BinaryExpr",
        "STRUCT Catch::ExprLhs::Decomposer"}},      // The same class deep in an amalgamated header, where a group no `#endif` closes leaves
      // the rest of the file one ERROR: the nodes of the file's reading that start in the
      // class's segment stand in for it.
      {"c++ header: a class with a multi-line #define inside an error that holds the rest of the file",
       "c_cpp",
       "extras/amalgamated.hpp",
       "extras::amalgamated.hpp",
       "namespace Catch {\n"
       "    class StringRef {\n"
       "    }\n"
       "} // namespace Catch\n"
       "constexpr auto operator \"\"_catch_sr( char const* rawChars, std::size_t size ) noexcept -> Catch::StringRef {\n"
       "}\n"
       "#ifndef CATCH_RESULT_TYPE_HPP_INCLUDED\n"
       "namespace Catch {\n"
       "    struct ResultWas { enum OfType {\n"
       "    }; };\n"
       "                                        ResultDisposition::Flags rhs ) {\n"
       "    }\n"
       "} // end namespace Catch\n"
       "namespace Catch {\n"
       "namespace Detail {\n"
       "    };\n"
       "    class ExprLhs {\n"
       "        explicit constexpr ExprLhs( LhsT lhs ) : m_lhs( lhs ) {}\n"
       "#define CATCH_INTERNAL_DEFINE_EXPRESSION_EQUALITY_OPERATOR( id, op )           \\\n"
       "            BinaryExpr<LhsT, RhsT>> {                                          \\\n"
       "    }\n"
       "            BinaryExpr<LhsT, RhsT>> {                                          \\\n"
       "        if ( rhs != 0 ) { throw_test_failure_exception(); }                    \\\n"
       "        return {                                                               \\\n"
       "            static_cast<bool>( lhs.m_lhs op 0 ), lhs.m_lhs, #op##_sr, rhs };   \\\n"
       "    }                                                                          \\\n"
       "        template<typename RhsT>\n"
       "        friend auto operator || ( ExprLhs &&, RhsT && ) -> BinaryExpr<LhsT, RhsT const&> {\n"
       "        }\n"
       "    };\n"
       "    struct Decomposer {\n"
       "    };\n"
       "    class Section : Detail::NonCopyable {\n"
       "    };\n"
       "} // end namespace Catch\n"
       "  #if !defined(CATCH_CONFIG_RUNTIME_STATIC_REQUIRE)\n"
       "    #define CATCH_STATIC_CHECK_FALSE( ... ) static_assert( !(__VA_ARGS__), \"!(\" #__VA_ARGS__ \")\" ); CATCH_SUCCEED( #__VA_ARGS__ )\n"
       "  #else\n"
       "    #define CATCH_STATIC_REQUIRE( ... )       CATCH_REQUIRE( __VA_ARGS__ )",
       {"CLASS Catch::ExprLhs", "METHOD Catch::ExprLhs::ExprLhs", "STRUCT Catch::Decomposer",
        "CLASS Catch::Section"},
       {"FUNCTION extras::amalgamated.hpp::Catch::ExprLhs"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = dispatch_parse(c.source, c.path, c.lang, 1, {}, c.module);
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::vector<std::string> got = declared(*r);
    std::string all;
    for (const std::string& g : got) all += g + "\n";
    for (const std::string& w : c.want)
      EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w << " missing from\n" << all;
    for (const std::string& a : c.absent)
      EXPECT_EQ(std::find(got.begin(), got.end(), a), got.end()) << a << " present in\n" << all;
  }
}

// A function's rows (from its POSITION cell) and the callee names of its call sites in record
// order, by qname; empty rows when the file has no such function.
struct Body {
  std::string qname;
  uint32_t first = 0, last = 0;
  std::vector<std::string> calls;
  bool operator==(const Body&) const = default;
};

void PrintTo(const Body& b, std::ostream* os) {
  *os << b.qname << " rows " << b.first << "-" << b.last << " calls " << testing::PrintToString(b.calls);
}

std::optional<Body> body_of(const graph::FileParse& fp, const std::string& qname) {
  for (const graph::Node& n : fp.nodes) {
    auto q = fp.nav.qnames.find(n.id);
    if (q == fp.nav.qnames.end() || q->second != qname) continue;
    const graph::Cell* pos = graph::find_cell(n.cells, graph::CellType::POSITION);
    if (pos == nullptr) return std::nullopt;
    Body b{qname, 0, 0, {}};
    const std::string& json = pos->payload.data;
    auto number_after = [&](std::string_view key) {
      const size_t at = json.find(key);
      return at == std::string::npos ? 0u : static_cast<uint32_t>(std::stoul(json.substr(at + key.size())));
    };
    b.first = number_after("\"start_line\":");
    b.last = number_after("\"end_line\":");
    for (const graph::CallSite& c : fp.calls)
      if (c.from == n.id) b.calls.push_back(graph::qualifier_name(c.qualifier));
    return b;
  }
  return std::nullopt;
}

TEST(ErrorRegions, ConditionalHeadsAndUnreadBodiesKeepEveryFunction) {
  // A re-parse never cuts inside an open body, and a conditional group whose branches each
  // open the same body is read as its first branch: each function keeps its whole span and
  // every call, and what follows it stays in its own scope.
  struct Case {
    const char* name;
    const char* lang;
    const char* path;
    const char* module;
    const char* source;
    std::vector<std::string> want;  // present, in any order
    std::vector<std::string> absent;
    std::vector<Body> bodies;
  };
  const Case kCases[] = {
      {"c: the entry idiom, a wide entry under #ifdef WIN32 and the plain one in #else",
       "c_cpp",
       "src/main.c",
       "src::main.c",
       "#ifdef WIN32\nint umain(int argc, char* argv[]);\nint wmain(int argc, wchar_t* argv[]) { return umain(argc, 0); }\n"
       "int umain(int argc, char* argv[]) {\n#else /*}*/\nint main(int argc, char* argv[]) {\n#endif\n"
       "  usage();\n  return 0;\n}\n",
       {"FUNCTION src::main.c::main"},
       {"FUNCTION src::main.c::wmain", "FUNCTION src::main.c::umain"},
       {{"src::main.c::main", 5, 9, {"usage"}}}},
      {"c: two entry heads a toolchain group splits, the body on the next line",
       "c_cpp",
       "src/main.c",
       "src::main.c",
       "static void usage(void) {}\nstatic int run(int n) { return n; }\n"
       "#if defined(_MSC_VER) && defined(UNICODE)\nint wmain(int argc, wchar_t **argv)\n#else\n"
       "int main(int argc, char **argv)\n#endif\n{\n  usage();\n  return run(argc);\n}\n",
       {"FUNCTION src::main.c::usage", "FUNCTION src::main.c::run", "FUNCTION src::main.c::main"},
       {"FUNCTION src::main.c::wmain"},
       {{"src::main.c::main", 5, 10, {"run", "usage"}}}},
      {"c++: entries under a test framework's and a library's platform macros",
       "c_cpp",
       "src/entry.cc",
       "src::entry.cc",
       "#ifdef GTEST_OS_WINDOWS_MOBILE\n#include <tchar.h>\n\nGTEST_API_ int _tmain(int argc, TCHAR** argv) {\n"
       "#else\nGTEST_API_ int main(int argc, char** argv) {\n#endif\n  init(&argc, argv);\n  return run();\n}\n"
       "#if defined(WCHAR) && defined(PLATFORM_WINDOWS) && defined(_UNICODE)\n"
       "extern \"C\" int __cdecl wmain2 (int argc, wchar_t * argv[], wchar_t * []) {\n#else\n"
       "int main2 (int argc, char * argv[]) {\n#endif\n  return session(argc);\n}\n",
       {"FUNCTION src::entry.cc::main", "FUNCTION src::entry.cc::main2"},
       {"FUNCTION src::entry.cc::_tmain", "FUNCTION src::entry.cc::wmain2"},
       {{"src::entry.cc::main", 5, 9, {"run", "init"}}, {"src::entry.cc::main2", 13, 16, {"session"}}}},
      {"c: an attribute macro between a function's type and its name",
       "c_cpp",
       "src/args.c",
       "src::args.c",
       "static void printflike(3, 4)\nargs_add(char **buf, const char *fmt, ...)\n{\n  va_start(ap, fmt);\n}\n\n"
       "void\nlog_argv(int argc, char **argv, const char *fmt, ...)\n{\n  args_add(0, fmt);\n}\n\n"
       "static char * printflike(1, 2)\nformat_printf(const char *fmt, ...)\n{\n  return xstrdup(fmt);\n}\n",
       {"FUNCTION src::args.c::args_add", "FUNCTION src::args.c::log_argv", "FUNCTION src::args.c::format_printf"},
       {"FUNCTION src::args.c::printflike"},
       {{"src::args.c::args_add", 0, 4, {"va_start"}}, {"src::args.c::format_printf", 12, 16, {"xstrdup"}}}},
      {"c header: a struct whose members a macro gives, prototypes behind an export macro",
       "c_cpp",
       "include/uv.h",
       "include::uv.h",
       "typedef struct uv_handle_s uv_handle_t;\nstruct uv_handle_s {\n  UV_HANDLE_FIELDS\n};\n"
       "struct uv_stream_s {\n  UV_HANDLE_FIELDS\n  UV_STREAM_FIELDS\n};\n"
       "UV_EXTERN uv_handle_type uv_handle_get_type(const uv_handle_t* handle);\n"
       "UV_EXTERN int uv_is_active(const uv_handle_t* handle);\nUV_EXTERN int uv_read_start(uv_handle_t* s);\n",
       {"STRUCT include::uv_handle_s", "STRUCT include::uv_stream_s"},
       {},
       {}},
      {"c: a generated parser's body written at column 0 around a macro the grammar misreads",
       "c_cpp",
       "src/parser.c",
       "src::parser.c",
       "int\nyyparse (int a)\n{\nint yychar;\n\nYY_INITIAL_VALUE (static int yyval_default;)\n"
       "int yylval YY_INITIAL_VALUE (= yyval_default);\n\n  g(a);\n  g(yychar);\n  return 0;\n}\n"
       "\nint after(void) { return h(); }\n",
       {"FUNCTION src::parser.c::yyparse", "FUNCTION src::parser.c::after"},
       {"FUNCTION src::parser.c::yylval"},
       {{"src::parser.c::yyparse", 0, 11, {"g", "g"}}, {"src::parser.c::after", 13, 13, {"h"}}}},
      {"c: an else block opened in one #ifdef and closed in another",
       "c_cpp",
       "src/print.c",
       "src::print.c",
       "static void dump(int x) {\n  if (x) {\n    put(1);\n  } else {\n#ifdef USE_DECNUM\n"
       "    const char* lit = literal(x);\n    if (lit) {\n      put_str(lit);\n    } else {\n#endif\n"
       "      double d = value(x);\n      put_num(d);\n    }\n#ifdef USE_DECNUM\n  }\n#endif\n"
       "  done();\n}\n\nstatic void after(void) { tail(); }\n",
       {"FUNCTION src::print.c::dump", "FUNCTION src::print.c::after"},
       {},
       {{"src::print.c::dump", 0, 17, {"done", "put_num", "value", "put_str", "literal", "put"}},
        {"src::print.c::after", 19, 19, {"tail"}}}},
      {"c++: two heads of one member under #ifdef/#else, more members and classes after",
       "c_cpp",
       "src/file.cc",
       "src::file.cc",
       "class File {\n public:\n#ifdef _WIN32\n  int Open(const wchar_t* p) {\n#else\n  int Open(const char* p) {\n"
       "#endif\n    return check(p);\n  }\n  long Size();\n};\n\nlong File::Size() { return stat(); }\n\n"
       "class Next {\n  void n() { go(); }\n};\n\nint later() { return run(); }\n",
       {"CLASS src::file.cc::File", "METHOD src::file.cc::File::Open", "METHOD src::file.cc::File::Size",
        "CLASS src::file.cc::Next", "METHOD src::file.cc::Next::n", "FUNCTION src::file.cc::later"},
       {"CLASS src::file.cc::File::Next", "FUNCTION src::file.cc::Open"},
       {{"src::file.cc::File::Open", 5, 8, {"check"}}, {"src::file.cc::File::Size", 12, 12, {"stat"}},
        {"src::file.cc::later", 18, 18, {"run"}}}},
      {"swift: two heads of one method under #if/#else",
       "swift",
       "Sources/A/File.swift",
       "Sources::A::File",
       "class File {\n  #if os(Linux)\n  func write(x: Int32) {\n  #else\n  func write(x: Int) {\n  #endif\n"
       "    flush(x)\n  }\n  func size() -> Int { return count() }\n}\nstruct Next {\n  func n() { go() }\n}\n"
       "func later() { run() }\n",
       {"CLASS Sources::A::File", "METHOD Sources::A::File::write", "METHOD Sources::A::File::size",
        "STRUCT Sources::A::Next", "METHOD Sources::A::Next::n", "FUNCTION Sources::A::File::later"},
       {"STRUCT Sources::A::File::Next", "METHOD Sources::A::File::later"},
       {{"Sources::A::File::write", 2, 7, {"flush"}}, {"Sources::A::File::size", 8, 8, {"count"}}}},
      {"c++ header: a class member led by an unknown macro, members at column 0",
       "c_cpp",
       "include/b.h",
       "include::b.h",
       "class B {\ntemplate <typename R>\nCONSTEXPR void append(const R& r) { g(r); }\nvoid other() {}\n};\n\n"
       "class Z {\nvoid z() {}\n};\n",
       {"CLASS include::B", "METHOD include::B::append", "METHOD include::B::other", "CLASS include::Z",
        "METHOD include::Z::z"},
       {"FUNCTION include::b.h::append", "FUNCTION include::b.h::other"},
       {{"include::B::append", 2, 2, {"g"}}}},
      {"c: a struct a function's return type defines",
       "c_cpp",
       "src/s.c",
       "src::s.c",
       "struct pair { int a, b; } make_pair(int a) {\n  return build(a);\n}\n",
       {"STRUCT src::s.c::pair", "FUNCTION src::s.c::make_pair"},
       {},
       {{"src::s.c::make_pair", 0, 2, {"build"}}}},
      {"c++ header: the same class indented, inside a namespace",
       "c_cpp",
       "include/n.h",
       "include::n.h",
       "namespace n {\nclass B {\n  template <typename R>\n  CONSTEXPR void append(const R& r) { g(r); }\n"
       "  void other() {}\n};\n\nclass Z {\n  void z() {}\n};\n}\n",
       {"CLASS n::B", "METHOD n::B::append", "METHOD n::B::other", "CLASS n::Z", "METHOD n::Z::z"},
       {},
       {}},
      {"c++: the same class at file level of a source file",
       "c_cpp",
       "src/b.cc",
       "src::b.cc",
       "class B {\ntemplate <typename R>\nCONSTEXPR void append(const R& r) { g(r); }\nvoid other() {}\n};\n\n"
       "class Z {\nvoid z() {}\n};\n",
       {"CLASS src::b.cc::B", "METHOD src::b.cc::B::append", "METHOD src::b.cc::B::other",
        "CLASS src::b.cc::Z", "METHOD src::b.cc::Z::z"},
       {"FUNCTION src::b.cc::append", "FUNCTION src::b.cc::other"},
       {}},
      {"c++ header: a constructor an unknown macro leads, and a macro for constexpr after if",
       "c_cpp",
       "include/a.h",
       "include::a.h",
       "namespace detail {\nclass list {\n  template <typename T> struct node {\n    T value;\n"
       "    template <typename A>\n    FMT_CONSTEXPR node(const A& a) : value(a) {}\n  };\n};\n}\n\n"
       "template <typename C> class store {\n  template <typename T> void push(const T& a) {\n"
       "    if FMT_CONSTEXPR20 (copy<T>::value) {\n      put(a);\n    } else {\n      keep(a);\n    }\n"
       "  }\n  void clear() { reset(); }\n};\n",
       {"STRUCT detail::list::node", "METHOD detail::list::node::node", "CLASS include::store",
        "METHOD include::store::push", "METHOD include::store::clear"},
       {"METHOD detail::list::node::value", "FUNCTION include::a.h::clear"},
       {{"include::store::push", 11, 17, {"keep", "put"}}, {"include::store::clear", 18, 18, {"reset"}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = dispatch_parse(c.source, c.path, c.lang, 1, {}, c.module);
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::vector<std::string> got = declared(*r);
    std::string all;
    for (const std::string& g : got) all += g + "\n";
    for (const std::string& w : c.want)
      EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w << " missing from\n" << all;
    for (const std::string& a : c.absent)
      EXPECT_EQ(std::find(got.begin(), got.end(), a), got.end()) << a << " present in\n" << all;
    for (const Body& b : c.bodies) EXPECT_EQ(body_of(*r, b.qname), std::optional<Body>(b)) << b.qname;
    // Everything is read: no line is named as lost.
    EXPECT_TRUE(r->unread.empty()) << testing::PrintToString(r->unread);
  }
}

TEST(ErrorRegions, CppNamesTheLinesItCouldNotRead) {
  // What a re-read still cannot make a declaration of is named by its rows, which the build
  // lists in parse_errors; a file read whole, or with an error that hides nothing, names
  // nothing.
  struct Case {
    const char* name;
    const char* path;
    const char* source;
    std::vector<graph::UnreadRows> unread;
    std::vector<std::string> lines;  // report lines expected among the file's
  };
  // A group opened and a body opened, never closed, thousands of times over: the grammar
  // builds no root but an ERROR, and its lines are named in bounded time.
  std::string unclosed;
  for (int i = 0; i < 5000; ++i) unclosed += "#ifdef X\nvoid h() {\n";
  // The class with the multi-line #define, less the members after it.
  std::string lhs_only = kClassWithMultiLineDefine;
  const size_t cut = lhs_only.find("        friend auto operator && ( ExprLhs &&");
  lhs_only.erase(cut, lhs_only.find("    };\n    struct Decomposer") - cut);
  const Case kCases[] = {
      {"unclosed groups and bodies", "src/deep.cpp", unclosed.c_str(), {{1, 9999}}, {}},
      {"a stray parenthesis before a function",
       "lib/a.c",
       "#include \"a.h\"\n( static int f(void) {\n  return 1;\n}\nint g(int a) {\n  return a;\n}\n",
       {{1, 3}},
       {}},
      {"a function read again after an unbalanced macro call",
       "lib/h.c",
       "int first(int fd) {\n  return fd;\n}\n\nDEFINE_HANDLER(on_read, (int fd);\n\nint second(int fd) {\n"
       "  return fd;\n}\n",
       {},
       {"[cpp-resume] runs=1 segments=2 file=lib/h.c"}},
      {"a function head a macro splits is named from its first line",
       "lib/m.c",
       "static unsigned char\nMACRO_ATTR __attribute ((pure))\npeek (int idx)\n{\n  return 1;\n}\n",
       {{0, 1}},
       {}},
      {"an error inside a body",
       "lib/b.c",
       "int f(void) {\n  g(;\n}\nint h(void) { return 1; }\n",
       {},
       {}},
      {"a platform's branch left unread when a POSIX build's is read",
       "lib/w.c",
       "#ifdef WIN32\nint wmain(int c) {\n  return run(c);\n}\nint umain(int c) {\n#else\nint main(int c) {\n"
       "#endif\n  return 0;\n}\n",
       {},
       {"[cpp-one-branch] branches not read: lines 2-5 file=lib/w.c"}},
      {"a class whose body holds a multi-line #define, read whole where its segment reads worse",
       "inc/decomposer.hpp",
       kClassWithMultiLineDefine,
       {{9, 25}},
       {}},
      // Where the list's own reading stands in and keeps every declaration the segment's
      // reading has, or an error leaves a class and its members read, nothing is named.
      {"a class whose multi-line #define holds no member of its own, read whole",
       "inc/lhs_only.hpp",
       lhs_only.c_str(),
       {},
       {}},
      {"a template class an error inside leaves read with its members",
       "inc/arr.h",
       "namespace testing {\n"
       "template <typename Element>\n"
       "class [[nodiscard]] NativeArray {\n"
       " public:\n"
       "  NativeArray(const NativeArray& rhs) {\n"
       "    (this->*rhs.clone_)(rhs.array_, rhs.size_);\n"
       "  }\n"
       "  size_t size() const { return size_; }\n"
       " private:\n"
       "  const Element* array_;\n"
       "  void (NativeArray::*clone_)(const Element*, size_t);\n"
       "};\n"
       "}\n",
       {},
       {}},
      {"a class the grammar takes apart where the error begins at its keyword",
       "inc/lhs.hpp",
       "namespace Catch {\n"
       "    class StringRef {\n"
       "    };\n"
       "}\n"
       "#ifndef CATCH_RESULT_TYPE_HPP_INCLUDED\n"
       "namespace Catch {\n"
       "    struct ResultWas { enum OfType {\n"
       "        Ok = 0\n"
       "    }; };\n"
       "    bool operator|( ResultDisposition::Flags lhs,\n"
       "                                        ResultDisposition::Flags rhs ) {\n"
       "    }\n"
       "} // end namespace Catch\n"
       "namespace Catch {\n"
       "    class ExprLhs {\n"
       "        explicit constexpr ExprLhs( LhsT lhs ) : m_lhs( lhs ) {}\n"
       "#define CATCH_INTERNAL_DEFINE_EXPRESSION_EQUALITY_OPERATOR( id, op )           \\\n"
       "    template <typename RhsT>                                                   \\\n"
       "    constexpr friend auto operator op( ExprLhs&& lhs, RhsT rhs )               \\\n"
       "        -> std::enable_if_t<                                                   \\\n"
       "              /* We allow long because we want `ptr op NULL` to be accepted */ \\\n"
       "            BinaryExpr<LhsT, RhsT>> {                                          \\\n"
       "        if ( rhs != 0 ) { throw_test_failure_exception(); }                    \\\n"
       "        return {                                                               \\\n"
       "            static_cast<bool>( lhs.m_lhs op 0 ), lhs.m_lhs, #op##_sr, rhs };   \\\n"
       "    }\n"
       "        template<typename RhsT>\n"
       "        friend auto operator || ( ExprLhs &&, RhsT && ) -> BinaryExpr<LhsT, RhsT const&> {\n"
       "        }\n"
       "    };\n"
       "    struct Decomposer {\n"
       "    };\n"
       "    class Section : Detail::NonCopyable {\n"
       "    };\n"
       "} // end namespace Catch\n",
       {{14, 22}},
       {}},
      // The walk meets the second class's error before the first's: each range stays.
      {"two classes an export macro takes apart, the last one unterminated",
       "inc/json.h",
       "namespace Json {\n"
       "class JSON_API Value {\n"
       "  JSONCPP_DEPRECATED(\"Use setComment(String const&) instead.\")\n"
       "};\n"
       "/** \\brief base class for Value iterators.\n"
       " */\n"
       "class JSON_API ValueIteratorBase {",
       {{1, 2}, {6, 6}},
       {}},
      {"a clean file", "lib/c.cpp", "namespace n {\nint f() { return 1; }\n}\n", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = dispatch_parse(c.source, c.path, "c_cpp", 1, {}, "m");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->unread, c.unread);
    // A branch left unread is a loss of the file too, named with its report line's lines.
    std::vector<std::string> losses;
    constexpr std::string_view kBranches = "[cpp-one-branch] branches not read: lines ";
    for (const std::string& want : c.lines)
      if (want.starts_with(kBranches)) {
        const size_t file = want.rfind(" file=");
        losses.push_back(fmt::format("{}: conditional branches not read at lines {} (cpp)", want.substr(file + 6),
                                     want.substr(kBranches.size(), file - kBranches.size())));
      }
    EXPECT_EQ(r->report.losses, losses);
    for (const std::string& want : c.lines)
      EXPECT_TRUE(std::ranges::any_of(r->report.lines, [&](const std::string& l) { return l == want; }))
          << want << " missing from " << testing::PrintToString(r->report.lines);
  }
}

TEST(ErrorRegions, SwiftTypeClosedEarlySpansToItsBrace) {
  // The members after `#if` are the struct's, and so are the lines they stand on.
  auto r = dispatch_parse("struct S {\n #if DEBUG\n func a() {}\n #endif\n func b() {}\n}\n",
                          "src/s.swift", "swift", 1, {}, "src::s");
  ASSERT_TRUE(r.has_value()) << r.error();
  const graph::NodeId s = graph::node_id(1, graph::NodeKind::STRUCT, "src::S");
  const graph::Node* node = nullptr;
  for (const graph::Node& n : r->nodes)
    if (n.id == s) node = &n;
  ASSERT_NE(node, nullptr);
  const graph::Cell* pos = graph::find_cell(node->cells, graph::CellType::POSITION);
  const graph::Cell* code = graph::find_cell(node->cells, graph::CellType::CODE);
  ASSERT_NE(pos, nullptr);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(pos->payload.data, R"({"file":"src/s.swift","start_line":0,"end_line":5})");
  EXPECT_EQ(code->payload.data, "struct S {\n #if DEBUG\n func a() {}\n #endif\n func b() {}\n}");
}

TEST(ErrorRegions, DartCountsWhatItParsedAgain) {
  // The declarations after the construct come from parsing the rest of the error again; the
  // file's report says so.
  const char* source =
      "void g(Result r) {\n  switch (r) {\n    case Ok():\n      {\n        xs.forEach((x) {\n"
      "          print(x);\n        });\n      }\n  }\n}\n\nclass B {\n  int m() => 2;\n}\n";
  auto r = dispatch_parse(source, "lib/d.dart", "dart", 1, {}, "lib::d");
  ASSERT_TRUE(r.has_value()) << r.error();
  std::string report;
  for (const std::string& l : r->report.lines) report += l + "\n";
  EXPECT_NE(report.find("[dart-resume] resumed=1 statements="), std::string::npos) << report;
  EXPECT_NE(report.find(" file=lib/d.dart"), std::string::npos) << report;
}

}  // namespace
}  // namespace vesk::parsers::code
