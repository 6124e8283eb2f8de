/*
 * Runs the operation scan on TypeScript, Python, Go and C# snippets and checks the name, line and
 * confidence of what it finds. Each snippet goes through one helper, which builds the code guard,
 * calls the scan, and checks the qualified name and parent of each node along the way. The tables
 * show how a name is chosen: from a named document, else from the first root field or the call
 * itself. Generated files with tens of thousands of calls close the set.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"

namespace gq = vesk::parsers::code::extractors::graphql;
namespace cg = vesk::parsers::code::extractors::code_guard;

namespace graphql_operations_test {

struct Run {
  std::string nodes;  // "name@line(confidence)" per node
  std::vector<std::string> lines;
};

// Besides rendering the nodes, this checks invariants for each snippet: the qualified name is
// "graphql_op:" plus the name, and the parent is the 5 passed to the scan.
Run run(const std::string& text, const char* path = "web/x.ts") {
  cg::FileGuard guard = cg::make_file_guard(text, path);
  Run r;
  auto x = gq::extract_operations(text, path, 5, 2, guard, r.lines);
  // Nodes and sites are parallel lists, so index k must refer to the same find in both.
  for (size_t k = 0; k < x.nodes.size(); ++k) {
    // Strong confidence prints as s, anything else as m.
    r.nodes += x.nav.names.at(x.nodes[k].id) + "@" + std::to_string(x.sites[k].line) +
               (x.nodes[k].confidence == vesk::graph::Confidence::Strong ? "s" : "m") + " ";
    EXPECT_EQ(x.nav.qnames.at(x.nodes[k].id), "graphql_op:" + x.nav.names.at(x.nodes[k].id));
    EXPECT_EQ(x.nav.parents.at(x.nodes[k].id), 5u);
  }
  if (!r.nodes.empty()) r.nodes.pop_back();
  return r;
}

TEST(GraphqlOperations, Calls) {
  struct Case {
    const char* text;
    const char* nodes;
  };
  const Case kCases[] = {
      {"import { gql, useQuery } from '@apollo/client';\nconst ME = gql`query Me { me { id } }`;\n"
       "export const useMe = () => useQuery(ME);",
       "Me@2m"},
      {"import { useQuery } from '@apollo/client';\nuseQuery(A);\nuseQuery(B);", "useQuery@1m"},
      {"import { useQuery } from '@apollo/client';\nuseQuery('x');\nuseQuery([a]);\nuseQuery();", ""},
      {"import { useQuery } from '@apollo/client';\nuseQuery({ query: Q });\nuseMutation({ document });", "useQuery@1m useMutation@2m"},
      {"import { useQuery } from '@tanstack/react-query';\nuseQuery(opts);", ""},
      {"import { useQuery } from '@tanstack/react-query';\nimport '@apollo/client';\nuseQuery(opts);", "useQuery@2m"},
      {"client.query(Q);", ""},
      {"const q = gql`{ a }`;\nclient.query(Q);", "client.query@1m"},
      {"client.query({ query: Q });", "client.query@0m"},
      {"import { request } from 'graphql-request';\nrequest(url, Q);\nmyrequest(url, Q);", "request@1m"},
      {"import 'graphql-request';\nmyrequest(url, Q);", ""},
      {"import '@apollo/client';\nuseQuery(A); useMutation(B);", "useQuery@1m"},
      {"import '@apollo/client';\nconst a = gql`query A { a }`;\nconst b = gql`mutation B { b }`;", "A@1s B@2s"},
      {"import '@apollo/client';\nconst x = graphql`query G { g }`;", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(run(c.text).nodes, c.nodes) << c.text;
}

TEST(GraphqlOperations, GuardAndHeaders) {
  // One match sits in a string and the other in a comment, so the guard drops both and no node is
  // left, although the urql import is present.
  auto py = run("q = \"useQuery(x)\"\n# gql`query A { a }`\nimport 'urql'\n", "api/x.py");
  EXPECT_EQ(py.nodes, "");
  // The debug lines, when the program turned them on, come before it.
  ASSERT_FALSE(py.lines.empty());
  EXPECT_EQ(py.lines.back(), "[code-guard] graphql_op lang=python dropped=2 path=api/x.py");
  // Leading blank lines are skipped and the name stops at the parenthesis.
  EXPECT_EQ(gq::operation_header_name("\n\n   query GetUser($id: ID) {"), "GetUser");
  // An unnamed operation gives no value at all, so a caller can go on to another source for the
  // name.
  EXPECT_EQ(gq::operation_header_name("query { a }"), std::nullopt);
  EXPECT_EQ(gq::operation_header_name("query(x)"), std::nullopt);
  EXPECT_EQ(gq::operation_header_name("subscription Ticks { t }"), "Ticks");
}

TEST(GraphqlOperations, GoAndDotnetRequests) {
  struct Case {
    const char* text;
    const char* nodes;
  };
  // Go calls are matched through the import: an alias changes the prefix, a dot import removes it,
  // and a blank import disables the match. An unnamed query is called after its first real field,
  // so { __typename x: hero(id: 1) } gives hero, skipping the meta field and the alias. In C#,
  // Query in the initializer wins over the constructor argument, giving New and not Old.
  // Interpolated strings and calls with no closing parenthesis yield nothing.
  const Case kCases[] = {
      {"import (\n\tmb \"github.com/machinebox/graphql\"\n)\nreq := mb.NewRequest(`query GetUser { user { id } }`)\n",
       "GetUser@3m"},
      {"import . \"github.com/machinebox/graphql\"\nr := NewRequest(\"{ viewer { login } }\", x)\n", "viewer@1m"},
      {"import _ \"github.com/machinebox/graphql\"\nr := graphql.NewRequest(`query A { a }`)\n", ""},
      {"import \"github.com/machinebox/graphql\"\n// graphql.NewRequest(`query C { c }`)\nr := graphql.NewRequest(q)\n"
       "s := graphql.NewRequest(`{ __typename x: hero(id: 1) { id } }`)\n",
       "hero@3m"},
      {"using GraphQL.Client.Http;\nvar r = new GraphQLRequest(\"query Old { a }\") { Query = @\"query New { b }\" };\n",
       "New@1m"},
      {"using GraphQL.Client;\nvar r = new GraphQL.GraphQLHttpRequest { OperationName = \"x\", /* c */ Query = \"\"\"\n"
       "  mutation Save { save }\n  \"\"\", Variables = v };\n",
       "Save@1m"},
      {"using GraphQL.Client;\nvar r = new GraphQLRequest { Query = $\"query I {{ {f} }}\" };\n", ""},
      {"using GraphQL.Client;\nvar r = new GraphQLRequest(query: \"{ me { id } }\", variables: new { a = (1) });\n",
       "me@1m"},
      {"using GraphQL.Client;\nvar r = new GraphQLRequest(\"query U { u }\";\n", ""},
      {"using MyGraphQL.ClientX;\nvar r = new GraphQLRequest(\"query U { u }\");\n", ""},
  };
  // The C# rows run under x.go as well, so the using line in the text, not the file extension, is
  // what opens the C# reader.
  for (const auto& c : kCases) EXPECT_EQ(run(c.text, "x.go").nodes, c.nodes) << c.text;
}

// Many call lines cost one naming search and one signal pass.
TEST(GraphqlOperations, ManyCalls) {
  std::string s = "import '@apollo/client';\nconst Q = gql`query Q { q }`;\n";
  for (int k = 0; k < 50000; ++k) s += "useQuery(Q);\n";
  EXPECT_EQ(run(s).nodes, "Q@2m");
  // Unclosed argument lists and initializers share the file's one bracket walk.
  std::string cs = "using GraphQL.Client;\n";
  // Each turn leaves a parenthesis and a brace open; the braces inside the quoted query do not
  // count.
  for (int k = 0; k < 20000; ++k) cs += "var r = new GraphQLRequest(\"query A { a }\", new { Query = \"x\"\n";
  EXPECT_EQ(run(cs, "x.cs").nodes, "");
  std::string init = "using GraphQL.Client;\n";
  // Here the inner object closes but the initializer never does, so there is no complete request
  // to read.
  for (int k = 0; k < 20000; ++k) init += "var r = new GraphQLRequest { Variables = new { q = 1 },\n";
  EXPECT_EQ(run(init, "x.cs").nodes, "");
}

}  // namespace
