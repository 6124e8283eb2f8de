// Conditional groups read as one branch: which groups are reduced, to which branch, and that
// every byte keeps its place.
#include "vesk/parsers/code/one_branch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::parsers::code {
namespace {

TEST(OneBranch, GroupsThatDoNotBalanceKeepTheirFirstLiveBranch) {
  struct Case {
    const char* name;
    ConditionalSyntax syntax;
    const char* source;
    const char* want;  // nullptr: nothing is blanked
  };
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
    std::optional<std::string> text;
    blank_other_branches(c.source, c.syntax, text);
    if (c.want == nullptr) {
      EXPECT_FALSE(text.has_value()) << *text;
    } else {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, c.want);
    }
  }
}

}  // namespace
}  // namespace vesk::parsers::code
