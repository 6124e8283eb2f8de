/*
 * Checks what find_cargo_crates makes of project roots and a flat list of file paths; no test
 * creates files. The tests build roots through root(), pass path strings and compare names, module
 * paths, libraries and binaries. Crates are read by index and binaries compared as whole vectors,
 * so the order of both is part of the contract.
 */
#include "vesk/engine/steps/cargo_crates.hpp"

#include <gtest/gtest.h>

namespace vesk::engine::build::lang_build {
namespace cargo_crates_test {

// An empty path means the repository root, so the manifest must be plain Cargo.toml; joining
// without this check would give "/Cargo.toml".
code_domain::ProjectRootEntry root(std::string path, std::string label,
                                   std::string ecosystem = "cargo") {
  return {path, label, path.empty() ? "Cargo.toml" : path + "/Cargo.toml", ecosystem};
}

TEST(CargoCrates, BinsOfARootCrateSorted) {
  std::vector roots = {root("", "my-tool")};
  std::vector<std::string> files = {"src/main.rs", "src/bin/gen.rs", "src/bin/migrate/main.rs",
                                    "README.md"};
  auto crates = find_cargo_crates(roots, files);
  ASSERT_EQ(crates.size(), 1u);
  EXPECT_EQ(crates[0].name, "my_tool");
  EXPECT_EQ(crates[0].dir_module, "");
  EXPECT_FALSE(crates[0].lib);
  EXPECT_EQ(crates[0].bins, (std::vector<std::string>{"src::bin::gen", "src::bin::migrate::main",
                                                      "src::main"}));
}

TEST(CargoCrates, NestedCrateWithLibAndTest) {
  std::vector roots = {root("crates/core", "core")};
  std::vector<std::string> files = {"crates/core/src/lib.rs", "crates/core/tests/api.rs",
                                    "crates/core2/src/main.rs"};  // a sibling, not below the root
  auto crates = find_cargo_crates(roots, files);
  ASSERT_EQ(crates.size(), 1u);
  EXPECT_EQ(crates[0].dir_module, "crates::core");
  EXPECT_EQ(crates[0].lib, "crates::core::src::lib");
  // The integration test file is expected among the binaries, while the library has its own field.
  EXPECT_EQ(crates[0].bins, (std::vector<std::string>{"crates::core::tests::api"}));
}

TEST(CargoCrates, UnclassifiedShapesAndEmptyRoots) {
  std::vector roots = {root("", "ws"), root("web", "web", "npm")};
  // Near misses: src/bin/migrate/main.rs counts in the first test, but src/bin/a/b/main.rs is one
  // folder too deep.
  std::vector<std::string> files = {"src/util/mod.rs", "tests/common/mod.rs", "src/bin/a/b/main.rs",
                                    "src/lib.rs.bak", "benches/x.txt", "web/src/main.rs"};
  // A workspace root listing only members yields nothing; other ecosystems are never read.
  EXPECT_TRUE(find_cargo_crates(roots, files).empty());
}

TEST(CargoCrates, OrderByDirThenName) {
  std::vector roots = {root("y", "a"), root("x", "b"), root("x", "a-b")};
  std::vector<std::string> files = {"x/src/lib.rs", "y/src/main.rs", "x/examples/demo.rs"};
  auto crates = find_cargo_crates(roots, files);
  // Input order is y/a, x/b, x/a-b. Directory x goes before y, and within x the name decides,
  // giving a_b, b, a.
  ASSERT_EQ(crates.size(), 3u);
  EXPECT_EQ(crates[0].name, "a_b");
  EXPECT_EQ(crates[1].name, "b");
  EXPECT_EQ(crates[2].name, "a");
  EXPECT_EQ(crates[0].bins, (std::vector<std::string>{"x::examples::demo"}));
}

}  // namespace
}  // namespace vesk::engine::build::lang_build
