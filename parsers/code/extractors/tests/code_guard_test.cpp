/*
 * Checks the guard that tells whether a match offset lies in code or inside a comment or string,
 * and the reading of debug switches. A file guard is made from text and path, then one or more
 * code guards are made on it; admits() answers for an offset and counts the drops, and
 * guard_line() reports them. The file guard is shared, the counts are not.
 */
#include "vesk/parsers/code/extractors/code_guard.hpp"

#include <gtest/gtest.h>

namespace cg = vesk::parsers::code::extractors::code_guard;
namespace ds = vesk::parsers::code::extractors::debug_switches;

namespace code_guard_test {

struct Case {
  const char* name;
  const char* path;
  const char* text;
  const char* needle;  // its first occurrence is the hit
  bool kept;
};

constexpr Case kCases[] = {
    {"rust line comment", "src/main.RS", "// call()\ncall()", "call", false},
    {"rust string", "a.rs", "let s = \"call\"; call", "call", false},
    {"rust after string", "a.rs", "let s = \"x\"call", "call", true},
    {"rust raw string", "a.rs", "r#\"call\"#; x", "call", false},
    {"rust nested block", "a.rs", "/* a /* b */ call */ x", "call", false},
    {"rust lifetime is code", "a.rs", "fn f<'a>(x: &'a str) { call }", "call", true},
    {"rust char literal", "a.rs", "let c = 'x'; call", "call", true},
    {"pyw comment", "Tool.PyW", "# call\n", "call", false},
    {"python f-string", "a.py", "x = f\"{call()}\"", "call", true},
    {"python rf-string", "a.py", "x = rf'call'", "call", true},
    {"python Fr-string", "a.py", "x = Fr'call'", "call", true},
    {"python r-string", "a.py", "x = r'call'", "call", false},
    {"python b-string", "a.py", "x = b'call'", "call", false},
    {"python plain string", "a.py", "x = 'call'", "call", false},
    {"python if then string", "a.py", "if'call': pass", "call", false},
    {"python f-string at start", "a.py", "f'call'", "call", true},
    {"python triple string", "a.py", "'''\ncall\n'''", "call", false},
    {"txt not guarded", "build.rs.txt", "// call", "call", true},
    {"no extension", "Makefile", "# call", "call", true},
    {"js comment kept", "a.js", "// call", "call", true},
};

TEST(CodeGuard, InCode) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string_view text = c.text;
    auto file = cg::make_file_guard(text, c.path);
    auto guard = cg::make_code_guard(file);
    EXPECT_EQ(cg::admits(guard, text.find(c.needle)), c.kept);
    // Each row has a fresh guard and asks once, so the count is exactly 0 or 1.
    EXPECT_EQ(guard.dropped, c.kept ? 0u : 1u);
  }
}

// Spans are half-open: the closing quote at offset 3 is still inside, x at 4 is outside.
TEST(CodeGuard, SpanEndIsOutside) {
  std::string_view text = "\"ab\"x";
  auto file = cg::make_file_guard(text, "a.rs");
  auto g = cg::make_code_guard(file);
  EXPECT_FALSE(cg::admits(g, 3));
  EXPECT_TRUE(cg::admits(g, 4));
}

// These needles begin with the quote itself, so a plain check would drop a real key. at_span_start
// admits a hit at the very start of a string, here offset 5. The second hit, at 22, lies within
// the comment that starts at 20 and is dropped. YAML is unguarded.
TEST(CodeGuard, AtSpanStart) {
  std::string_view py = "d = {'schedule': 1}\n# 'schedule': 2\n";
  auto file = cg::make_file_guard(py, "jobs.py");
  auto g = cg::make_code_guard(file);
  EXPECT_TRUE(cg::admits(g, py.find("'schedule':"), cg::at_span_start));
  EXPECT_FALSE(cg::admits(g, py.rfind("'schedule':"), cg::at_span_start));
  auto yaml = cg::make_file_guard(py, "jobs.yaml");
  auto gy = cg::make_code_guard(yaml);
  EXPECT_TRUE(cg::admits(gy, py.rfind("'schedule':"), cg::at_span_start));
}

TEST(CodeGuard, SpansSharedLineCountsPerGuard) {
  std::string_view text = "# a\n# a\n# a\nb";
  auto file = cg::make_file_guard(text, "x.py");
  auto first = cg::make_code_guard(file);
  auto second = cg::make_code_guard(file);
  // A guard without drops yields no line, and three drops by its sibling must not change that.
  EXPECT_EQ(cg::guard_line("ws_client", second), std::nullopt);
  for (size_t at : {2, 6, 10}) EXPECT_FALSE(cg::admits(first, at));
  EXPECT_TRUE(cg::admits(second, 12));
  EXPECT_EQ(cg::guard_line("ws_client", first),
            "[code-guard] ws_client lang=python dropped=3 path=x.py");
  EXPECT_EQ(cg::guard_line("ws_client", second), std::nullopt);
}

TEST(CodeGuard, NoHitNoSpans) {
  auto file = cg::make_file_guard("# x", "x.py");
  EXPECT_EQ(file.state, cg::GuardState::pending);
}

// Off are null, empty, exactly "0" and a lone 0xFF byte, which is not valid UTF-8. Even "false"
// and "00" switch on.
TEST(DebugSwitches, Values) {
  EXPECT_FALSE(ds::switch_value_on(nullptr));
  EXPECT_FALSE(ds::switch_value_on(""));
  EXPECT_FALSE(ds::switch_value_on("0"));
  EXPECT_TRUE(ds::switch_value_on("false"));
  EXPECT_TRUE(ds::switch_value_on("00"));
  EXPECT_TRUE(ds::switch_value_on("1"));
  EXPECT_FALSE(ds::switch_value_on("\xff"));
}

// The first is_on() fixes the answer for the process, so no earlier test here may query EVENT.
TEST(DebugSwitches, ReadOnce) {
  setenv("VESK_EVENT_DEBUG", "1", 1);
  EXPECT_TRUE(ds::is_on(ds::Switch::EVENT));
  setenv("VESK_EVENT_DEBUG", "0", 1);
  EXPECT_TRUE(ds::is_on(ds::Switch::EVENT));
}

}  // namespace
