#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "../../engine/tests/git_fixture.hpp"
#include "vesk/code_domain/snapshots.hpp"
#include "vesk/snapshots/tests.hpp"

namespace ingest_test {

using namespace vesk::snapshots::tests;
namespace cs = vesk::code_domain::snapshots;
namespace tg = vesk::engine::test_git;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr const char* kJunit =
    "<testsuite name=\"S\"><testcase name=\"ok\"/><testcase name=\"bad\"><failure message=\"m\">t</failure></testcase>"
    "<testcase name=\"skip\"><skipped/></testcase></testsuite>";

struct Ingest {
  std::expected<TestsIngestSummary, std::string> result;
  std::string err;
};

Ingest run(const fs::path& repo, const TestsIngestOptions& o) {
  testing::internal::CaptureStderr();
  auto r = ingest(repo, o);
  return {std::move(r), testing::internal::GetCapturedStderr()};
}

TEST(TestsIngest, StoresARunAndCarriesTheWindowForward) {
  tg::TempDir d;
  tg::write_file(d.path / "reports/junit.xml", kJunit);
  tg::write_file(d.path / "cov/a.info", "SF:src/app.js\nDA:3,1\nend_of_record\n");
  tg::write_file(d.path / "cov/b.info", "SF:src/app.js\nDA:3,2\nDA:9,1\nend_of_record\n");
  TestsIngestOptions o;
  o.junit = {d.path / "reports/junit.xml", d.path / "reports/junit.xml"};
  o.lcov = {d.path / "cov/a.info", d.path / "cov/b.info"};
  o.run = "ci-1 token=ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  o.surface = "test";
  Ingest first = run(d.path, o);
  ASSERT_TRUE(first.result) << first.result.error();
  const TestsIngestSummary& s = *first.result;
  EXPECT_EQ(s.reports, (std::vector<std::string>{"cov/a.info", "cov/b.info", "reports/junit.xml"}));
  EXPECT_EQ(s.junit_files, 1u);
  EXPECT_EQ(s.lcov_files, 2u);
  EXPECT_EQ((std::array<uint64_t, 5>{s.cases, s.failed, s.errors, s.skipped, s.passed}),
            (std::array<uint64_t, 5>{3, 1, 0, 1, 1}));
  EXPECT_EQ(s.covered_files, 1u);
  EXPECT_EQ(s.seq, 0u);
  EXPECT_NE(first.err.find(" junit_files=1 log_files=0 lcov_files=2 cases=3 failed=1 errors=0 skipped=1 passed=1 "
                           "stored=1 runs=1 window=10 seq=0 surface=test\n"),
            std::string::npos)
      << first.err;
  const fs::path dir = d.path / ".vesk/test-snapshot";
  EXPECT_EQ(slurp(dir / "lcov.jsonl"), "{\"sf\":\"src/app.js\",\"rel\":\"src/app.js\",\"lines\":[[3,3],[9,1]]}\n");
  const std::string meta = slurp(dir / "meta.json");
  EXPECT_EQ(meta.find("ghp_"), std::string::npos) << meta;  // the run label is redacted
  EXPECT_EQ(slurp(d.path / ".vesk/.gitignore").size(), 145u);

  // Runs 0, 1, 2 with a window of 2: the snapshot keeps runs 1 and 2 and their rows.
  o.window = 2;
  o.lcov.clear();
  ASSERT_TRUE(run(d.path, o).result);
  auto third = run(d.path, o);
  ASSERT_TRUE(third.result);
  EXPECT_EQ(third.result->seq, 2u);
  EXPECT_EQ(third.result->runs, 2u);
  EXPECT_EQ(third.result->covered_files, 0u);
  auto snap = cs::read_test_snapshot(d.path);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->cases.size(), 2u);
  EXPECT_EQ(snap->cases[0].seq, 1u);
  EXPECT_EQ(snap->cases[1].seq, 2u);
  o.reset = true;
  auto reset = run(d.path, o);
  ASSERT_TRUE(reset.result);
  EXPECT_EQ(reset.result->seq, 0u);
  EXPECT_EQ(reset.result->runs, 1u);
}

TEST(TestsIngest, TheFirstIngestOfAFreshRepositoryReportsNoDamage) {
  tg::TempDir d;
  tg::write_file(d.path / "ci.log", "FAILED t.py::x - boom\n");
  TestsIngestOptions o;
  o.logs = {d.path / "ci.log"};
  auto r = run(d.path, o);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.result->seq, 0u);
  EXPECT_EQ(r.err.find("snapshot incomplete"), std::string::npos) << r.err;
}

TEST(TestsIngest, KeepsAVersionOneSnapshotAsRunZero) {
  tg::TempDir d;
  const fs::path dir = d.path / ".vesk/test-snapshot";
  fs::create_directories(dir);
  const std::string rows = "{\"source\":\"junit\",\"report\":\"old.xml\",\"name\":\"t\",\"status\":\"failed\"}\n";
  std::ofstream(dir / "cases.jsonl", std::ios::binary) << rows;
  std::ofstream(dir / "lcov.jsonl", std::ios::binary) << "";
  const std::string_view both[] = {rows, ""};
  std::ofstream(dir / "meta.json", std::ios::binary)
      << "{\"version\":1,\"run\":null,\"reports\":[\"old.xml\"],\"cases_total\":1,\"failed\":1,\"errors\":0,"
         "\"skipped\":0,\"passed\":0,\"lcov_files\":0,\"data_hash\":\"" + cs::data_hash(both) + "\"}";
  tg::write_file(d.path / "ci.log", "FAILED tests/a_test.py::test_x - boom\n");
  TestsIngestOptions o;
  o.logs = {d.path / "ci.log"};
  auto r = run(d.path, o);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.result->seq, 1u);
  EXPECT_EQ(r.result->runs, 2u);
  EXPECT_EQ(r.result->cases, 1u);  // a log counts no passed or skipped cases
  EXPECT_EQ(r.err.find("snapshot incomplete"), std::string::npos) << r.err;
  auto snap = cs::read_test_snapshot(d.path);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->cases.size(), 2u);
  EXPECT_EQ(snap->meta.version, 2u);
}

TEST(TestsIngest, ARejectedSnapshotIsAnnouncedOnceAndReplacedFromSeqZero) {
  tg::TempDir d;
  tg::write_file(d.path / "ci.log", "FAILED t.py::x - boom\n");
  TestsIngestOptions o;
  o.logs = {d.path / "ci.log"};
  ASSERT_TRUE(run(d.path, o).result);
  ASSERT_EQ(run(d.path, o).result->seq, 1u);
  std::ofstream(d.path / ".vesk/test-snapshot/cases.jsonl", std::ios::app) << "\n";
  auto r = run(d.path, o);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->seq, 0u);
  EXPECT_EQ(r.result->runs, 1u);
  const std::string line = "[tests] snapshot incomplete dir=" + (d.path / ".vesk/test-snapshot").string() + " reason=data_hash ";
  EXPECT_EQ(r.err.find(line), 0u) << r.err;
  EXPECT_EQ(r.err.find(line, 1), std::string::npos) << r.err;
  ASSERT_TRUE(cs::read_test_snapshot(d.path));
}

TEST(TestsIngest, SkipsBadReportsAndFailsOnlyWhenNoneWasRead) {
  tg::TempDir d;
  tg::write_file(d.path / "broken.xml", "<results/>");
  tg::write_file(d.path / "good.log", "FAILED t.py::x\n");
  ASSERT_EQ(::mkfifo((d.path / "fifo.xml").c_str(), 0600), 0);
  TestsIngestOptions o;
  o.junit = {d.path / "fifo.xml", d.path / "missing.xml", d.path / "broken.xml"};
  o.logs = {d.path / "broken.xml", d.path / "good.log"};
  auto r = run(d.path, o);
  ASSERT_TRUE(r.result) << r.result.error();
  ASSERT_EQ(r.result->report_errors.size(), 3u);
  EXPECT_EQ(r.result->report_errors[0], (ReportError{"fifo.xml", "read: not a regular file"}));
  EXPECT_EQ(r.result->report_errors[1].report, (d.path / "missing.xml").string());  // no canonical form: labelled as given
  EXPECT_EQ(r.result->report_errors[2],
            (ReportError{"broken.xml", "root element <results> is not <testsuites> or <testsuite>"}));
  EXPECT_EQ(r.result->log_files, 2u);  // a JUnit report that did not parse is read again as a log
  EXPECT_NE(r.err.find("[tests] skip report=fifo.xml reason=read: not a regular file\n"), std::string::npos);

  tg::TempDir e;
  TestsIngestOptions none;
  EXPECT_EQ(ingest(e.path, none).error(), "no test reports given (JUnit XML, CI log or lcov)");
  none.junit = {e.path / "a.xml", e.path / "a.xml"};
  auto all_bad = run(e.path, none);
  ASSERT_FALSE(all_bad.result);
  const std::string missing = (e.path / "a.xml").string();
  EXPECT_EQ(all_bad.result.error(), "no report could be read (" + missing + ": read: No such file or directory; " +
                                        missing + ": read: No such file or directory)");
  tg::write_file(e.path / "ok.xml", kJunit);
  none.junit = {e.path / "ok.xml"};
  none.window = 0;
  EXPECT_EQ(run(e.path, none).result.error(), "the test-run window must keep at least 1 run");
  EXPECT_FALSE(fs::exists(e.path / ".vesk"));
  EXPECT_EQ(ingest(e.path / "ok.xml", none).error(), "not a directory: " + (e.path / "ok.xml").string());
  const std::string cut = e.path.string() + std::string("\0x", 2);
  EXPECT_EQ(ingest(cut, none).error(), "the path " + e.path.string() + "\\0x holds a NUL byte");
  none.window = 1;
  none.junit = {fs::path((e.path / "ok.xml").string() + std::string("\0", 1))};
  auto nul_report = run(e.path, none);
  ASSERT_FALSE(nul_report.result);
  EXPECT_NE(nul_report.result.error().find(": read: the path " + (e.path / "ok.xml").string() + "\\0 holds a NUL byte"),
            std::string::npos)
      << nul_report.result.error();
}

TEST(TestsIngest, CapsReportsAtFiftyMebibytes) {
  tg::TempDir d;
  const std::string head = "FAILED t.py::x\n";
  for (uint64_t size : {uint64_t{52428800}, uint64_t{52428801}}) {
    // Sparse: the size is what counts, not the disk it takes.
    const fs::path p = d.path / ("log" + std::to_string(size));
    tg::write_file(p, head);
    fs::resize_file(p, size);
    TestsIngestOptions o;
    o.logs = {p};
    o.reset = true;
    auto r = run(d.path, o);
    if (size == 52428800) {
      ASSERT_TRUE(r.result);
      EXPECT_EQ(r.result->failed, 1u);
    } else {
      ASSERT_FALSE(r.result);
      EXPECT_NE(r.result.error().find("52428801 bytes is over the 50 MiB report cap"), std::string::npos);
    }
    fs::remove(p);
  }
}

}  // namespace
