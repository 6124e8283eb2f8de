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
#include "fixture_builds.hpp"

namespace fs = std::filesystem;
using namespace vesk;
using test_support::read_file;

namespace {

constexpr const char* kCases[] = {"mounts",       "embeds",          "implicit",    "modules",
                                 "copied_stubs", "qualified_types", "two_modules", "outside_alias",
                                 "outside_namesakes", "main_programs", "root_package",
                                 "root_interface", "mock_layout", "package_handlers",
                                 "receiver_handlers"};

std::string case_dir(const char* name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/fixtures/go/" + name;
}

bool go_line(std::string_view l) {
  return l.starts_with("[go-") || l.starts_with("[iface] go implicit");
}
// The parser's per-file lines: a rebuild that reuses a file's parse does not print them again.
bool go_file_line(std::string_view l) { return l.starts_with("[go-routes]") || l.starts_with("[go-calls]"); }

std::string build_dump(const char* name, bool incremental) {
  return test_support::fixture_build(case_dir(name), incremental, &go_line);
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

TEST(GoFixtures, IncrementalRebuildIsTheSame) {
  // Incremental builds write their parse cache under the repository: work on a copy.
  fs::path tmp = fs::temp_directory_path() / ("vesk_go_fixtures_" + std::to_string(::getpid()));
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    fs::path copy = tmp / name;
    fs::create_directories(copy.parent_path());
    fs::copy(case_dir(name), copy, fs::copy_options::recursive);
    auto build = [&] { return test_support::fixture_build(copy.string(), true, &go_line); };
    std::string first = build();
    EXPECT_EQ(first, read_file(case_dir(name) + "/expected.txt"));
    EXPECT_EQ(test_support::without_lines(build(), &go_file_line),
              test_support::without_lines(first, &go_file_line));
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
