// The VESK_GRAPHQL_DEBUG lines of the operation and schema scans. The switch is read once per
// process, so this program turns it on before its first scan.
#include <cstdlib>

#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"

namespace gq = vesk::parsers::code::extractors::graphql;
namespace cg = vesk::parsers::code::extractors::code_guard;
using Lines = std::vector<std::string>;

namespace graphql_debug_test {

// Initialized at namespace scope, so the variable is set before main runs the tests and thus
// before a scan can read it. The lambda is there to run setenv as part of that initialization.
const bool kSwitchOn = [] {
  ::setenv("VESK_GRAPHQL_DEBUG", "1", 1);
  return true;
}();

// The guard is built from the same text and path as the scan. The nodes are thrown away, since
// only the debug lines matter here.
Lines operation_lines(const std::string& text, const char* path) {
  cg::FileGuard guard = cg::make_file_guard(text, path);
  Lines lines;
  (void)gq::extract_operations(text, path, 1, 2, guard, lines);
  return lines;
}

Lines schema_lines(const std::string& text, const char* language) {
  Lines lines;
  (void)gq::extract_schemas(text, language, 1, 2, lines);
  return lines;
}

TEST(GraphqlDebug, Operations) {
  ASSERT_TRUE(kSwitchOn);
  // useQuery(A) is the one kept hook call; useQuery('x') is rejected for its string argument. The
  // import and the gql tag make up the context.
  EXPECT_EQ(operation_lines("import '@apollo/client';\nuseQuery(A);\nuseQuery('x');\nconst q = gql`{ a }`;", "web/a.ts"),
            (Lines{"[graphql-ops] kept=1 rejected=1 hook=1 client=0 request=0 context=client+gql-tag"}));
  // Both NewRequest calls count for machinebox. The first carries a literal with a name, the
  // second only a variable, hence named=1 and unread=1.
  EXPECT_EQ(operation_lines("import \"github.com/machinebox/graphql\"\n"
                            "a := graphql.NewRequest(`query A { a }`)\nb := graphql.NewRequest(q)\n",
                            "svc/a.go"),
            (Lines{"[graphql-ops] client-request machinebox=2 graphql-client=0 named=1 root_field=0 unread=1"}));
  EXPECT_TRUE(operation_lines("const x = 1;\n", "web/b.ts").empty());
}

TEST(GraphqlDebug, Schemas) {
  // The attribute in the comment produces no root but is still counted as rejected by position.
  EXPECT_EQ(schema_lines("using HotChocolate;\n[QueryType] public class Q { public int A() => 0; }\n// [MutationType]\n",
                         "csharp"),
            (Lines{"[graphql-decorators] lang=csharp import=hotchocolate roots=Query fields=1 rejected lang=0 import=0 "
                   "position=1"}));
  // The commented Mutation type lies outside the tagged literal, so it is an unmarked root and
  // leaves roots and fields alone.
  EXPECT_EQ(schema_lines("const typeDefs = gql`type Query {\n a: Int\n}`;\n// type Mutation {\n", "typescript"),
            (Lines{"[graphql-sdl-code] literals=1 roots=Query fields=1 unmarked_roots=1"}));
  // Both needles are rejected by language for Go, before their place in a comment matters, so
  // position stays 0.
  EXPECT_EQ(schema_lines("// @Query( and @Query(\n", "go"),
            (Lines{"[graphql-decorators] lang=go import=none roots= fields=0 rejected lang=2 import=0 position=0"}));
  EXPECT_TRUE(schema_lines("", "typescript").empty());
}

}  // namespace
