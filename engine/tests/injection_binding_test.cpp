// Whole builds of the dependency-injection fixtures (Java, Kotlin with Java, Scala, C#):
// every INJECTS and HANDLED_BY edge with its evidence, compared with the fixture's
// bound.txt, and the whole graph equal at 1 and 4 threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"
#include "child_dumps.hpp"

namespace fs = std::filesystem;
using namespace vesk;
using test_support::read_file;

namespace {

// Runs engine::generate over fixture directories and compares the dependency-injection edges and
// the "[di]" line with what is expected. bound_dump gives the sorted text that is checked against
// bound.txt, and full_dump gives the whole graph for the comparison between thread counts. That
// comparison runs DumpForParent in child processes, which write to the file named by
// VESK_TEST_DUMP, and then compares their texts. Both paths walk the same table of cases.
struct Case {
  const char* fixture;  // under tests/fixtures
  const char* di_line;  // the build's "[di]" line
};
// Each line stops after "repo=" and is searched for as a substring, so the repository text that
// follows is not compared.
constexpr Case kCases[] = {
    {"java/shop",
     "[di] injects refs: python=0 go=0 typescript=0 java=1 csharp=0 php=0 scala=0 (shapes: "
     "java-ctor=1) repo="},
    {"java/di",
     "[di] injects refs: python=0 go=0 typescript=0 java=2 csharp=0 php=0 scala=0 (shapes: "
     "java-field=1 java-jsr330=1) repo="},
    {"kotlin/jvm_di",
     "[di] injects refs: python=0 go=0 typescript=0 java=0 csharp=0 php=0 scala=0 kotlin=2 "
     "(shapes: kotlin-ctor=1 kotlin-field=1) repo="},
    {"scala/di",
     "[di] injects refs: python=0 go=0 typescript=0 java=0 csharp=0 php=0 scala=2 (shapes: "
     "scala-ctor=2) repo="},
    {"csharp/web_app",
     "[di] injects refs: python=0 go=0 typescript=0 java=0 csharp=2 php=0 scala=0 (shapes: "
     "csharp-ctor=1 csharp-fromservices=1) repo="},
};

std::string fixture_dir(const char* name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// An id without a recorded name becomes "?", so an edge with such an end still gets its line in
// the dump.
std::string qname(const graph::RepoGraph& r, graph::NodeId id) {
  auto it = r.nav.qnames.find(id);
  return it == r.nav.qnames.end() ? "?" : it->second;
}

// One sorted line per INJECTS and HANDLED_BY edge: category, ends and evidence payload.
std::string bound_dump(const engine::BuildOutput& out) {
  // Sorted below, so the order in which the build adds edges does not affect the comparison with
  // bound.txt.
  std::vector<std::string> lines;
  for (const auto& r : out.graph.repos)
    for (const auto& e : r.edges) {
      if (e.category != graph::EdgeCategory::INJECTS &&
          e.category != graph::EdgeCategory::HANDLED_BY)
        continue;
      // A null result means the edge carries no evidence; its line then ends after the target
      // name.
      const graph::Cell* ev = graph::find_cell(e.cells, graph::CellType::EVIDENCE);
      lines.push_back(std::string(graph::category_name(e.category)) + " " + qname(r, e.from) +
                      " -> " + qname(r, e.to) + (ev ? " " + ev->payload.data : ""));
    }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Every node and edge with all cells, in graph order: what the thread-count test compares.
std::string full_dump(const engine::BuildOutput& out) {
  // Nothing is sorted here: a change in the order of nodes, edges or cells must show up as a
  // difference.
  std::string s;
  for (const auto& r : out.graph.repos) {
    for (const auto& n : r.nodes) {
      s += "node " + std::to_string(n.id) + " " + qname(r, n.id) + "\n";
      for (const auto& c : n.cells)
        s += "  " + std::string(graph::cell_type_name(c.kind)) + " " + c.payload.data + "\n";
    }
    for (const auto& e : r.edges) {
      s += "edge " + std::string(graph::category_name(e.category)) + " " + std::to_string(e.from) +
           " " + std::to_string(e.to) + "\n";
      for (const auto& c : e.cells)
        s += "  " + std::string(graph::cell_type_name(c.kind)) + " " + c.payload.data + "\n";
    }
  }
  return s;
}


}  // namespace

TEST(InjectionBinding, FixturesBindAcrossFiles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    std::string dir = fixture_dir(c.fixture);
    testing::internal::CaptureStderr();
    auto r = engine::generate(dir, false, false);
    // The capture ends before the ASSERT below, so a failed build does not return with standard
    // error still redirected.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.has_value()) << r.error().message;
    std::string got = bound_dump(*r);
    // With the variable set, the expected file is rewritten from this run and the comparison then
    // reads the new text. The temporary stream closes at the end of the statement, before the file
    // is read.
    if (std::getenv("VESK_WRITE_EXPECTED")) std::ofstream(dir + "/bound.txt") << got;
    EXPECT_EQ(got, read_file(dir + "/bound.txt"));
    EXPECT_NE(err.find(c.di_line), std::string::npos) << err;
  }
}

// The child mode of the thread-count test: writes the dumps of every fixture.
TEST(InjectionBinding, DumpForParent) {
  // In an ordinary run the variable is absent and the test skips; it does its work only when a
  // parent has named an output file.
  if (!std::getenv("VESK_TEST_DUMP")) GTEST_SKIP() << "child mode only";
  std::ofstream out(std::getenv("VESK_TEST_DUMP"));
  for (const Case& c : kCases) {
    auto r = engine::generate(fixture_dir(c.fixture), false, false);
    ASSERT_TRUE(r.has_value());
    out << "== " << c.fixture << "\n" << full_dump(*r);
  }
}

TEST(InjectionBinding, OneAndFourThreadsAgree) {
  std::map<int, std::string> dumps;
  for (int n : {1, 4}) {
    // The string must match the suite and test name of the child mode above.
    auto d = test_support::child_dump("InjectionBinding.DumpForParent", n);
    ASSERT_TRUE(d.has_value()) << n << " threads";
    dumps[n] = std::move(*d);
  }
  // csharp/web_app is the last case in the table, so finding its heading rules out two dumps that
  // agree only because both are empty or cut short.
  EXPECT_NE(dumps[1].find("== csharp/web_app"), std::string::npos);
  EXPECT_EQ(dumps[1], dumps[4]);
}
