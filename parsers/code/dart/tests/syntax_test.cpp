// The Dart syntax helpers over real trees: selector shapes, string values, pre-order
// searches and the body after a signature.
#include <gtest/gtest.h>

#include <string>

#include "dart.hpp"
#include "vesk/parsers/code/dart/language.hpp"

namespace syntax_test {

using namespace vesk::parsers::code;
namespace d = vesk::parsers::code::dart;

struct Parsed {
  std::string src;
  TreePtr tree;
  TSNode root() const { return ts_tree_root_node(tree.get()); }
};

Parsed parse_dart(std::string src) {
  auto t = parse_with(tree_sitter_dart(), src);
  EXPECT_TRUE(t.has_value());
  return Parsed{std::move(src), std::move(*t)};
}

TEST(DartSyntax, SelectorShapes) {
  struct Case {
    const char* expr;
    d::SelectorKind kind;
    const char* name;
  };
  const Case kCases[] = {
      {"a.b;", d::SelectorKind::Name, "b"},     {"a?.b;", d::SelectorKind::Name, "b"},
      {"a[0];", d::SelectorKind::Other, ""},    {"f(x);", d::SelectorKind::Arguments, ""},
      {"a!;", d::SelectorKind::Other, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expr);
    Parsed p = parse_dart(std::string("void f() { ") + c.expr + " }");
    auto sel = d::first_of_kind(p.root(), "selector");
    ASSERT_TRUE(sel.has_value());
    d::SelectorShape s = d::classify_selector(*sel, p.src);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.name, c.name);
  }
}

TEST(DartSyntax, StringValues) {
  const std::string ph(d::kPlaceholder);
  struct Case {
    const char* literal;
    std::string value;
  };
  const Case kCases[] = {
      {"'api/users'", "api/users"},
      {"'$base/users'", ph + "/users"},
      {"'${cfg.base}/users'", ph + "/users"},
      {"'a${x}b${y}'", "a" + ph + "b" + ph},
      {"'a\\tb'", "ab"},
      {"''", ""},
      {"''''''", ""},
      {"\"it's\"", "it's"},
      {"r'raw$x'", "raw$x"},
      {"'''tri${x}ple'''", "tri" + ph + "ple"},
      {"'a' 'b'", "ab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.literal);
    Parsed p = parse_dart(std::string("var v = ") + c.literal + ";");
    auto lit = d::first_of_kind(p.root(), "string_literal");
    ASSERT_TRUE(lit.has_value());
    EXPECT_EQ(d::string_literal_value(*lit, p.src), c.value);
  }
}

TEST(DartSyntax, SearchesAndFollowingBody) {
  Parsed p = parse_dart("void f() { x.get('/users', data: y); }\nint g() /* c */ => 1;\nint h();\nclass A {}\n");
  auto args = d::first_of_kind(p.root(), "arguments");
  ASSERT_TRUE(args.has_value());
  auto lit = d::first_of_kind(*args, "string_literal");
  ASSERT_TRUE(lit.has_value());
  EXPECT_EQ(node_text(*lit, p.src), "'/users'");
  auto sel = d::first_of_kind(p.root(), "selector");
  EXPECT_EQ(d::first_identifier(*sel, p.src), "get");
  EXPECT_FALSE(d::first_identifier(*lit, p.src).has_value());

  std::vector<TSNode> sigs;
  for (TSNode c : named_children(p.root()))
    if (kind(c) == "function_signature") sigs.push_back(c);
  ASSERT_EQ(sigs.size(), 3u);
  EXPECT_TRUE(d::following_function_body(sigs[0]).has_value());
  EXPECT_TRUE(d::following_function_body(sigs[1]).has_value());  // past the comment
  EXPECT_FALSE(d::following_function_body(sigs[2]).has_value());
}

TEST(DartSyntax, DeepStringSearch) {
  std::string src = "var v = ";
  for (int i = 0; i < 50000; ++i) src += "[";
  src += "'deep'";
  for (int i = 0; i < 50000; ++i) src += "]";
  src += ";";
  Parsed p = parse_dart(src);
  auto lit = d::first_of_kind(p.root(), "string_literal");
  ASSERT_TRUE(lit.has_value());
  EXPECT_EQ(d::string_literal_value(*lit, p.src), "deep");
}

}  // namespace
