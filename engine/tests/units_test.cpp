// Table tests of the build's small rules: worker count, durations, module paths, alias order,
// tsconfig stripping, language groups, documentation sections, and the pass table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "build/lang_build.hpp"
#include "build/module_paths.hpp"
#include "build/repo_steps.hpp"
#include "docs/docs.hpp"
#include "log.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/passes.hpp"

using namespace vesk;
using namespace vesk::engine;

TEST(Units, ThreadEnv) {
  struct Case {
    const char* text;
    uint64_t want;  // 0: ignored
  };
  constexpr Case kCases[] = {{"4", 4},       {" 4 ", 4}, {"+4", 4},  {"0004", 4}, {"0", 0},
                             {"", 0},        {"  ", 0},  {"four", 0}, {"-2", 0},  {"+", 0},
                             {"2x", 0},      {"99999999999999999999", 0}, {"1000", 1000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto v = parallel::parse_thread_env(c.text);
    EXPECT_EQ(v.value_or(0), c.want);
  }
  EXPECT_EQ(parallel::worker_name(3), "vesk-parse-3");
}

TEST(Units, DurationText) {
  using std::chrono::microseconds;
  EXPECT_EQ(duration_text(microseconds(1234567)), "1234.5ms");
  EXPECT_EQ(duration_text(microseconds(999)), "0.9ms");
  EXPECT_EQ(duration_text(microseconds(50)), "0.0ms");
  EXPECT_EQ(duration_text(std::chrono::seconds(2) + std::chrono::nanoseconds(50000)), "2000.0ms");
}

TEST(Units, ParItemCapturesFailures) {
  auto ok = parallel::par_item([] { return 7; });
  EXPECT_EQ(ok.value, 7);
  auto text = parallel::par_item([]() -> int { throw std::runtime_error("bad"); });
  EXPECT_TRUE(text.panicked());
  EXPECT_EQ(text.panic, "bad");
  auto other = parallel::par_item([]() -> int { throw 3; });
  EXPECT_EQ(other.panic, "<non-string panic>");
  EXPECT_FALSE(parallel::in_job());
  std::vector<int> items(100);
  for (int i = 0; i < 100; ++i) items[i] = i;
  auto m = parallel::par_map(items, [](int& i) { return i * 2; });
  for (int i = 0; i < 100; ++i) EXPECT_EQ(m.results[i], i * 2);
}

// A slot is never in two jobs at once, also when jobs run nested maps, and stays below the
// worker count; results keep input order.
TEST(Units, SlottedMapHandsEachRunnerItsOwnSlot) {
  size_t slots = parallel::thread_count();
  std::vector<std::atomic<int>> busy(slots);
  std::atomic<bool> clash{false}, out_of_range{false};
  std::vector<int> items(400);
  for (int i = 0; i < 400; ++i) items[i] = i;
  auto m = parallel::par_map_costliest_first_slotted(
      items, [](int& i) { return static_cast<uint64_t>(i % 7); },
      [&](int& i, size_t slot) {
        if (slot >= slots) {
          out_of_range = true;
          return -1;
        }
        if (busy[slot].fetch_add(1) != 0) clash = true;
        std::vector<int> inner(8, i);
        auto nested = parallel::par_map(inner, [](int& v) { return v + 1; });
        busy[slot].fetch_sub(1);
        return nested.results.back() * 2;
      });
  EXPECT_FALSE(clash.load());
  EXPECT_FALSE(out_of_range.load());
  for (int i = 0; i < 400; ++i) EXPECT_EQ(m.results[i], (i + 1) * 2);
}

// The chunked sort gives std::sort's order for a strict total order, at sizes that make one
// chunk, an odd number of chunks and many, keys repeating or not.
TEST(Units, SortOnPoolMatchesStdSort) {
  struct Case {
    size_t n;
    uint64_t key_range;  // keys drawn below this; ties are told apart by the second field
  };
  constexpr Case kCases[] = {{0, 10}, {1, 10}, {1000, 7}, {16384 * 3 + 5, 1u << 30},
                             {16384 * 5 + 1, 100}, {300000, 1u << 20}, {300000, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.n);
    std::vector<std::pair<uint64_t, uint32_t>> v(c.n);
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i < c.n; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v[i] = {x % c.key_range, static_cast<uint32_t>(i)};
    }
    auto want = v;
    std::sort(want.begin(), want.end());
    parallel::sort_on_pool(v, std::less<std::pair<uint64_t, uint32_t>>());
    EXPECT_EQ(v, want);
  }
}

TEST(Units, ModulePaths) {
  struct Case {
    const char* path;
    const char* plain;
    const char* keeping;
  };
  constexpr Case kCases[] = {
      {"src/app/main.py", "src::app::main", "src::app::main.py"},
      {"pkg\\util\\mod.rs", "pkg::util::mod", "pkg::util::mod.rs"},
      {"web/app.test.ts", "web::app.test", "web::app.test.ts"},
      {"lib.core/x.js", "lib.core::x", "lib.core::x.js"},
      {"conf/.env", "conf::.env", "conf::.env"},
      {"Makefile", "Makefile", "Makefile"},
      {"a/b.", "a::b", "a::b."},
      {"main.c", "main", "main.c"},
      {"/x.h", "::x", "::x.h"},
      {"a\\b.tar.gz", "a::b.tar", "a::b.tar.gz"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(build::module_path_of_file(c.path), c.plain);
    EXPECT_EQ(build::c_cpp_module_path_of_file(c.path), c.keeping);
  }
  EXPECT_EQ(build::dir_module_path("apps/web"), "apps::web");
  EXPECT_EQ(build::dir_module_path("a\\b"), "a\\b");
  EXPECT_EQ(build::language_family("vue"), "typescript");
  EXPECT_EQ(build::language_family("Vue"), "Vue");
  EXPECT_EQ(build::language_family("kotlin"), "java");
}

TEST(Units, TsConfigRules) {
  EXPECT_EQ(build::strip_json_comments("{\"a\": \"x//y\", // c\n \"b\": [1, 2,], /* z */}"),
            "{\"a\": \"x//y\", \n \"b\": [1, 2]}");
  std::vector<build::TsPathAlias> v = {{"app/*", ""}, {"app/core/*", ""}, {"app", ""}};
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return build::tsconfig_pattern_order(a.pattern, b.pattern);
  });
  EXPECT_EQ(v[0].pattern, "app");
  EXPECT_EQ(v[1].pattern, "app/core/*");
  EXPECT_EQ(v[2].pattern, "app/*");
}

TEST(Units, LanguageGroups) {
  std::map<std::string, std::vector<graph::FileParse>> groups;
  groups["vue"].resize(1);
  groups["python"].resize(2);
  groups["typescript"].resize(3);
  groups["kotlin"].resize(1);
  groups["java"].resize(1);
  auto out = build::language_groups(std::move(groups));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].first, "java");
  EXPECT_EQ(out[0].second.size(), 2u);
  EXPECT_EQ(out[1].first, "python");
  EXPECT_EQ(out[2].first, "typescript");
  EXPECT_EQ(out[2].second.size(), 4u);
}

TEST(Units, DocScopesAndClamp) {
  EXPECT_TRUE(docs::is_root_doc_name("README.md"));
  EXPECT_TRUE(docs::is_root_doc_name("Readme.MD"));
  EXPECT_FALSE(docs::is_root_doc_name("notes.md"));
  EXPECT_EQ(docs::spec_doc_class("specs/001-login/spec.md"), docs::SpecClass::SpecKit);
  EXPECT_EQ(docs::spec_doc_class("specs/01-login/spec.md"), docs::SpecClass::None);
  EXPECT_EQ(docs::spec_doc_class("specs/001/spec.md"), docs::SpecClass::None);
  EXPECT_EQ(docs::spec_doc_class("features/cart/x.md"), docs::SpecClass::Feature);
  EXPECT_EQ(docs::spec_doc_class("features/cart/.md"), docs::SpecClass::None);
  EXPECT_EQ(docs::spec_doc_class("features/cart/sub/x.md"), docs::SpecClass::None);
  std::string big = "123456789\n" + std::string(70000, 'a');
  auto [t, cut] = docs::clamp_section_text(big);
  EXPECT_TRUE(cut);
  EXPECT_EQ(t, "123456789");
  EXPECT_EQ(docs::clamp_section_text(std::string(70000, 'b')).first.size(), 65536u);
  EXPECT_TRUE(passes::is_adr_doc_path("docs/adr/0001-x.md"));
  EXPECT_FALSE(passes::is_adr_doc_path("a/b/c/adr/x.md"));
  EXPECT_FALSE(passes::is_adr_doc_path("adr.md"));
}

TEST(Units, DocSectionsAndDuplicates) {
  std::vector<docs::DocRecord> recs = {
      {"README.md", "# Title\nx\n## Setup 1\na\n## Setup\nb\n## Setup\nc\n### Deep\nd\n", {}},
      {"docs/a.md", "\nintro\n```\n# x\n~~~\n```\n## !!!\ny\n", {}},
      {"docs/a.md", "intro again\n", {}},  // same ids as the first docs/a.md
      {"notes/plan.md", "# Not in scope\n", {}},
      {"LICENSE.md", "# License\n", {}},
  };
  auto g = docs::ingest_docs(recs, 9, {});
  ASSERT_TRUE(g.has_value());
  std::vector<std::string> q;
  for (const auto& n : g->nodes) q.push_back(g->nav.qnames.at(n.id));
  EXPECT_EQ(q, (std::vector<std::string>{"docs::README::title", "docs::README::setup-1",
                                         "docs::README::setup", "docs::README::setup-2",
                                         "docs::docs::a::overview", "docs::docs::a::section-1"}));
  auto secret = docs::ingest_docs(
      {{"docs/ops.md", "## Access\npassword = hunter2\nurl https://bob:pw1@example.com/x\n", {}}}, 9,
      {});
  ASSERT_TRUE(secret.has_value());
  const auto* code = graph::find_cell(secret->nodes[0].cells, graph::CellType::CODE);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->payload.data.find("hunter2"), std::string::npos) << code->payload.data.view();
  EXPECT_EQ(code->payload.data.find("pw1"), std::string::npos) << code->payload.data.view();
  auto manifest = docs::manifest_records(
      "{\"rel_path\":\"a\",\"text\":\"t\",\"provenance\":{\"kind\":\"Wiki\"}}\r\n\n"
      "{\"rel_path\":\"a\",\"rel_path\":\"b\",\"text\":\"t\",\"provenance\":{\"kind\":\"File\"}}\n"
      "{\"rel_path\":\"a\",\"text\":\"t\",\"provenance\":{\"kind\":\"file\"}}\n"
      "{\"rel_path\":\"c\",\"text\":\"t\",\"provenance\":{\"kind\":\"File\",\"url\":null}}\n");
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(manifest[0].provenance.kind, docs::DocKind::Wiki);
  EXPECT_EQ(manifest[1].rel_path, "c");
}

TEST(Units, PassTableRunsEveryRow) {
  auto table = passes::pass_table();
  ASSERT_EQ(table.size(), 26u);
  EXPECT_EQ(table.front().name, "http");
  EXPECT_EQ(table.back().name, "sort_cross_edges");
  graph::Graph g;
  auto report = passes::run_passes(g, {});
  ASSERT_EQ(report.timings.size(), 26u);
  EXPECT_EQ(report.phase_counts[0], 15u);
  EXPECT_EQ(report.phase_counts[1], 9u);
  EXPECT_EQ(report.phase_counts[2], 2u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(report.timings[i].first, table[i].name);
}

TEST(Units, TimingLines) {
  build::RepoTimings t;
  t.walk = std::chrono::microseconds(1500);
  EXPECT_EQ(build::print_repo_timing(t, "r"),
            "[timing] repo=r walk=1.5ms parse=0.0ms const_scan=0.0ms grafts=0.0ms language_build=0.0ms");
  build::BuildTimings b;
  EXPECT_EQ(build::print_build_timing(b),
            "[timing] build repos=1 resolve=0.0ms post=0.0ms finalize=0.0ms total=0.0ms slowest_pass=none");
  std::vector<std::pair<std::string_view, Duration>> passes = {
      {"a", std::chrono::microseconds(5)}, {"b", std::chrono::microseconds(9)},
      {"c", std::chrono::microseconds(9)}};
  EXPECT_EQ(build::slowest_pass(passes)->first, "b");
}

TEST(Units, GoModuleList) {
  auto root = std::filesystem::temp_directory_path() / "vesk_units_go_mod";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "svc");
  std::ofstream(root / "go.mod") << "// c\n\nmodule   \"example.com/svc\" // trailing\r\ngo 1.22\n";
  std::ofstream(root / "svc" / "go.mod") << "modules x\nmodule\n";
  auto top = build::go_module_of_root(root, ProjectRootEntry{"", "r", "go.mod", "go"});
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->second, "example.com/svc");
  EXPECT_FALSE(build::go_module_of_root(root, ProjectRootEntry{"svc", "s", "go.mod", "go"}));
  EXPECT_FALSE(build::go_module_of_root(root, ProjectRootEntry{"none", "n", "go.mod", "go"}));
  std::filesystem::remove_all(root);

  auto list = build::go_module_list(
      {{"svc\\api", " example.com/api "}, {"", "example.com/r"}, {"svc\\api", "example.com/api"},
       {"x", "  "}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].dir, "svc/api");
  EXPECT_EQ(list[1].module_dir, "svc::api");
  EXPECT_EQ(list[1].module_path, "example.com/api");
  EXPECT_EQ(build::go_module_set_text(list), "=example.com/r;svc/api=example.com/api");
  EXPECT_EQ(build::go_module_set_text({}), "");
  EXPECT_TRUE(build::go_module_list_of("  ").empty());
  auto one = build::go_module_list_of("example.com/one");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].dir, "");
  EXPECT_EQ(one[0].module_dir, "");
}

TEST(Units, InputsSharingKey) {
  const std::vector<std::string> keys = {"k", "x", "k", "k"};
  using V = std::vector<size_t>;
  EXPECT_EQ(build::inputs_sharing_key(keys, 0, 4, 2), (V{0, 2, 3}));
  EXPECT_EQ(build::inputs_sharing_key(keys, 1, 4, 0), (V{2, 3}));
  EXPECT_EQ(build::inputs_sharing_key(keys, 0, 4, 1), (V{1}));
  EXPECT_EQ(build::inputs_sharing_key(keys, 2, 2, 2), V{});
  EXPECT_EQ(build::inputs_sharing_key(keys, 0, 4, 9), V{});
}
