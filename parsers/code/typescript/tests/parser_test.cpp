// Behaviour of the TypeScript parser that the golden fixtures do not show: the React +
// API-client fixture repository's client endpoints, the TSX dialect for React files, the
// summary lines, cells, the module node and bad input.
#include <filesystem>
#include <set>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "resume.hpp"
#include "ts_dump.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"

extern "C" const TSLanguage* tree_sitter_typescript();

namespace fs = std::filesystem;
using namespace vesk;
using ts_test::parse;

namespace {

// Sorted "ENDPOINT <short name> <- <caller qname>" lines of every file under `root`.
std::string endpoint_lines(const fs::path& root) {
  std::vector<std::string> lines;
  std::vector<fs::path> files;
  for (const auto& f : fs::recursive_directory_iterator(root))
    if (f.is_regular_file() && f.path().filename() != "expected.txt") files.push_back(f.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::string rel = fs::relative(f, root).generic_string();
    graph::FileParse fp = parse(ts_test::read_file(f.string()), rel);
    for (const auto& e : fp.edges) {
      auto k = graph::kind_of(fp.nav, e.to);
      if (!k || *k != graph::NodeKind::ENDPOINT) continue;
      lines.push_back(fmt::format("{} | {} <- {}", *graph::qname_of(fp.nav, e.to),
                                  *graph::name_of(fp.nav, e.to), ts_test::qn(fp, e.from)));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

size_t count_kind(const graph::FileParse& fp, graph::NodeKind k) {
  size_t n = 0;
  for (const auto& node : fp.nodes)
    if (graph::kind_of(fp.nav, node.id) == k) ++n;
  return n;
}

const graph::Node* node_named(const graph::FileParse& fp, std::string_view qname) {
  for (const auto& n : fp.nodes)
    if (auto* q = graph::qname_of(fp.nav, n.id); q && *q == qname) return &n;
  return nullptr;
}

std::string code_of(const graph::Node& n) {
  const graph::Cell* c = graph::find_cell(n.cells, graph::CellType::CODE);
  return c ? c->payload.data : "";
}

std::string stderr_of(std::string_view src, std::string_view path = "src/app.ts") {
  return ts_test::report_text(parse(src, path));
}

}  // namespace

TEST(ReactApiFixture, ClientEndpointsCarryTheirUrlLabels) {
  fs::path root = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/typescript/react_api";
  std::string got = endpoint_lines(root);
  if (std::getenv("VESK_UPDATE_GOLDEN")) std::ofstream(root / "expected.txt") << got;
  EXPECT_EQ(ts_test::read_file((root / "expected.txt").string()), got);
}

// Under the TypeScript dialect JSX becomes error nodes and `<Spinner ...` reads as a type
// assertion, so calls and fetches after it vanish; the TSX dialect keeps them all.
TEST(ReactApiFixture, TsxDialectKeepsCallsThatTheTypescriptDialectLoses) {
  fs::path file =
      fs::path(VESK_SOURCE_DIR) / "tests/fixtures/typescript/react_api/src/components/UserCard.tsx";
  std::string src = ts_test::read_file(file.string());
  graph::FileParse tsx = parse(src, "src/components/UserCard.tsx");
  graph::FileParse ts = parse(src, "src/components/UserCard.ts");
  EXPECT_EQ(count_kind(tsx, graph::NodeKind::ENDPOINT), 2u);
  EXPECT_LT(count_kind(ts, graph::NodeKind::ENDPOINT), 2u);
  EXPECT_GT(tsx.calls.size(), ts.calls.size());
}

TEST(TypescriptParser, SummaryLines) {
  struct Case {
    const char* name;
    const char* src;
    const char* path;
    const char* expected;  // exact standard-error text
  };
  constexpr Case kCases[] = {
      {"empty file prints nothing", "", "src/a.ts", ""},
      {"gate names sorted types",
       "class A { private b: B; private a: A2;\n m() { this.b.get(x); this.a.get(y); } }",
       "src/a.ts",
       "[ts-endpoint-gate] dropped non-HTTP receivers=2 (types=A2:1,B:1) file=src/a.ts\n"},
      {"http client types pass the gate",
       "class A { private h: MyHttpClient; private s: AuthHttpService;\n"
       " m() { this.h.get(x); this.s.get(y); } }",
       "src/a.ts", ""},
      {"inject-typed field passes", "import { inject } from '@angular/core';\n"
       "class A { http = inject(HttpClient); log = inject(Logger);\n"
       " m() { this.http.get(x); this.log.get(y); } }",
       "src/a.ts",
       "[ts-endpoint-gate] dropped non-HTTP receivers=1 (types=Logger:1) file=src/a.ts\n"},
      {"gate names database modules sorted",
       "import { db } from '@/db';\nimport knex from 'knex';\nfunction f(t) { db.delete(t); knex.get(t); db.get(t); }",
       "src/a.ts",
       "[ts-endpoint-gate] dropped database receivers=3 (modules=@/db:2,knex:1) file=src/a.ts\n"},
      {"only unresolved counted: no args line", "import api from './api';\napi.get(x);",
       "src/a.ts", ""},
      {"default import counts in the tally",
       "import api from './api';\nconst U = '/u';\nfunction f() { api.get(U); local.get(U); }",
       "src/a.ts",
       "[ts-endpoint-args] wrapper=0 local=1 field=0 method=0 unresolved=0 file=src/a.ts\n"},
      {"state other never negative", "class A { a = signal(1); b = input(); }", "src/a.ts",
       "[ts-state] call fields=2 (signal=2 other=0) calls=2 file=src/a.ts\n"},
      {"table cells alone print no orm line",
       "import { Entity } from 'typeorm';\n@Entity('t') class A {}", "src/a.ts",
       "[orm-typeorm] entities=1 table_cells=1 repo_calls=0 file=src/a.ts\n"},
      {"nest typeorm alone makes no entity",
       "import { InjectRepository } from '@nestjs/typeorm';\n@Entity('t') class A {}",
       "src/a.ts", ""},
      {"typeorm prefix without slash is no import",
       "import { Entity } from 'typeormx';\n@Entity('t') class A {}", "src/a.ts", ""},
      {"builders listed sorted",
       "function a(p) { return cfg.basePath + p; }\nfunction b(p) { return cfg.apiPrefix + p; }",
       "src/a.ts",
       "[ts-url-prefix] builders=2 ambiguous=0 keys=apiPrefix,basePath file=src/a.ts\n"},
      {"ten refs to two methods",
       "class C { a() {} b() {}\n m() { f(this.a); g(this.b); }\n n() { f(this.a); f(this.b); } }",
       "src/a.ts", "[ts-method-refs] uses=4 targets=2 file=src/a.ts\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stderr_of(c.src, c.path), c.expected);
  }
}

TEST(TypescriptParser, ModuleNodeAndEmptyFile) {
  graph::FileParse fp = parse("", "a.ts");
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(*graph::name_of(fp.nav, fp.nodes[0].id), "a");
  EXPECT_EQ(fp.nodes[0].id, graph::node_id(7, graph::NodeKind::MODULE, "a"));
  EXPECT_TRUE(fp.accessors.empty());

  auto r = parsers::code::typescript::parse_file("x();", "src/api/client.ts", "src::api::client", 9);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*graph::name_of(r->nav, r->nodes[0].id), "client");
  EXPECT_EQ(r->nodes[0].repo, 9u);
}

TEST(TypescriptParser, CodeCellsStartWhereTheDeclarationDoes) {
  graph::FileParse fp = parse(
      "/** Loads. */\nexport function load() {}\n"
      "class C {\n  @Get('/x')\n  @Auth()\n  find() {}\n}\n",
      "src/app.ts");
  const graph::Node* load = node_named(fp, "src::app::load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(code_of(*load), "function load() {}");
  const graph::Cell* doc = graph::find_cell(load->cells, graph::CellType::DOC);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->payload.data, "Loads.");
  const graph::Node* find = node_named(fp, "src::app::C::find");
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(code_of(*find), "@Get('/x')\n  @Auth()\n  find() {}");
  EXPECT_EQ(ts_test::rows_of(*find), "3-5");
}

TEST(TypescriptParser, RepeatedCallsKeepOneRecordEachAndOneRegistration) {
  graph::FileParse fp = parse(
      "class A { constructor(private http: HttpClient) {}\n"
      " m() { this.http.get('/api/users'); this.http.get('/api/users'); } }");
  graph::NodeId ep = graph::node_id(7, graph::NodeKind::ENDPOINT, "endpoint:GET:/api/users");
  size_t records = 0, edges = 0;
  for (const auto& n : fp.nodes)
    if (n.id == ep) {
      ++records;
      EXPECT_EQ(n.cells.size(), 1u);
    }
  for (const auto& e : fp.edges)
    if (e.to == ep && e.category == graph::EdgeCategory::CALLS) ++edges;
  EXPECT_EQ(records, 2u);
  EXPECT_EQ(edges, 2u);
  EXPECT_EQ(*graph::name_of(fp.nav, ep), "GET /api/users");
}

TEST(TypescriptParser, WrapperFieldTypeComesFromDeclaredMemberTypesOnly) {
  graph::FileParse fp = parse(
      "class A { private api: ApiBuilder; private other = new Builder();\n"
      " m() { fetch(this.api.url('/x')); fetch(this.other.url('/y')); } }");
  std::string d = ts_test::dump(fp);
  EXPECT_NE(d.find("\"wrapper\":\"url\",\"wrapper_of\":\"ApiBuilder\""), std::string::npos) << d;
  EXPECT_NE(d.find("\"path\":\"/y\",\"file\":\"src/app.ts\",\"line\":2,\"col\":35,"
                   "\"confidence\":\"weak\",\"wrapper\":\"url\"}"),
            std::string::npos)
      << d;
}

TEST(TypescriptParser, CommentsAmongClientCallArgumentsAreNotArguments) {
  struct Case {
    const char* src;
    const char* hit;  // the call's whole hit record, or "" for no endpoint
  };
  constexpr Case kCases[] = {
      {"fetch(/* users */ '/a');",
       R"({"method":"GET","path":"/a","file":"src/app.ts","line":1,"col":1,"confidence":"strong"})"},
      {"fetch('/a' /* no options */);",
       R"({"method":"GET","path":"/a","file":"src/app.ts","line":1,"col":1,"confidence":"strong"})"},
      {"fetch('/a', /* create */ { method: 'post' });",
       R"({"method":"POST","path":"/a","file":"src/app.ts","line":1,"col":1,"confidence":"strong"})"},
      {"import { api } from './api';\napi.get(/* list */ '/a');",
       R"({"method":"GET","path":"/a","file":"src/app.ts","line":2,"col":1,"confidence":"strong"})"},
      {"fetch(/* nothing */);", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    graph::FileParse fp = parse(c.src);
    std::vector<std::string> hits;
    for (const auto& n : fp.nodes)
      if (const graph::Cell* h = graph::find_cell(n.cells, graph::CellType::ENDPOINT_HIT))
        hits.push_back(h->payload.data);
    if (*c.hit == '\0') {
      EXPECT_TRUE(hits.empty());
    } else {
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0], c.hit);
    }
  }
}

TEST(TypescriptParser, InjectAliasOnlyCountsThroughTheImport) {
  struct Case {
    const char* name;
    const char* src;
    size_t injects;
  };
  constexpr Case kCases[] = {
      {"imported inject", "import { inject } from 'x';\nclass A { s = inject(Svc); }", 1},
      {"local inject", "function inject(x) {}\nclass A { s = inject(Svc); }", 0},
      {"alias counts, bare name does not",
       "import { inject as di } from 'x';\nclass A { s = di(Svc); t = inject(Other); }", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    graph::FileParse fp = parse(c.src);
    size_t n = 0;
    for (const auto& r : fp.unresolved)
      if (r.category == graph::EdgeCategory::INJECTS) ++n;
    EXPECT_EQ(n, c.injects);
  }
}

TEST(TypescriptParser, BadInputNeverCrashes) {
  // Invalid UTF-8 inside names and strings, broken syntax, deep nesting.
  std::string bad = "function f\xff() { fetch('/a\xfe'); }\nclass \xc0 { m( {\n";
  graph::FileParse fp = parse(bad);
  EXPECT_FALSE(fp.nodes.empty());
  // Text that is not UTF-8 reads as empty; valid neighbours keep theirs.
  graph::FileParse mixed = parse("function ok() {}\nfunction bad() { '\xff'; }\n");
  ASSERT_NE(node_named(mixed, "src::app::ok"), nullptr);
  EXPECT_EQ(code_of(*node_named(mixed, "src::app::ok")), "function ok() {}");
  ASSERT_NE(node_named(mixed, "src::app::bad"), nullptr);
  EXPECT_EQ(code_of(*node_named(mixed, "src::app::bad")), "");
  std::string chain = "class A { f: X";
  for (int i = 0; i < 20000; ++i) chain += " | null";
  chain += "; }";
  graph::FileParse fp4 = parse(chain);
  EXPECT_EQ(fp4.nav.member_types.begin()->second.at("f"), "X");
  std::string deep = "function g() { x(";
  for (int i = 0; i < 5000; ++i) deep += "[";
  graph::FileParse fp2 = parse(deep);
  EXPECT_FALSE(fp2.nodes.empty());
  std::string nested = "function h() { ";
  for (int i = 0; i < 3000; ++i) nested += "a(() => ";
  nested += "1";
  for (int i = 0; i < 3000; ++i) nested += ")";
  nested += "; }";
  graph::FileParse fp3 = parse(nested);
  EXPECT_EQ(fp3.calls.size(), 3000u);
}

TEST(TypescriptParser, IntraFileEvidenceNamesTheFrameworkOfThePath) {
  struct Case {
    const char* path;
    const char* emitter;
  };
  constexpr Case kCases[] = {
      {"src/app/app.component.ts", "\"emitter\":\"parser:angular\""},
      {"src/App.vue", "\"emitter\":\"parser:vue\""},
      {"src/a.component.ts.vue", "\"emitter\":\"parser:vue\""},
      {"src/app.tsx", "\"emitter\":\"parser:typescript\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    graph::FileParse fp = parse("function f() {}\nfunction g() { f(); }", c.path);
    bool found = false;
    for (const auto& e : fp.edges)
      if (e.category == graph::EdgeCategory::CALLS && !e.cells.empty())
        found = e.cells[0].payload.data.find(c.emitter) != std::string::npos;
    EXPECT_TRUE(found);
  }
}

// Each call owns its parser and accumulator: parallel parses give the serial result.
TEST(TypescriptParser, ParallelParsesMatchTheSerialOne) {
  fs::path file = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/typescript/units/http/client.ts";
  std::string src = ts_test::read_file(file.string());
  testing::internal::CaptureStderr();
  std::string serial = ts_test::dump(parse(src, "http/client.ts"));
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = ts_test::dump(parse(src, "http/client.ts")); });
  for (auto& t : threads) t.join();
  testing::internal::GetCapturedStderr();
  for (const auto& g : got) EXPECT_EQ(g, serial);
}

namespace {

struct ResumeCase {
  const char* name;
  std::string src;
  std::vector<std::string> want;  // dump lines that must be there
  std::string report;
  std::string unread;                    // the rows named as read without a node, "a-b,c-d"
  std::vector<std::string> absent = {};  // dump line starts that must not be there
};

// A declaration the grammar cannot parse: its error runs on to the end of the file.
constexpr const char* kDual = "const dual: {\n  <A extends B>(): A\n  <A extends B>(): A\n} = f\n";

const ResumeCase kResumeCases[] = {
    {"two generic call signatures in a type literal",
     "const dual: {\n  <A extends B>(): A\n  <A extends B>(): A\n} = f\n"
     "export function after() {}\nexport class After {}\n",
     {"node FUNCTION src::app::after rows=4-4", "node CLASS src::app::After rows=5-5"},
     "[ts-resume] resumed=1 statements=2 file=src/app.ts\n", "0-0"},
    {"exported, after a declaration that parses",
     "export function before() {}\nexport const dual: {\n  <A extends B>(): A\n"
     "  <A extends B>(): A\n} = f\nexport function after() {}\n",
     {"node FUNCTION src::app::before rows=0-0", "node FUNCTION src::app::after rows=5-5"},
     "[ts-resume] resumed=1 statements=1 file=src/app.ts\n", "1-1"},
    {"the construct twice",
     "const a: {\n  <A extends B>(): A\n  <A extends B>(): A\n} = f\nfunction one() {}\n"
     "const b: {\n  <A extends B>(): A\n  <A extends B>(): A\n} = f\nfunction two() {}\n",
     {"node FUNCTION src::app::one rows=4-4", "node FUNCTION src::app::two rows=9-9"},
     "[ts-resume] resumed=2 statements=2 file=src/app.ts\n", "0-0,5-5"},
    {"no error, no resume", "function f() {}\nclass C {}\n",
     {"node FUNCTION src::app::f rows=0-0", "node CLASS src::app::C rows=1-1"}, "", ""},
    {"a declaration line inside a template literal is not a resume point",
     std::string(kDual) + "export const t = `\nexport function inner() {}\n`\nexport function after() {}\n",
     {"node FUNCTION src::app::after rows=7-7"},
     "[ts-resume] resumed=1 statements=2 file=src/app.ts\n", "0-0",
     {"node FUNCTION src::app::inner"}},
    {"a decorator stays with the class it decorates",
     std::string(kDual) + "@Injectable({\n  providedIn: 'root',\n})\nexport class Shown {}\n",
     {"node CLASS src::app::Shown rows=7-7"}, "[ts-resume] resumed=1 statements=1 file=src/app.ts\n", "0-0"},
    {"the construct in every declaration after the first error",
     std::string(kDual) + kDual + kDual + "function last() {}\n",
     {"node FUNCTION src::app::last rows=12-12"},
     "[ts-resume] resumed=3 statements=1 file=src/app.ts\n", "0-0,4-4,8-8"},
    {"a regex the line scan misreads keeps the rest whole, then resumes inside it",
     std::string(kDual) + "function g() { return /[(]/ }\n" + kDual + "function two() {}\n",
     {"node FUNCTION src::app::g rows=4-4", "node FUNCTION src::app::two rows=9-9"},
     "[ts-resume] resumed=2 statements=2 file=src/app.ts\n", "0-0,5-5"},
    {"a whole-file error keeps the import the file opens with",
     "import { A } from \"./a\"\nexport const clamp: {\n  <Min extends D>(\n    options: { readonly minimum: Min }\n"
     "  ): <A extends D>(self: A) => A\n  <A extends D>(\n    self: A\n  ): A\n} = f\nexport function after() {}\n",
     {"import symbol ./a A alias=- line=0", "node FUNCTION src::app::after rows=9-9"},
     "[ts-resume] resumed=2 statements=2 file=src/app.ts\n", "1-1"},
};

}  // namespace

TEST(TypescriptParser, ResumesAfterAnErrorThatSwallowsTheFile) {
  for (const auto& c : kResumeCases) {
    SCOPED_TRACE(c.name);
    graph::FileParse fp = parse(c.src, "src/app.ts");
    std::string got = ts_test::dump(fp);
    for (const auto& line : c.want) {
      EXPECT_NE(got.find(line + "\n"), std::string::npos) << line << "\n" << got;
    }
    for (const auto& line : c.absent) EXPECT_EQ(got.find(line), std::string::npos) << line;
    EXPECT_EQ(ts_test::report_text(fp), c.report);
    // The construct itself is in no node: its lines are named, so the build lists the file.
    std::string unread;
    for (const auto& r : fp.unread) unread += fmt::format("{}{}-{}", unread.empty() ? "" : ",", r.first, r.last);
    EXPECT_EQ(unread, c.unread);
  }
}

// Every declaration after the error is found again, each on its own line.
TEST(TypescriptParser, ResumedDeclarationsKeepTheirLines) {
  constexpr int kFunctions = 300;
  std::string src = kDual;
  for (int i = 0; i < kFunctions; ++i)
    src += fmt::format("export function f{}(a: number): number {{\n  return a + {};\n}}\n", i, i);
  graph::FileParse fp = parse(src, "src/app.ts");
  std::string got = ts_test::dump(fp);
  for (int i = 0; i < kFunctions; ++i) {
    std::string line = fmt::format("node FUNCTION src::app::f{} rows={}-{}\n", i, 4 + 3 * i, 6 + 3 * i);
    EXPECT_NE(got.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(ts_test::report_text(fp),
            fmt::format("[ts-resume] resumed=1 statements={} file=src/app.ts\n", kFunctions));
}

// The resume parses of a file share its one budget: with the budget spent they stop, and the
// file is an OverBudget error instead of a parse with a budget of its own per resume.
TEST(TypescriptParser, ResumeParsesDrawOnTheFilesBudget) {
  using namespace vesk::parsers::code;
  std::string src = kDual;
  for (int i = 0; i < 2000; ++i) src += "export function f" + std::to_string(i) + "() {}\n";
  auto parser = make_parser(::tree_sitter_typescript());
  ASSERT_TRUE(parser.has_value());
  auto tree = parse_source(parser->get(), src);
  ASSERT_TRUE(tree.has_value());
  TSNode root = ts_tree_root_node(tree->get());
  auto spent = typescript::top_level_statements(parser->get(), root, src, parse_budget_of(-1.0));
  ASSERT_FALSE(spent.has_value());
  EXPECT_EQ(spent.error().kind, ParseError::Kind::OverBudget);
  auto fresh = typescript::top_level_statements(parser->get(), root, src, parse_budget_of(60.0));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_GE(fresh->kids.size(), 2000u);
}

namespace {

TEST(TypescriptParser, CredentialsInUrlsAndDocsNeverReachACell) {
  struct Case {
    const char* src;
    const char* secret;  // must not appear in any cell
    const char* kept;    // must appear in some cell
  };
  constexpr Case kCases[] = {
      {"fetch('https://admin:pw1234@api.example.com/v1/orders');", "pw1234", "api.example.com"},
      {"fetch('https://TOKEN9876@api.example.com/v1/orders');", "TOKEN9876", "api.example.com"},
      {"fetch('https://api.example.com/v1/orders?api_key=abcdef123');", "abcdef123", "api_key=***"},
      {"fetch(`https://u:hunter2@h.example.com/${id}`);", "hunter2", "h.example.com"},
      {"/** Call with password=hunter22 please */\nexport function load() {}", "hunter22",
       "password=***"},
      {"/** Key: ghp_abcdefghijklmnopqrstuvwxyz0123 */\nexport const k = 'a'.repeat(40);",
       "ghp_abcdefghijklmnopqrstuvwxyz0123", "Key: ***"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    graph::FileParse fp = parse(c.src);
    bool kept = false;
    for (const auto& n : fp.nodes)
      for (const auto& cell : n.cells) {
        if (cell.kind == graph::CellType::CODE) continue;  // the source itself
        EXPECT_EQ(cell.payload.data.find(c.secret), std::string::npos) << cell.payload.data.view();
        if (cell.payload.data.find(c.kept) != std::string::npos) kept = true;
      }
    EXPECT_TRUE(kept);
  }
}

}  // namespace

namespace {

// Top-level functions and classes the statement walk makes no node for are counted on the
// file's report, and the file's loss names the forms counted, so the build lists it among its
// parse errors; the shapes it does read count nothing.
TEST(TypescriptParser, DeclarationsWithoutANodeAreCounted) {
  struct Case {
    const char* src;
    const char* report;  // the count line, or "" when nothing is left out
    const char* loss;    // the loss, or "" when nothing is left out
  };
  constexpr Case kCases[] = {
      {"module.exports = class Store { get(k) { return k; } };\nexports.run = function (x) { return x; };\n"
       "res.send = function send(b) { return b; };\nmodule.exports.stop = () => 2;\n",
       "assigned=4 default=0 generators=0 class_values=0 object_members=0", "4 declaration(s) read without a node: assigned=4"},
      {"export default function () { return 1; }\n", "assigned=0 default=1 generators=0 class_values=0 object_members=0",
       "1 declaration(s) read without a node: default=1"},
      {"export default async () => 3;\n", "assigned=0 default=1 generators=0 class_values=0 object_members=0",
       "1 declaration(s) read without a node: default=1"},
      {"function* ids() { yield 1; }\n", "assigned=0 default=0 generators=1 class_values=0 object_members=0",
       "1 declaration(s) read without a node: generators=1"},
      {"var Socket = class { connect() {} };\nexport const Svc = class {};\n",
       "assigned=0 default=0 generators=0 class_values=2 object_members=0",
       "2 declaration(s) read without a node: class_values=2"},
      // Wrapped functions count as the functions they wrap.
      {"exports.handler = wrap(async (event) => event);\nexport default memo(() => 1);\n",
       "assigned=1 default=1 generators=0 class_values=0 object_members=0",
       "2 declaration(s) read without a node: assigned=1 default=1"},
      // Whatever the wrapper's name, unless it is known to compute a value.
      {"exports.getAll = catchAsync(async (req, res, next) => res.json(1));\n"
       "module.exports.getOne = catchAsync(async (req, res) => 2);\nexports.create = factory.createOne(Tour);\n"
       "exports.h = ((e) => e) as Handler;\nexports.list = items.filter((x) => x);\n",
       "assigned=3 default=0 generators=0 class_values=0 object_members=0",
       "3 declaration(s) read without a node: assigned=3"},
      // An options object's functions, nested objects and a call's object argument included.
      {"export default { name: 'Nav', data() { return {}; }, methods: { go() { return this.stop(); }, "
       "back: function () {} }, computed: { n: () => 1 }, props: { a: String } };\n",
       "assigned=0 default=0 generators=0 class_values=0 object_members=4",
       "4 declaration(s) read without a node: object_members=4"},
      {"export default defineComponent({ setup() { return use(); }, methods: { go() {} } });\n",
       "assigned=0 default=0 generators=0 class_values=0 object_members=2",
       "2 declaration(s) read without a node: object_members=2"},
      {"export default withAuth(async function mw(req) { return req; }, { callbacks: { ok() {} } });\n",
       "assigned=0 default=1 generators=0 class_values=0 object_members=1",
       "2 declaration(s) read without a node: default=1 object_members=1"},
      // Object literals a top-level declarator or assignment holds; a call's object too.
      {"const api = { get() { return 1; }, nested: { put: () => 2 } };\nmodule.exports = { run: function () {} };\n"
       "const store = createStore({ actions: { load() {} } });\n",
       "assigned=0 default=0 generators=0 class_values=0 object_members=4",
       "4 declaration(s) read without a node: object_members=4"},
      // The functions of an options object beside the `setup` a declarator's FUNCTION is.
      {"const C = defineComponent({ setup() { return use(); }, methods: { go() {} } });\n"
       "exports.D = defineComponent({ setup() {}, methods: { back() {}, on: () => 1 } });\n",
       "assigned=1 default=0 generators=0 class_values=0 object_members=3",
       "4 declaration(s) read without a node: assigned=1 object_members=3"},
      // A value computed from a callback is no declaration.
      {"export const doubled = [1, 2].map((x) => x * 2);\nexports.list = items.map((x) => x);\n"
       "export default fetch('/a').then((r) => r.json());\n",
       "", ""},
      // Read shapes: a node each, nothing counted.
      {"export default function App() {}\nexport default class extends Base {}\nconst f = () => 1;\n"
       "class A {}\nexports.limit = 10;\nx = y;\nexport default { name: 'x', props: { a: 1 } };\n"
       "const routes = [{ path: '/', component: () => import('./A') }];\nconst cfg = { a: 1 };\n",
       "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    graph::FileParse fp = parse(c.src, "src/app.js");
    std::string got = ts_test::report_text(fp);
    std::string want = *c.report ? fmt::format("[ts-unread] declarations without a node: {} file=src/app.js\n", c.report) : "";
    EXPECT_EQ(got, want);
    std::vector<std::string> losses;
    if (*c.loss) losses.push_back(fmt::format("src/app.js: {} (typescript)", c.loss));
    EXPECT_EQ(fp.report.losses, losses);
  }
}

// A function wrapped in a call (`forwardRef`, `memo`, `observer`, `styled(…)`, the `setup` of
// `defineComponent`) is that function: a FUNCTION under the declarator's name, exported or
// not, with the calls of the wrapped body; a call that wraps no function stays what it was.
TEST(TypescriptParser, AFunctionWrappedInACallIsThatFunction) {
  struct Case {
    const char* src;
    const char* name;    // the declarator
    const char* callee;  // a call the function makes, or "" when it is no function
  };
  constexpr Case kCases[] = {
      {"export const Button = React.forwardRef<HTMLButtonElement, Props>(({ className, ...props }, ref) => {\n"
       "  return <button className={cn(\"btn\", className)} ref={ref} {...props} />\n})\n",
       "Button", "cn"},
      {"export const Card = React.memo(function Card(props) { return <div className={cn(\"card\")} /> })\n", "Card",
       "cn"},
      {"const Inner = forwardRef((props, ref) => <span className={cn(\"inner\")} />)\nexport { Inner }\n", "Inner",
       "cn"},
      {"const Both = memo(forwardRef((p, r) => pick(p)))\n", "Both", "pick"},
      {"const Title = styled(Base)(({ theme }) => spacing(theme))\n", "Title", "spacing"},
      {"export const Counter = observer(() => useStore().count)\n", "Counter", "useStore"},
      {"export const Panel = defineComponent({ name: 'Panel', setup(props) { return useThing(props); } })\n", "Panel",
       "useThing"},
      {"export const store = createStore({ state: 1 })\n", "store", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    std::string got = ts_test::dump(parse(c.src, "src/app.tsx"));
    const std::string fn = fmt::format("node FUNCTION src::app::{}", c.name);
    const std::string var = fmt::format("node STATE_VAR src::app::{}", c.name);
    if (*c.callee) {
      EXPECT_NE(got.find(fn), std::string::npos) << got;
      EXPECT_EQ(got.find(var), std::string::npos) << got;
      EXPECT_NE(got.find(fmt::format("call src::app::{} Bare({})", c.name, c.callee)), std::string::npos) << got;
    } else {
      EXPECT_EQ(got.find(fn), std::string::npos) << got;
      EXPECT_NE(got.find(var), std::string::npos) << got;
    }
  }
}

// A value a call known to compute one makes from its callbacks (an array, a promise, a context,
// a reactive, a deferred or an i18n value, a server, a timer) stays that value: no FUNCTION, a
// STATE_VAR when it is an exported constant, and the callbacks' calls made by that node, or by
// the module where there is none. Any other call given a function literal may return it, so
// what holds it is a FUNCTION, as is a declarator typed as a function or one the file calls; so
// is a function literal behind parentheses, `as`, `satisfies` or `!`.
// A top-level declarator of `src` and the node it makes, with what calls `helper` in it.
struct DeclaratorCase {
  const char* src;
  const char* name;    // the declarator
  const char* kind;    // its node: "FUNCTION", "STATE_VAR" or "" for none
  const char* caller;  // what calls `helper`
};

void expect_declarators(std::span<const DeclaratorCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    std::string got = ts_test::dump(parse(c.src, "src/app.ts"));
    for (const char* kind : {"FUNCTION", "STATE_VAR"}) {
      const bool want = std::string_view(c.kind) == kind;
      EXPECT_EQ(got.find(fmt::format("node {} src::app::{} ", kind, c.name)) != std::string::npos, want) << got;
    }
    EXPECT_NE(got.find(fmt::format("call {} Bare(helper)", c.caller)), std::string::npos) << got;
  }
}

TEST(TypescriptParser, AValueComputedThroughACallbackStaysAValue) {
  constexpr DeclaratorCase kCases[] = {
      {"export const doubled = [1, 2, 3].map((x) => helper(x))\n", "doubled", "STATE_VAR", "src::app::doubled"},
      {"const table = Array.from({ length: 4 }, (_, i) => helper(i))\n", "table", "", "src::app"},
      {"export const Ctx = createContext(() => helper(0))\n", "Ctx", "STATE_VAR", "src::app::Ctx"},
      {"export const users = fetch(\"/api\").then((r) => helper(r))\n", "users", "STATE_VAR", "src::app::users"},
      {"const text = computed(() => helper(n.value))\n", "text", "", "src::app"},
      {"export let later = items.filter((x) => helper(x))\n", "later", "", "src::app"},
      {"export const tick = Effect.sync(() => helper(Date.now()))\n", "tick", "STATE_VAR", "src::app::tick"},
      {"export const BLOCK_COMMANDS = EDITOR_COMMANDS.filter((c) => helper(c))\n", "BLOCK_COMMANDS", "STATE_VAR",
       "src::app::BLOCK_COMMANDS"},
      {"export const total = items.reduce((a, x) => helper(a, x), 0)\n", "total", "STATE_VAR", "src::app::total"},
      {"export const stop = watch(src, () => helper(1))\n", "stop", "STATE_VAR", "src::app::stop"},
      {"export const paused = watchPausable(src, (v) => helper(v))\n", "paused", "STATE_VAR", "src::app::paused"},
      {"export const isOver = computedEager(() => helper(5))\n", "isOver", "STATE_VAR", "src::app::isOver"},
      {"const isSender = toRef(() => helper(links.value))\n", "isSender", "", "src::app"},
      {"export const picked = reactivePick(obj, (v) => helper(v))\n", "picked", "STATE_VAR", "src::app::picked"},
      {"export const i18nProvider = polyglotI18nProvider((locale) => helper(locale), 'en')\n", "i18nProvider",
       "STATE_VAR", "src::app::i18nProvider"},
      {"const server = app.listen(3000, () => helper('up'))\n", "server", "", "src::app"},
      {"const started = Layer.sync(Tag)(() => helper(1))\n", "started", "", "src::app"},
      {"const app = new Hono()\n  .use('*', (c, next) => next())\n  .get('/', (c) => helper(c))\n", "app", "",
       "src::app"},
      // Values built by a chain on a value, by a call of the table, or typed as no function.
      {"export const Email = z.string().refine((s) => helper(s))\n", "Email", "STATE_VAR", "src::app::Email"},
      {"export const Upper = z.string().transform((s) => helper(s))\n", "Upper", "STATE_VAR", "src::app::Upper"},
      {"const category: z.ZodType<Category> = z.lazy(() => helper(z.object({})))\n", "category", "STATE_VAR",
       "src::app::category"},
      {"const refined = z.string().refine((s) => helper(s))\nexport let later = t.procedure.query(() => helper(1))\n",
       "later", "STATE_VAR", "src::app::later"},
      {"export const vote = pgTable('Vote', { id: uuid('id') }, (t) => ({ pk: helper(t.id) }))\n", "vote",
       "STATE_VAR", "src::app::vote"},
      {"export const usersRelations = relations(users, ({ many }) => ({ posts: helper(many) }))\n",
       "usersRelations", "STATE_VAR", "src::app::usersRelations"},
      {"export const authed = t.procedure.use((opts) => helper(opts))\n", "authed", "STATE_VAR",
       "src::app::authed"},
      {"export const logged = t.middleware(({ next }) => helper(next))\n", "logged", "STATE_VAR",
       "src::app::logged"},
      {"export const all = [].concat(items.map((x) => helper(x)))\n", "all", "STATE_VAR", "src::app::all"},
      {"export const slug = title.replace(/ /g, (m) => helper(m))\n", "slug", "STATE_VAR", "src::app::slug"},
      {"export const eqKey = fromEquals((x, y) => helper(x, y))\n", "eqKey", "STATE_VAR", "src::app::eqKey"},
      {"interface Ord<A> { readonly compare: (x: A, y: A) => number }\n"
       "export const ordDate: Ord<Date> = pipe(N.Ord, contramap((d) => helper(d)))\n",
       "ordDate", "STATE_VAR", "src::app::ordDate"},
      {"export const next = createNextState(base, (draft) => { helper(draft) })\n", "next", "STATE_VAR",
       "src::app::next"},
      {"export const server = setupServer(http.get('/user', () => helper(1)))\n", "server", "STATE_VAR",
       "src::app::server"},
      {"export const one = useMemo(() => helper(1), [])\n", "one", "STATE_VAR", "src::app::one"},
      {"export const data = useAsyncData(async () => helper(1))\n", "data", "STATE_VAR", "src::app::data"},
      {"export const allowsEval: { value: boolean } = cached(() => helper(1))\n", "allowsEval", "STATE_VAR",
       "src::app::allowsEval"},
      {"export const ids: string[] = load(() => helper(1))\n", "ids", "STATE_VAR", "src::app::ids"},
      {"interface Options { cwd: string }\nexport const $: Shell & Options = make(() => helper(1))\n", "$",
       "FUNCTION", "src::app::$"},
      {"interface Options { cwd: string }\nexport const opts: Options & { verbose: boolean } = make(() => helper(1))\n",
       "opts", "STATE_VAR", "src::app::opts"},
      // What a callee of the file returns, and how the file uses the name.
      {"function lazyBox(get) {\n  return { get value() { return get() } }\n}\n"
       "export const box = lazyBox(() => helper(1))\n",
       "box", "STATE_VAR", "src::app::box"},
      {"function map(f) { return (xs) => xs.map(f) }\nexport const double = map((x) => helper(x))\n", "double",
       "FUNCTION", "src::app::double"},
      {"function traced(fn) { return new Proxy(fn, {}) }\nexport const run = traced(() => helper(1))\n", "run",
       "FUNCTION", "src::app::run"},
      {"export const bench = makeBench(() => helper(1))\nbench.run()\n", "bench", "STATE_VAR", "src::app::bench"},
      {"export const rows = makeData(() => helper(1))\nexport const first = { ...rows }\n", "rows", "STATE_VAR",
       "src::app::rows"},
      {"export const Thing = from(() => helper(1))\nexport const made = new Thing()\n", "Thing", "FUNCTION",
       "src::app::Thing"},
      {"const breaking = candidates.filter((i) => helper(i))\nlog(`${breaking.length} breaking`)\n", "breaking", "",
       "src::app"},
      // Every export of a server-action module is a function, however it is built.
      {"'use server';\nexport const addPost = nextProc.input(schema).mutation(async (opts) => helper(opts))\n",
       "addPost", "FUNCTION", "src::app::addPost"},
      {"'use server';\nconst posts = db.select().from(t).then((rows) => helper(rows))\n", "posts", "",
       "src::app"},
      // Wrappers of the function they are given keep it, on a namespace or not.
      {"export const Tabs = Object.assign((props) => helper(props), { Tab })\n", "Tabs", "FUNCTION",
       "src::app::Tabs"},
      {"export const save = _.debounce(() => helper(1), 100)\nsave.cancel()\n", "save", "FUNCTION",
       "src::app::save"},
      {"export const ZodString: core.$constructor<ZodString> = core.$constructor('ZodString', (inst) => "
       "helper(inst))\n",
       "ZodString", "FUNCTION", "src::app::ZodString"},
      {"import * as utils from './utils'\nexport const getAll = utils.catchAsync(async (req, res) => helper(req))\n",
       "getAll", "FUNCTION", "src::app::getAll"},
      {"export const api = functions.https.onRequest((req, res) => helper(req))\n", "api", "FUNCTION",
       "src::app::api"},
      {"export const handler = middy(async (event) => helper(event))\nhandler.use(parser())\n", "handler",
       "FUNCTION", "src::app::handler"},
      {"export const createApp = ViteSSG(App, { routes }, (ctx) => helper(ctx))\n", "createApp", "FUNCTION",
       "src::app::createApp"},
      {"export const toggle = produce((draft) => { helper(draft) })\n", "toggle", "FUNCTION", "src::app::toggle"},
      {"export const format = winston.format((info) => helper(info))\nexport const logger = make(format())\n",
       "format", "FUNCTION", "src::app::format"},
      // A wrapper's result, and a declarator typed as a function.
      {"export const flatMap: {\n  <A>(f: (a: A) => B): (self: A) => B\n  <A>(self: A, f: (a: A) => B): B\n} = "
       "dual(2, (self, f) => helper(self))\n",
       "flatMap", "FUNCTION", "src::app::flatMap"},
      {"export const getOrThrow: <A>(self: A | undefined) => A = getOrThrowWith(() =>\n  helper(1)\n)\n",
       "getOrThrow", "FUNCTION", "src::app::getOrThrow"},
      {"export const useCounter = defineStore('counter', () => ({ n: helper(0) }))\n", "useCounter", "FUNCTION",
       "src::app::useCounter"},
      {"export const optional = memoize((ast) => helper(ast))\n", "optional", "FUNCTION", "src::app::optional"},
      {"export const Guarded = withAuth((props) => helper(props))\n", "Guarded", "FUNCTION", "src::app::Guarded"},
      {"export const spy = vi.fn((n: number) => helper(n))\n", "spy", "FUNCTION", "src::app::spy"},
      // A call the engine cannot tell computes a value keeps the function it is given.
      {"export const never: Resolver<never> = make(() => helper(1))\n", "never", "FUNCTION", "src::app::never"},
      {"const createUser = catchAsync(async (req, res) => {\n  res.send(await helper(req.body))\n})\n"
       "module.exports = { createUser }\n",
       "createUser", "FUNCTION", "src::app::createUser"},
      {"export const getOrders = wrapAsync(async (req, res) => helper(req))\n", "getOrders", "FUNCTION",
       "src::app::getOrders"},
      {"export const GET = auth(async (req) => helper(req))\n", "GET", "FUNCTION", "src::app::GET"},
      {"export const handler = middy(async (event) => helper(event))\n", "handler", "FUNCTION",
       "src::app::handler"},
      {"const load = tryCatch(withRetry(async () => helper(1)))\n", "load", "FUNCTION", "src::app::load"},
      {"const limited = pLimit(2)((n) => helper(n))\n", "limited", "FUNCTION", "src::app::limited"},
      {"export const Box = forwardRefWithAs((props, ref) => helper(props))\n", "Box", "FUNCTION", "src::app::Box"},
      {"const useLogin = create((set) => ({ login: (u) => set(helper(u)) }))\nexport default useLogin\n",
       "useLogin", "FUNCTION", "src::app::useLogin"},
      {"export const Login = React.lazy(() => helper(() => import('./pages/Login')))\n", "Login", "FUNCTION",
       "src::app::Login"},
      {"const Repos = dynamic(() => helper(import('./repos')), { ssr: false })\n", "Repos", "FUNCTION",
       "src::app::Repos"},
      {"export const effectFunction = Effect.fn('f')(function* (n) { yield n }, Effect.catch((e) => helper(e)))\n",
       "effectFunction", "FUNCTION", "src::app::effectFunction"},
      // The function behind parentheses, an assertion or a non-null mark.
      {"type Make = (n: number) => number\nexport const make = ((n: number) => helper(n)) as Make\n", "make",
       "FUNCTION", "src::app::make"},
      {"export const make = ((n: number) => helper(n)) satisfies Make\n", "make", "FUNCTION", "src::app::make"},
      {"export const make = ((n: number) => helper(n))!\n", "make", "FUNCTION", "src::app::make"},
      {"export const make = (((n: number) => helper(n)))\n", "make", "FUNCTION", "src::app::make"},
      {"const make = (function (n) { return helper(n) } as unknown) as Make\n", "make", "FUNCTION",
       "src::app::make"},
      {"export const Both = memo(forwardRef((p, r) => helper(p))) as typeof Inner\n", "Both", "FUNCTION",
       "src::app::Both"},
      {"export const list = ([1, 2].map((x) => helper(x))) as number[]\n", "list", "STATE_VAR", "src::app::list"},
      // Whatever the call's name, the file calls what it returned.
      {"const run = batch((calls) => helper(calls))\nexport function go() { return run([]) }\n", "run", "FUNCTION",
       "src::app::run"},
      {"const Label = styled.span(({ theme }) => helper(theme))\n", "Label", "FUNCTION", "src::app::Label"},
  };
  expect_declarators(kCases);
}

// Declarators one callee builds in a file share one kind, decided by the evidence any of them
// gives; `pipe` given a value is a value, a composition keeps its function.
TEST(TypescriptParser, OneCalleeGivesOneKind) {
  constexpr DeclaratorCase kCases[] = {
      // A starter's drizzle schema: the sibling read through a member tells for the others.
      {"export const posts = createTable('post', (d) => ({ id: helper(d) }))\n"
       "export const users = createTable('user', (d) => ({ id: d.text() }))\n"
       "export const accounts = createTable('account', (d) => ({ userId: d.text().references(() => users.id) }))\n",
       "posts", "STATE_VAR", "src::app::posts"},
      {"const a = make(() => helper(1))\nconst b = make(() => 2)\nb()\n", "a", "FUNCTION", "src::app::a"},
      {"const a = make(() => helper(1))\nconst b: string[] = make(() => [])\n", "a", "STATE_VAR", "src::app::a"},
      // Siblings that disagree tell nothing; a declarator's own evidence stays its own.
      {"const a = make(() => helper(1))\nconst b = make(() => 2)\nconst c = make(() => 3)\nb()\nc.x\n", "a",
       "FUNCTION", "src::app::a"},
      {"const a = make(() => helper(1))\nconst b = make(() => 2)\na()\nb.x\n", "a", "FUNCTION", "src::app::a"},
      {"const a = make(() => 1)\nconst b = make(() => helper(2))\na()\nb.x\n", "b", "STATE_VAR", "src::app::b"},
      // Other callees, and calls whose result depends on what they are given, share nothing.
      {"const a = make(() => helper(1))\nconst b = build(() => 2)\nb.x\n", "a", "FUNCTION", "src::app::a"},
      {"const a = pipe(f, (x) => helper(x))\nconst b = pipe(g, (x) => x)\nb.x\n", "a", "FUNCTION", "src::app::a"},
      {"const a = produce((d) => { helper(d) })\nconst b = produce((d) => d)\nb.x\n", "a", "FUNCTION",
       "src::app::a"},
      // A table builder's tables.
      {"export const createTable = pgTableCreator((name) => `p_${name}`)\n"
       "export const posts = createTable('post', (d) => ({ id: helper(d) }))\n",
       "posts", "STATE_VAR", "src::app::posts"},
      {"export const createTable = pgTableCreator((name) => helper(name))\n", "createTable", "FUNCTION",
       "src::app::createTable"},
      // `pipe` given a value first.
      {"import { pipe } from 'fp-ts/function'\nexport const Ord = pipe(N.Ord, contramap((p) => helper(p)))\n", "Ord",
       "STATE_VAR", "src::app::Ord"},
      {"import { pipe } from './function'\nconst byName = pipe(S.Ord, contramap((p) => helper(p)))\n", "byName",
       "STATE_VAR", "src::app::byName"},
      {"export const xs = pipe([1, 2, 3], A.map((n) => helper(n)))\n", "xs", "STATE_VAR", "src::app::xs"},
      {"const base = { a: 1 }\nexport const moved = pipe(base, R.map((n) => helper(n)))\n", "moved", "STATE_VAR",
       "src::app::moved"},
      {"export const cfg = F.pipe({ a: 1 }, R.map((n) => helper(n)))\n", "cfg", "STATE_VAR", "src::app::cfg"},
      {"import { pipe } from 'fp-ts/function'\nexport const main = pipe(E.Do, E.map((n) => helper(n)))\nmain()\n",
       "main", "FUNCTION", "src::app::main"},
      // A composition stays a function.
      {"export const trimmed = flow(S.trim, (s) => helper(s))\n", "trimmed", "FUNCTION", "src::app::trimmed"},
      {"export const both = flow([trim, upper], (s) => helper(s))\n", "both", "FUNCTION", "src::app::both"},
      {"import { pipe } from 'ramda'\nexport const up = pipe(R.Upper, (s) => helper(s))\n", "up", "FUNCTION",
       "src::app::up"},
      {"import { pipe } from 'rxjs'\nexport const op = pipe(map((x) => helper(x)))\n", "op", "FUNCTION",
       "src::app::op"},
      {"export const run = pipe(load, (x) => helper(x))\n", "run", "FUNCTION", "src::app::run"},
  };
  expect_declarators(kCases);
}

// A class field holding a function behind parentheses, `as`, `satisfies` or `!` is a method
// with its calls, as a bare arrow field is.
TEST(TypescriptParser, AFieldArrowBehindAnAssertionIsAMethod) {
  constexpr const char* kCases[] = {
      "export class Store {\n  onTick = ((e: Event) => helper(e)) as Handler\n}\n",
      "export class Store {\n  onTick = ((e: Event) => { return helper(e) }) satisfies Handler\n}\n",
      "export class Store {\n  onTick = (function (e) { return helper(e) })!\n}\n",
      "export class Store {\n  onTick = (e: Event) => helper(e)\n}\n",
  };
  for (const char* src : kCases) {
    SCOPED_TRACE(src);
    std::string got = ts_test::dump(parse(src, "src/app.ts"));
    EXPECT_NE(got.find("node METHOD src::app::Store::onTick "), std::string::npos) << got;
    EXPECT_NE(got.find("call src::app::Store::onTick Bare(helper)"), std::string::npos) << got;
  }
}

// A node made of a declarator spans it from its name, a type written over several lines
// included, so a change to a signature line is a change to that node; its code starts there.
TEST(TypescriptParser, ADeclaratorsNodeSpansItFromItsName) {
  struct Case {
    const char* src;
    const char* node;  // the dump line of the declarator's node
    const char* code;  // how its CODE cell starts
  };
  constexpr Case kCases[] = {
      {"export const flatMap: {\n  <A, B>(f: (a: A) => B): (self: A) => B;\n  <A, B>(self: A, f: (a: A) => B): B\n} = "
       "dual(\n  2,\n  (self, f) => f(self)\n)\n",
       "node FUNCTION src::app::flatMap rows=0-6", "flatMap: {"},
      {"export const run: (\n  a: number\n) => number = (a) => a\n", "node FUNCTION src::app::run rows=0-2",
       "run: ("},
      {"const handler = async (event) => {\n  return event\n}\n", "node FUNCTION src::app::handler rows=0-2",
       "handler = async"},
      {"export const list: Array<\n  number\n> = [1].map((x) => x)\n", "node STATE_VAR src::app::list rows=0-2",
       "list: Array<"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    graph::FileParse fp = parse(c.src, "src/app.ts");
    std::string got = ts_test::dump(fp);
    EXPECT_NE(got.find(std::string(c.node) + "\n"), std::string::npos) << got;
    bool found = false;
    for (const auto& n : fp.nodes) {
      auto k = graph::kind_of(fp.nav, n.id);
      if (!k || *k == graph::NodeKind::MODULE) continue;
      const graph::Cell* code = graph::find_cell(n.cells, graph::CellType::CODE);
      ASSERT_NE(code, nullptr);
      EXPECT_TRUE(code->payload.data.str().starts_with(c.code)) << code->payload.data.str();
      found = true;
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace

namespace {

// A database handle or a query builder is no HTTP client: a verb call on a name bound from a
// database package or a database module of the repository makes no client endpoint; HTTP
// clients, and receivers the file does not tie to a database, keep theirs.
TEST(TypescriptParser, ADatabaseHandleIsNoHttpClient) {
  struct Case {
    const char* src;
    const char* endpoint;  // the client endpoint `f` calls, "" for none
  };
  constexpr Case kCases[] = {
      {"import { db } from '@/db';\nimport { users } from '@/db/schema';\nimport { eq } from 'drizzle-orm';\n"
       "async function f(id) { await db.delete(users).where(eq(users.id, id)); }\n",
       ""},
      {"import { db } from '~/server/db/index';\nasync function f(t) { return db.get(t); }\n", ""},
      {"import { prisma } from '#app/utils/db.server.ts';\nasync function f(u) { return prisma.delete(u); }\n", ""},
      {"import { prisma } from '@documenso/prisma';\nasync function f(u) { return prisma.delete(u); }\n", ""},
      {"import knex from 'knex';\nasync function f(t) { return knex.delete(t); }\n", ""},
      {"import Redis from 'ioredis';\nimport { redis } from '../lib/redis';\nasync function f(k) { return redis.get(k); }\n",
       ""},
      {"const db = require('../database');\nfunction f(id) { return db.get(id, '/x/y'); }\n", ""},
      {"import * as db from 'kysely';\nasync function f(t) { return db.delete(t); }\n", ""},
      {"import { cache, lruCache } from '#app/utils/cache.server.ts';\n"
       "async function f(key) { await cache.delete(key); lruCache.delete(key); }\n",
       ""},
      // HTTP clients keep their calls.
      {"import { api } from '@/lib/api';\nasync function f(id) { return api.delete(id); }\n",
       "endpoint:DELETE:<unresolved>"},
      {"import axios from 'axios';\nasync function f() { return axios.delete('/api/items'); }\n",
       "endpoint:DELETE:/api/items"},
      {"import ky from 'ky';\nasync function f() { return ky.get('/api/items'); }\n", "endpoint:GET:/api/items"},
      {"import { http } from './db-http';\nasync function f() { return http.get('/api/items'); }\n",
       "endpoint:GET:/api/items"},
      {"import client from '@acme/db/client';\nasync function f(u) { return client.delete(u); }\n",
       "endpoint:DELETE:<unresolved>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    std::string got = ts_test::dump(parse(c.src, "src/app.ts"));
    const bool any = got.find("edge CALLS src::app::f -> endpoint:") != std::string::npos;
    EXPECT_EQ(any, *c.endpoint != '\0') << got;
    if (*c.endpoint) {
      EXPECT_NE(got.find(fmt::format("edge CALLS src::app::f -> {}", c.endpoint)), std::string::npos) << got;
    }
  }
}

// What a CommonJS `require` binds is as known a module as an import: a verb call on it is a
// client call; a call on a local value, or on what a computed require gives, is not.
TEST(TypescriptParser, RequireBindsAClientReceiverAsAnImportDoes) {
  struct Case {
    const char* src;
    bool endpoint;
  };
  constexpr Case kCases[] = {
      {"const axios = require('axios');\nfunction f() { return axios.get('/api/items'); }\n", true},
      {"var async = require('async'), request = require(\"request\");\nfunction f() { return request.get('/api/items'); }\n",
       true},
      {"const api = require('./api').default;\nfunction f() { return api.get('/api/items'); }\n", true},
      {"import axios from 'axios';\nfunction f() { return axios.get('/api/items'); }\n", true},
      {"const cache = new Map();\nfunction f() { return cache.get('/api/items'); }\n", false},
      {"const lib = require(name);\nfunction f() { return lib.get('/api/items'); }\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    std::string got = ts_test::dump(parse(c.src, "src/app.js"));
    EXPECT_EQ(got.find("edge CALLS src::app::f -> endpoint:GET:/api/items") != std::string::npos, c.endpoint) << got;
  }
}

}  // namespace
