// The body walk lists a body's nodes once, in source order, whatever the width of a node
// (narrow nodes are read by index, wide ones by cursor) and whether the group pre-pass walked
// the body first and kept its list for the main pass.
#include "support.hpp"

using namespace gotest;

namespace walk_order_test {

// "k0();\n k1();\n ..." on rows from `row`, and the calls it makes as `calls` prints them.
struct Calls {
  std::string text, expected;
};
Calls numbered_calls(std::string_view prefix, int n, uint32_t row) {
  Calls c;
  for (int i = 0; i < n; ++i) {
    c.text += " " + std::string(prefix) + std::to_string(i) + "()\n";
    c.expected += "app::svc::svc::F: Bare(" + std::string(prefix) + std::to_string(i) + ") @" +
                  std::to_string(row + i) + "\n";
  }
  return c;
}

TEST(GoWalkOrder, CallsInSourceOrderAtEveryWidth) {
  for (int n : {1, 7, 8, 9, 40}) {
    for (bool group : {false, true}) {
      SCOPED_TRACE(testing::Message() << "statements=" << n << " group=" << group);
      // A file that mentions "Group" has its bodies walked by the group pre-pass first.
      Calls body = numbered_calls("k", n, group ? 3 : 2);
      std::string src = std::string("package p\n") + (group ? "// Group\n" : "") +
                        "func F() {\n" + body.text + "}\n";
      EXPECT_EQ(join(calls(parse(src))), body.expected);
    }
  }
}

TEST(GoWalkOrder, WideArgumentsNestedCallsStringsAndLiterals) {
  // One call with twelve arguments, each a call holding a string and a call; a function
  // literal whose body is read after the enclosing body; strings are passed over.
  std::string args;
  std::string expected = "app::svc::svc::F: Bare(outer) @2\n";
  for (int i = 0; i < 12; ++i) {
    args += "a" + std::to_string(i) + "(\"s\\n" + std::to_string(i) + "\", b" + std::to_string(i) +
            "()), ";
    expected += "app::svc::svc::F: Bare(a" + std::to_string(i) + ") @2\n";
    expected += "app::svc::svc::F: Bare(b" + std::to_string(i) + ") @2\n";
  }
  std::string src = "package p\nfunc F() {\n outer(" + args + "func() { inner() })\n after()\n}\n";
  expected += "app::svc::svc::F: Bare(after) @3\n";
  expected += "app::svc::svc::F: Bare(inner) @2\n";
  EXPECT_EQ(join(calls(parse(src))), expected);
}

}  // namespace
