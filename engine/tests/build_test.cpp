// Whole builds over the fixture repositories: entry errors, the graphs a build assembles,
// equal output at any thread count, and the sound forms (duplicate inputs, duplicate
// documentation ids, a failing file, builds that touch nothing on disk).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "build/lang_build.hpp"
#include "cache/records.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/ids.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace {

const std::string kMixed = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/build/mixed";

std::vector<std::string> qnames_of_kind(const graph::Graph& g, graph::NodeKind kind) {
  std::vector<std::string> out;
  for (const auto& r : g.repos)
    for (const auto& [id, k] : r.nav.kinds)
      if (k == kind) out.push_back(r.nav.qnames.at(id));
  std::sort(out.begin(), out.end());
  return out;
}

// A sorted text dump: the comparison key of builds that must agree.
std::string dump(const engine::BuildOutput& out) {
  std::vector<std::string> lines;
  for (const auto& r : out.graph.repos) {
    for (const auto& n : r.nodes) {
      std::string cells;
      for (const auto& c : n.cells) cells += std::to_string(graph::id(c.kind)) + ":" + c.payload.data + "|";
      lines.push_back("N " + std::to_string(n.id) + " " + cells);
    }
    for (const auto& e : r.edges) {
      std::string cells;
      for (const auto& c : e.cells) cells += c.payload.data + "|";
      lines.push_back("E " + std::to_string(e.from) + ">" + std::to_string(e.to) + " " +
                      std::to_string(graph::id(e.category)) + " " + cells);
    }
  }
  for (const auto& err : out.parse_errors) lines.push_back("ERR " + err);
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Every file and directory under root with its size and modification time.
std::map<std::string, std::string> snapshot_tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto t = fs::last_write_time(e.path()).time_since_epoch().count();
    out[fs::relative(e.path(), root).string()] =
        std::to_string(e.is_regular_file() ? fs::file_size(e.path()) : 0) + "@" + std::to_string(t);
  }
  return out;
}

// A path under a fresh folder of this test's own, never created: whatever the machine holds
// elsewhere, it names nothing.
struct AbsentPath {
  fs::path dir, path;
  AbsentPath() {
    std::string tmpl = (fs::temp_directory_path() / "vesk-absent-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    path = dir / "no" / "such";
  }
  ~AbsentPath() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

fs::path copy_fixture(const std::string& name) {
  fs::path dst = fs::temp_directory_path() / ("vesk-build-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dst);
  fs::copy(kMixed, dst, fs::copy_options::recursive);
  return dst;
}

}  // namespace

TEST(Generate, MissingDirectoryIsAnError) {
  const AbsentPath absent;
  auto r = engine::generate(absent.path.string(), false, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "not a directory: " + absent.path.string());
  EXPECT_EQ(r.error().code, ErrorCode::InvalidValue);
  auto inc = engine::generate(absent.path.string(), true, true);
  ASSERT_FALSE(inc.has_value());
  EXPECT_EQ(inc.error().message, "not a directory: " + absent.path.string());
}

TEST(Generate, MixedRepositoryGraphs) {
  auto r = engine::generate(kMixed, false, true);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const auto& g = r->graph;
  EXPECT_EQ(r->node_count, graph::node_count(g));
  EXPECT_EQ(r->edge_count, graph::edge_count(g));
  ASSERT_EQ(r->repo_roots.size(), 1u);
  EXPECT_EQ(r->repo_roots.begin()->second, kMixed);

  auto projects = qnames_of_kind(g, graph::NodeKind::PROJECT);
  EXPECT_EQ(projects, (std::vector<std::string>{"project:api", "project:web"}));
  auto regions = qnames_of_kind(g, graph::NodeKind::REGION);
  EXPECT_EQ(regions, (std::vector<std::string>{"region:vendor"}));
  auto sections = qnames_of_kind(g, graph::NodeKind::DOC_SECTION);
  // README: title, two "Setup" headings; guide: text before the first heading, Usage (the
  // snapshot's repeat of guide.md adds nothing); the Notion page; the "../" page is refused.
  EXPECT_EQ(sections, (std::vector<std::string>{"docs::README::orders", "docs::README::setup",
                                                "docs::README::setup-1",
                                                "docs::docs::guide::overview",
                                                "docs::docs::guide::usage",
                                                "docs::notion::Eng::Q3::goals"}));
  EXPECT_NE(std::find(sections.begin(), sections.end(), "docs::README::setup-1"), sections.end());
  EXPECT_NE(std::find(sections.begin(), sections.end(), "docs::notion::Eng::Q3::goals"),
            sections.end());
  EXPECT_EQ(std::count_if(sections.begin(), sections.end(),
                          [](const std::string& q) { return q.find("Escape") != std::string::npos ||
                                                            q.find("escape") != std::string::npos; }),
            0);
  EXPECT_EQ(qnames_of_kind(g, graph::NodeKind::DOC_SPACE),
            (std::vector<std::string>{"docspace::notion::Eng"}));

  // Every code file stands in the graph as its MODULE.
  auto modules = qnames_of_kind(g, graph::NodeKind::MODULE);
  for (const char* m : {"web::src::api", "web::src::app", "api::app::main", "api::app::store"})
    EXPECT_NE(std::find(modules.begin(), modules.end(), m), modules.end()) << m;

  // Code files' nodes carry exactly one IMPORTS cell; parser edges carry their provenance.
  for (const auto& repo : g.repos)
    for (const auto& n : repo.nodes) {
      auto k = repo.nav.kinds.find(n.id);
      if (k == repo.nav.kinds.end() || k->second != graph::NodeKind::MODULE) continue;
      const auto& q = repo.nav.qnames.at(n.id);
      if (q != "api::app::main" && q != "web::src::app") continue;
      size_t imports = std::count_if(n.cells.begin(), n.cells.end(), [](const graph::Cell& c) {
        return c.kind == graph::CellType::IMPORTS;
      });
      EXPECT_EQ(imports, 1u) << q;
    }

  // No repository graph holds one id twice (the snapshot repeats docs/guide.md).
  for (const auto& repo : g.repos) {
    std::set<graph::NodeId> ids;
    for (const auto& n : repo.nodes) EXPECT_TRUE(ids.insert(n.id).second) << n.id;
  }
}

TEST(Generate, SamePathTwiceIsRefused) {
  auto r = engine::generate_many({kMixed, kMixed + "/"}, false, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::InvalidValue);
  EXPECT_NE(r.error().message.find("more than once"), std::string::npos) << r.error().message;
}

TEST(Generate, ManyKeepsFailedInputsInOrder) {
  const AbsentPath absent;
  auto r = engine::generate_many({kMixed, absent.path.string()}, false, true);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_FALSE(r->parse_errors.empty());
  EXPECT_EQ(r->parse_errors.back(), "not a directory: " + absent.path.string());
  auto none = engine::generate_many({}, false, true);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "no graphs produced from 0 paths; first error: ");
  auto one = engine::generate(kMixed, false, true);
  auto many = engine::generate_many({kMixed}, false, true);
  ASSERT_TRUE(one && many);
  EXPECT_EQ(dump(*one), dump(*many));
}

TEST(Generate, NonIncrementalBuildTouchesNothing) {
  fs::path repo = copy_fixture("untouched");
  fs::create_directories(repo / ".vesk" / "graph");
  { std::ofstream(repo / ".vesk" / "graph" / "parse_cache.bin") << "old cache"; }
  auto before = snapshot_tree(repo);
  auto r = engine::generate(repo.string(), false, true);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(snapshot_tree(repo), before);
  fs::remove_all(repo);
}

// A parser that throws on one file: that file fails with the panic line, the others parse.
Result<graph::FileParse> throwing_parser(std::string_view, std::string_view path, std::string_view,
                                         graph::RepoId repo, const parsers::code::GoModules&,
                                         std::string_view module, parsers::code::ParseScratch*) {
  if (path == "b.ts") throw std::runtime_error("boom");
  if (path == "c.ts") throw 42;
  graph::FileParse fp;
  graph::NodeId id = graph::node_id(repo, graph::NodeKind::MODULE, module);
  fp.nodes.push_back({id, repo, graph::Confidence::Strong, {}});
  graph::define(fp.nav, id, module, module, graph::NodeKind::MODULE, std::nullopt);
  return fp;
}

TEST(ExtractFiles, PanicInOneFileIsReportedAndTheRestGoesOn) {
  std::vector<engine::WalkedFile> files = {
      {"a.ts", "export const a = 1;"}, {"b.ts", "x"}, {"c.ts", "y"}, {"d.ts", "z"}};
  auto out = engine::build::extract_files(files, 7, {}, nullptr, "repo", &throwing_parser);
  ASSERT_EQ(out.failures.size(), 2u);
  EXPECT_EQ(out.failures[0], "b.ts: PANIC (typescript parser/extractors): boom");
  EXPECT_EQ(out.failures[1], "c.ts: PANIC (typescript parser/extractors): <non-string panic>");
  ASSERT_EQ(out.groups["typescript"].size(), 2u);
}

// Kind tests decide what is code: a manifest list that is too wide hides setup.py from the
// Python parser, and "api.Dockerfile" is a Dockerfile whatever its letter case. With a cache,
// the incremental line comes right after the routing line, before the per-kind lines.
TEST(ExtractFiles, KindTestsAndSummaryLineOrder) {
  std::vector<engine::WalkedFile> files = {{"setup.py", "x = 1\n"},
                                           {"api.Dockerfile", "FROM scratch\n"},
                                           {"Containerfile", "FROM scratch\n"},
                                           {"x.proto", "syntax = \"proto3\";\n"}};
  engine::cache::ParseCache cache;
  testing::internal::CaptureStderr();
  auto out = engine::build::extract_files(files, 7, {}, &cache, "repo", &throwing_parser);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.groups["python"].size(), 1u);
  EXPECT_NE(err.find("(synthetic 2, reused 0, reparsed 1, failed 0)"), std::string::npos) << err;
  std::vector<std::string> tags;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) tags.push_back(line.substr(0, line.find(' ')));
  ASSERT_GE(tags.size(), 3u) << err;
  EXPECT_EQ(tags[0], "[parallel]");
  EXPECT_EQ(tags[1], "[incremental]") << err;
  EXPECT_EQ(tags[2], "[proto]") << err;
}

// The kind tests in their order, seen through the routing line: a document counts as
// synthetic, a file no test takes is not routed at all.
TEST(ExtractFiles, KindTestTable) {
  struct Case {
    const char* path;
    bool document;
  };
  constexpr Case kCases[] = {
      {"docker-compose.yml", true}, {"config.YAML", false},   {".env.yaml", true},
      {"data.Json", true},          {".env", true},           {".env.local", true},
      {".envrc", false},            {"Dockerfile", true},     {"api.Dockerfile", true},
      {"dockerfile.dev", true},     {"web/package.json", true}, {"Containerfile", false},
      {".component.html", false},   {"a.component.html", true}, {"x.proto", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::vector<engine::WalkedFile> files = {{c.path, "x"}};
    testing::internal::CaptureStderr();
    auto out = engine::build::extract_files(files, 7, {}, nullptr, "repo", &throwing_parser);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.document ? "(synthetic 1, reused 0, reparsed 0, failed 0)"
                                  : "(synthetic 0, reused 0, reparsed 0, failed 0)"),
              std::string::npos)
        << err;
    EXPECT_FALSE(engine::parallel::file_kind_of(c.path).has_value());
  }
}

// An unchanged file is reused from the cache; once another file shares its stem, its cached
// MODULE name is the other form, so it is parsed again and listed once among the reparsed.
TEST(ExtractFiles, CacheReuseAndNamingChange) {
  engine::cache::ParseCache cache;
  auto incremental_line = [&](const std::vector<engine::WalkedFile>& files) {
    testing::internal::CaptureStderr();
    engine::build::extract_files(files, 7, {}, &cache, "repo", &throwing_parser);
    std::string err = testing::internal::GetCapturedStderr();
    size_t at = err.find("[incremental] repo: ");
    return at == std::string::npos ? err : err.substr(at, err.find(" (parse cache", at) - at);
  };
  std::vector<engine::WalkedFile> one = {{"a.ts", "x"}};
  EXPECT_EQ(incremental_line(one), "[incremental] repo: reused 0, reparsed 1, evicted 0");
  EXPECT_EQ(incremental_line(one), "[incremental] repo: reused 1, reparsed 0, evicted 0");
  std::vector<engine::WalkedFile> two = {{"a.ts", "x"}, {"a.py", "y"}};
  EXPECT_EQ(incremental_line(two), "[incremental] repo: reused 0, reparsed 2, evicted 0");
  EXPECT_EQ(incremental_line({}), "[incremental] repo: reused 0, reparsed 0, evicted 2");
  EXPECT_TRUE(cache.entries.empty());
}

// The child mode of the thread-count test: prints the dump of the fixture in VESK_TEST_ROOT.
TEST(ThreadCount, DumpForParent) {
  if (!std::getenv("VESK_TEST_DUMP")) GTEST_SKIP() << "child mode only";
  const char* root = std::getenv("VESK_TEST_ROOT");
  auto r = engine::generate(root ? root : kMixed, false, true);
  ASSERT_TRUE(r.has_value());
  std::string d = dump(*r);
  std::ofstream(std::getenv("VESK_TEST_DUMP")) << d;
}

TEST(ThreadCount, OneAndManyThreadsGiveTheSameGraph) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // The mixed repository, and the extractor framework's (websockets, services, anchoring,
  // constants folded into endpoints) and the grafts' constant topics.
  for (const std::string& root :
       {kMixed, std::string(VESK_SOURCE_DIR) + "/tests/fixtures/extractors/framework",
        std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/const_topics",
        std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/owners",
        std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/endpoint_hosts"}) {
    SCOPED_TRACE(root);
    std::map<int, std::string> dumps;
    for (int n : {1, 4}) {
      fs::path out = fs::temp_directory_path() / ("vesk-dump-" + std::to_string(n) + "-" +
                                                  std::to_string(::getpid()));
      std::string cmd = "VESK_THREADS=" + std::to_string(n) + " VESK_TEST_DUMP=" + out.string() +
                        " VESK_TEST_ROOT='" + root + "' '" + self +
                        "' --gtest_filter=ThreadCount.DumpForParent >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      std::ifstream in(out);
      std::stringstream ss;
      ss << in.rdbuf();
      dumps[n] = ss.str();
      fs::remove(out);
    }
    EXPECT_FALSE(dumps[1].empty());
    EXPECT_EQ(dumps[1], dumps[4]);
  }
}

// Every node, edge and cross edge with its cells, in graph order (the order is part of what
// the build promises, so nothing is sorted here).
std::string ordered_dump(const engine::BuildOutput& out) {
  std::string s;
  auto cells_of = [&](const auto& cells) {
    for (const auto& c : cells) s += std::to_string(graph::id(c.kind)) + ":" + std::string(c.payload.data.view()) + "|";
  };
  auto edge = [&](const graph::Edge& e) {
    s += "E " + std::to_string(e.from) + ">" + std::to_string(e.to) + " " + std::to_string(graph::id(e.category)) + " ";
    cells_of(e.cells);
    s += "\n";
  };
  for (const auto& r : out.graph.repos) {
    for (const auto& n : r.nodes) {
      s += "N " + std::to_string(n.id) + " ";
      cells_of(n.cells);
      s += "\n";
    }
    for (const auto& e : r.edges) edge(e);
  }
  for (const auto& e : out.graph.cross_edges) edge(e);
  for (const auto& err : out.parse_errors) s += "ERR " + err + "\n";
  return s;
}

TEST(ThreadCount, OrderedDumpForParent) {
  if (!std::getenv("VESK_TEST_DUMP")) GTEST_SKIP() << "child mode only";
  auto r = engine::generate(std::getenv("VESK_TEST_ROOT"), false, true);
  ASSERT_TRUE(r.has_value());
  std::ofstream(std::getenv("VESK_TEST_DUMP")) << ordered_dump(*r);
}

// A repository large enough for several chunks of each step after the parse that runs in
// chunks (modules and calls of the TESTS pairing, rows of the test cells, the evidence places,
// the one-row-per-id shards): its graph, in order, is the same at one and at four threads.
TEST(ThreadCount, ChunkedStepsKeepTheirOrder) {
  const fs::path root = fs::temp_directory_path() / ("vesk-chunked-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (int i = 0; i < 1100; ++i) {
    const std::string n = std::to_string(i), pkg = "pkg" + std::to_string(i % 10);
    fs::create_directories(root / pkg);
    fs::create_directories(root / "tests");
    std::ofstream(root / pkg / ("mod" + n + ".py"))
        << "def f" << n << "_a():\n    return 1\n\n\ndef f" << n << "_b():\n    return f" << n
        << "_a()\n\n\nclass C" << n << ":\n    def m(self):\n        return f" << n << "_b()\n";
    std::ofstream(root / "tests" / ("test_mod" + n + ".py"))
        << "from " << pkg << ".mod" << n << " import f" << n << "_a, f" << n << "_b, C" << n
        << "\n\n\ndef test_a():\n    assert f" << n << "_a() == 1\n\n\ndef test_b():\n    f" << n
        << "_b()\n    f" << n << "_a()\n    C" << n << "().m()\n";
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::map<int, std::string> dumps;
  for (int threads : {1, 4}) {
    const fs::path out = root.string() + ".t" + std::to_string(threads);
    const std::string cmd = "VESK_THREADS=" + std::to_string(threads) + " VESK_TEST_DUMP=" + out.string() +
                            " VESK_TEST_ROOT='" + root.string() + "' '" + self +
                            "' --gtest_filter=ThreadCount.OrderedDumpForParent >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    dumps[threads] = ss.str();
    fs::remove(out);
  }
  fs::remove_all(root);
  // The steps had work to do: TESTS edges and TEST cells are in the graph.
  const std::string tests = " " + std::to_string(graph::id(graph::EdgeCategory::TESTS)) + " ";
  EXPECT_NE(dumps[1].find(tests), std::string::npos);
  EXPECT_NE(dumps[1].find(std::to_string(graph::id(graph::CellType::TEST)) + ":{\"tests\""), std::string::npos);
  EXPECT_EQ(dumps[1], dumps[4]);
}

TEST(Generate, OverlayWarningsKeepTheGoodStanzas) {
  fs::path repo = copy_fixture("overlay");
  fs::create_directories(repo / ".vesk");
  {
    std::ofstream f(repo / ".vesk" / "overlay.toml");
    f << "version = 1\n\n[[project]]\npath = \"web\"\nlabel = \"front\"\n\n"
         "[[edge]]\nfrom = \"web::src::app\"\nto = \"api::app::main\"\ncategory = \"CALLS\"\n\n"
         "[[edge]]\nfrom = \"\"\nto = \"x\"\ncategory = \"CALLS\"\n\n"
         "[entrypoints]\nqnames = [\"api::app::*\", \"nowhere::x\", \"api::app::*\"]\n";
  }
  testing::internal::CaptureStderr();
  auto r = engine::generate(repo.string(), false, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->overlay_applied);
  EXPECT_NE(err.find("[overlay] loaded .vesk/overlay.toml repo=" + repo.string() +
                     " version=1 (walk=0 project=1 entrypoints=3 constants=0 route_prefix=0 "
                     "wrapper=0 edge=1 constraint=0 decision=0 note=0 component=0 layer=0) errors=1"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[overlay] error: "), std::string::npos);
  EXPECT_NE(err.find("[entrypoints] declared repo=" + repo.string() +
                     " patterns=3 matched_nodes="),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[entrypoints] unmatched pattern=nowhere::x .vesk/overlay.toml:"),
            std::string::npos);
  size_t marked = 0;
  for (const auto& g : r->graph.repos)
    for (const auto& n : g.nodes) {
      size_t cells = std::count_if(n.cells.begin(), n.cells.end(), [](const graph::Cell& c) {
        return c.kind == graph::CellType::ENTRYPOINT;
      });
      EXPECT_LE(cells, 1u);
      marked += cells;
    }
  EXPECT_GT(marked, 0u);
  fs::remove_all(repo);
}

TEST(Generate, CheckoutsOfOneRemoteGetTheirOwnIds) {
  std::vector<fs::path> repos;
  for (const char* name : {"one", "two"}) {
    fs::path repo = copy_fixture(name);
    fs::create_directories(repo / ".git");
    std::ofstream(repo / ".git" / "config")
        << "[remote \"origin\"]\n\turl = https://example.com/acme/shop.git\n";
    repos.push_back(repo);
  }
  testing::internal::CaptureStderr();
  auto r = engine::generate_many({repos[0].string(), repos[1].string()}, false, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->repo_roots.size(), 2u);
  EXPECT_NE(err.find("[repo-id] 2 inputs share key "), std::string::npos) << err;
  std::set<graph::NodeId> ids;
  size_t total = 0;
  for (const auto& g : r->graph.repos)
    for (const auto& n : g.nodes) {
      ids.insert(n.id);
      ++total;
    }
  EXPECT_EQ(ids.size(), total);
  for (const auto& p : repos) fs::remove_all(p);
}

engine::build::LangGraphOutcome throwing_build(engine::build::LangGraphItem&&) {
  throw std::runtime_error("index out of range");
}

TEST(LanguageGraph, FailureCostsOnlyThatLanguage) {
  engine::build::LangGraphItem item;
  item.language = "python";
  auto out = engine::build::run_language_item(std::move(item), &throwing_build);
  EXPECT_FALSE(out.graph.has_value());
  EXPECT_EQ(out.error, "python: PANIC (language graph): index out of range");
  engine::build::LangGraphItem ok;
  ok.language = "python";
  ok.repo = 3;
  auto built = engine::build::run_language_item(std::move(ok));
  ASSERT_TRUE(built.graph.has_value());
  EXPECT_EQ(built.graph->repo, 3u);
}

// The language phase's summary lines come after the graph builds' own lines, in a fixed order,
// and the injection counters are this build's alone.
TEST(Generate, LanguagePhaseSummaryLines) {
  const std::string root = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/build/di_lines";
  auto order_of = [](const std::string& err) {
    std::vector<std::string> tags;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
      for (const char* tag : {"[evidence-lines]", "[recv]", "[heritage]", "[di]", "[msgtype]", "[parallel] /"})
        if (line.starts_with(tag) && (tags.empty() || tags.back() != tag)) tags.push_back(tag);
    return tags;
  };
  for (int run = 0; run < 2; ++run) {
    testing::internal::CaptureStderr();
    auto out = engine::generate(root, false, true);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(err.find("[di] injects refs: python=1 go=0 typescript=1 java=0 csharp=0 php=0 scala=0 "
                       "(shapes: ts-ctor=1 py-fastapi-depends=1) repo=" + root),
              std::string::npos)
        << err;
    auto tags = order_of(err);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back(), "[parallel] /");
    auto di = std::find(tags.begin(), tags.end(), "[di]");
    ASSERT_NE(di, tags.end());
    EXPECT_EQ(std::find(di, tags.end(), "[evidence-lines]"), tags.end());
  }
}

namespace vesk {
namespace {

// Entries decode side by side on the pool; a damaged entry anywhere gives the message the
// first bad byte gives, whichever entry holds it.
TEST(ParseCacheRecords, EntriesDecodeOnThePoolWithInOrderErrors) {
  engine::cache::ParseCache c;
  c.identity_key = "dir:repo";
  for (uint64_t k = 0; k < 40; ++k) {
    engine::cache::CacheEntry e;
    e.language = "python";
    e.content_hash = k;
    graph::Node n{k == 20 ? 0x1122334455667788u : 1000 + k, 7, graph::Confidence::Strong,
                  {graph::text_cell(graph::CellType::CODE, std::string(k, 'x'))}};
    e.parse.nodes.push_back(n);
    e.parse.edges.push_back({n.id, 5, graph::EdgeCategory{1}, graph::Confidence::Weak, {}});
    e.parse.nav.names[n.id] = "f" + std::to_string(k);
    e.parse.nav.facts[n.id].push_back(graph::FactAbstract{});
    c.entries.emplace("src/m" + std::to_string(k) + ".py", std::move(e));
  }
  std::string bytes = engine::cache::encode_cache(c, "s");
  auto span = [](const std::string& b) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  std::string stamp;
  auto back = engine::cache::decode_cache(span(bytes), stamp);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(stamp, "s");
  EXPECT_EQ(back->entries.size(), 40u);
  EXPECT_EQ(engine::cache::encode_cache(*back, "s"), bytes);
  std::string damaged = bytes;
  const char id[] = "\x88\x77\x66\x55\x44\x33\x22\x11";
  size_t at = damaged.find(std::string(id, 8));
  ASSERT_NE(at, std::string::npos);
  damaged[at + 16] = 7;  // the node's confidence, after its id and repository
  auto bad = engine::cache::decode_cache(span(damaged), stamp);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid value: integer `7`, expected variant index 0 <= i < 3");
  auto cut = engine::cache::decode_cache(span(bytes.substr(0, bytes.size() - 3)), stamp);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "unexpected end of input");
}

// A loaded cache keeps each record encoded until it is reused: the reused record equals the
// one saved, a save copies the untouched entries' bytes back unchanged beside a new entry, and
// a text that is not UTF-8 still refuses the whole cache at load.
TEST(ParseCacheRecords, LoadedEntriesDecodeOnReuse) {
  engine::cache::ParseCache c;
  c.identity_key = "dir:repo";
  auto entry = [](uint64_t k) {
    graph::FileParse f;
    f.nodes.push_back({100 + k, 7, graph::Confidence::Medium,
                       {graph::text_cell(graph::CellType::CODE, "def f" + std::to_string(k) + "(): pass"),
                        graph::bytes_cell(graph::CellType::VECTOR, std::string("\xff\x00", 2))}});
    f.nav.qnames[100 + k] = "pkg.m" + std::to_string(k);
    f.accessors.insert(100 + k);
    f.unread = {{static_cast<uint32_t>(k), static_cast<uint32_t>(k + 2)}, {40, 40}};
    graph::ImportModule on_demand{"com::b", std::nullopt};
    on_demand.on_demand = k != 0;
    f.imports.push_back({"app", on_demand, 1});
    f.block_imports.push_back({"app", graph::ImportSymbol{"m", "Thing", std::nullopt, 1}, 3});
    // Call sites keep their argument counts and whether they name a local.
    f.calls.push_back({100 + k, graph::QBare{"helper"}, 4, 2, true});
    f.calls.push_back({100 + k, graph::QAttribute{"obj", "run"}, 5, graph::kArgsUnknown, false});
    return f;
  };
  for (uint64_t k = 0; k < 3; ++k) engine::cache::insert_entry(c, "m" + std::to_string(k) + ".py", "python", k, entry(k));
  std::string bytes = engine::cache::encode_cache(c, "s");
  auto span = [](const std::string& b) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  std::string stamp;
  auto back = engine::cache::decode_cache(span(bytes), stamp);
  ASSERT_TRUE(back) << back.error();
  auto reused = engine::cache::reusable_parse(*back, "m1.py", 1, "python");
  ASSERT_TRUE(reused);
  EXPECT_EQ(*reused, entry(1));
  EXPECT_FALSE(engine::cache::reusable_parse(*back, "m1.py", 2, "python"));
  EXPECT_FALSE(engine::cache::reusable_parse(*back, "m1.py", 1, "go"));
  engine::cache::insert_entry(*back, "m3.py", "python", 3, entry(3));
  engine::cache::insert_entry(c, "m3.py", "python", 3, entry(3));
  EXPECT_EQ(engine::cache::encode_cache(*back, "s"), engine::cache::encode_cache(c, "s"));
  std::string bad = bytes;
  size_t at = bad.find("pkg.m2");
  ASSERT_NE(at, std::string::npos);
  bad[at] = static_cast<char>(0xC0);
  auto refused = engine::cache::decode_cache(span(bad), stamp);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid UTF-8 text");
}

}  // namespace
}  // namespace vesk
