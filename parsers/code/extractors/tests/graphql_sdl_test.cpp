/*
 * Pins down the line-based reading of GraphQL schema text: which type headers open a root, which
 * body lines count as fields, and how the resulting items become resolver nodes. Most cases go
 * through parse_sdl_roots and the render helper, which keeps source order, while extract_sdl_file
 * is checked for ids, parents and sites.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"

namespace gq = vesk::parsers::code::extractors::graphql;

namespace graphql_sdl_test {

// "name@line" per item, roots marked with '*'.
std::string render(const std::vector<gq::SdlItem>& items) {
  std::string out;
  // The parentheses limit the conditional to the star; without them a root would add only "*" and
  // lose its name and line.
  for (const auto& i : items) out += (i.is_root ? "*" : "") + i.name + "@" + std::to_string(i.line) + " ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(GraphqlSdl, RootsAndFields) {
  struct Case {
    const char* text;
    const char* items;
  };
  const Case kCases[] = {
      {"type Query {\n  me: User\n  users(first: Int): [User]\n}\ntype User {\n  id: ID\n}", "*Query@0 me@1 users@2"},
      {"extend   type Mutation {\r\n  login: Token\r\n}", "*Mutation@0 login@1"},
      {"extend type Mutation {\n  login: Token\n}", "*Mutation@0 login@1"},
      {"extend type Mutation{\n  x: Int\n}", ""},
      {"extend  type Subscription {\n  tick: Int\n}", "*Subscription@0 tick@1"},
      {"type Query{\n  a: Int\n}\ntype  Query {\n  b: Int\n}\ntype Query\n{\n  c: Int\n}", ""},
      {"type Query { a: Int }\n  b: Int\n}\n  c: Int", "*Query@0 b@1"},
      {"type Query {\n  \"\"\"doc\"\"\"\n  @deprecated\n  9lives: Int\n  # note\n  search(\n    text: String\n  ): [R]\n}",
       "*Query@0 search@5"},
      // Descriptions and multi-line argument lists hold no fields.
      {"type Query {\n  \"\"\"\n  The launches, paged.\n  If no cursor is given, the first page.\n  \"\"\"\n"
       "  launches(\n    \"\"\"\n    The number of results to show.\n    \"\"\"\n    pageSize: Int\n"
       "    after: String\n  ): LaunchConnection!\n  \"The current user\"\n  me: User\n}",
       "*Query@0 launches@5 me@13"},
      {"type Mutation {\n  book(ids: [ID]!, note: String = \"a (b\"): R\n  cancel(id: ID!\n  ): R\n  login: T\n}",
       "*Mutation@0 book@1 cancel@2 login@4"},
      {"type Query {\n  caf\xc3\xa9: Int\n}", "*Query@0 caf\xc3\xa9@1"},
      {"schema { query: Root }\ntype Root {\n  x: Int\n}", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(render(gq::parse_sdl_roots(c.text, 0)), c.items) << c.text;
  // The second argument is the line of the text's first row, so a is at 40 + 1. A body with no
  // closing brace still gives its fields.
  EXPECT_EQ(render(gq::parse_sdl_roots("type Query {\n  a: Int\n", 40)), "*Query@40 a@41");
  // Line numbers stop at the 32-bit maximum instead of wrapping, which would put a at 0.
  EXPECT_EQ(render(gq::parse_sdl_roots("type Query {\n  a: Int\n", UINT32_MAX)), "*Query@4294967295 a@4294967295");
}

TEST(GraphqlSdl, ResolverNodes) {
  auto x = gq::extract_sdl_file("type Query {\n  me: User\n}\ntype Mutation {\n  me: User\n  login: T\n}", 7, 2);
  std::vector<std::string> names;
  for (const auto& n : x.nodes) {
    const std::string& q = x.nav.qnames.at(n.id);
    EXPECT_EQ(n.id, vesk::graph::node_id(2, vesk::graph::NodeKind::GRAPHQL_RESOLVER, q));
    EXPECT_EQ(x.nav.parents.at(n.id), 7u);
    EXPECT_TRUE(n.cells.empty());
    names.push_back(q);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"graphql_resolver:Query", "graphql_resolver:me", "graphql_resolver:Mutation",
                                             "graphql_resolver:login"}));
  ASSERT_EQ(x.sites.size(), 4u);
  EXPECT_EQ(x.sites[3], (gq::NodeSite{x.nodes[3].id, 5}));
  EXPECT_TRUE(gq::extract_sdl_file("type User {\n  id: ID\n}", 7, 2).nodes.empty());
}

TEST(GraphqlSdl, Identifiers) {
  EXPECT_TRUE(gq::is_identifier("_a1"));
  // Letters outside ASCII are accepted as UTF-8 bytes, even in first place.
  EXPECT_TRUE(gq::is_identifier("\xc3\xa9t\xc3\xa9"));
  EXPECT_FALSE(gq::is_identifier("1a"));
  EXPECT_FALSE(gq::is_identifier(""));
  EXPECT_FALSE(gq::is_identifier("a-b"));
}

}  // namespace
