// Kotlin code the grammar cannot parse: the declarations read again from its ERROR nodes, the
// types that keep their members and kinds, and the lines a file still loses, named.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/kotlin/kotlin.hpp"

namespace recover_test {

using namespace vesk;
namespace kt = vesk::parsers::code::kotlin;
using V = std::vector<std::string>;

constexpr graph::RepoId kRepo = 7;

// "KIND qname" of every declaration below the module, in node order.
V declarations(const graph::FileParse& fp) {
  V out;
  for (const graph::Node& n : fp.nodes) {
    auto k = fp.nav.kinds.find(n.id);
    if (k == fp.nav.kinds.end() || k->second == graph::NodeKind::MODULE) continue;
    out.push_back(fmt::format("{} {}", graph::node_kind_name(k->second), fp.nav.qnames.at(n.id)));
  }
  return out;
}

V unread(const graph::FileParse& fp) {
  V out;
  for (const graph::UnreadRows& r : fp.unread) out.push_back(fmt::format("{}-{}", r.first + 1, r.last + 1));
  return out;
}

struct Case {
  const char* name;
  const char* src;
  V decls;
  V unread;  // 1-based line ranges
};

void expect_case(const Case& c) {
  SCOPED_TRACE(c.name);
  auto r = kt::parse_file(c.src, "src/App.kt", "src::App", kRepo);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(declarations(*r), c.decls);
  EXPECT_EQ(unread(*r), c.unread);
}

TEST(KotlinErrorRegions, DeclarationsAreReadAgainOrNamed) {
  const Case kCases[] = {
      {"a one-line class is a class, not an enum", "class Kt { fun m() {} }\n",
       {"CLASS src::Kt", "METHOD src::Kt::m"}, {}},
      {"an enum stays an enum", "enum class E { A, B; fun f() {} }\n",
       {"ENUM src::E", "METHOD src::E::f"}, {}},
      {"a class swallowed with the rest of the file",
       "class Kt { fun m() { val s = \"x\" }\n fun n() {} }\nclass Z { fun z() {} }\n",
       {"CLASS src::Kt", "METHOD src::Kt::m", "METHOD src::Kt::n", "CLASS src::Z", "METHOD src::Z::z"},
       {}},
      {"members after a keyword-led identifier",
       "class T {\n  @Test\n  fun one() {\n    val in1 = open()\n    in1.close()\n  }\n\n"
       "  @Test\n  fun two() {\n    val x = \"/\"\n  }\n\n  fun three() {}\n}\n",
       {"CLASS src::T", "METHOD src::T::one", "METHOD src::T::two", "METHOD src::T::three"},
       {}},
      // One error the grammar never recovers from leaves the whole file an ERROR: read again
      // from the broken member a declaration at a time, only that member is named.
      {"an error that takes the rest of the file",
       "package p\n"
       "\n"
       "class Auto<T>(\n"
       "    val delegate: Base<T>,\n"
       "    private val seq: String?\n"
       ") : Base<T> by delegate {\n"
       "    val next: Int?\n"
       "        get() = seq?.let {\n"
       "            it.length\n"
       "        }\n"
       "\n"
       "    private fun resolve(t: Base<*>): String = when (t) {\n"
       "        is Auto<*> -> resolve(t.delegate)\n"
       "        is IntType if seq != null -> \"int\"\n"
       "        else -> \"x\"\n"
       "    } ?: error(\"Unsupported type $delegate for auto-increment\")\n"
       "\n"
       "    override fun equals(other: Any?): Boolean {\n"
       "        return when {\n"
       "            other !is Auto<*> -> false\n"
       "            else -> true\n"
       "        }\n"
       "    }\n"
       "}\n"
       "\n"
       "class Z {\n"
       "    fun z() {}\n"
       "}\n",
       {"CLASS src::Auto", "ATTRIBUTE src::Auto::next", "METHOD src::Auto::equals", "CLASS src::Z",
        "METHOD src::Z::z"},
       {"12-12"}},
      // Read again from past what the grammar built whole and the loose head it kept: the
      // first object keeps its annotation line, only the broken member of the second is named.
      {"an error that takes the rest of the file, past a built declaration",
       "package p\n"
       "\n"
       "@Suppress(\"X\")\n"
       "internal object A : B() {\n"
       "    fun a(): String = \"a\"\n"
       "}\n"
       "\n"
       "internal object C : D() {\n"
       "    fun c(t: Any): String = when (t) {\n"
       "        is Int if t > 0 -> \"i\"\n"
       "        else -> \"x\"\n"
       "    } ?: error(\"no $t here\")\n"
       "\n"
       "    fun e() {}\n"
       "}\n"
       "\n"
       "class Z {\n"
       "    fun z() {}\n"
       "}\n",
       {"CLASS src::C", "CLASS src::A", "METHOD src::A::a", "METHOD src::C::e", "CLASS src::Z",
        "METHOD src::Z::z"},
       {"9-9"}},
      {"what no re-read recovers is named",
       "class A {\n  fun ok() {}\n}\nfun broken( {\nclass B {\n  fun b() {}\n}\n",
       {"CLASS src::A", "METHOD src::A::ok", "CLASS src::B", "METHOD src::B::b"},
       {"4-4"}},
  };
  for (const Case& c : kCases) expect_case(c);
  // The annotated object starts on its annotation's line.
  const Case& built = kCases[std::size(kCases) - 2];
  auto r = kt::parse_file(built.src, "src/App.kt", "src::App", kRepo);
  ASSERT_TRUE(r.has_value());
  const graph::NodeId a = graph::node_id(kRepo, graph::NodeKind::CLASS, "src::A");
  auto node = std::find_if(r->nodes.begin(), r->nodes.end(), [&](const graph::Node& n) { return n.id == a; });
  ASSERT_NE(node, r->nodes.end());
  auto span = graph::position_span(node->cells);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->start_row, 2u);
}

// Annotations before a head without a constructor make the grammar read the declaration as an
// annotated expression, with no error: the head is read again and keeps its annotations; a
// member on its type's head line is read again too.
TEST(KotlinErrorRegions, AnnotatedHeadsAndOneLineBodiesAreDeclarations) {
  const Case kCases[] = {
      {"two annotations before a one-line test class",
       "package p\n@RunWith(AndroidJUnit4::class)\n@Config(sdk = [28])\n"
       "class FooTest { @Test fun a() { b() }  fun b() {} }\nclass Z { fun z() {} }\n",
       {"CLASS src::FooTest", "METHOD src::FooTest::a", "METHOD src::FooTest::b", "CLASS src::Z",
        "METHOD src::Z::z"},
       {}},
      {"an annotated expect object", "package p\n@Ann expect object S { fun s() {} }\n",
       {"CLASS src::S", "METHOD src::S::s"}, {}},
      {"annotations with comments before a modifier",
       "package p\n@Flaky // slow\n@Timeout(30)\n/* why */ open class T {\n  fun t() {}\n}\n",
       {"CLASS src::T", "METHOD src::T::t"}, {}},
      {"a bodiless head keeps what follows", "package p\n@A @B\nclass Bare\nclass Z { fun z() {} }\n",
       {"CLASS src::Bare", "CLASS src::Z", "METHOD src::Z::z"}, {}},
      {"class annotations still give the route prefix",
       "package p\n@RestController\n@RequestMapping(\"/api\")\nclass C {\n  @GetMapping(\"/x\")\n"
       "  fun x(): String = \"a\"\n}\n",
       {"CLASS src::C", "ROUTE ANY /api", "METHOD src::C::x", "ROUTE GET /api/x"}, {}},
      {"a member on a data class's head line",
       "package p\ndata class Pt(val x: Int, val y: Int) { fun len() = x + y }\nclass Z { fun z() {} }\n",
       {"CLASS src::Pt", "METHOD src::Pt::len", "CLASS src::Z", "METHOD src::Z::z"}, {}},
      {"two members on one line", "class K { fun a() { b() }  fun b() {} ; val q = f() }\n",
       {"CLASS src::K", "METHOD src::K::a", "METHOD src::K::b", "ATTRIBUTE src::K::q"}, {}},
      // Last in its file, the body is read as an enum's, its member loose right inside it.
      {"a member on a data class's head line, last in the file",
       "package p\n\nfun f() = 1\ndata class Pt(val x: Int, val y: Int) { fun len() = x + y }",
       {"FUNCTION src::App::f", "CLASS src::Pt", "METHOD src::Pt::len"}, {}},
      {"the same with a line end", "package p\ndata class Pt(val x: Int, val y: Int) { fun len() = x + y }\n",
       {"CLASS src::Pt", "METHOD src::Pt::len"}, {}},
  };
  for (const Case& c : kCases) expect_case(c);
  // The test method's call is kept with its caller.
  auto r = kt::parse_file(kCases[0].src, "src/App.kt", "src::App", kRepo);
  ASSERT_TRUE(r.has_value());
  const graph::NodeId a = graph::node_id(kRepo, graph::NodeKind::METHOD, "src::FooTest::a");
  EXPECT_TRUE(std::any_of(r->calls.begin(), r->calls.end(), [&](const graph::CallSite& cs) {
    return cs.from == a && graph::qualifier_name(cs.qualifier) == "b";
  }));
}

// A clean file names nothing and reads exactly as before.
TEST(KotlinErrorRegions, CleanFilesNameNothing) {
  auto r = kt::parse_file("class A {\n  fun f() {}\n}\n", "src/App.kt", "src::App", kRepo);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->unread.empty());
  EXPECT_EQ(declarations(*r), (V{"CLASS src::A", "METHOD src::A::f"}));
}

// Every declaration line inside an error swallowed whole: the re-reads stay within the file's
// bytes once more, so a file of many such classes costs a small multiple of its parse.
TEST(KotlinErrorRegions, ManyBrokenClassesStayBounded) {
  std::string src;
  for (int i = 0; i < 400; ++i) src += fmt::format("class K{} {{ fun m{}() {{}} }}\n", i, i);
  auto r = kt::parse_file(src, "src/App.kt", "src::App", kRepo);
  ASSERT_TRUE(r.has_value());
  size_t classes = 0;
  for (const auto& [id, kind] : r->nav.kinds) classes += kind == graph::NodeKind::CLASS;
  EXPECT_EQ(classes, 400u);
}

// The grammar's scanner reads on after an annotation to the next white space, and at the end of
// the text it never comes: a re-read that ended straight after an annotation, or a file that
// ends inside one, never returned. The re-read now reaches the line end, and a scanner still
// advancing at the end of the text stops the parse as an error naming why.
TEST(KotlinErrorRegions, ParsesEndingAfterAnAnnotationReturn) {
  const Case kCases[] = {
      {"annotated `actual` classes of a multiplatform test module",
       "package p\n\n@RunWith(AndroidJUnit4::class)\nactual abstract class AndroidJUnit4Test\n\n"
       "@RunWith(RobolectricTestRunner::class)\n@Config(sdk = [34])\nactual abstract class RobolectricTest\n"
       "\nactual val context: Int = 1\n",
       {"CLASS src::AndroidJUnit4Test", "CLASS src::RobolectricTest"}, {}},
      {"the same with blanks after the annotation",
       "@RunWith(A::class)\nactual abstract class A\n\n@RunWith(B::class)  \t\nactual abstract class B\n",
       {"CLASS src::A", "CLASS src::B"}, {}},
  };
  for (const Case& c : kCases) expect_case(c);
  const char* const kEndInside[] = {"class Box\n@A(", "class C {\n  var x: Int = 0\n    @I"};
  for (const char* src : kEndInside) {
    SCOPED_TRACE(src);
    auto r = kt::parse_file(src, "src/App.kt", "src::App", kRepo);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(parsers::code::to_string(r.error()),
              "tree-sitter parse stopped: the grammar's scanner kept advancing at the end of the text");
  }
}

}  // namespace
