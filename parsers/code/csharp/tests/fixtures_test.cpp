// Fixture trees under tests/fixtures/csharp/<case>/: every .cs file is parsed with the module
// qname its path gives, and a sorted text dump of the records and count lines is compared
// with the case's expected.txt. VESK_UPDATE_FIXTURES=1 rewrites expected.txt (review the diff).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support.hpp"

using namespace cstest;
namespace fs = std::filesystem;

namespace fixtures_test {

std::string dump_case(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".cs") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const fs::path& f : files) {
    std::string rel = fs::relative(f, dir).generic_string();
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    Parsed p = parse(ss.str(), rel);
    for (const std::string& l : dump(p.fp)) lines.push_back(fmt::format("{} | {}", rel, l));
    std::istringstream el(p.err);
    for (std::string l; std::getline(el, l);) lines.push_back(fmt::format("{} | STDERR {}", rel, l));
  }
  std::sort(lines.begin(), lines.end());
  return join(lines);
}

TEST(CsharpFixtures, ExpectedDumps) {
  const fs::path root = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/csharp";
  const char* update = std::getenv("VESK_UPDATE_FIXTURES");
  size_t cases = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    if (!e.is_directory()) continue;
    ++cases;
    SCOPED_TRACE(e.path().filename().string());
    std::string got = dump_case(e.path());
    const fs::path expected = e.path() / "expected.txt";
    if (update != nullptr && std::string_view(update) == "1") {
      std::ofstream(expected, std::ios::binary) << got;
      continue;
    }
    std::ifstream in(expected, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << expected;
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(got, ss.str());
  }
  EXPECT_GE(cases, 1u);
}

}  // namespace
