// The PHP parser's small readers: class-name resolution and scopes, type names, the text
// routines of the route scan, and literal values.
#include <gtest/gtest.h>

#include "state.hpp"
#include "support.hpp"
#include "vesk/parsers/code/php/language.hpp"

namespace phptest {
namespace readers_test {

namespace php = parsers::code::php;

TEST(PhpReaders, ResolveClassName) {
  php::NamespaceScope app{"App\\Http", {{"model", "Illuminate\\Database\\Eloquent\\Model"}}, {}, 0,
                          php::kScopeEnd};
  php::NamespaceScope global;
  struct Case {
    const php::NamespaceScope* scope;
    const char* name;
    const char* want;
  };
  const Case kCases[] = {
      {&app, "\\Foo\\Bar", "Foo\\Bar"},
      {&app, "namespace\\Foo", "App\\Http\\Foo"},
      {&app, " Model ", "Illuminate\\Database\\Eloquent\\Model"},
      {&app, "model\\Sub", "Illuminate\\Database\\Eloquent\\Model\\Sub"},
      {&app, "Foo\\Bar", "App\\Http\\Foo\\Bar"},
      {&global, "Foo\\Bar", "Foo\\Bar"},
      {&global, "namespace\\Foo", "Foo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(php::resolve_class_name(*c.scope, c.name), c.want);
  }
}

TEST(PhpReaders, ScopeAtFileLevelNamespaces) {
  const std::string src = "<?php\nfunction a() {}\nnamespace A;\nfunction b() {}\nnamespace B;\nfunction c() {}\n";
  auto tree = parsers::code::parse_with(tree_sitter_php(), src);
  ASSERT_TRUE(tree.has_value());
  php::PhpParseState st;
  st.src = src;
  st.scopes.emplace_back();
  php::scope_pass(ts_tree_root_node(tree->get()), st);
  ASSERT_EQ(st.scopes.size(), 3u);
  EXPECT_EQ(php::scope_at(st, src.find("a()")), 0u);
  EXPECT_EQ(php::scope_at(st, src.find("b()")), 1u);
  EXPECT_EQ(php::scope_at(st, src.find("c()")), 2u);
  EXPECT_EQ(st.scopes[1].end, src.find("namespace B"));
}

TEST(PhpReaders, ClassTypeName) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case kCases[] = {
      {"?\\App\\Models\\User", "User"}, {" Mailer ", "Mailer"},  {"A|null", std::nullopt},
      {"?int", std::nullopt},           {"STRING", std::nullopt}, {"Ünïcode_1", "Ünïcode_1"},
      {"9Lives", std::nullopt},         {"App\\", std::nullopt},
      // Long names are never builtin names.
      {"callableCallableX", "callableCallableX"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(php::class_type_name(c.text), c.want);
  }
}

TEST(PhpReaders, QuotedAndBracketedTexts) {
  auto q = php::first_quoted(R"(x 'a\'b' "c")");
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->content, R"(a\'b)");
  EXPECT_EQ(q->end, 8u);
  EXPECT_FALSE(php::first_quoted("x 'open \"b\"").has_value());
  EXPECT_FALSE(php::first_quoted("none").has_value());
  auto b = php::bracket_literal("[A::class, ']' , [1]] tail");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->content, "A::class, ']' , [1]");
  EXPECT_FALSE(php::bracket_literal("[").has_value());
  EXPECT_FALSE(php::bracket_literal("['x]").has_value());
}

TEST(PhpReaders, StringExpressions) {
  struct Case {
    const char* expr;
    std::optional<std::string> text;
    bool plain;
  };
  const Case kCases[] = {
      {"'/a'", "/a", true},
      {"\"/o/{$id}\"", "/o/${…}", false},
      {"$base . '/x' . $y", "${…}/x${…}", false},
      {"$a . $b", std::nullopt, false},
      {"FOO", std::nullopt, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expr);
    const std::string src = std::string("<?php\n$v = ") + c.expr + ";\n";
    auto tree = parsers::code::parse_with(tree_sitter_php(), src);
    ASSERT_TRUE(tree.has_value());
    TSNode stmt = ts_node_named_child(ts_tree_root_node(tree->get()), 1);
    TSNode assign = ts_node_named_child(stmt, 0);
    auto v = php::string_expr_value(ts_node_child_by_field_name(assign, "right", 5), src);
    ASSERT_EQ(v.has_value(), c.text.has_value());
    if (!v) continue;
    EXPECT_EQ(v->text, *c.text);
    EXPECT_EQ(v->plain, c.plain);
  }
}

}  // namespace
}  // namespace phptest
