// Whole builds of the Go fixture repositories (tests/fixtures/go/<case>/): every node and
// edge with its evidence and the Go pass's report lines, compared with the case's
// expected.txt; the same dumps at 1 and 4 threads and from a second incremental build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"
#include "child_dumps.hpp"

namespace fs = std::filesystem;
using namespace vesk;
using test_support::read_file;

namespace {

constexpr const char* kCases[] = {"mounts", "embeds", "implicit", "modules"};

std::string case_dir(const char* name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/fixtures/go/" + name;
}

std::string qname(const graph::RepoGraph& r, graph::NodeId id) {
  auto it = r.nav.qnames.find(id);
  return it == r.nav.qnames.end() ? "?" : it->second;
}

// Sorted node and edge lines (kind or category, qnames, evidence), then the Go report lines
// of the build in their printed order.
std::string dump(const engine::BuildOutput& out, std::string_view err, std::string_view dir) {
  std::vector<std::string> lines;
  for (const auto& r : out.graph.repos) {
    for (const auto& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      std::string kind = k == r.nav.kinds.end() ? "?" : std::string(graph::node_kind_name(k->second));
      lines.push_back("node " + kind + " " + qname(r, n.id));
    }
    for (const auto& e : r.edges) {
      const graph::Cell* ev = graph::find_cell(e.cells, graph::CellType::EVIDENCE);
      lines.push_back("edge " + std::string(graph::category_name(e.category)) + " " +
                      qname(r, e.from) + " -> " + qname(r, e.to) + (ev ? " " + ev->payload.data : ""));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  std::istringstream in{std::string(err)};
  for (std::string l; std::getline(in, l);)
    if (l.starts_with("[go-") || l.starts_with("[iface] go implicit")) {
      // The repository as named on the command line varies with the checkout.
      if (size_t at = l.find(dir); at != std::string::npos) l.replace(at, dir.size(), "<case>");
      s += l + "\n";
    }
  return s;
}


std::string build_dump(const char* name, bool incremental) {
  testing::internal::CaptureStderr();
  auto r = engine::generate(case_dir(name), incremental, false);
  std::string err = testing::internal::GetCapturedStderr();
  if (!r) return "error: " + r.error().message;
  return dump(*r, err, case_dir(name));
}

}  // namespace

TEST(GoFixtures, BuildsGiveTheirGraphs) {
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    std::string got = build_dump(name, false);
    std::string dir = case_dir(name);
    if (std::getenv("VESK_WRITE_EXPECTED")) std::ofstream(dir + "/expected.txt") << got;
    EXPECT_EQ(got, read_file(dir + "/expected.txt"));
  }
}

// The per-file "[go-routes]" lines come from the parser, which a file reused from the parse
// cache does not run; everything else must be the same.
std::string without_file_lines(const std::string& dump) {
  std::istringstream in{dump};
  std::string out;
  for (std::string l; std::getline(in, l);)
    if (!l.starts_with("[go-routes]")) out += l + "\n";
  return out;
}

TEST(GoFixtures, IncrementalRebuildIsTheSame) {
  // Incremental builds write their parse cache under the repository: work on a copy.
  fs::path tmp = fs::temp_directory_path() / ("vesk_go_fixtures_" + std::to_string(::getpid()));
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    fs::path copy = tmp / name;
    fs::create_directories(copy.parent_path());
    fs::copy(case_dir(name), copy, fs::copy_options::recursive);
    auto build = [&] {
      testing::internal::CaptureStderr();
      auto r = engine::generate(copy.string(), true, false);
      std::string err = testing::internal::GetCapturedStderr();
      return r ? dump(*r, err, copy.string()) : "error: " + r.error().message;
    };
    std::string first = build();
    EXPECT_EQ(first, read_file(case_dir(name) + "/expected.txt"));
    EXPECT_EQ(without_file_lines(build()), without_file_lines(first));
  }
  fs::remove_all(tmp);
}

// The child mode of the thread-count test: writes the dumps of every case.
TEST(GoFixtures, DumpForParent) {
  if (!std::getenv("VESK_TEST_DUMP")) GTEST_SKIP() << "child mode only";
  std::ofstream out(std::getenv("VESK_TEST_DUMP"));
  for (const char* name : kCases) out << "== " << name << "\n" << build_dump(name, false);
}

TEST(GoFixtures, OneAndFourThreadsAgree) {
  std::map<int, std::string> dumps;
  for (int n : {1, 4}) {
    auto d = test_support::child_dump("GoFixtures.DumpForParent", n);
    ASSERT_TRUE(d.has_value()) << n << " threads";
    dumps[n] = std::move(*d);
  }
  EXPECT_NE(dumps[1].find("== modules"), std::string::npos);
  EXPECT_EQ(dumps[1], dumps[4]);
}
