// Conditional groups read as one branch: which groups are reduced, to which branch, and that
// every byte keeps its place.
#include "vesk/parsers/code/one_branch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vesk::parsers::code {
namespace one_branch_test {

// A group is reduced when a branch leaves a bracket or a statement open. In the first row both
// heads open a brace but a single } follows, so `int umain() {` stays and `int main() {` becomes
// twelve spaces. Directive lines are blanked as well, while newlines stay, so byte offsets and
// line numbers found in the result still hold for the source.
TEST(OneBranch, GroupsThatDoNotBalanceKeepTheirFirstLiveBranch) {
  struct Case {
    const char* name;
    ConditionalSyntax syntax;
    const char* source;
    const char* want;  // nullptr: nothing is blanked
  };
  // Parentheses count as braces do: `x(` is closed only after #endif, so that group is cut. The
  // statement rows turn on how a branch ends: `if (q > 9)` still waits for its body, whereas `if
  // (x) f();` is complete and leaves its group whole.
  constexpr Case kCases[] = {
      {"two heads of one body", ConditionalSyntax::C,
       "#ifdef W\nint umain() {\n#else /*}*/\nint main() {\n#endif\n  f();\n}\n",
       "        \nint umain() {\n           \n            \n      \n  f();\n}\n"},
      {"a block one group opens and another closes", ConditionalSyntax::C,
       "} else {\n#ifdef D\n  if (a) {\n  } else {\n#endif\n  g();\n#ifdef D\n  }\n#endif\n}\n",
       "} else {\n        \n  if (a) {\n  } else {\n      \n  g();\n        \n  }\n      \n}\n"},
      {"a balanced group is read whole", ConditionalSyntax::C,
       "#ifdef X\nstruct A {};\n#else\nstruct B {};\n#endif\n", nullptr},
      {"braces in comments, literals and other directives do not count", ConditionalSyntax::C,
       "#if X\n// {\nchar c = '{'; const char* s = \"{\"; /* { */\n#define OPEN {\n#endif\n", nullptr},
      {"#if 0 is never the branch kept", ConditionalSyntax::C,
       "#if 0\nint f() {\n#else\nint g() {\n#endif\n}\n",
       "     \n         \n     \nint g() {\n      \n}\n"},
      {"a nested group in the dropped branch goes with it", ConditionalSyntax::C,
       "#if A\nx(\n#else\n#if B\ny(\n#endif\n#endif\n);\n",
       "     \nx(\n     \n     \n  \n      \n      \n);\n"},
      {"a comment opened on a directive line is blanked to its end", ConditionalSyntax::C,
       "#ifdef A\nf(\n#else /* two\nlines */\ng(\n#endif\n);\n",
       "        \nf(\n            \n        \n  \n      \n);\n"},
      {"an unclosed group is left alone", ConditionalSyntax::C, "#ifdef A\nint f() {\n}\n", nullptr},
      {"branches that each end on an if head: two heads of one statement", ConditionalSyntax::C,
       "#ifdef A\n  if (q > 9)\n#else\n  /* wider */\n  if (q > 15)\n#endif\n    bug();\n",
       "        \n  if (q > 9)\n     \n             \n             \n      \n    bug();\n"},
      {"a lone branch ending on else, or on a label, leaves its statement open", ConditionalSyntax::C,
       "#ifdef R\n  if (r) { a(); }\n  else\n#endif\n  { b(); }\n#ifdef S\n have:\n#endif\n  c();\n",
       "        \n  if (r) { a(); }\n  else\n      \n  { b(); }\n        \n have:\n      \n  c();\n"},
      {"a head that a branch completes, a ternary and an access label stay", ConditionalSyntax::C,
       "#ifdef A\n  if (x) f();\n  while (g(\")\")) \"s\";\n  y = a ? b : c;\n#else\n public:\n#endif\n",
       nullptr},
      {"a head inside a macro definition does not count", ConditionalSyntax::C,
       "#ifdef A\n#define CHECK(x) if (x)\n#else\n#define CHECK(x) if (!(x))\n#endif\n", nullptr},
      {"swift: two heads of one method", ConditionalSyntax::Swift,
       "  #if os(Linux)\n  func w(x: Int32) {\n  #else\n  func w(x: Int) {\n  #endif\n    f(x)\n  }\n",
       "               \n  func w(x: Int32) {\n       \n                  \n        \n    f(x)\n  }\n"},
      {"swift: a balanced group and #selector stay", ConditionalSyntax::Swift,
       "#if DEBUG\nfunc a() { b(#selector(c)) }\n#endif\n", nullptr},
      {"swift: a brace in a multi-line string does not count", ConditionalSyntax::Swift,
       "#if A\nlet s = \"\"\"\n{\n\"\"\"\n#endif\n", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Stays unset when nothing is blanked, which tells a caller to read the source as it is. A
    // fresh one per row keeps a result from leaking into the next.
    std::optional<std::string> text;
    blank_other_branches(c.source, c.syntax, text);
    if (c.want == nullptr) {
      // The streamed *text is evaluated only when the expectation fails, which is when text holds
      // a value.
      EXPECT_FALSE(text.has_value()) << *text;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences text; a failure ends the
      // test and the later rows do not run.
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, c.want);
    }
  }
}

// The lines of `source` the grammar still reads once `text` blanks some: every other line is
// blanks of its own length, and empty lines are left out.
std::vector<std::string> read_lines(std::string_view source, std::string_view text) {
  std::vector<std::string> out;
  // One offset indexes both texts below, which works only if their sizes match. ASSERT_EQ needs a
  // function returning void, so a mismatch is recorded here and the loop goes on.
  EXPECT_EQ(source.size(), text.size());
  size_t a = 0;
  while (a < source.size()) {
    size_t e = source.find('\n', a);
    // A last line without a newline runs to the end of the source.
    if (e == std::string_view::npos) e = source.size();
    const std::string_view line = source.substr(a, e - a), read = text.substr(a, e - a);
    if (read != line) {
      // A line is either kept whole or blanked whole: one that is half spaces and half code fails
      // here, as does one blanked with anything but spaces.
      EXPECT_EQ(read, std::string(line.size(), ' ')) << line;
    } else if (!line.empty()) {
      out.emplace_back(line);
    }
    // Steps over the newline; after a last line without one this is size + 1, which ends the loop
    // too.
    a = e + 1;
  }
  return out;
}

// Among heads that share one body, a branch that a POSIX build may compile is preferred to the
// first. _WIN32 and _MSC_VER count as undefined there, so `defined(_MSC_VER) && defined(UNICODE)`
// is false and the #else head stays. An unknown name settles nothing: `defined(X) ||
// defined(_WIN32)` may still hold, so its branch is kept. If each branch is ruled out, as with
// `_WIN32 || __APPLE__` and then _MSC_VER, the first one stays.
TEST(OneBranch, FunctionHeadsAndTheBranchADefaultBuildCompiles) {
  struct Case {
    const char* name;
    ConditionalSyntax syntax;
    const char* source;
    std::vector<std::string> read;  // empty: nothing is blanked
    // Says whether __cplusplus is defined for the file. Unset, as for a header, leaves the
    // condition open and the first head, yyinput, stays; false rules that head out, so input is
    // kept.
    std::optional<bool> cplusplus = std::nullopt;
  };
  // A head without its brace counts only if a body follows the group: the comment before { is
  // skipped, but a ; or `+ 1` after #endif means no shared body, and both branches are read.
  // MSVC_FIX and GTEST_OS_WINDOWS_MOBILE are ruled out just as _WIN32 is.
  const Case kCases[] = {
      {"two function heads before one body: a POSIX build's head is kept", ConditionalSyntax::C,
       "#if defined(_MSC_VER) && defined(UNICODE)\nint wmain(int c, wchar_t **v)\n#else\n"
       "int main(int c, char **v)\n#endif\n{\n  return c;\n}\n",
       {"int main(int c, char **v)", "{", "  return c;", "}"}},
      {"two heads whose first branch holds a group of its own", ConditionalSyntax::C,
       "#ifdef _UNICODE\n#ifdef DIAG\n#pragma x\n#endif\nint wmain(int c)\n#else\nint main(int c)\n"
       "#endif\n/* entry */ {\n}\n",
       {"int main(int c)", "/* entry */ {", "}"}},
      {"heads with qualifiers and a scope; the first when no platform is tested", ConditionalSyntax::C,
       "#ifdef FAST\nvoid A::run(int n) const\n#else\nvoid A::run(long n) const\n#endif\n{\n}\n",
       {"void A::run(int n) const", "{", "}"}},
      {"heads before no body, and calls that end each branch, are read whole", ConditionalSyntax::C,
       "#ifdef _WIN32\nint wmain(int c)\n#else\nint main(int c)\n#endif\n;\n"
       "#ifdef A\n  f(x)\n#else\n  g(y)\n#endif\n  + 1;\n",
       {}},
      {"POSIX branches: #ifndef's own, #else after a platform's #elif", ConditionalSyntax::C,
       "#ifndef WIN32\nint main() {\n#else\nint wmain() {\n#endif\n}\n"
       "#if defined(__APPLE__)\nint a() {\n#elif GTEST_OS_WINDOWS_MOBILE\nint b() {\n#else\nint c() {\n"
       "#endif\n}\n",
       {"int main() {", "}", "int c() {", "}"}},
      {"a branch a POSIX build may compile comes first; all ruled out keeps the first", ConditionalSyntax::C,
       "#if defined(X) || defined(_WIN32)\nint p() {\n#else\nint q() {\n#endif\n}\n"
       "#if _WIN32 || __APPLE__\nint r() {\n#elif defined(_MSC_VER)\nint s() {\n#endif\n}\n",
       {"int p() {", "}", "int r() {", "}"}},
      {"a condition a POSIX build cannot settle, and a macro it defines, keep the first branch",
       ConditionalSyntax::C,
       "#if __has_include(<x.h>) && !defined(_WIN32) || Y\nint t() {\n#else\nint u() {\n#endif\n}\n"
       "#if defined(__linux__) /* this one */\nint v() {\n#else\nint w() {\n#endif\n}\n",
       {"int t() {", "}", "int v() {", "}"}},
      {"two template heads of one member", ConditionalSyntax::C,
       "class R {\n#ifdef MSVC_FIX\n  template <typename F, size_t... I>\n#else\n"
       "  template <typename F, unsigned... I, bool B = (1 > 2)>\n#endif\n  int wrap(F f) { return 0; }\n};\n",
       {"class R {", "  template <typename F, unsigned... I, bool B = (1 > 2)>", "  int wrap(F f) { return 0; }", "};"}},
      {"__cplusplus in a C file: the C head", ConditionalSyntax::C,
       "#ifdef __cplusplus\n    static int yyinput (void)\n#else\n    static int input  (void)\n#endif\n{\n}\n",
       {"    static int input  (void)", "{", "}"}, false},
      {"__cplusplus in a header: the first head", ConditionalSyntax::C,
       "#ifdef __cplusplus\n    static int yyinput (void)\n#else\n    static int input  (void)\n#endif\n{\n}\n",
       {"    static int yyinput (void)", "{", "}"}},
      {"swift: #if os(Windows) is read as written, first branch", ConditionalSyntax::Swift,
       "#if os(Windows)\nfunc w() {\n#else\nfunc p() {\n#endif\n}\n",
       {"func w() {", "}"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> text;
    blank_other_branches(c.source, c.syntax, text, c.cplusplus);
    if (c.read.empty()) {
      EXPECT_FALSE(text.has_value()) << *text;
    } else {
      ASSERT_TRUE(text.has_value());
      // Listing only the surviving lines keeps the rows short; read_lines itself checks that the
      // other lines are blanked to their own length.
      EXPECT_EQ(read_lines(c.source, *text), c.read);
    }
  }
}

TEST(OneBranch, NamesTheBranchesItLeavesUnread) {
  // Byte ranges of the blanked branches that hold code; a dead or empty branch is none.
  const std::string src =
      "#ifdef _WIN32\nint wmain() {\n#else\nint main() {\n#endif\n}\n"
      "#if 0\nint a() {\n#else\nint b() {\n#endif\n}\n";
  std::optional<std::string> text;
  const auto ranges = blank_other_branches(src, ConditionalSyntax::C, text);
  // Both groups lose a branch, but `int a() {` stands under #if 0 and is not reported, which
  // leaves one range.
  ASSERT_EQ(ranges.size(), 1u);
  // The range is half-open and leaves out the directive lines: it starts after the newline of
  // #ifdef and ends at the # of #else, so second - first is the branch's length, its newline
  // included.
  EXPECT_EQ(src.substr(ranges[0].first, ranges[0].second - ranges[0].first), "int wmain() {\n");
}

TEST(OneBranch, AConditionNestedPastAnyRealOneOrLeftOpenIsReadAsUnknown) {
  // No recursion follows the input's nesting: the group keeps its first branch.
  const std::string cond = std::string(200000, '(') + "defined(_WIN32)" + std::string(200000, ')');
  // The second group nests by ! instead of parentheses, since a prefix operator can go just as
  // deep. A reader that called itself once per level could run out of stack on either.
  const std::string src = "#if " + cond + "\nint wmain() {\n#else\nint main() {\n#endif\n}\n" +
                          "#if " + std::string(200000, '!') + "X\nint a() {\n#else\nint b() {\n#endif\n}\n";
  std::optional<std::string> text;
  blank_other_branches(src, ConditionalSyntax::C, text);
  ASSERT_TRUE(text.has_value());
  // Were the condition worked out, defined(_WIN32) would be false and main would be kept; wmain
  // staying shows that the condition was given up as unknown.
  EXPECT_NE(text->find("int wmain() {"), std::string::npos);
  EXPECT_EQ(text->find("int main() {"), std::string::npos);
  // A list a condition leaves open ends the reading there.
  text.reset();
  // The parenthesis of __has_include is never closed, so the `defined(_WIN32)` behind it cannot
  // rule the branch out, and p, the first head, stays.
  blank_other_branches("#if __has_include(<x.h> && defined(_WIN32)\nint p() {\n#else\nint q() {\n#endif\n}\n",
                       ConditionalSyntax::C, text);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("int p() {"), std::string::npos);
}

}  // namespace
}  // namespace vesk::parsers::code
