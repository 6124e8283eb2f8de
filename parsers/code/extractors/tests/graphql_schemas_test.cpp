/*
 * Checks how GraphQL resolver nodes are found in source text, both in schema literals and in
 * code-first classes and decorators. The nodes helper runs the whole extraction and flattens it to
 * one string, so a table row can compare names, order and zero-based lines together. Calls to
 * scan_code_first_resolvers look at the counters that explain why a decorator was rejected, which
 * the flattened string can't show.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/parsers/code/extractors/graphql.hpp"

namespace gq = vesk::parsers::code::extractors::graphql;

namespace graphql_schemas_test {

// "name@line" per resolver node.
std::string nodes(const std::string& text, const char* language = "typescript") {
  std::vector<std::string> lines;
  auto x = gq::extract_schemas(text, language, 5, 2, lines);
  std::string out;
  // Relies on sites running parallel to nodes: index k must mean the same resolver in both. The
  // at() lookup throws if a node's id was never given a name.
  for (size_t k = 0; k < x.nodes.size(); ++k)
    out += x.nav.names.at(x.nodes[k].id) + "@" + std::to_string(x.sites[k].line) + " ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(GraphqlSchemas, Literals) {
  struct Case {
    const char* text;
    const char* nodes;
  };
  // Lines count from the start of the whole text, not of the literal: after buildSchema( the
  // newline before the quotes puts Mutation at 1 and login at 2. A heredoc counts only when its
  // closer stands alone, so "GQL)" yields nothing.
  const Case kCases[] = {
      {"const typeDefs = gql`\n  type Query {\n    me: User\n  }\n`;", "Query@1 me@2"},
      {"x.gql`type Query {\n a: Int\n}`", ""},
      {"gql`type Query {\n a: Int\n}`", "Query@0 a@1"},
      {"const s = graphql`#graphql\ntype Query {\n a: Int\n}`", "Query@1 a@2"},
      {"schema = buildSchema(  \n\"\"\"type Mutation {\n  login: T\n}\"\"\")", "Mutation@1 login@2"},
      {"schema = buildSchema(sdl)", ""},
      {"const typeDefs: DocumentNode = gql`type Query {\n a: Int\n}`", "Query@0 a@1"},
      {"export const typeDefs = /* GraphQL */ `type Query {\n b: Int\n}`", "Query@0 b@1"},
      {"type_defs = \"\"\"\ntype Query {\n  c: Int\n}\n\"\"\"", "Query@1 c@2"},
      {"module.exports = { typeDefs, resolvers }", ""},
      {"SCHEMA = <<~GRAPHQL\n  type Query {\n    d: Int\n  }\nGRAPHQL\n", "Query@1 d@2"},
      {"SCHEMA = <<~GQL\ntype Query {\n  d: Int\n}\nGQL)\n", ""},
      {"SCHEMA = <<~GQL", ""},
      {"s = '#graphql type Query {'", ""},
      {"s = \"\"\"#graphql\ntype Query {\n  e: Int\n}\"\"\"", "Query@1 e@2"},
      {"const s = 'type Query {\n a: Int\n}'", ""},
      {"// type Query {\n", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(nodes(c.text), c.nodes) << c.text;
}

TEST(GraphqlSchemas, CodeFirst) {
  const std::string recipe =
      "import { Resolver, Subscription, Query } from 'type-graphql';\n"
      "@Resolver(() => Recipe)\n"
      "export class RecipeResolver {\n"
      "  @Subscription(() => Recipe)\n"
      "  onRecipe() { return null; }\n"
      "  @Query(() => [Recipe])\n"
      "  @UseGuards(AuthGuard)\n"
      "\n"
      "  async recipes?(): Promise<Recipe[]> { return []; }\n"
      "  @ResolveField()\n"
      "  constructor() {}\n"
      "}\n";
  // Roots come first, in order of first use, and take the line of the class (2). Fields take the
  // line of the method name, so recipes is at 8, past a second decorator and a blank line. The
  // decorated constructor gives no field.
  EXPECT_EQ(nodes(recipe), "Subscription@2 Query@2 onRecipe@4 recipes@8");
  auto scan = gq::scan_code_first_resolvers(recipe, "typescript");
  EXPECT_EQ(scan.import, gq::ResolverImport::type_graphql);
  EXPECT_EQ(scan.roots, (std::vector<std::string>{"Subscription", "Query"}));
  EXPECT_EQ(scan.total, 4u);
  EXPECT_EQ(scan.fields, 2u);

  // The root comes from typeof(Query), not from the class name UserQueries, and GetMeAsync becomes
  // me by losing Get and Async and lowering its first letter.
  EXPECT_EQ(nodes("using HotChocolate.Types;\n[ExtendObjectType(typeof(Query))] public class UserQueries { public "
                  "Task<User> GetMeAsync() => null; }",
                  "csharp"),
            "Query@1 me@1");
  auto go = gq::scan_code_first_resolvers("@Query( @Query(", "go");
  EXPECT_EQ(go.rejected_lang, 2u);
  auto other = gq::scan_code_first_resolvers("import '@nestjs/common';\n@Query()\nq() {}", "typescript");
  EXPECT_EQ(other.rejected_import, 1u);
  EXPECT_TRUE(other.records.empty());
  auto tick = gq::scan_code_first_resolvers("import x from `type-graphql`;\n@Query()\nq() {}", "typescript");
  EXPECT_EQ(tick.import, gq::ResolverImport::none);
  // The two rejected positions are the decorator inside the comment and the one following foo();
  // on its line. The generator's star is skipped, leaving items as the field name.
  auto moved = gq::scan_code_first_resolvers(
      "import '@nestjs/graphql';\n// @Query(() => X)\nfoo(); @Mutation()\n  @Query()\n  *items() {}", "typescript");
  EXPECT_EQ(moved.rejected_position, 2u);
  ASSERT_EQ(moved.records.size(), 2u);
  EXPECT_EQ(moved.records[0].name, "Query");
  EXPECT_EQ(moved.records[0].line, 3u);  // no class above: the decorator's own line
  EXPECT_EQ(moved.records[1].name, "items");
}

// Many heredoc openers without their closer, and many decorators, stay linear.
TEST(GraphqlSchemas, HostileText) {
  std::string s;
  for (int k = 0; k < 20000; ++k) s += "x = <<~GQL\n type Query {\n";
  EXPECT_EQ(nodes(s), "");
  std::string d = "import 'type-graphql';\nclass R {\n";
  for (int k = 0; k < 20000; ++k) d += "  @Query()\n  q" + std::to_string(k % 3) + "() {}\n";
  // The 20000 methods share three names, and a repeated name keeps its first site: q0 stays at 3
  // although it returns at 9.
  EXPECT_EQ(nodes(d), "Query@1 q0@3 q1@5 q2@7");
  // Brackets left open across many root classes: their body walks share one budget.
  std::string py = "import graphene\n";
  for (int k = 0; k < 20000; ++k) py += "class Query(ObjectType):\n    x = graphene.Int(\n";
  EXPECT_EQ(nodes(py, "python"), "Query@1 x@2");
  // Deeply nested C# classes stop at the nesting limit.
  std::string cs = "using HotChocolate;\n";
  for (int k = 0; k < 5000; ++k) cs += "class Query { public int A() => 0;\n";
  EXPECT_EQ(nodes(cs, "csharp"), "Query@1 a@1");
}

}  // namespace
