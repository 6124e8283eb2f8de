// The attribute, literal, URL, type-name and route-token readers over real trees.
#include <gtest/gtest.h>

#include "state.hpp"
#include "vesk/parsers/code/csharp/language.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace readers_test {

using namespace vesk::parsers::code;
using namespace vesk::parsers::code::csharp;

// Parses `src` and hands the state and the first node of `kind` (pre-order) to `f`.
template <class F>
void with_node(std::string_view src, std::string_view kind_name, F&& f) {
  // `tree` owns the parse, and the nodes are only handles into it, so `f` must finish with `st`
  // and its node before this function returns.
  auto tree = parse_with(tree_sitter_c_sharp(), src);
  ASSERT_TRUE(tree.has_value());
  ParseState st;
  st.source = src;
  st.g = &grammar();
  st.root = ts_tree_root_node(tree->get());
  // An explicit stack gives the pre-order: children go on last to first, so the first child is
  // popped next.
  std::vector<TSNode> stack{st.root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (kind(n) == kind_name) {
      f(st, n);
      return;
    }
    auto kids = named_children(n);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  // Reached only when the whole tree held no such node. The failure returns from this helper
  // alone, so the calling test goes on.
  FAIL() << "no " << kind_name;
}

// An attribute without a value prints as `none` and an empty value as `''`, so the expected texts
// can tell the two apart. Without a class in `src` the result is empty and a failure is recorded.
std::string attrs_text(std::string_view src) {
  std::string out;
  with_node(src, "class_declaration", [&](const ParseState& st, TSNode n) {
    for (const AttributeInfo& a : attributes_of(n, st)) {
      out += a.name + "=" + (a.value ? "'" + *a.value + "'" : "none") + ";";
    }
  });
  return out;
}

struct AttrCase {
  const char* name;
  const char* src;
  const char* want;
};
// A lone `Attribute` keeps its name, since dropping the suffix would leave nothing. The doubled
// quote of the verbatim literal reads as one quote, and `\t` vanishes, so `a\tb` gives `ab`.
const AttrCase kAttrCases[] = {
    {"named argument is not the value", "[HttpGet(\"users/{id}\", Name = \"GetUser\")] class C {}",
     "HttpGet='users/{id}';"},
    {"first positional literal", "[Route(ApiRoutes.Base)][Route(ApiRoutes.Base, \"items\")] class C {}",
     "Route=none;Route='items';"},
    {"colon-named argument", "[Table(name: \"blogs\")] class C {}", "Table=none;"},
    {"suffix and qualifiers dropped",
     "[FromServicesAttribute, Microsoft.AspNetCore.Mvc.FromServices, Attribute, "
     "global::System.ComponentModel.DataAnnotations.Schema.Table(\"t\"), Route<T>(\"r\")] class C {}",
     "FromServices=none;FromServices=none;Attribute=none;Table='t';Route='r';"},
    {"verbatim and raw literals, escapes left out",
     "[A(@\"a\"\"b\")][B(\"\"\"/api/x\"\"\")][C(\"a\\tb\")] class C {}",
     "A='a\"b';B='/api/x';C='ab';"},
};

TEST(CsharpReaders, Attributes) {
  for (const AttrCase& c : kAttrCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attrs_text(c.src), c.want);
  }
}

TEST(CsharpReaders, UrlTexts) {
  // Each of the two holes, `{id}` and `{q}`, becomes one placeholder, and a text with holes is not
  // reported as literal.
  with_node("class C { void M() { F($\"/api/users/{id}?q={q}\"); } }", "invocation_expression",
            [](const ParseState& st, TSNode call) {
              auto u = url_text(argument_value(call, false, st), st);
              ASSERT_TRUE(u.has_value());
              EXPECT_EQ(u->text, "/api/users/${…}?q=${…}");
              EXPECT_FALSE(u->literal);
              // The flag asks for the second argument; this call has one, so the answer is a null
              // node.
              EXPECT_TRUE(is_null(argument_value(call, true, st)));
            });
  // Here colon-named arguments are read as values, unlike in attributes, where `name: "blogs"`
  // gives none.
  with_node("class C { void M() { Foo(name: \"a\", other: \"b\"); } }", "invocation_expression",
            [](const ParseState& st, TSNode call) {
              EXPECT_EQ(string_literal_value(argument_value(call, false, st), st), "a");
              EXPECT_EQ(string_literal_value(argument_value(call, true, st), st), "b");
            });
}

struct TypeCase {
  const char* text;
  std::optional<std::string> simple;
};
// Qualifiers, type arguments and a trailing `?` fall away: `Shop.Data.Order?` gives `Order`.
// Arrays, tuples and bare punctuation name no single type and give nullopt. Keywords and non-ASCII
// letters are kept.
const TypeCase kTypeCases[] = {
    {"IEnumerable<Order>", "IEnumerable"}, {"Shop.Data.Order?", "Order"},
    {"string?", "string"},                 {"int[]", std::nullopt},
    {"global::Order", "Order"},            {"(int Id, string Name)", std::nullopt},
    {"???", std::nullopt},                 {"Ünïcode1", "Ünïcode1"},
};

TEST(CsharpReaders, SimpleTypeIdentifier) {
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(simple_type_identifier(c.text), c.simple);
  }
}

struct TokenCase {
  const char* tmpl;
  const char* type;
  const char* action;
  const char* want;
};
// Tokens match in either case and in either bracket style. The type name loses its `Controller`
// suffix and is lower-cased, so `OrdersController` gives `orders` and a bare `Controller` gives an
// empty segment. `[area]` stays as written.
const TokenCase kTokenCases[] = {
    {"api/[Controller]/[ACTION]", "OrdersController", "List", "api/orders/list"},
    {"{controller}/x", "Controller", "", "/x"},
    {"/admin/[area]/[controller]", "ReportsApi", "", "/admin/[area]/reportsapi"},
};

TEST(CsharpReaders, RouteTokens) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(substitute_route_tokens(c.tmpl, c.type, c.action), c.want);
  }
}

}  // namespace
