// The test snapshot in builds: FAIL entries by file and line, qualified name or bare name,
// repeats across sources, entries implicated by traces, the entry cap, and COVERAGE by
// report path and span.
#include <gtest/gtest.h>

#include "external/test_reports.hpp"
#include "overlay_setups.hpp"
#include "vesk/code_domain/snapshots.hpp"

using namespace vesk;
using code_domain::TestCaseRecord;
using graph::NodeId;
using graph::NodeKind;
namespace snap = code_domain::snapshots;
namespace tr = engine::external::test_reports;

namespace {

constexpr auto pos = test::position;

TestCaseRecord failing(uint32_t seq, std::string cls, std::string name, std::string source = "junit") {
  TestCaseRecord c;
  c.seq = seq;
  c.source = std::move(source);
  c.report = "reports/junit.xml";
  if (!cls.empty()) c.classname = std::move(cls);
  c.name = std::move(name);
  c.status = "failed";
  return c;
}

struct Repo : test::FolderRepo {
  // Runs 1..runs, the cases' counts made to agree with them.
  void snapshot(const std::vector<TestCaseRecord>& cases, const std::vector<snap::LcovFileRecord>& lcov, uint32_t runs,
                std::optional<std::string> label = std::nullopt) {
    snap::TestsMeta m;
    m.window = runs;
    for (uint32_t seq = 1; seq <= runs; ++seq) {
      snap::TestRun r;
      r.seq = seq;
      r.run = label;
      r.reports = {"reports/junit.xml"};
      for (const auto& c : cases)
        if (c.seq == seq) ++r.failed;
      r.cases_total = r.failed;
      m.runs.push_back(r);
    }
    const snap::TestRun& last = m.runs.back();
    m.run = last.run;
    m.reports = last.reports;
    m.cases_total = last.cases_total;
    m.failed = last.failed;
    m.lcov_files = lcov.size();
    std::string case_bytes, lcov_bytes;
    for (const auto& c : cases) case_bytes += snap::test_case_row(c) + "\n";
    std::vector<const snap::LcovFileRecord*> rows;
    for (const auto& l : lcov) rows.push_back(&l);
    lcov_bytes = *snap::serialize_lcov_rows(rows);
    const std::string_view both[] = {case_bytes, lcov_bytes};
    m.data_hash = snap::data_hash(both);
    const auto folder = snap::snapshot_dir(dir.path, "test-snapshot");
    std::filesystem::create_directories(folder);
    engine::test_git::write_file(folder / "cases.jsonl", case_bytes);
    engine::test_git::write_file(folder / "lcov.jsonl", lcov_bytes);
    engine::test_git::write_file(folder / "meta.json", *snap::serialize_tests_meta(m));
  }
  std::pair<bool, std::string> ingest() {
    testing::internal::CaptureStderr();
    bool changed = tr::ingest_test_snapshot(g, setup);
    return {changed, testing::internal::GetCapturedStderr()};
  }
  std::string cell(NodeId id, graph::CellType t) {
    for (const auto& n : g.repos[0].nodes)
      if (n.id == id)
        if (const graph::Cell* c = graph::find_cell(n.cells, t)) return std::string(c->payload.data.view());
    return "";
  }
};

}  // namespace

TEST(TestReports, StrategiesRunsRepeatsAndImplicatedFrames) {
  Repo r;
  const NodeId login = r.node(NodeKind::FUNCTION, "tests::test_auth::test_login", pos("tests/test_auth.py", 3, 8));
  const NodeId helper = r.node(NodeKind::FUNCTION, "app::auth::check", pos("app/auth.py", 0, 20));
  const NodeId solo = r.node(NodeKind::FUNCTION, "tests::test_misc::test_solo", pos("tests/test_misc.py", 0, 2));
  r.node(NodeKind::MODULE, "tests::test_auth", pos("tests/test_auth.py", 0, 40));
  // Runs 3 and 5 of five: one entry, by qualified name; the trace implicates the helper but
  // never the test itself. Run 5 also has a repeat from a CI log, dropped for the JUnit one.
  std::vector<TestCaseRecord> cases;
  for (uint32_t seq : {3u, 5u}) {
    TestCaseRecord c = failing(seq, "tests/test_auth.py", "test_login[admin]");
    c.trace = "Traceback (most recent call last):\n  File \"tests/test_auth.py\", line 5, in test_login\n"
              "  File \"app/auth.py\", line 10, in check\nAssertionError";
    cases.push_back(c);
  }
  cases.push_back(failing(5, "tests/test_auth.py", "test_login[admin]", "ci-log"));
  TestCaseRecord by_line = failing(4, "", "weird name with spaces");
  by_line.file = "./tests/test_misc.py";
  by_line.line = 2;
  cases.push_back(by_line);
  cases.push_back(failing(2, "", "test_solo(42)"));
  cases.push_back(failing(1, "nowhere.Suite", "test_ghost"));
  r.snapshot(cases, {}, 5, "nightly");
  auto [changed, err] = r.ingest();
  EXPECT_TRUE(changed);
  EXPECT_NE(err.find("[tests] fail-cells repo=repo1 cases=4 mapped=3 (file_line=1 qname=1 name=1) unmapped=1 implicated=1 "
                     "fail_cells=3 dropped=0\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("[tests] fail-cells deduplicated 1 repeated case(s) repo=repo1\n"), std::string::npos);
  EXPECT_NE(err.find("[tests] lcov repo=repo1 files=0 matched=0 unmatched=0 coverage_nodes=0\n"), std::string::npos);

  const auto test_entries = nlohmann::json::parse(r.cell(login, graph::CellType::FAIL));
  ASSERT_EQ(test_entries.size(), 1u);
  const auto& e = test_entries[0];
  EXPECT_EQ((std::tuple{e["fails"].get<int>(), e["last_failed_seq"].get<int>(), e["latest_seq"].get<int>(),
                        e["window"].get<int>()}),
            (std::tuple{2, 5, 5, 5}));
  EXPECT_EQ(e["via"], "qname");
  EXPECT_EQ(e["role"], "test");
  EXPECT_EQ(e["run"], "nightly");
  EXPECT_EQ(e["id"], "tests/test_auth.py::test_login[admin]");
  const auto implicated = nlohmann::json::parse(r.cell(helper, graph::CellType::FAIL));
  ASSERT_EQ(implicated.size(), 1u);
  EXPECT_EQ(implicated[0]["role"], "implicated");
  EXPECT_EQ(implicated[0]["frame"], 1);
  EXPECT_EQ(implicated[0]["id"], "tests/test_auth.py::test_login[admin]#1");
  const auto solo_entries = nlohmann::json::parse(r.cell(solo, graph::CellType::FAIL));
  ASSERT_EQ(solo_entries.size(), 2u);  // by file and line, and by bare name
  EXPECT_EQ(solo_entries[0]["via"], "name");
  EXPECT_EQ(solo_entries[1]["via"], "file_line");
}

TEST(TestReports, EntryCapAndForeignCells) {
  Repo r;
  const NodeId many = r.node(NodeKind::FUNCTION, "t::test_many", pos("t.py", 0, 1));
  const NodeId odd = r.node(NodeKind::FUNCTION, "t::test_odd", pos("u.py", 0, 1));
  r.g.repos[0].nodes[1].cells.push_back(graph::text_cell(graph::CellType::FAIL, "not json"));
  std::vector<TestCaseRecord> cases;
  for (int i = 0; i < 25; ++i) cases.push_back(failing(1, "C" + std::to_string(100 + i), "test_many"));
  cases.push_back(failing(1, "", "test_odd"));
  r.snapshot(cases, {}, 1);
  auto [changed, err] = r.ingest();
  EXPECT_TRUE(changed);
  EXPECT_EQ(nlohmann::json::parse(r.cell(many, graph::CellType::FAIL)).size(), 20u);
  EXPECT_EQ(r.cell(odd, graph::CellType::FAIL), "not json");
  EXPECT_NE(err.find("fail_cells=1 dropped=6\n"), std::string::npos) << err;
}

TEST(TestReports, CoverageByReportPathAndSpan) {
  Repo r;
  const NodeId f = r.node(NodeKind::FUNCTION, "app::f", pos("src/app.py", 9, 11));
  const NodeId m = r.node(NodeKind::MODULE, "app", pos("src/app.py", 0, 30));
  const NodeId other = r.node(NodeKind::MODULE, "lone", pos("app.py", 0, 3));
  r.node(NodeKind::MODULE, "lib", pos("lib/x.py", 0, 3));
  r.node(NodeKind::MODULE, "lib2", pos("vendor/lib/x.py", 0, 3));
  auto row = [](std::string sf, std::optional<std::string> rel, std::vector<std::array<uint32_t, 2>> lines) {
    return snap::LcovFileRecord{std::move(sf), std::move(rel), std::move(lines)};
  };
  r.snapshot({},
             {row("C:\\ci\\work\\src\\app.py", std::nullopt, {{10, 0}, {11, 3}}),  // the longest graph file ending it
              row("x", std::string("./src/app.py"), {{11, 2}, {20, 1}}),           // summed with the row before
              row("x.py", std::string("x.py"), {{1, 1}}),                           // two graph files end with /x.py
              row("app.py", std::nullopt, {{1, 1}})},                               // a whole-path sf never matches
             1, "ci token=ghp_abcdefghijklmnopqrstuvwxyz0123456789");
  auto [changed, err] = r.ingest();
  EXPECT_TRUE(changed);
  EXPECT_NE(err.find("[tests] lcov repo=repo1 files=4 matched=2 unmatched=2 coverage_nodes=2\n"), std::string::npos) << err;
  const auto fc = nlohmann::json::parse(r.cell(f, graph::CellType::COVERAGE));
  EXPECT_EQ((std::pair{fc["lines"].get<int>(), fc["hit"].get<int>()}), (std::pair{2, 1}));  // lines 10, 11 (12 absent)
  EXPECT_EQ(fc["source"], "lcov");
  EXPECT_EQ(fc["redacted"], true);
  EXPECT_EQ(fc["run"].get<std::string>().find("ghp_"), std::string::npos);
  const auto mc = nlohmann::json::parse(r.cell(m, graph::CellType::COVERAGE));
  EXPECT_EQ((std::pair{mc["lines"].get<int>(), mc["hit"].get<int>()}), (std::pair{3, 2}));
  EXPECT_EQ(r.cell(other, graph::CellType::COVERAGE), "");
}

TEST(TestReports, HelpersAndNoSnapshot) {
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"test_x[param-1]", "test_x"}, {"test_x(42)", "test_x"}, {"[weird]", "[weird]"}, {"a/b", "a"}, {"plain", "plain"}})
    EXPECT_EQ(tr::strip_call_suffix(in), want) << in;
  const std::vector<std::string> pieces = {"tests", "api", "test_auth", "test_login"};
  EXPECT_EQ(tr::suffix_qnames(pieces), (std::vector<std::string>{"tests::api::test_auth::test_login", "api::test_auth::test_login",
                                                                  "test_auth::test_login", "test_login"}));
  Repo r;
  auto [changed, err] = r.ingest();
  EXPECT_FALSE(changed);
  EXPECT_EQ(err, "");
}
