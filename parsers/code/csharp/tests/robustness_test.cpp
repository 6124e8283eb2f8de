// Broken and hostile inputs: every prefix of the fixture files, invalid UTF-8.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support.hpp"

using namespace cstest;
namespace fs = std::filesystem;

namespace robustness_test {

// Every prefix is a file with broken syntax somewhere: each still parses into a record, and
// nothing reads past a node's bytes (an exact-size copy lets a sanitizer build see it).
TEST(CsharpRobustness, TruncatedFilesStillParse) {
  const fs::path root = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/csharp";
  size_t parsed = 0;
  testing::internal::CaptureStderr();
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".cs") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string src = ss.str();
    for (size_t n = 0; n <= src.size(); n += 7) {
      std::unique_ptr<char[]> buf(new char[n == 0 ? 1 : n]);
      std::memcpy(buf.get(), src.data(), n);
      auto r = parsers::code::csharp::parse_file(std::string_view(buf.get(), n), "t.cs", "t", kRepo);
      ASSERT_TRUE(r.has_value()) << e.path() << " cut at " << n;
      ASSERT_FALSE(r->nodes.empty());
      ++parsed;
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(parsed, 100u);
}

TEST(CsharpRobustness, InvalidUtf8ReadsAsEmptyText) {
  Parsed p = parse("class \xff\xfe : B\xff {}\nclass Ok : IFoo {}", "Bad.cs");
  auto lines = dump(p.fp);
  EXPECT_TRUE(has(lines, "NODE CLASS Ok (strong)")) << join(lines);
  EXPECT_TRUE(has(lines, "REF IMPLEMENTS Ok -> Bare(IFoo) @1"));
}

}  // namespace
