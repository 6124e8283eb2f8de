#include <gtest/gtest.h>

#include "vesk/snapshots/ci_log.hpp"
#include "vesk/snapshots/junit.hpp"
#include "vesk/snapshots/lcov.hpp"
#include "vesk/snapshots/xml.hpp"

namespace readers_test {

using namespace vesk::snapshots;
using vesk::code_domain::TestCaseRecord;
using vesk::code_domain::snapshots::LcovFileRecord;
using Opt = std::optional<std::string>;

// The fields a report row is checked by.
struct Row {
  Opt suite, classname;
  std::string name;
  Opt file;
  std::optional<uint32_t> line;
  std::string status;
  Opt message, trace;
  bool operator==(const Row&) const = default;
};

std::vector<Row> log_rows(std::string_view text) {
  std::vector<Row> out;
  for (const auto& r : ci_log::read_ci_log(text, "ci.log")) {
    EXPECT_EQ(r.source, "log");
    EXPECT_EQ(r.report, "ci.log");
    out.push_back({r.suite, r.classname, r.name, r.file, r.line, r.status, r.message, r.trace});
  }
  return out;
}

TEST(CiLog, RecognisesTheFourRunners) {
  struct Case {
    std::string log;
    std::vector<Row> rows;
  };
  const std::string bullet = "\xe2\x97\x8f ", sep = " \xe2\x80\xba ";
  const Case cases[] = {
      {"2024-05-01T10:11:12.1234567Z --- FAIL: TestAdd (0.00s)\n        calc_test.go:9: want 3\n",
       {{{}, {}, "TestAdd", {}, {}, "failed", "calc_test.go:9: want 3", "calc_test.go:9: want 3"}}},
      {"2024-05-01T10:11:12.123+02:00 FAILED t.py::x\n", {}},
      // Byte 40 falls inside the first "é": the window ends before it, the stamp still goes.
      {"2024-05-01T10:11:12Z FAILED t.py::xy - \xc3\xa9\xc3\xa9\n",
       {{{}, "t", "xy", "t.py", {}, "failed", "\xc3\xa9\xc3\xa9", {}}}},
      {"\x1b[31mFAILED\x1b[0m tests/a_test.py::test_x - boom\n",
       {{{}, "tests.a_test", "test_x", "tests/a_test.py", {}, "failed", "boom", {}}}},
      {"ERROR tests/a_test.py - ImportError: x\n", {}},
      {"FAILED tests/a_test.py::test_p[a::b] - x\n", {{{}, "tests.a_test", "test_p[a::b]", "tests/a_test.py", {}, "failed", "x", {}}}},
      {"FAILED tests/unit/test_math.py::TestAdd::test_big[2-3] - AssertionError: assert 5 == 6\n",
       {{{}, "tests.unit.test_math.TestAdd", "test_big[2-3]", "tests/unit/test_math.py", {}, "failed",
         "AssertionError: assert 5 == 6", {}}}},
      {"--- FAIL: TestA (0.00s)\n    a_test.go:1: bad a\n--- FAIL: TestB (0.00s)\n    b_test.go:2: bad b\nFAIL\tshop/calc\t0.01s\n",
       {{{}, "shop/calc", "TestA", {}, {}, "failed", "a_test.go:1: bad a", "a_test.go:1: bad a"},
        {{}, "shop/calc", "TestB", {}, {}, "failed", "b_test.go:2: bad b", "b_test.go:2: bad b"}}},
      {"--- FAIL: TestA (0.00s)\n    one\n\n    two\nok  \tshop/x\n",
       {{{}, {}, "TestA", {}, {}, "failed", "one", "one"}}},
      {"test tests::it_fails ... FAILED\n", {{{}, "tests", "it_fails", {}, {}, "failed", {}, {}}}},
      {"test tests::it_fails ... FAILED\n---- tests::it_fails stdout ----\nthread 'x' panicked at src/lib.rs:3:5:\n"
       "assertion failed: 1 == 2\n\nfailures:\n",
       {{{}, "tests", "it_fails", {}, {}, "failed", "assertion failed: 1 == 2",
         "thread 'x' panicked at src/lib.rs:3:5:\nassertion failed: 1 == 2"}}},
      {"---- src/lib.rs - parse::Config (line 12) stdout ----\n",
       {{{}, {}, "parse::Config", "src/lib.rs", 12u, "failed", {}, {}}}},
      {"---- src/lib.rs - parse::Config (line 1x) stdout ----\n",
       {{{}, "src/lib.rs - parse", "Config (line 1x)", {}, {}, "failed", {}, {}}}},
      {"FAIL src/calc.test.js\n  " + bullet + "Calc" + sep + "add" + sep + "handles negatives\n\n    expect(1).toBe(2)\n"
       "\n  " + bullet + "Calc" + sep + "add" + sep + "handles negatives\n",
       {{"Calc" + sep + "add", {}, "handles negatives", "src/calc.test.js", {}, "failed", "expect(1).toBe(2)",
         "expect(1).toBe(2)"}}},
      {"FAIL src/calc.test.js (6.2 s)\n  " + bullet + "A" + sep + "b\n", {{"A", {}, "b", {}, {}, "failed", {}, {}}}},
      {"FAIL a.test.js\n" + bullet + "Test suite failed to run\n",
       {{{}, {}, "Test suite failed to run", "a.test.js", {}, "error", {}, {}}}},
      {bullet + "Console\n    console.log hi\n", {}},
      {"", {}},
      {"all 3 tests passed\nPASS src/x.test.js\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(log_rows(c.log), c.rows) << c.log;
}

TEST(CiLog, BoundsEachCaseTrace) {
  std::string log = "--- FAIL: TestBig (0.00s)\n";
  for (int i = 0; i < 20000; ++i) log += "    0123456789\n";
  auto rows = ci_log::read_ci_log(log, "l");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].trace);
  EXPECT_EQ(rows[0].trace->size(), 4096u);  // the stored cut
}

TEST(Lcov, ReadsLineRecordsAndRepositoryPaths) {
  struct Case {
    std::string text;
    std::string repo;
    std::vector<LcovFileRecord> rows;
  };
  const Case cases[] = {
      {"SF:src/app.js\nDA:3,1\nDA:4,0\nDA:3,2\nend_of_record\n", "/r", {{"src/app.js", "src/app.js", {{3, 3}, {4, 0}}}}},
      {"SF:./src/app.js\n", "/r", {{"./src/app.js", "src/app.js", {}}}},
      {"SF:././src/app.js\n", "/r", {{"././src/app.js", "src/app.js", {}}}},
      {"SF:../shared/util.js\n", "/r", {{"../shared/util.js", {}, {}}}},
      {"SF:\n", "/r", {{"", {}, {}}}},
      {"SF:C:\\work\\repo\\src\\app.js\n", "C:\\work\\repo", {{"C:\\work\\repo\\src\\app.js", "src/app.js", {}}}},
      {"SF:/home/u/repo/lib/a.py\n", "/home/u/repo", {{"/home/u/repo/lib/a.py", "lib/a.py", {}}}},
      {"SF:/home/u/repo-old/a.py\n", "/home/u/repo", {{"/home/u/repo-old/a.py", {}, {}}}},
      {"SF:a\nDA:0,5\nDA:7,-1\nDA:7,x\nDA:7\nDA:7,\nDA:7,+2\nDA:+8,2\nDA:9,99999999999\nDA:10,4294967295\n"
       "DA:10,4294967295\nDA:11,1,abcdef\n",
       "/r", {{"a", "a", {{8, 2}, {9, 4294967295u}, {10, 4294967295u}, {11, 1}}}}},
      {"DA:1,1\nSF:b\nend_of_record\nDA:2,2\n", "/r", {{"b", "b", {}}}},
      {"", "/r", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lcov::read_lcov(c.text, c.repo), c.rows) << c.text;
}

TEST(Lcov, MergesTracefilesByPath) {
  auto a = lcov::read_lcov("SF:src/app.js\nDA:3,1\nend_of_record\n", "/r");
  auto b = lcov::read_lcov("SF:src/app.js\nDA:3,2\nDA:9,1\nend_of_record\nSF:./src/app.js\nDA:1,1\n", "/r");
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(lcov::merge_lcov(a), (std::vector<LcovFileRecord>{{"./src/app.js", "src/app.js", {{1, 1}}},
                                                              {"src/app.js", "src/app.js", {{3, 3}, {9, 1}}}}));
}

TEST(Junit, CountsCasesAndKeepsFailures) {
  struct Case {
    std::string xml;
    std::vector<Row> rows;
    std::array<uint64_t, 5> counts;  // cases failed errors skipped passed
  };
  const Case cases[] = {
      {"\xef\xbb\xbf<?xml version=\"1.0\"?><!-- c --><testsuites><testsuite name=\"S\"><testcase name=\"a\" classname=\"C\">"
       "<skipped/><failure message=\" boom \">trace &amp; &undefined; more</failure><error>ignored</error></testcase>"
       "<testcase name=\"b\"><skipped/></testcase><testcase name=\"c\"/></testsuite></testsuites>",
       {{"S", "C", "a", {}, {}, "failed", "boom", "trace &amp; &undefined; more"}},
       {3, 1, 0, 1, 1}},
      {"<testsuite name=\"pytest\"><testcase name=\"t\" class=\"K\" file=\"t.py\" line=\"41\"><error message=\"  \">"
       "\n\n  first line  \nsecond<![CDATA[<raw>]]><x>not kept</x> tail</error></testcase>"
       "<testcase name=\"z\" line=\"0\"><failure/></testcase></testsuite>",
       {{"pytest", "K", "t", "t.py", 42u, "error", "first line", "first line  \nsecond<raw> tail"},
        {"pytest", {}, "z", {}, 1u, "failed", {}, {}}},
       {2, 1, 1, 0, 0}},
      {"<t:testsuites xmlns:t=\"u\" name=\"pytest run\"><t:testsuite><t:testcase t:name=\"n\" line=\"5\"><t:failure/>"
       "</t:testcase></t:testsuite></t:testsuites>",
       {{{}, {}, "n", {}, 6u, "failed", {}, {}}},
       {1, 1, 0, 0, 0}},
      {"<testsuite><testsuite name=\"inner\"><testcase name=\"x\" line=\" 7 \"><system-out><failure>no</failure></system-out>"
       "</testcase><testcase name=\"y\" line=\"0\"><failure>f</failure></testcase></testsuite></testsuite>",
       {{"inner", {}, "y", {}, {}, "failed", "f", "f"}},
       {2, 1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    auto got = junit::parse_report(c.xml, "r.xml");
    ASSERT_TRUE(got) << got.error() << "\n" << c.xml;
    std::vector<Row> rows;
    for (const auto& r : got->rows) rows.push_back({r.suite, r.classname, r.name, r.file, r.line, r.status, r.message, r.trace});
    EXPECT_EQ(rows, c.rows) << c.xml;
    EXPECT_EQ((std::array<uint64_t, 5>{got->cases, got->failed, got->errors, got->skipped, got->passed}), c.counts) << c.xml;
  }
}

TEST(Junit, RefusesWhatIsNoReport) {
  struct Case {
    std::string xml, error;
  };
  const Case cases[] = {
      {"<testsuite>", "document ends with 1 element(s) still open"},
      {"", "no <testsuites> or <testsuite> element"},
      {"<results/>", "root element <results> is not <testsuites> or <testsuite>"},
      {"<testsuite></testcase>", "malformed XML at byte 11: "},
      {"<testsuite><!-- open", "malformed XML at byte 11: "},
      {"<!DOCTYPE t [<!ENTITY big \"x\">]><testsuite><testcase name=\"&big;\"><failure>&big;</failure></testcase></testsuite>",
       ""},
  };
  for (const auto& c : cases) {
    auto got = junit::parse_report(c.xml, "r.xml");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      // A declared entity is never expanded.
      EXPECT_EQ(got->rows.at(0).name, "&big;");
      EXPECT_EQ(got->rows.at(0).trace, "&big;");
      continue;
    }
    ASSERT_FALSE(got) << c.xml;
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
}

TEST(Junit, BoundsTheFailureText) {
  std::string big(65535, 'a');
  big += "\xc3\xa9 tail";
  auto got = junit::parse_report("<testsuite><testcase name=\"t\"><failure>" + big + "</failure></testcase></testsuite>", "r");
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->rows[0].trace);
  EXPECT_EQ(got->rows[0].trace->size(), 4096u);
  EXPECT_EQ(xml::unescape("&#x41;&#66;&lt;&quot;"), std::optional<std::string>("AB<\""));
  EXPECT_FALSE(xml::unescape("&#0;"));
  EXPECT_FALSE(xml::unescape("&nbsp;"));
}

}  // namespace
