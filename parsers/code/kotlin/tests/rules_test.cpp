// The Kotlin parser's text rules (templates, URL texts, unquoting, verb-call scans), deep
// expressions, and the repository summary lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "state.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/kotlin/kotlin.hpp"

namespace rules_test {

using namespace vesk;
namespace kt = vesk::parsers::code::kotlin;

// Tests the text rules with tables of inputs and expected outputs, then whole sources for calls,
// routes, depth and summaries. The whole-source tests go through parse(), which fixes the module
// name and repository, and read counts, names or call sites from the record it returns. The
// summary tests feed such records to repo_summary_lines, in one case through a stand-alone chunk
// runner, and compare the finished lines.
constexpr graph::RepoId kRepo = 7;

// A failed parse marks the test as failed but does not stop it: the caller gets an empty record
// and goes on. The module name stays src::App whatever path is passed.
graph::FileParse parse(std::string_view src, std::string_view path = "src/App.kt") {
  auto r = kt::parse_file(src, path, "src::App", kRepo);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : graph::FileParse{};
}

// Sorted so that the result does not depend on the order of the kinds map.
std::vector<std::string> endpoint_names(const graph::FileParse& fp) {
  std::vector<std::string> out;
  for (const auto& [id, kind] : fp.nav.kinds)
    if (kind == graph::NodeKind::ENDPOINT) out.push_back(fp.nav.qnames.at(id));
  std::sort(out.begin(), out.end());
  return out;
}

// In the expected text each template has become "${…}", the ellipsis written as its three UTF-8
// bytes. templated says whether such a replacement took place, so "/a\$b" loses its backslash and
// still counts as plain.
struct TemplateCase {
  const char* name;
  const char* in;
  const char* out;
  bool templated;
};

// The nested case needs brace counting: in ${m[{1}]} the first closing brace ends the inner pair,
// not the template. A dollar before a digit or at the end of the text starts no template, and
// escapes other than the dollar's keep their backslash.
constexpr TemplateCase kTemplateCases[] = {
    {"plain", "/users", "/users", false},
    {"braced", "/u/${id}/x", "/u/${\xE2\x80\xA6}/x", true},
    {"nested braces", "/u/${m[{1}]}/x", "/u/${\xE2\x80\xA6}/x", true},
    {"unclosed brace", "/u/${id", "/u/${\xE2\x80\xA6}", true},
    {"identifier", "$base/users", "${\xE2\x80\xA6}/users", true},
    {"non-ASCII identifier", "/$\xC3\xA9t\xC3\xA9/x", "/${\xE2\x80\xA6}/x", true},
    {"lone dollar", "/cost/$5", "/cost/$5", false},
    {"trailing dollar", "/x$", "/x$", false},
    {"escaped dollar", "/a\\$b", "/a$b", false},
    {"other escape", "/a\\n", "/a\\n", false},
};

TEST(KotlinRules, NormaliseTemplates) {
  for (const auto& c : kTemplateCases) {
    SCOPED_TRACE(c.name);
    auto [text, templated] = kt::normalise_templates(c.in);
    EXPECT_EQ(text, c.out);
    EXPECT_EQ(templated, c.templated);
  }
}

struct UnquoteCase {
  const char* in;
  const char* out;
};
// Quotes come off only as a pair: a lone quote and a text without its closing quote stay as they
// are, while two quotes give the empty string.
constexpr UnquoteCase kUnquoteCases[] = {
    {"\"/x\"", "/x"}, {"\"\"\"/x\"\"\"", "/x"}, {"\"", "\""}, {"\"abc", "\"abc"}, {"\"\"", ""},
};

TEST(KotlinRules, Unquote) {
  for (const auto& c : kUnquoteCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(kt::spring::unquote(c.in), c.out);
  }
}

// found lists the calls as "VERB path" in the order the scan returns them.
struct ScanCase {
  const char* name;
  const char* src;
  const kt::routes::VerbNeedles* table;
  std::vector<std::string> found;
};

TEST(KotlinRules, ScanVerbCalls) {
  // The dot in app.get and the r in target( both stand where the ktor scan wants a boundary, so
  // neither is a call. Results follow the verbs' order and not the text's: the source with post
  // before get yields GET first. An escaped quote does not end the path, and the path keeps its
  // backslash.
  const ScanCase cases[] = {
      {"ktor brace after parens", "get(\"/x\")  ) {", &kt::routes::KTOR, {"GET /x"}},
      {"ktor needs a boundary", "app.get(\"/x\") {} target(\"/y\") {}", &kt::routes::KTOR, {}},
      {"ktor escaped quote", "get(\"/a\\\"b\") {", &kt::routes::KTOR, {"GET /a\\\"b"}},
      {"ktor grouped by verb", "post(\"/p\") {} get(\"/g\") {}", &kt::routes::KTOR,
       {"GET /g", "POST /p"}},
      {"javalin comma", "app.get(\"/items\" , h) app.get(\"/n\") {}", &kt::routes::JAVALIN,
       {"GET /items"}},
      {"router builder", "r.GET(\"/orders\", h) r.GET(\"x\")", &kt::routes::ROUTER_BUILDER,
       {"GET /orders"}},
      {"unterminated", "get(\"/x", &kt::routes::KTOR, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& [m, p] : kt::routes::scan_verb_calls(c.src, *c.table))
      got.push_back(std::string(m) + " " + p);
    EXPECT_EQ(got, c.found);
  }
}

// The one-pass site finder and the needle-by-needle searches find the same sites.
TEST(KotlinRules, VerbSitesMatchNeedleSearches) {
  // Texts chosen for awkward matches: empty, shorter than a needle, needles that touch or repeat,
  // verbs behind other letters, and a path that never ends.
  const char* sources[] = {
      "",
      "(\"",
      "get(\"/x\") {} app.get(\"/y\", h) r.GET(\"/z\") .OPTIONS(\"/o\")",
      "\"get(\"\"put(\"(\"patch(\"..delete(\" head(\"options(\".HEAD(\".PATCH(\"",
      "xget(\"get(\"get(\" post(\"/a\"post(\"/b\" .post(\"",
      "get(\"/unterminated",
  };
  // The number picks the matching member of VerbSites in the loop below, so the two must be kept
  // in step.
  const std::pair<const kt::routes::VerbNeedles*, int> tables[] = {
      {&kt::routes::ROUTER_BUILDER, 0}, {&kt::routes::JAVALIN, 1}, {&kt::routes::KTOR, 2}};
  for (const char* src : sources) {
    SCOPED_TRACE(src);
    kt::routes::VerbSites all = kt::routes::verb_sites(src);
    for (const auto& [table, which] : tables) {
      const kt::routes::NeedleSites& got =
          which == 0 ? all.router_builder : which == 1 ? all.javalin : all.ktor;
      EXPECT_EQ(got, kt::routes::needle_sites(src, *table));
      // Sites handed in from the shared pass must lead to the same calls as a scan that finds its
      // own.
      EXPECT_EQ(kt::routes::scan_verb_calls(src, *table, got),
                kt::routes::scan_verb_calls(src, *table));
    }
  }
}

// Generated code concatenates tens of thousands of terms; the walks keep their own stacks.
TEST(KotlinRules, HundredThousandTermConcatenation) {
  // Each added term puts the sum one level deeper in the tree, so a walk that recursed once per
  // level would need 100000 stack frames.
  std::string src = "class C(val restTemplate: RestTemplate) {\n  fun f() {\n    restTemplate.getForObject(\"http://h/a\"";
  for (int i = 0; i < 100000; ++i) src += " + x";
  src += ", String::class.java)\n  }\n}\n";
  graph::FileParse fp = parse(src);
  EXPECT_EQ(fp.kotlin.spring_clients, 1u);
  // Fatal, because the next line indexes the first name.
  ASSERT_EQ(endpoint_names(fp).size(), 1u);
  std::string path = endpoint_names(fp)[0];
  EXPECT_TRUE(path.starts_with("endpoint:GET:/a${\xE2\x80\xA6}${\xE2\x80\xA6}")) << path.substr(0, 80);
}

TEST(KotlinRules, DeeplyNestedCallsParse) {
  std::string src = "fun f() {\n  val v = ";
  for (int i = 0; i < 20000; ++i) src += "g(";
  src += "1";
  for (int i = 0; i < 20000; ++i) src += ")";
  src += "\n}\n";
  graph::FileParse fp = parse(src);
  // A loose bound: the point is that 20000 nested calls parse and return at all.
  EXPECT_GE(fp.calls.size(), 1u);
}

// The 2000 nested route blocks hold a single get, and only that verb call counts as a route.
// Likewise m, inside the innermost class, is the one METHOD, since r stands at the top level and
// is no member.
TEST(KotlinRules, DeeplyNestedDeclarationsAndRoutes) {
  std::string src;
  for (int i = 0; i < 2000; ++i) src += "class C" + std::to_string(i) + " {\n";
  src += "fun m() {}\n";
  for (int i = 0; i < 2000; ++i) src += "}\n";
  src += "fun Application.r() {\n  routing {\n";
  for (int i = 0; i < 2000; ++i) src += "route(\"/a\") {\n";
  src += "get(\"/x\") { }\n";
  for (int i = 0; i < 2000; ++i) src += "}\n";
  src += "  }\n}\n";
  graph::FileParse fp = parse(src);
  EXPECT_EQ(fp.kotlin.ktor_ast_routes, 1u);
  size_t methods = 0;
  for (const auto& [id, kind] : fp.nav.kinds) methods += kind == graph::NodeKind::METHOD;
  EXPECT_EQ(methods, 1u);
}

// Inside a routing block only the path arguments and then the lambda hold the function's
// calls; the routing calls themselves are none. A file without a routing call name keeps its
// calls too.
TEST(KotlinRules, CallSitesAroundRoutingBlocks) {
  struct Case {
    const char* name;
    const char* src;
    std::vector<std::string> calls;
  };
  // The lists are in source order. In the first case get, route and post are absent while helper,
  // from the path arguments of route, comes before inRoute from its lambda.
  const Case cases[] = {
      {"routing",
       "fun Application.r() {\n  before()\n  routing {\n    get(\"/x\") { inGet() }\n"
       "    route(\"/a\", helper()) { inRoute() }\n    post { inPost() }\n  }\n  after()\n}\n",
       {"before", "routing", "inGet", "helper", "inRoute", "inPost", "after"}},
      {"no routing word", "fun f() {\n  one(two())\n  obj.three { four() }\n}\n",
       {"one", "two", "three", "four"}},
      {"name next to a non-ASCII letter",
       "fun Application.r() {\n  routing {\n    get(\"/\xC3\xA9\") { inside() }\n  }\n}\n",
       {"routing", "inside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graph::FileParse fp = parse(c.src);
    std::vector<std::string> names;
    for (const graph::CallSite& site : fp.calls) {
      // Only bare and attribute calls are collected; a call with any other qualifier would be
      // missing from names, so the sources use just these two forms.
      if (const auto* bare = std::get_if<graph::QBare>(&site.qualifier)) names.push_back(bare->name);
      if (const auto* attr = std::get_if<graph::QAttribute>(&site.qualifier))
        names.push_back(attr->name);
    }
    EXPECT_EQ(names, c.calls);
  }
}

// A file's routing calls are found alike whether it spells the routing call names a few
// times (each place looked up in the tree) or many times (one walk of the subtrees over
// them); names that head no routing call find none either way.
TEST(KotlinRules, RoutingCallsWithFewOrManyNameOccurrences) {
  // Each "target" contains the letters of get, and all of them stand in a comment: the names occur
  // 40 times more without adding a call.
  std::string many = "// ";
  for (int i = 0; i < 40; ++i) many += "target ";
  many += "\n";
  // Two routes: get without a path inside route("/a"), and post("/b") below the same prefix.
  const std::string routing =
      "fun Application.r() {\n  routing {\n    route(\"/a\") {\n      get { }\n"
      "      post(\"/b\") { }\n    }\n  }\n}\n";
  // Looks like routing but has none: get and post called on a receiver, a variable named route,
  // and bare get and route calls without a lambda.
  const std::string no_routing =
      "fun f(m: Map<String, Int>) {\n  m.get(\"/x\")\n  val route = 1\n  x.post { }\n"
      "  get(\"/y\")\n  route(\"/z\")\n}\n";
  struct Case {
    const char* name;
    std::string src;
    uint64_t routes;
  };
  const Case cases[] = {
      {"few names", routing, 2},
      {"many names", many + routing, 2},
      {"few names heading no routing call", no_routing, 0},
      {"many names heading no routing call", many + no_routing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.src).kotlin.ktor_ast_routes, c.routes);
  }
}

TEST(KotlinRules, InvalidUtf8TextsReadEmpty) {
  graph::FileParse fp = parse("class \xFF\xFEX {\n  fun ok() {}\n}\nclass Good\n");
  // The byte 0xFF never occurs in valid UTF-8, so finding it in a name would mean raw source bytes
  // had got through.
  for (const auto& [id, q] : fp.nav.qnames) EXPECT_TRUE(q.find('\xFF') == std::string::npos);
}

TEST(KotlinSummary, LinesOfOneRepository) {
  graph::FileParse fp = parse("class A {\n  fun f() {\n    g()\n  }\n}\n");
  std::vector<graph::FileParse> files{fp};
  std::vector<std::string> want = {
      "[kotlin] entities: 1 file(s) types=1 fns=1 props=0 imports=0 routes=0 repo=r",
      "[kotlin] refs: calls=1 self=0 inherits=0 implements=0 field_types=0 repo=r",
      "[kotlin] local types: scopes=0 typed=0 unknown=0 repo=r",
      "[kotlin/spring] stereotypes=0 routes=0 composed=0 injects=0 entities=0 repos=0 repo=r",
      "[kotlin/ktor] ast routes=0 handled_by=0 (text_scan_would_find=0) repo=r",
      "[kotlin/retrofit] endpoints=0 components=0 spring_clients=0 repo=r",
      "[kotlin-ktor-client] endpoints=0 repo=r",
  };
  EXPECT_EQ(kt::repo_summary_lines(files, "r"), want);
  // The framework counts are the records' own: nothing carries over between summaries.
  EXPECT_EQ(kt::repo_summary_lines(files, "r"), want);
}

// Runs the chunks last to first, as a pool may.
void run_backwards(size_t n, const std::function<void(size_t)>& job) {
  // Testing before the decrement lets the unsigned counter run from n - 1 down to 0 without
  // wrapping, and runs nothing for n = 0. All jobs stay on the calling thread, so this checks that
  // order does not matter, not concurrent access.
  for (size_t k = n; k-- > 0;) job(k);
}

TEST(KotlinSummary, ChunksOnThePoolSumAsOneThread) {
  graph::FileParse a = parse(
      "@RestController\nclass A(private val b: B) : Base(), Api {\n  val p = 1\n"
      "  @GetMapping(\"/x\")\n  fun f() {\n    val q: Int = 2\n    this.g()\n  }\n}\n");
  graph::FileParse b = parse("import x.Y\nfun top() { other() }\n", "src/B.kt");
  // Enough records for several chunks, and a last chunk that is not full.
  std::vector<graph::FileParse> files;
  // i % 3 is 0 for 0, 3, up to 699, which makes 234 copies of a and 466 of b. Only a has a
  // stereotype and a route, one of each, hence the 234 expected for both below.
  for (int i = 0; i < 700; ++i) files.push_back(i % 3 ? b : a);
  auto serial = kt::repo_summary_lines(files, "r");
  EXPECT_EQ(kt::repo_summary_lines(files, "r", &run_backwards), serial);
  EXPECT_NE(serial[0].find("700 file(s)"), std::string::npos);
  EXPECT_NE(serial[3].find("stereotypes=234 routes=234"), std::string::npos) << serial[3];
}

TEST(KotlinSummary, SumsFrameworkCountsOfTheRecords) {
  graph::FileParse a = parse("@RestController\nclass A {\n  @GetMapping(\"/x\")\n  fun f() {}\n}\n");
  graph::FileParse b = parse("@Service\nclass B\n", "src/B.kt");
  std::vector<graph::FileParse> files{a, b};
  auto lines = kt::repo_summary_lines(files, "svc");
  // The stereotypes add up over the files, @RestController in a and @Service in b, while the
  // single route comes from a.
  EXPECT_EQ(lines[3],
            "[kotlin/spring] stereotypes=2 routes=1 composed=0 injects=0 entities=0 repos=0 repo=svc");
  EXPECT_EQ(kt::count_local_types(files), (kt::LocalTypeCounts{0, 0}));
}

}  // namespace
