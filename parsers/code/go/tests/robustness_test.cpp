// Inputs that must not break the walk: generated expressions nested far deeper than any
// thread stack, invalid UTF-8 names and syntax errors.
#include "support.hpp"

using namespace gotest;

namespace robustness_test {

TEST(GoRobustness, DeepExpressionsUseNoThreadStack) {
  std::string expr = "x";
  std::string src = "package p\nfunc F() {\n v := ";
  for (int i = 0; i < 100000; ++i) src += "(";
  src += "g(1)";
  for (int i = 0; i < 100000; ++i) src += " + 1)";
  src += "\n r.GET(\"/x\", h)\n}\n";
  FileParse fp = parse(src);
  EXPECT_EQ(join(calls(fp)), "app::svc::svc::F: Bare(g) @2\napp::svc::svc::F: Attr(r.GET) @3\n");
  EXPECT_EQ(qnames(fp, NodeKind::ROUTE), std::vector<std::string>{"GET /x"});
}

TEST(GoRobustness, InvalidUtf8TextReadsEmpty) {
  FileParse fp = parse("package p\nfunc F() {\n r.GET(\"/\xff\xfe\", h)\n}\n");
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), std::vector<std::string>{"app::svc::svc::F"});
  EXPECT_TRUE(qnames(fp, NodeKind::ROUTE).empty());
}

TEST(GoRobustness, SyntaxErrorsKeepTheRest) {
  FileParse fp = parse("package p\nfunc B() { c() }\nfunc A() { x := }\n");
  EXPECT_TRUE(has(qnames(fp, NodeKind::FUNCTION), "app::svc::svc::B"));
}

}  // namespace
