// The naming conventions that mark test code, shared by the test-edge and provenance passes.
#include "passes/test_rules.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "vesk/graph/calls.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::passes {
namespace {

std::string lower(std::string_view s) { return text::ascii_lowered(s); }

// 'A'..'Z', or a code point at U+00C0 or above with the Unicode uppercase property.
bool upper_at(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  if (s[i] >= 'A' && s[i] <= 'Z') return true;
  int32_t cp = text::next_char(s, i);
  return cp >= 0xC0 && u_hasBinaryProperty(UChar32(cp), UCHAR_UPPERCASE);
}

constexpr std::string_view kTestFileSuffixes[] = {
    "_test.go",  ".spec.ts",  ".spec.tsx", "_test.dart", ".test.ts",     ".test.tsx",
    "_test.py",  ".spec.js",  ".spec.jsx", "_spec.rb",   ".test.js",     ".test.jsx",
    ".cy.ts",    ".e2e-spec.ts", ".spec.mjs", ".cy.js",  ".e2e-spec.js", ".test.mjs",
    ".spec.cjs", ".test.cjs",    ".spec.mts", ".test.mts", ".spec.cts", ".test.cts",
    // C and C++ test files beside their code (`db/db_test.cc`, `table/filter_unittest.cpp`).
    "_test.c",   "_test.cc",  "_test.cpp", "_test.cxx", "_unittest.cc", "_unittest.cpp"};
constexpr std::string_view kTestDirs[] = {"e2e",       "test",      "tests",        "cypress",
                                          "fixtures",  "testdata",  "__mocks__",    "__tests__",
                                          "__fixtures__", "integration_test"};
constexpr std::string_view kSnakeSuffixes[] = {"_test", "_spec", ".test", ".spec"};

// A Gradle source set of tests under `src`: jvmTest, commonTest, androidTest, integrationTest
// (a lower-case name, then "Test").
bool gradle_test_source_set(std::string_view dir) {
  if (dir.size() < 5 || !dir.ends_with("Test")) return false;
  const char before = dir[dir.size() - 5];
  return (dir.front() >= 'a' && dir.front() <= 'z') && ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9'));
}

}  // namespace

bool is_test_path(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  std::string_view dirs = cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
  std::string name = lower(cut == std::string_view::npos ? path : path.substr(cut + 1));
  for (std::string_view s : kTestFileSuffixes)
    if (name.ends_with(s)) return true;
  if (name.size() >= 5 && name.starts_with("test_") && name.ends_with(".py")) return true;
  while (!dirs.empty()) {
    size_t c = dirs.find_last_of("/\\");
    std::string_view comp = c == std::string_view::npos ? dirs : dirs.substr(c + 1);
    for (std::string_view d : kTestDirs)
      if (text::iequals(comp, d)) return true;
    if (c == std::string_view::npos) break;
    dirs = dirs.substr(0, c);
    if (gradle_test_source_set(comp) && (dirs == "src" || dirs.ends_with("/src") || dirs.ends_with("\\src")))
      return true;
  }
  return false;
}

bool is_test_module(std::string_view qname) {
  std::string q = lower(qname);
  for (std::string_view m : {"::tests::", "::test::", "::__tests__::", "::spec::"})
    if (q.find(m) != std::string::npos) return true;
  if ((q.size() >= 7 && q.starts_with("tests::")) ||
      (q.size() >= 6 && (q.starts_with("test::") || q.starts_with("spec::"))))
    return true;
  size_t cut = q.rfind("::");
  std::string_view last = cut == std::string::npos ? std::string_view(q) : std::string_view(q).substr(cut + 2);
  if (last.size() < 5) return false;
  if (last.starts_with("test_")) return true;
  return std::any_of(std::begin(kSnakeSuffixes), std::end(kSnakeSuffixes),
                     [&](std::string_view s) { return last.ends_with(s); });
}

std::string_view strip_snake_test_affix(std::string_view name) {
  if (name.size() < 5) return name;
  std::string l = lower(name);
  if (l.starts_with("test_")) return name.substr(5);
  for (std::string_view s : kSnakeSuffixes)
    if (l.ends_with(s)) return name.substr(0, name.size() - 5);
  return name;
}

std::string_view strip_test_affix(std::string_view name) {
  std::string_view snake = strip_snake_test_affix(name);
  if (snake.size() != name.size()) return snake;
  if (upper_at(name, 0)) {
    for (std::string_view s : {"TestCase", "Tests", "Test", "Specs", "Spec"})
      if (name.size() > s.size() && name.ends_with(s)) return name.substr(0, name.size() - s.size());
  }
  if (name.size() > 4 && name.starts_with("Test") && upper_at(name, 4)) return name.substr(4);
  return name;
}

// The text after the pattern up to its next occurrence ends at the first quote either way,
// so this is the graph's own reader of POSITION files.
std::optional<std::string> file_of_node(std::span<const graph::Cell> cells) {
  return graph::calls::position_file_of(cells);
}

}  // namespace vesk::engine::passes
