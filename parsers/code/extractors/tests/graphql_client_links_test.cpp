/*
 * Checks which GraphQL endpoints are found in client code, and which library signals a file gives.
 * Each link pairs a zero-based line with a host, and the table flattens the links into one string
 * so that order, count and position are compared at once. Most client constructors count only in a
 * file that imports a known library, and the address must be a complete literal. Large generated
 * inputs then exercise the scan on many calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/parsers/code/extractors/graphql.hpp"

namespace gq = vesk::parsers::code::extractors::graphql;

namespace graphql_client_links_test {

// Joins links as host@line with single spaces; no links give an empty string, which is what the
// refusing rows expect.
std::string render(const std::vector<std::pair<uint32_t, std::string>>& links) {
  std::string out;
  for (const auto& [line, host] : links) out += host + "@" + std::to_string(line) + " ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(GraphqlClientLinks, Cases) {
  struct Case {
    const char* text;
    const char* links;
  };
  const std::string apollo = "import { ApolloClient } from '@apollo/client';\n";
  const Case kCases[] = {
      {"import { createClient } from 'urql';\nconst c = createClient({ url: 'https://api.shop.io:8443/graphql' });",
       "api.shop.io:8443@1"},
      {"import { createClient } from 'urql';\nconst u = 'https://api.shop.io/graphql';\nconst c = createClient({ url: u });", ""},
      {"import { ApolloClient } from '@apollo/client';\nconst c = new ApolloClient({\n  uri: 'http://localhost:4000/graphql',\n  cache,\n});",
       "localhost:4000@2"},
      {"import { ApolloClient } from '@apollo/client';\nconst c = ApolloClient({ uri: 'https://a.io/g' });", ""},
      {"import { createHttpLink } from '@apollo/client';\ncreateHttpLink({ uri: 'https://a.io/g' })", "a.io@1"},
      {"import { ApolloClient } from '@apollo/client';\nnew ApolloClient({ link: { uri: 'https://a.io/g' } })", ""},
      {"import { ApolloClient } from '@apollo/client';\nnew ApolloClient({ 'uri': 'https://a.io/g' })", ""},
      {"import { ApolloClient } from '@apollo/client';\nnew ApolloClient({ uri: `https://${host}/g` })", ""},
      {"import { ApolloClient } from '@apollo/client';\nnew ApolloClient({ uri: '/graphql' })", ""},
      {"import { ApolloClient } from '@apollo/client';\nnew ApolloClient({ uri: 'https://a.io' + path })", ""},
      {"import { ApolloClient } from '@apollo/client';\nnew ApolloClient<NormalizedCacheObject>({ uri: 'https://a.io/g' })", "a.io@1"},
      {"import { ApolloClient } from '@apollo/client';\nnew ApolloClient<F<(x)>>({ uri: 'https://a.io/g' })", ""},
      {"import { ApolloClient } from '@apollo/client';\n// new ApolloClient({ uri: 'https://a.io/g' })\n * new ApolloClient({ uri: 'https://b.io/g' })", ""},
      {"import { GraphQLClient } from 'graphql-request';\nconst c = new GraphQLClient('https://gql.io/api', { headers });", "gql.io@1"},
      {"const c = new GraphQLClient(\"https://gql.io/api\")", "gql.io@0"},
      {"const c = new ApolloClient({ uri: 'https://a.io/g' });", ""},
      {"import { Client } from 'urql';\nnew Client({ url: 'https://b.io/g' });\nnew HttpLink({ uri: 'https://a.io/g' });",
       "b.io@1 a.io@2"},
      {"import 'urql';\ncreateClient({ a: 'x\n', url: 'https://a.io/g' })", ""},
      {"import 'urql';\ncreateClient({ /* uri: x */ fetch, // y\n url: 'https://a.io/g', uri: 'https://b.io/g' })",
       "a.io@2"},
      {"import 'urql';\nconst s = \"createClient({ url: 'https://c.io/g' })\";", "c.io@1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(render(gq::extract_client_links(c.text)), c.links) << c.text;
}

TEST(GraphqlClientLinks, Signals) {
  // As the rows show, the flags stand in order for a client library import, graphql-request or its
  // GraphQLClient class, a gql tag, and react-query. Near names such as urqlx and mygql must not
  // set them.
  EXPECT_EQ(gq::client_file_signals("import x from \"@urql/core\"; gql`{ a }`"), (gq::ClientFileSignals{true, false, true, false}));
  EXPECT_EQ(gq::client_file_signals("import 'graphql-request/dist'; import '@tanstack/react-query'"),
            (gq::ClientFileSignals{true, true, false, true}));
  EXPECT_EQ(gq::client_file_signals("const u = 'urqlx'; mygql`x`; new GraphQLClient(u)"),
            (gq::ClientFileSignals{false, true, false, false}));
  EXPECT_EQ(gq::client_file_signals("import 'react-query'"), (gq::ClientFileSignals{false, false, false, true}));
}

// Many constructor calls stay linear: lines are counted forward once.
TEST(GraphqlClientLinks, ManyClients) {
  std::string s = "import { createClient } from 'urql';\n";
  for (int k = 0; k < 20000; ++k) s += "createClient({ url: 'https://h.io/g' });\n";
  auto links = gq::extract_client_links(s);
  ASSERT_EQ(links.size(), 20000u);
  EXPECT_EQ(links.back().first, 20000u);
  // Unclosed objects on one line: one walk for the file, one line start for the line.
  std::string open = "import { createClient } from 'urql';\n";
  // Each turn opens a parenthesis and a brace that never close, so no argument object is complete
  // and no link may come out.
  for (int k = 0; k < 100000; ++k) open += "createClient({";
  EXPECT_TRUE(gq::extract_client_links(open).empty());
}

}  // namespace
