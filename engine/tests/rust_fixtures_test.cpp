// Whole builds of the Rust fixture repositories (tests/fixtures/rust/<case>/): every node and
// edge with its evidence and the Rust pass's report lines, compared with the case's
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

constexpr const char* kCases[] = {"crates", "glob", "paths"};

std::string case_dir(const char* name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/fixtures/rust/" + name;
}

bool rust_line(std::string_view l) { return l.starts_with("[rust-"); }
bool rust_file_line(std::string_view l) {
  return l.starts_with("[rust-http-client]") || l.starts_with("[rust-routes]");
}

std::string build_dump(const char* name, bool incremental) {
  return test_support::fixture_build(case_dir(name), incremental, &rust_line);
}

}  // namespace

TEST(RustFixtures, BuildsGiveTheirGraphs) {
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    std::string got = build_dump(name, false);
    std::string dir = case_dir(name);
    if (std::getenv("VESK_WRITE_EXPECTED")) std::ofstream(dir + "/expected.txt") << got;
    EXPECT_EQ(got, read_file(dir + "/expected.txt"));
  }
}

TEST(RustFixtures, IncrementalRebuildIsTheSame) {
  // Incremental builds write their parse cache under the repository: work on a copy.
  fs::path tmp = fs::temp_directory_path() / ("vesk_rust_fixtures_" + std::to_string(::getpid()));
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    fs::path copy = tmp / name;
    fs::create_directories(copy.parent_path());
    fs::copy(case_dir(name), copy, fs::copy_options::recursive);
    auto build = [&] { return test_support::fixture_build(copy.string(), true, &rust_line); };
    std::string first = build();
    EXPECT_EQ(first, read_file(case_dir(name) + "/expected.txt"));
    EXPECT_EQ(test_support::without_lines(build(), &rust_file_line),
              test_support::without_lines(first, &rust_file_line));
  }
  fs::remove_all(tmp);
}

// The child mode of the thread-count test: writes the dumps of every case.
TEST(RustFixtures, DumpForParent) {
  if (!std::getenv("VESK_TEST_DUMP")) GTEST_SKIP() << "child mode only";
  std::ofstream out(std::getenv("VESK_TEST_DUMP"));
  for (const char* name : kCases) out << "== " << name << "\n" << build_dump(name, false);
}

TEST(RustFixtures, OneAndFourThreadsAgree) {
  std::map<int, std::string> dumps;
  for (int n : {1, 4}) {
    auto d = test_support::child_dump("RustFixtures.DumpForParent", n);
    ASSERT_TRUE(d.has_value()) << n << " threads";
    dumps[n] = std::move(*d);
  }
  EXPECT_NE(dumps[1].find("== paths"), std::string::npos);
  EXPECT_EQ(dumps[1], dumps[4]);
}

// The child mode of the deep-use test: a use list nested 100,000 deep, built on the one
// thread VESK_THREADS=1 gives (the interpreter's stack in a real session).
TEST(RustFixtures, DeepUseForParent) {
  if (!std::getenv("VESK_TEST_DUMP")) GTEST_SKIP() << "child mode only";
  fs::path dir = fs::temp_directory_path() / ("vesk_rust_deep_" + std::to_string(::getpid()));
  fs::create_directories(dir / "src");
  {
    std::ofstream src(dir / "src" / "lib.rs");
    src << "use a::";
    for (int i = 0; i < 100000; ++i) src << "{b::";
    src << "c";
    for (int i = 0; i < 100000; ++i) src << "}";
    src << ";\npub fn f() {}\n";
  }
  testing::internal::CaptureStderr();
  auto r = engine::generate(dir.string(), false, false);
  std::string err = testing::internal::GetCapturedStderr();
  std::ofstream out(std::getenv("VESK_TEST_DUMP"));
  std::istringstream in{err};
  for (std::string l; std::getline(in, l);)
    if (l.starts_with("[rust-uses]")) out << l << "\n";
  if (!r) out << "error: " << r.error().message << "\n";
  fs::remove_all(dir);
}

TEST(RustFixtures, DeepUseListBuildsOnOneThread) {
  auto d = test_support::child_dump("RustFixtures.DeepUseForParent", 1);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d,
            "[rust-uses] scopes=1 bindings=0 (reexport_hops=0 alias=0 fn_scoped=0 glob=0) "
            "unresolved=1 imports_edges=0\n");
}
