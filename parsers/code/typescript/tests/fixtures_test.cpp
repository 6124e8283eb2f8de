// Golden fixtures, one small source file per construct family: the FileParse rendered as
// sorted lines must equal the case's expected.txt. VESK_UPDATE_GOLDEN=1 rewrites them.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "ts_dump.hpp"

namespace fs = std::filesystem;

TEST(TypescriptFixtures, EveryUnitMatchesItsExpectedDump) {
  fs::path root = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/typescript/units";
  ASSERT_TRUE(fs::is_directory(root));
  bool update = std::getenv("VESK_UPDATE_GOLDEN") != nullptr;
  int cases = 0;
  std::vector<fs::path> dirs;
  for (const auto& d : fs::directory_iterator(root))
    if (d.is_directory()) dirs.push_back(d.path());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& dir : dirs) {
    for (const auto& f : fs::directory_iterator(dir)) {
      if (f.path().filename() == "expected.txt") continue;
      SCOPED_TRACE(f.path().string());
      std::string rel = dir.filename().string() + "/" + f.path().filename().string();
      std::string got = ts_test::dump(ts_test::parse(ts_test::read_file(f.path()), rel));
      fs::path exp = dir / "expected.txt";
      if (update) {
        std::ofstream(exp, std::ios::binary) << got;
      } else {
        EXPECT_EQ(ts_test::read_file(exp.string()), got);
      }
      ++cases;
    }
  }
  EXPECT_GE(cases, 6);
}
